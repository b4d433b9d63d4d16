// minimiser/relaxation/report.hpp — the end-of-run report of a calculation (`change`): the
// comparison of the final crystal with the starting one on the report, the summary file
// fort.12, and the relaxed structure in the simple, FDAT and SHELX forms.
#pragma once

#include <string>
#include <vector>

#include "evaluation/energy_terms.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// Unit of the summary file (fort.12).
inline constexpr int kSummaryUnit = 12;

// Compares the final structure with the one recorded at the start of the stage and writes the
// report, the summary file and the structure files. E0 is the energy of the first evaluation,
// E1 the final one (internal units), NNEG the count of negative eigenvalues outside the totally
// symmetric representation. A centring letter the program does not know stops the run.
void change(Stage& stage, double e0, double e1, int nneg);

// The summary file of a stage that stops before its end-of-run report (two sites came too close,
// a charged cell refused before its first cycle): header, title, the outcome record and the
// iteration count; nothing that was not computed.
void stopped_stage_summary(const Stage& stage);

// A row of the energy tables: its label (42 characters) and its value in the energy unit of
// the totals.
struct EnergyRow {
  const char* label;
  double value;
};
// The rows of the bonded terms, which are parts of the lattice energy like the rows above
// them: the bond-angle total when the input gave bond-angle terms (THBO), the torsion total
// when it gave torsions (TORS).
std::vector<EnergyRow> bonded_energy_rows(const RunModel& model, const NonEwaldTotals& dngs);

// A value in a fixed-point field Fw.d, or "n/a" right-aligned in the field when the value has
// no definition (NaN or infinite: a ratio with a zero denominator). The tables of the report
// and the summary file are read by people only: a value too large for the field widens it
// (fortio::widened_fixed) instead of being lost to asterisks.
std::string fixed_field(double value, int w, int d);
// The same for an exponent field Ew.d.
std::string exponent_field(double value, int w, int d);

// a / b, or NaN when b is zero.
double ratio(double a, double b);

}  // namespace kalmort
