// minimiser/relaxation/cell_charge.cpp — the stage's judgement on a cell that is not neutral.
#include "relaxation/cell_charge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crystal/capacities.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "fortio/stop.hpp"

namespace kalmort {
namespace {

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

// The significant digits that show a residual of Q e per molecule below TOLERANCE: three, or
// more while Q rounded to them reads as the tolerance itself (0.0099995 is 0.100E-01 to three
// digits, 0.99995E-02 to five).
int digits_below(double q, double tolerance) {
  for (int d = 3; d < 17; ++d) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", d - 1, std::fabs(q));
    if (std::strtod(text, nullptr) < tolerance) return d;
  }
  return 17;
}

}  // namespace

void warn_residual_charge(const RunModel& model, const RunSettings& settings) {
  const double total = settings.cell_charge.total_charge;
  const int molecules = std::max(model.molecule_counts.molecules, 1);
  if (classify_cell_charge(total, molecules) != CellChargeKind::kResidual) return;
  const double per_molecule = total / molecules;
  const int d = digits_below(per_molecule, kResidualChargePerMolecule);
  const std::string field = "E" + std::to_string(d + 7) + "." + std::to_string(d);
  fortio::report_and_screen(
      R"(/," Warning - the charges of the unit cell sum to",E11.3," e (",)" + field + R"(," e per molecule,",)"
      R"(" below the",F6.3," e",/," per molecule that would make it a charged cell): the cell is relaxed as a)"
      R"( neutral one.",/," The charges should sum to zero.",/)",
      total, per_molecule, kResidualChargePerMolecule);
}

bool charged_cell(const RunModel& model, const RunSettings& settings) {
  return classify_cell_charge(settings.cell_charge.total_charge, std::max(model.molecule_counts.molecules, 1)) ==
         CellChargeKind::kCharged;
}

void refuse_charged_cell(const RunModel& model, const RunSettings& settings) {
  const double total = settings.cell_charge.total_charge;
  const int molecules = std::max(model.molecule_counts.molecules, 1);
  // The stop repeats the message on standard error.
  fortio::write(6, R"(/," ERROR - the unit cell carries a charge of",F12.6," e (",F10.6," e per molecule, allowed by CHGC):",)"
                   R"(/," a charged crystal has no lattice energy, and a structure relaxed on it would mean nothing.")",
                total, total / molecules);
  const std::vector<std::string> bare = species_without_multipoles(model);
  if (!bare.empty()) {
    fortio::write(6, R"(" The atoms of these labels carry no multipoles at all, as when the multipole file has no site",/,)"
                     R"(" for them:")");
    fortio::write(6, "(6(3X,A10))", bare);
    fortio::write(6, R"(" Give each of them its multipole site (with its charge) so that the cell is neutral, and run",/,)"
                     R"(" again.")");
  } else {
    fortio::write(6, R"fmt(" The charges of its atoms sum to",F12.6," e; they must sum to zero. Correct the charges (the",/,)fmt"
                     R"fmt(" first multipole of each BASI site) so that the cell is neutral, and run again.")fmt",
                  total);
  }
  fortio::write(6, R"(" The relaxation is not started.",/)");
  fortio::stop(fortio::kFatal);
}

}  // namespace kalmort
