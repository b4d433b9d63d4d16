// minimiser/relaxation/calculation_setup.cpp — preparation of a calculation.
#include "relaxation/calculation_setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/line_axis.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/bonded_lists.hpp"
#include "input/molecule_geometry.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "logical.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {
namespace {

constexpr int kBsplineType = pairform::kBspl;

// The potential lines whose own range maximum gives way to the cut-off, gathered for one note.
struct RangeEndNote {
  int count = 0;
  double lowest = 0.0;   // the smallest and largest maxima given, lattice units
  double highest = 0.0;
};

// A potential line's own range maximum gives way to the cut-off: count it for the note, so that
// nobody takes that maximum for a cut-off of the potential. Potential numbers of the MOLE
// section's Coulomb subtraction, lines without a maximum and maxima this program wrote itself
// have none to report; nor has a maximum that prints as the cut-off itself (to the 0.0001 Å of
// the note), such as one rounded to the digits a directive file holds.
void count_range_end(const RunModel& model, const RunSettings& settings, const FTable<double, kMaxPotentials>& stretched_end,
                     int p, double given, RangeEndNote& note) {
  const PairPotentials& potentials = model.pair_potentials;
  if (p > potentials.pote_count || given <= 0.0 || given == stretched_end(p)) return;
  if (std::fabs(given - settings.cutoffs.rd_cutoff) * model.lattice.unit < 0.5e-4) return;
  note.lowest = note.count == 0 ? given : std::min(note.lowest, given);
  note.highest = note.count == 0 ? given : std::max(note.highest, given);
  ++note.count;
}

// One line for all the potentials of a calculation, printed before their ranges are stretched.
void print_range_end_note(const RunModel& model, const RunSettings& settings, const RangeEndNote& note) {
  if (note.count == 0 || !output_on()) return;
  const double unit = model.lattice.unit;
  const double cutoff = settings.cutoffs.rd_cutoff * unit;
  if (std::fabs(note.highest - note.lowest) * unit < 0.5e-4) {
    fortio::write(6, R"(" Note - ",I0," potential(s): the last range ends at the cut-off (",F0.4," Å), not at the ",F0.4," Å given")",
                  note.count, cutoff, note.lowest * unit);
  } else {
    fortio::write(6, R"(" Note - ",I0," potential(s): the last range ends at the cut-off (",F0.4," Å), not at the ",F0.4," to ",F0.4," Å given")",
                  note.count, cutoff, note.lowest * unit, note.highest * unit);
  }
}

// The atoms of a linear molecule carry the part of their polarisability that is axially
// symmetric about the line (line_polarisability): a species whose POLZ entry holds more is told
// which part is used, once.
void note_line_polarisabilities(const RunModel& model) {
  if (!output_on() || !shared::ltrue(model.polarisabilities.induce)) return;
  for (int s = 1; s <= model.basis_species_count; ++s) {
    if (model.polarisabilities.iarank(s) <= 0) continue;
    bool on_line = false;
    for (int a = model.species_atoms(1, s); a <= model.species_atoms(2, s) && !on_line; ++a) {
      on_line = on_linear_molecule(model, a);
    }
    if (!on_line) continue;
    const auto axial = line_polarisability(model.polarisabilities, s);
    double scale = 0.0, off = 0.0;
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 3; ++c) {
        const double p = model.polarisabilities.pols(r, c, s);
        scale = std::max(scale, std::fabs(p));
        off = std::max(off, std::fabs(p - axial[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]));
      }
    }
    if (!(off > 1e-12 * scale)) continue;
    std::string name = model.atom_records(model.species_atoms(1, s)).label.substr(0, 10);
    name.erase(name.find_last_not_of(' ') + 1);
    fortio::write(6, R"f(" Note - species ",A," of a linear molecule: its polarisability is taken axially symmetric",)f"
                     R"f(" about the line",/,"        (zz along it, the mean of xx and yy across it; the other components",)f"
                     R"f(" are left out)")f",
                  name);
  }
}

}  // namespace

