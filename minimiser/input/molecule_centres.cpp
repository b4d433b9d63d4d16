// minimiser/input/molecule_centres.cpp — rigid molecules from the two-body list: atom lists,
// whole molecules across cell faces, masses, centres of mass, site positions in the crystal
// and local frames, and the principal axes and moments of inertia.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "eigen_solver.hpp"
#include "input/molecule_geometry.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kSmallestMass = 0.0001;  // amu
constexpr double kMomentTie = 1e-5;       // moments closer than this count as equal
constexpr double kMaxCentreCells = 1.0e9;  // whole cells between a centre and the origin

int species_of(const RunModel& model, int atom) { return std::abs(model.atom_species.species(atom)); }
double mass_of(const RunModel& model, int atom) {
  const int s = species_of(model, atom);
  return s >= 1 ? model.species_data.mass(s) : 0.0;
}

// Step 1: the atoms of every molecule, its first atom the reference, and the cell offset of each
// later atom from the first two-body record joining it to the reference.
void molecule_lists(RunModel& model, FView<int, 2> list, int records) {
  const int nbas = model.basis_atoms;
  const int nmol = model.molecule_counts.molecules;
  std::vector<int> reference(static_cast<std::size_t>(nmol) + 1, 0);
  for (int a = 1; a <= nbas; ++a) {
    const int m = model.atom_records(a).molecule;
    if (m >= 1 && m <= nmol && reference[static_cast<std::size_t>(m)] == 0) reference[static_cast<std::size_t>(m)] = a;
  }
  // The first record (in list order) that joins each atom to its molecule's reference atom.
  std::vector<int> joining(static_cast<std::size_t>(nbas) + 1, 0);
  for (int r = 1; r <= records; ++r) {
    const int i = list(1, r), j = list(5, r);
    if (i == j || i < 1 || j < 1 || i > nbas || j > nbas) continue;
    const int m = model.atom_records(i).molecule;
    if (m < 1 || m > nmol || model.atom_records(j).molecule != m) continue;
    const int ref = reference[static_cast<std::size_t>(m)];
    const int other = i == ref ? j : (j == ref ? i : 0);
    if (other != 0 && joining[static_cast<std::size_t>(other)] == 0) joining[static_cast<std::size_t>(other)] = r;
  }
  int listed = 0;
  for (int n = 1; n <= nmol; ++n) {
    model.molecule_lists.start(n) = listed;
    const int ref = reference[static_cast<std::size_t>(n)];
    for (int a = 1; a <= nbas; ++a) {
      if (model.atom_records(a).molecule != n) continue;
      if (a == ref) {
        for (int k = 1; k <= 3; ++k) model.molecule_pairs.cell_offset(k, a) = 0;
      } else {
        const int r = joining[static_cast<std::size_t>(a)];
        if (r == 0) {
          if (output_on()) {
            fortio::write(6, R"("ERROR - Incomplete neighbours list-",/,"extend neighbour list range by altering CUTM or NBUR",/,/,)"
                             R"("Problem occured when looking at molecule",I4)",
                          n);
          }
          fortio::stop(fortio::kFatal);
        }
        // (ref, a, T): a is next to the reference at T; (a, ref, T): at −T.
        const int sign = list(1, r) == ref ? 1 : -1;
        for (int k = 1; k <= 3; ++k) model.molecule_pairs.cell_offset(k, a) = sign * list(1 + k, r);
      }
      model.molecule_lists.list(++listed) = a;
      if (model.atom_species.species(a) > 0 && model.free_atoms.free_position(a) > 0) model.molecule_lists.positions(model.free_atoms.free_position(a)) = listed;
    }
  }
  model.molecule_lists.start(nmol + 1) = listed;
}

void zero_mass_warning(int n) {
  if (!output_on()) return;
  fortio::write(6, R"("WARNING - Molecule ",I12," has zero mass",/,"        check mass definitions in SPEC directive",/,)"
                   R"("        program will continue execution but"," molecule centre",/,)"
                   R"("        has been asigned to the first atom"," in this molecule",/,)"
                   R"("        found in the sorted basis species"," list above.",/)",
                n);
}

}  // namespace

