// minimiser/relaxation/cell_charge.cpp — the stage's judgement on a cell that is not neutral.
#include "relaxation/cell_charge.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "crystal/capacities.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/units.hpp"

namespace kalmort {
namespace {

// One record for the report and, where that is another file, for standard error: the person who
// started the run sees it where a batch system shows what went wrong.
template <typename... A>
void report_and_screen(std::string_view layout, const A&... args) {
  fortio::write(6, layout, args...);
  if (!fortio::standard_error_is_standard_output()) fortio::write(0, layout, args...);
}

// The species of the basis whose atoms carry no multipole at all, not even a charge: in a
// charged cell these are most often atoms whose label the multipole file had no site for (the
// preprocessor then writes zero multipoles for them).
std::vector<std::string> species_without_multipoles(const RunModel& model) {
  std::vector<std::string> names;
  for (int s = 1; s <= model.basis_species_count; ++s) {
    const int k = std::abs(model.species_charges.ispcas(s));
    if (k < 1 || k > kMaxSpecies) continue;
    const int level = std::clamp(model.species_multipoles.level(k), 0, 4);
    bool all_zero = true;
    for (int q = 1; q <= (level + 1) * (level + 1); ++q) all_zero = all_zero && model.species_multipoles.components(q, k) == 0.0;
    const std::string& name = model.species_names.name[static_cast<std::size_t>(k - 1)];
    if (all_zero && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// How the charges of a cell sum.
enum class CellChargeKind {
  kNeutral,   // to zero, within the rounding of six decimals
  kResidual,  // to a residual below the tolerance per molecule: relaxed as a neutral cell
  kCharged,   // to a charge: the cell has no lattice energy
};

// The kind of a cell of MOLECULES molecules (at least one) whose charges sum to TOTAL_CHARGE. A
// residual of the tolerance per molecule or more is a charge. The charges as read carry the
// binary rounding of their decimals, so a residual of exactly the tolerance (1.0 and -0.98 on
// two ions) sums to a few parts in 1e16 either side of it: the comparison allows a part in 1e9.
CellChargeKind classify_cell_charge(double total_charge, int molecules) {
  const double q = std::fabs(total_charge);
  if (!(q > kNeutralCellCharge)) return CellChargeKind::kNeutral;
  return q < kResidualChargePerMolecule * molecules * (1.0 - 1e-9) ? CellChargeKind::kResidual : CellChargeKind::kCharged;
}

}  // namespace

// A cell with a net charge (allowed by CHGC) has no lattice energy: its Coulomb sum does not
// converge, and the Ewald sums give it the energy of the crystal in a uniform background that
// neutralises its charge, a background no crystal has. The strain derivatives follow that
// energy (the background's grows as the cell shrinks), so a relaxation of it, converged or not,
// is no result: the outcome says so, and the run ends with the failure status. A residual of
// rounded charges is a crystal's charges as people write them: the cell is relaxed as a neutral
// one (with the background of its residual, so that its energy does not depend on how the
// Ewald sums are split), and the warning asks for charges that sum to zero.
void judge_charged_cell(const RunModel& model, const RunSettings& settings, RelaxationOutcome& cexit) {
  const double total = settings.cell_charge.total_charge;
  const int molecules = std::max(model.molecule_counts.molecules, 1);
  switch (classify_cell_charge(total, molecules)) {
    case CellChargeKind::kNeutral: return;
    case CellChargeKind::kResidual:
      report_and_screen(R"(/," Warning - the charges of the unit cell sum to",E11.3," e (",E10.3," e per molecule,",)"
                        R"(" below the",F6.3," e",/," per molecule that would make it a charged cell): the cell is relaxed as a)"
                        R"( neutral one.",/," The charges should sum to zero.",/)",
                        total, total / molecules, kResidualChargePerMolecule);
      return;
    case CellChargeKind::kCharged: break;
  }
  if (cexit.outcome == 0) return;  // an evaluation without a relaxation keeps its energy
  if (cexit.outcome == 1 || cexit.outcome == 2) cexit.outcome = 6;
  report_and_screen(R"(/," ERROR - the unit cell carries a charge of",F12.6," e (",F10.6," e per molecule, allowed by CHGC):",)"
                    R"(/," a charged crystal has no lattice energy, and the relaxed structure has no meaning.")",
                    total, total / molecules);
  const std::vector<std::string> bare = species_without_multipoles(model);
  if (!bare.empty()) {
    report_and_screen(R"(" The atoms of these labels carry no multipoles at all, as when the multipole file has no site",/,)"
                      R"(" for them:")");
    report_and_screen("(6(3X,A10))", bare);
    report_and_screen(R"(" Give each of them its multipole site (with its charge) so that the cell is neutral, and run",/,)"
                      R"(" again.",/)");
  } else {
    report_and_screen(R"fmt(" The charges of its atoms sum to",F12.6," e; they must sum to zero. Correct the charges (the",/,)fmt"
                      R"fmt(" first multipole of each BASI site) so that the cell is neutral, and run again.",/)fmt",
                      total);
  }
  fortio::note_failure();
}

}  // namespace kalmort