void prepare_calculation(Stage& stage) {
  FTable<double, kMaxPotentials>& stretched_end = stage.stretched_end;
  PairPotentials& potentials = stage.model.pair_potentials;
  // Only the potential numbers in use have ranges (a POTE section starts from an empty store and
  // numbers its potentials from 1) and only theirs are looked up; the tables are sized for the
  // largest store, whose untouched pages are not read.
  for (int p = 1; p <= potentials.npot; ++p) {
    for (int b = 1; b <= kMaxRanges; ++b) {
      const double r = potentials.range(b, p);
      stage.settings.squared_range_ends.range_end2(b, p) = r * r;
    }
  }
  const double rd_cutoff = stage.settings.cutoffs.rd_cutoff;
  stage.settings.squared_range_ends.rd_cutoff2 = rd_cutoff * rd_cutoff;
  RangeEndNote note;
  for (int p = 1; p <= potentials.npot; ++p) {
    const int n = potentials.nrange(p);
    if (n > 0 && potentials.itype(1, p) != kBsplineType) {
      count_range_end(stage.model, stage.settings, stretched_end, p, potentials.range(n, p), note);
      potentials.range(n, p) = rd_cutoff + 1.0;
      stretched_end(p) = potentials.range(n, p);
    }
  }
  print_range_end_note(stage.model, stage.settings, note);
  for (int k : {1, 2, 3, 4, 5, 7}) stage.workspace->record.engs.word(k) = 0.0;
  if (!shared::ltrue(stage.model.mole_read)) basis_molecules(stage.model);
  // The molecule-pair table of the direct multipole sum, under the condition a MOLE section
  // builds it with: without a MOLE section, and after one when CLUS or POLZ came later.
  if (shared::ltrue(stage.model.atom_flags.high_level) || shared::ltrue(stage.settings.cluster) || shared::ltrue(stage.model.polarisabilities.induce)) tblcnt(stage.model, stage.settings);
}

void basis_molecules(RunModel& model) {
  const int nbas = model.basis_atoms;
  const int nmol = model.molecule_counts.molecules;
  if (nmol > kMaxCentres) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - ",I5," molecules and free ions; at most ",I5," can be held",/)", nmol,
                    kMaxCentres);
    }
    fortio::stop(fortio::kFatal);
  }
  // Every molecule lists its atoms in atom order; nothing joins atoms across cell faces, so each
  // atom stays in its own cell. Local axes are the crystal axes. The atoms are grouped by
  // molecule in two passes over the basis (a pass per molecule would cost molecules × atoms: a
  // crystal of free ions is a molecule per atom).
  std::vector<int> first(static_cast<std::size_t>(nmol) + 2, 0);
  std::vector<int> members(static_cast<std::size_t>(nbas));
  for (int a = 1; a <= nbas; ++a) {
    const int m = model.atom_records(a).molecule;
    if (m >= 1 && m <= nmol) ++first[static_cast<std::size_t>(m) + 1];
  }
  for (int m = 1; m <= nmol; ++m) first[static_cast<std::size_t>(m) + 1] += first[static_cast<std::size_t>(m)];
  std::vector<int> next(first.begin(), first.end() - 1);
  for (int a = 1; a <= nbas; ++a) {
    const int m = model.atom_records(a).molecule;
    if (m >= 1 && m <= nmol) members[static_cast<std::size_t>(next[static_cast<std::size_t>(m)]++)] = a;
  }
  int listed = 0;
  for (int m = 1; m <= nmol; ++m) {
    model.molecule_lists.start(m) = listed;
    for (int q = first[static_cast<std::size_t>(m)]; q < first[static_cast<std::size_t>(m) + 1]; ++q) {
      const int a = members[static_cast<std::size_t>(q)];
      model.molecule_lists.list(++listed) = a;
      if (model.atom_species.species(a) > 0 && model.free_atoms.free_position(a) > 0) model.molecule_lists.positions(model.free_atoms.free_position(a)) = listed;
      for (int k = 1; k <= 3; ++k) model.molecule_pairs.cell_offset(k, a) = 0;
    }
    if (m <= kMaxMolecules) {
      for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) model.molecule_frames.rotation(r, c, m) = r == c ? 1.0 : 0.0;
      }
      model.molecule_frames.quaternion(1, m) = 1.0;
      for (int i = 2; i <= 4; ++i) model.molecule_frames.quaternion(i, m) = 0.0;
    }
  }
  model.molecule_lists.start(nmol + 1) = listed;
  model.molecule_pairs.rebuild = shared::kFalse;
  molecule_centres_and_inertia(model, false);
}

