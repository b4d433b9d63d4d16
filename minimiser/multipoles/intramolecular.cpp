// minimiser/multipoles/intramolecular.cpp — the electrostatic energy between the sites inside
// every molecule, once per calculation, with the molecular and cell dipoles.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "logical.hpp"
#include "multipoles/class_breakdown.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/pair_batch.hpp"
#include "multipoles/pair_sum.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "physical_constants.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kCoincident = 1e-6;             // lattice units
constexpr double kCoulombEv = shared::kCoulombEvAngstrom;        // e²/4πε₀, eV·Å
constexpr double kCoulombKjMol = shared::kCoulombKjMolAngstrom;  // e²/4πε₀ · N_A, kJ/mol·Å

// Rows of the report: the nine class groups, each by the CONTRB slots it adds; a row carries
// the label of its first class.
struct Group {
  int first, second;  // CONTRB slots (second 0 when the group has one class)
};
constexpr std::array<Group, 9> kGroups = {{{1, 0}, {2, 3}, {4, 0}, {5, 6}, {7, 8}, {9, 10}, {11, 0}, {12, 13}, {14, 15}}};

// The arrays of one kernel call on a single pair.
struct OnePair {
  FArray<double, 1> rr{1}, contrb{kClasses}, v0{1};
  FArray<double, 2> x1r{3, 1}, x2r{3, 1}, grad{kPairVariables, 1}, sec{kSecPacked, 1}, er{3, 1};
  FArray<double, 3> xxx{3, 3, 1}, field{7, kFieldLd, 2};
  FArray<int, 2> inc{2, 1};
  FArray<double, 4> vedm{3, 3, 2, 1};
};

// One pair of sites of a molecule through every kernel its two multipole sets (numbers SA, SB)
// reach, energies only; each kernel adds its class energies to CONTRB and leaves out the
// classes whose levels are missing.
void evaluate_pair(const RunModel& model, const RunSettings& settings, OnePair& k, int sa, int sb, int linear) {
  // The kernels take writable views: they read copies of the model's two sets.
  std::array<double, 25> set_a{}, set_b{};
  for (int c = 1; c <= 25; ++c) {
    set_a[static_cast<std::size_t>(c - 1)] = model.species_multipoles.components(c, sa);
    set_b[static_cast<std::size_t>(c - 1)] = model.species_multipoles.components(c, sb);
  }
  FView<double, 1> qa(set_a.data(), {25});
  FView<double, 1> qb(set_b.data(), {25});
  const int la = model.species_multipoles.level(sa), lb = model.species_multipoles.level(sb);
  const std::array<bool, 7> on = kernel_switches(la, lb);
  const KernelPairs pairs{k.rr.view(), k.er.view(), k.xxx.view(), k.vedm.view(), k.inc.view(), 1, nullptr,
                          &settings.cutoffs, model.lattice.unit, &model.molecule_pairs};
  const KernelSites sites{qa, qb, la, lb, linear, linear};
  const KernelOutputs out{k.x1r.view(), k.x2r.view(), k.contrb.view(), k.v0.view(),
                          k.field.view(), k.grad.view(), k.sec.view()};
  chdi(pairs, sites, out, 0);
  if (on[1]) chquad(pairs, sites, out, 0);
  if (on[2]) octch(pairs, sites, out, 0);
  if (on[3]) chhex(pairs, sites, out, 0);
  if (on[4]) diquad(pairs, sites, out, 0);
  if (on[5]) octdi(pairs, sites, out, 0);
  if (on[6]) qudqud(pairs, sites, out, 0);
}

[[noreturn]] void coincide(int molecule) {
  if (output_on()) {
    fortio::write(6, R"(/,"ERROR: A pair of sites in molecule ",I4," coincide.")", molecule);
    fortio::write(6, "1X,A", "Task abandoned.");  // the record " Task abandoned."
  }
  fortio::stop(fortio::kFatal);
}

}  // namespace