std::array<int, 3> inertia_order(const double e[3]) {
  const double mn = std::min({e[0], e[1], e[2]});
  const double mx = std::max({e[0], e[1], e[2]});
  auto near_min = [&](int k) { return std::fabs(e[k] - mn) <= kMomentTie; };
  if (mx - mn <= kMomentTie) return {0, 1, 2};
  if (!near_min(0) && !near_min(1)) return e[1] <= e[0] ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{1, 0, 2};
  if (!near_min(0)) {  // e₂ is the smallest
    if (e[2] > e[0]) return {2, 0, 1};
    return std::fabs(e[2] - e[1]) <= kMomentTie ? std::array<int, 3>{0, 1, 2} : std::array<int, 3>{0, 2, 1};
  }
  if (std::fabs(e[2] - e[0]) > kMomentTie) return e[1] <= e[2] ? std::array<int, 3>{2, 1, 0} : std::array<int, 3>{1, 2, 0};
  return {1, 0, 2};
}

void molecule_centres_and_inertia(RunModel& model, bool report) {
  const int nmol = model.molecule_counts.molecules;
  const int n_axes = std::min(model.molecule_frames.highest_explicit, nmol);
  const int total = model.molecule_lists.start(nmol + 1);
  const double unit = model.lattice.unit;
  const bool print = report && output_on();

  // 2, 3. Every site of a molecule in the copy of its reference atom.
  std::vector<double> whole(static_cast<std::size_t>(3 * total));
  for (int q = 1; q <= total; ++q) {
    const int a = model.molecule_lists.list(q);
    for (int c = 1; c <= 3; ++c) {
      double p = model.atom_records(a).position[static_cast<std::size_t>(c - 1)];
      for (int k = 1; k <= 3; ++k) p += model.molecule_pairs.cell_offset(k, a) * model.lattice.vectors(c, k);
      whole[static_cast<std::size_t>(3 * (q - 1) + c - 1)] = p;
      model.molecule_data.local_position(c, q) = 0.0;
    }
  }
  auto at = [&](int q, int c) { return whole[static_cast<std::size_t>(3 * (q - 1) + c - 1)]; };

  // 4. Masses, centres, and the sites relative to the centre in both frames.
  for (int n = 1; n <= nmol; ++n) {
    const int first = model.molecule_lists.start(n) + 1;
    const int last = model.molecule_lists.start(n + 1);
    double mass = 0.0;
    for (int q = first; q <= last; ++q) mass += mass_of(model, model.molecule_lists.list(q));
    model.molecule_data.mass(n) = mass;
    for (int c = 1; c <= 3; ++c) {
      if (mass >= kSmallestMass) {
        double s = 0.0;
        for (int q = first; q <= last; ++q) s += mass_of(model, model.molecule_lists.list(q)) * at(q, c);
        model.molecule_pairs.centre(c, n) = s / mass;
      } else {
        if (report) zero_mass_warning(n);
        model.molecule_pairs.centre(c, n) = first <= last ? at(first, c) : 0.0;
      }
    }
    for (int q = first; q <= last; ++q) {
      double rel[3];
      for (int c = 1; c <= 3; ++c) {
        rel[c - 1] = at(q, c) - model.molecule_pairs.centre(c, n);
        model.molecule_data.relative_position(c, q) = rel[c - 1];
      }
      for (int k = 1; k <= 3; ++k) {
        model.molecule_data.local_position(k, q) =
            n <= n_axes ? model.molecule_frames.rotation(1, k, n) * rel[0] + model.molecule_frames.rotation(2, k, n) * rel[1] + model.molecule_frames.rotation(3, k, n) * rel[2]
                        : rel[k - 1];
      }
    }
    if (print) {
      fortio::write(6, R"("Atom positions in local axis system for molecule",1X,I4)", n);
      fortio::write(6, R"fmt(/,"basis No.",2X,"Species",9X,"x y z (Angstroms)",7X,"Mass",/)fmt");
      for (int q = first; q <= last; ++q) {
        const int a = model.molecule_lists.list(q);
        const int s = species_of(model, a);
        fortio::write(6, "I4,7X,A10,4(3X,F10.6)", a, s >= 1 ? model.species_names.name[static_cast<std::size_t>(s - 1)] : std::string(),
                      model.molecule_data.local_position(1, q) * unit, model.molecule_data.local_position(2, q) * unit,
                      model.molecule_data.local_position(3, q) * unit, mass_of(model, a));
      }
      fortio::write_record(6, "");
    }
  }

  // 5. Centres into the cell: whole cells (truncated towards zero) come off the centre and the
  // cell offsets, so the atoms stay where they are.
  for (int n = 1; n <= nmol; ++n) {
    for (int k = 1; k <= 3; ++k) {
      double f = 0.0;
      for (int c = 1; c <= 3; ++c) f += model.molecule_pairs.centre(c, n) * model.lattice.reciprocal(c, k);
      // The basis reader refuses atoms beyond a million cells, and a step that throws one there
      // stops the run: a centre this far out can only come from a structure come apart, and
      // its cell count would not fit an integer.
      if (!(std::fabs(f) <= kMaxCentreCells)) {
        fortio::write(6, R"(/," ERROR - the centre of molecule",I6," lies",1P,E12.4," cells along axis",I2,)"
                         R"(" from the origin;",/," the structure has come apart; the run stops",/)",
                      n, f, k);
        fortio::stop(fortio::kFatal);
      }
      const int j = static_cast<int>(std::trunc(f));
      if (j == 0) continue;
      for (int q = model.molecule_lists.start(n) + 1; q <= model.molecule_lists.start(n + 1); ++q) {
        model.molecule_pairs.cell_offset(k, model.molecule_lists.list(q)) -= j;
      }
      for (int c = 1; c <= 3; ++c) model.molecule_pairs.centre(c, n) -= j * model.lattice.vectors(c, k);
    }
  }

  // 6. The mass of the cell contents.
  model.cell_contents.cell_mass = 0.0;
  for (int n = 1; n <= nmol; ++n) model.cell_contents.cell_mass += model.molecule_data.mass(n);
  if (print) {
    fortio::write(6, R"fmt(/,"Molecule No.           Centred at",15X,"Total Mass",/,"                    x       y       z (Angstroms)",/,/)fmt");
    for (int n = 1; n <= nmol; ++n) {
      fortio::write(6, "4X,I4,6X,4(F14.6,4X)", n, model.molecule_pairs.centre(1, n) * unit, model.molecule_pairs.centre(2, n) * unit,
                    model.molecule_pairs.centre(3, n) * unit, model.molecule_data.mass(n));
    }
  }

  // 7, 8. Principal axes and moments of the molecules with axes, the largest moment first.
  if (print && n_axes >= 1) fortio::write(6, R"(/,"Molecule No.",10X," Principal axes of inertia",/)");
  for (int n = 1; n <= n_axes; ++n) {
    FTable<double, 3, 3> inertia, vectors;
    FTable<double, 3> e;
    for (int q = model.molecule_lists.start(n) + 1; q <= model.molecule_lists.start(n + 1); ++q) {
      const double m = mass_of(model, model.molecule_lists.list(q));
      const double x = model.molecule_data.local_position(1, q), y = model.molecule_data.local_position(2, q), z = model.molecule_data.local_position(3, q);
      inertia(1, 1) += m * (y * y + z * z);
      inertia(2, 2) += m * (x * x + z * z);
      inertia(3, 3) += m * (x * x + y * y);
      inertia(2, 1) -= m * x * y;
      inertia(3, 1) -= m * x * z;
      inertia(3, 2) -= m * y * z;
    }
    inertia(1, 2) = inertia(2, 1);
    inertia(1, 3) = inertia(3, 1);
    inertia(2, 3) = inertia(3, 2);
    reign(inertia.view2(), vectors.view2(), FView<double, 1>(e.data(), {3}), 3, 3, 0, 1, 0);
    const double ev[3] = {e(1), e(2), e(3)};
    const std::array<int, 3> order = inertia_order(ev);
    for (int k = 1; k <= 3; ++k) {
      const int from = order[static_cast<std::size_t>(k - 1)] + 1;
      model.molecule_frames.moments(k, n) = e(from);
      for (int c = 1; c <= 3; ++c) model.molecule_frames.principal_axes(c, k, n) = vectors(c, from);
    }
    if (print) {
      std::vector<double> v;
      for (int k = 1; k <= 3; ++k) {
        for (int c = 1; c <= 3; ++c) v.push_back(model.molecule_frames.principal_axes(c, k, n));
      }
      fortio::write(6, R"(I8,14X,3E16.8,/,2(22X,3E16.8,/))", n, v);
      fortio::write(6, R"("Principal moments of inertia (amu.Ang**2) for molecule",I3,/)", fortio::wide(n));
      const double u2 = unit * unit;
      fortio::write(6, R"(4X,"Ix = ",E15.8,", Iy = ",E15.8,", Iz = ",E15.8,/)", model.molecule_frames.moments(1, n) * u2,
                    model.molecule_frames.moments(2, n) * u2, model.molecule_frames.moments(3, n) * u2);
    }
  }
}

void cntrs(RunModel& model, const RunSettings& settings, FView<int, 2> list, int n) {
  if (ltrue(model.molecule_pairs.rebuild)) {
    model.molecule_pairs.rebuild = shared::kFalse;
    molecule_lists(model, list, n);
  }
  molecule_centres_and_inertia(model, settings.print_levels.geom >= 1);
}

}  // namespace kalmort
