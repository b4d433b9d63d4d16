// minimiser/crystal/crystal.cpp — the structure under evaluation as a value, taken from the run.
#include "crystal/crystal.hpp"

#include <algorithm>
#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"

namespace kalmort {

Crystal run_crystal(const RunModel& model, const AnisotropyAxes& coanis) {
  Crystal c;
  c.lattice = model.lattice;
  const int nbas = std::clamp(model.basis_atoms, 0, kMaxBasis);
  const int nmol = std::clamp(model.molecule_counts.molecules, 0, kMaxCentres);
  const int naxes = std::min(nmol, kMaxMolecules);
  const int nlist = nmol >= 1 ? std::clamp(model.molecule_lists.start(nmol + 1), 0, kMaxBasis) : 0;
  // The tables below are written in full from the model: sized without values first (the
  // molecules' axes, nine words a molecule, are zero-filled as before).
  c.position.resize_for_overwrite(3, nbas);
  c.fractional_sites.frac.resize_for_overwrite(nbas, 3);
  c.fractional_sites.icell.resize_for_overwrite(nbas, 3);
  c.aniso_axes.resize_for_overwrite(3, 3, nbas);
  c.site_axes_given = shared::ltrue(coanis.given);
  for (int a = 1; a <= nbas; ++a) {
    for (int k = 1; k <= 3; ++k) {
      c.position(k, a) = model.atom_records(a).position[static_cast<std::size_t>(k - 1)];
      c.fractional_sites.frac(a, k) = model.fractional_sites.frac(a, k);
      c.fractional_sites.icell(a, k) = model.fractional_sites.icell(a, k);
      for (int i = 1; i <= 3; ++i) c.aniso_axes(i, k, a) = coanis.axes(i, k, a);
    }
  }
  c.centre.resize_for_overwrite(3, nmol);
  for (int m = 1; m <= nmol; ++m) {
    for (int k = 1; k <= 3; ++k) c.centre(k, m) = model.molecule_pairs.centre(k, m);
  }
  c.rotation.resize(3, 3, naxes);
  for (int m = 1; m <= naxes; ++m) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) c.rotation(i, j, m) = model.molecule_frames.rotation(i, j, m);
    }
  }
  c.relative_position.resize_for_overwrite(3, nlist);
  for (int q = 1; q <= nlist; ++q) {
    for (int k = 1; k <= 3; ++k) c.relative_position(k, q) = model.molecule_data.relative_position(k, q);
  }
  // The pair table as the set-up or the last step built it (sized by the molecule count then).
  c.pairs.first = model.molecule_pairs.first;
  c.pairs.last = model.molecule_pairs.last;
  const int entries = std::clamp(model.molecule_pairs.count - 1, 0, kMaxTranslations);
  c.pairs.count = entries + 1;
  c.pairs.translation.resize_for_overwrite(3, entries);
  for (int e = 1; e <= entries; ++e) {
    for (int k = 1; k <= 3; ++k) c.pairs.translation(k, e) = model.molecule_pairs.translation(k, e);
  }
  return c;
}

void set_run_crystal(RunModel& model, const Crystal& c, AnisotropyAxes& coanis) {
  model.lattice = c.lattice;
  const int nbas = static_cast<int>(c.position.extent(2));
  for (int a = 1; a <= nbas; ++a) {
    for (int k = 1; k <= 3; ++k) {
      model.atom_records(a).position[static_cast<std::size_t>(k - 1)] = c.position(k, a);
      model.fractional_sites.frac(a, k) = c.fractional_sites.frac(a, k);
      model.fractional_sites.icell(a, k) = c.fractional_sites.icell(a, k);
      for (int i = 1; i <= 3; ++i) coanis.axes(i, k, a) = c.aniso_axes(i, k, a);
    }
  }
  for (int m = 1; m <= c.centre.extent(2); ++m) {
    for (int k = 1; k <= 3; ++k) model.molecule_pairs.centre(k, m) = c.centre(k, m);
  }
  for (int m = 1; m <= c.rotation.extent(3); ++m) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) model.molecule_frames.rotation(i, j, m) = c.rotation(i, j, m);
    }
  }
  for (int q = 1; q <= c.relative_position.extent(2); ++q) {
    for (int k = 1; k <= 3; ++k) model.molecule_data.relative_position(k, q) = c.relative_position(k, q);
  }
  model.molecule_pairs.first = c.pairs.first;
  model.molecule_pairs.last = c.pairs.last;
  model.molecule_pairs.count = c.pairs.count;
  for (int e = 1; e < c.pairs.count; ++e) {
    for (int k = 1; k <= 3; ++k) model.molecule_pairs.translation(k, e) = c.pairs.translation(k, e);
  }
}

// Reciprocal vectors b_i = (a_j × a_k)/V with the signed volume, so that a_i·b_j = δ_ij also
// for a left-handed set; the volume kept is |V|.
double set_reciprocal_cell(CrystalLattice& lattice) {
  const auto& a = lattice.vectors;
  auto cross = [&](int j, int k, int c) {
    const int c1 = c % 3 + 1, c2 = (c + 1) % 3 + 1;
    return a(c1, j) * a(c2, k) - a(c2, j) * a(c1, k);
  };
  double t[3];
  for (int c = 1; c <= 3; ++c) t[c - 1] = cross(2, 3, c);
  const double v = a(1, 1) * t[0] + a(2, 1) * t[1] + a(3, 1) * t[2];
  if (v == 0.0) return v;
  const int pairs[3][2] = {{2, 3}, {3, 1}, {1, 2}};
  for (int i = 1; i <= 3; ++i) {
    for (int c = 1; c <= 3; ++c) lattice.reciprocal(c, i) = cross(pairs[i - 1][0], pairs[i - 1][1], c) / v;
  }
  lattice.volume = std::fabs(v);
  return v;
}

void set_cell(Crystal& crystal, const double vectors[3][3]) {
  auto& a = crystal.lattice.vectors;
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) a(c, k) = vectors[c - 1][k - 1];
  }
  set_reciprocal_cell(crystal.lattice);
}

// The cell coordinates as the basis reader forms them: the integer part towards minus infinity
// in ICELL, the rest in [0, 1) in FRAC (a rest within 1e-12 of 0 taken as 0).
void set_site(Crystal& crystal, int i, const double p[3]) {
  for (int k = 1; k <= 3; ++k) crystal.position(k, i) = p[k - 1];
  for (int k = 1; k <= 3; ++k) {
    const auto& b = crystal.lattice.reciprocal;
    const double g = b(1, k) * p[0] + b(2, k) * p[1] + b(3, k) * p[2];
    const double c = std::trunc(g);
    double f = g - c;
    if (std::fabs(f) < 1e-12) f = 0.0;
    crystal.fractional_sites.icell(i, k) = static_cast<int>(c) - (f >= 0.0 ? 0 : 1);
    crystal.fractional_sites.frac(i, k) = f >= 0.0 ? f : f + 1.0;
  }
}

}  // namespace kalmort