void intra2(RunModel& model, const RunSettings& settings) {
  MolecularDipoles& dipoles = model.molecular_dipoles;
  const int nmol = model.molecule_counts.molecules;
  const int naxes = std::min(model.molecule_frames.highest_explicit, nmol);
  const double unit = model.lattice.unit;

  // 1. Cleared totals and dipoles; both sites share one frame, so the cosines are the unit
  // matrix.
  OnePair k;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) k.xxx(i, j, 1) = i == j ? 1.0 : 0.0;
  }
  dipoles.molecule.fill(0.0);

  // 2. Multipole set and level of every atom, as far as the species reach (an atom beyond them
  // has no set).
  int highest = 0;
  for (int s = 1; s <= model.basis_species_count; ++s) highest = std::max(highest, model.species_atoms(2, s));
  std::vector<int> set(static_cast<std::size_t>(highest) + 1, 0);
  for (int s = 1; s <= model.basis_species_count; ++s) {
    for (int a = model.species_atoms(1, s); a <= model.species_atoms(2, s); ++a) {
      set[static_cast<std::size_t>(a)] = std::abs(model.species_charges.ispcas(s));
    }
  }
  auto set_of = [&](int a) { return a >= 0 && a <= highest ? set[static_cast<std::size_t>(a)] : 0; };

  // 3. Every pair of sites of every molecule, and each site's share of its molecule's dipole.
  int pairs = 0;
  for (int l = 1; l <= nmol; ++l) {
    const int last = model.molecule_lists.start(l + 1);
    // Both sites share the molecule's axes; a molecule without axes has the crystal frame.
    for (int h = 1; h <= 2; ++h) {
      for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= 3; ++i) k.vedm(i, j, h, 1) = l <= naxes ? model.molecule_frames.rotation(i, j, l) : (i == j ? 1.0 : 0.0);
      }
    }
    for (int p = model.molecule_lists.start(l) + 1; p <= last; ++p) {
      const int a = model.molecule_lists.list(p);
      // A free ion takes no part (its flag is kept by atom number).
      if (ltrue(model.atom_flags.free_ion(a))) continue;
      const int sa = set_of(a);
      if (l <= naxes && sa >= 1) {
        const double q = model.species_multipoles.components(1, sa);
        for (int c = 1; c <= 3; ++c) dipoles.molecule(c, l) += q * model.molecule_data.local_position(c, p);
        if (model.species_multipoles.level(sa) >= 1) {
          dipoles.molecule(1, l) += model.species_multipoles.components(3, sa);  // Q11c: x
          dipoles.molecule(2, l) += model.species_multipoles.components(4, sa);  // Q11s: y
          dipoles.molecule(3, l) += model.species_multipoles.components(2, sa);  // Q10:  z
        }
      }
      for (int pb = p + 1; pb <= last; ++pb) {
        const int b = model.molecule_lists.list(pb);
        double r2 = 0.0;
        for (int c = 1; c <= 3; ++c) {
          k.er(c, 1) = model.molecule_data.relative_position(c, pb) - model.molecule_data.relative_position(c, p);
          r2 += k.er(c, 1) * k.er(c, 1);
        }
        const double r = std::sqrt(r2);
        const int linear = l <= kMaxMolecules ? model.molecule_frames.axis_type(l) : shared::kFalse;
        if (r < kCoincident) coincide(l);
        for (int c = 1; c <= 3; ++c) k.er(c, 1) /= r;
        k.rr(1) = r;
        k.inc(1, 1) = a;
        k.inc(2, 1) = b;
        const int sb = set_of(b);
        if (sa < 1 || sb < 1) continue;
        evaluate_pair(model, settings, k, sa, sb, linear);
        ++pairs;
      }
    }
  }

  // 4, 5. The class totals (twice the single-counted sums), in eV and kJ/mol per cell.
  const bool out = output_on();
  if (out) write_breakdown_heading("intra", model.molecule_data.z);
  for (std::size_t g = 0; g < kGroups.size(); ++g) {
    double sum = k.contrb(kGroups[g].first);
    if (kGroups[g].second != 0) sum += k.contrb(kGroups[g].second);
    const double total = 2.0 * sum;
    if (g == 0) {
      model.species_multipoles.intramolecular_charge = total;
    } else {
      model.species_multipoles.intramolecular_higher[g - 1] = total;
    }
    if (out) {
      const double kj = model.molecule_data.z != 0 ? 0.5 * total * kCoulombKjMol / (model.molecule_data.z * unit) : 0.0;
      write_breakdown_row(kContyp[static_cast<std::size_t>(kGroups[g].first - 1)], 0.5 * total * kCoulombEv / unit, kj,
                          model.molecule_data.z);
    }
  }

  // 6, 7. The pair count and the molecular dipoles in e·Å.
  if (out) {
    fortio::write(6, R"(/,'Number of Energy calculations = ',I8,/)", pairs);
    fortio::write(6, R"(/,'Molecular dipole moments in local axis systems (eA)',/)");
    fortio::write(6, R"(1X,'Molecule',22X,'dipole',18X,'magnitude',/,17X,'x',13X,'y',13X,'z',/)");
    for (int l = 1; l <= naxes; ++l) {
      const double x = dipoles.molecule(1, l) * unit;
      const double y = dipoles.molecule(2, l) * unit;
      const double z = dipoles.molecule(3, l) * unit;
      fortio::write(6, "3X,I4,3X,4(F12.7,2X)", l, fortio::wide(x), fortio::wide(y), fortio::wide(z),
                    fortio::wide(std::sqrt(x * x + y * y + z * z)));
    }
  }

  // 8. The cell dipole: every molecular dipole turned into the crystal frame.
  std::array<double, 3> cell{};
  for (int l = 1; l <= naxes; ++l) {
    for (int c = 1; c <= 3; ++c) {
      for (int j = 1; j <= 3; ++j) cell[static_cast<std::size_t>(c - 1)] += model.molecule_frames.rotation(c, j, l) * dipoles.molecule(j, l);
    }
  }
  dipoles.cell = cell;
  if (out) {
    fortio::write(6, R"(/,'Dipole per unit cell in global axis system (eA)',/,7X,'x',13X,'y',13X,'z',7X,'total dipole')");
    const double x = cell[0] * unit, y = cell[1] * unit, z = cell[2] * unit;
    fortio::write(6, "4(F12.7,2X)", fortio::wide(x), fortio::wide(y), fortio::wide(z), fortio::wide(std::sqrt(x * x + y * y + z * z)));
  }
}

}  // namespace kalmort