void check_molecules(const RunModel& model, RunSettings& settings) {
  const int nbas = model.basis_atoms;
  const int explicit_count = model.molecule_frames.highest_explicit;
  const bool out = output_on();
  // The explicit molecule numbers may run past the molecule count (a gap in the numbering,
  // reported below): the site counts cover both.
  const int numbers = std::max(model.molecule_counts.molecules, explicit_count);
  std::vector<int> sites(static_cast<std::size_t>(numbers) + 1, 0);
  for (int a = 1; a <= nbas; ++a) {
    const int m = model.atom_records(a).molecule;
    if (m >= 1 && m <= numbers) ++sites[static_cast<std::size_t>(m)];
  }
  for (int m = 1; m <= explicit_count; ++m) {
    if (sites[static_cast<std::size_t>(m)] > 0) continue;
    if (out) {
      fortio::write(6, R"(/," ERROR - no basis atom has molecule number",I4,": molecule numbers must run from 1",)"
                       R"(" without a gap")",
                    fortio::wide(m));
    }
    settings.directive_state.input_error = shared::kTrue;
    break;
  }
  // Species of every atom, for the multipole level of its set.
  std::vector<int> level(static_cast<std::size_t>(nbas) + 1, 0);
  std::vector<int> species(static_cast<std::size_t>(nbas) + 1, 0);
  for (int k = 1; k <= model.basis_species_count; ++k) {
    for (int a = model.species_atoms(1, k); a <= model.species_atoms(2, k); ++a) {
      species[static_cast<std::size_t>(a)] = k;
      level[static_cast<std::size_t>(a)] = model.species_multipoles.level(k);
    }
  }
  if (!shared::ltrue(model.mole_read)) {
    for (int m = 1; m <= explicit_count; ++m) {
      const int n = sites[static_cast<std::size_t>(m)];
      if (n >= 2) {
        if (out) {
          fortio::write(6, R"(/," ERROR - molecule",I4," has",I5," sites: without a MOLE section nothing keeps its own",)"
                           R"(" pairs out of",/,"         the lattice sums or orients its multipoles")",
                        fortio::wide(m), fortio::wide(n));
        }
        settings.directive_state.input_error = shared::kTrue;
      } else if (n == 1) {
        int a = 1;
        while (model.atom_records(a).molecule != m) ++a;
        if (level[static_cast<std::size_t>(a)] >= 1) continue;
        if (out) {
          fortio::write(6, R"(/," ERROR - molecule",I4," is one site carrying only a charge: its rotations have",)"
                           R"(" no stiffness;",/,"         leave its molecule number out to make it a free ion")",
                        fortio::wide(m));
        }
        settings.directive_state.input_error = shared::kTrue;
      }
    }
  }
  // An atom numbered automatically has a number above every explicit one. Its multipoles above
  // the charge have no axes to be given in, and the sums take its charge alone. A free ion is
  // the exception: POLZ gives a polarisable one a dipole slot, and the dipole induced on it,
  // formed in the crystal axes, acts in every sum beside its charge.
  std::vector<bool> warned(static_cast<std::size_t>(model.basis_species_count) + 1, false);
  for (int a = 1; a <= nbas; ++a) {
    const int k = species[static_cast<std::size_t>(a)];
    if (k < 1 || warned[static_cast<std::size_t>(k)] || level[static_cast<std::size_t>(a)] < 1) continue;
    if (model.atom_records(a).molecule <= explicit_count) continue;
    warned[static_cast<std::size_t>(k)] = true;
    if (out) {
      std::string name = model.atom_records(a).label.substr(0, 10);
      name.erase(name.find_last_not_of(' ') + 1);
      if (shared::ltrue(model.atom_flags.free_ion(a))) {
        fortio::write(6, R"(" Note - species ",A," is a polarisable free ion: its charge and the dipole induced on it",)"
                         R"(" (in the crystal axes) are used")",
                      name);
      } else {
        fortio::write(6, R"(" Warning - species ",A," has multipoles above the charge but belongs to no molecule:",)"
                         R"(" only its charge is used")",
                      name);
      }
    }
  }
  note_line_polarisabilities(model);
}

}  // namespace kalmort
