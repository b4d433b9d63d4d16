// minimiser/potentials/pair_forms.cpp — the table of two-body potential forms.
#include "potentials/pair_forms.hpp"

#include "potentials/analytic_forms.hpp"
#include "potentials/bspline.hpp"
#include "potentials/damping.hpp"
#include "potentials/joined_buckingham.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {
namespace {

using namespace pairform;
using U = ParamUnit;

// The evaluators of the forms with the common bin arguments.
using PlainEvaluator = void (*)(PairBatchWorkspace&, FView<double, 2>, int, FView<double, 1>, FView<int, 1>, int, int,
                                int, int);
// Adapts a form evaluator with the common bin argument list to the `PairEvaluator` signature by
// unpacking the `PairFormBin` field by field. Each instantiation is a distinct function, so its
// address can sit in the constexpr table below.
template <PlainEvaluator F>
void evaluate_plain(const PairFormBin& b, int pot) {
  F(b.batch, b.rx, b.ld, b.w, b.idx, b.n, b.level, b.bin, pot);
}
// The damped dispersion needs the sites of each pair for their damping constants.
void evaluate_damped(const PairFormBin& b, int pot) { dbuc(b.batch, b.rx, b.ld, b.w, b.idx, b.sites, b.cmap, b.n, b.level, b.bin, pot); }

// Print-out row of three values, a 17-character gap, then RMIN and RMAX. Each `1X,E16.8` item is
// 17 characters wide, so `17X` leaves exactly one head column blank, the one under an empty head
// name.
constexpr const char* kGapRow = "3(1X,E16.8),17X,2(1X,E16.8)";
// Print-out row of six 17-character columns, under six heads with no blank cell.
constexpr const char* kSixRow = "6(1X,E16.8)";

// The leading `/` of a heading layout writes an empty record first, so each form's block starts
// after a blank line.
constexpr const char* kBuckinghamFormula = R"(/," BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**6")";
constexpr const char* kDampedFormula1 = R"(/," BUCKINGHAM WITH DAMPED VAN DER WAALS")";
// The second formula line has no leading `/`, so it prints right under the first.
constexpr const char* kDampedFormula2 =
    R"(" V(R) = A * EXP(-R/RHO) - F6(BETA*R) * C/R**6 - F8(BETA*R) * D/R**8 - F10(BETA*R) * E/R**10")";

// BUCK reads four values per line (A, ρ, C and the range maximum). A converts as an energy, ρ is
// stored as L/ρ, and C is divided by c·L⁵. Any other stored slot keeps the default unit.
constexpr PairForm kBuckingham{
    .type = kBuck, .keyword = "BUCK", .values_per_line = 4, .rho_positive = true,
    .evaluate = evaluate_plain<buck>,
    .formula = {kBuckinghamFormula},
    .heads = {"A", "RHO", "C", "", "RMIN", "RMAX"},
    .row_layout = kGapRow, .row = {1, 2, 3, kRowRmin, kRowRmax},
    .units = {U::kEnergy, U::kRho, U::kPerR6}};

// DBUC's row prints stored P1, P2, P3 and P5 under the heads A, RHO, C, D, and P7 on a second row
// under E. P4 and P6 are not printed but still convert as inverse lengths. P5 and P7 scale as the
// r⁻⁸ and r⁻¹⁰ coefficients.
constexpr PairForm kDampedBuckingham{
    .type = kDbuc, .keyword = "DBUC", .values_per_line = 6, .rho_positive = true,
    .evaluate = evaluate_damped,
    .formula = {kDampedFormula1, kDampedFormula2},
    .heads = {"A", "RHO", "C", "D", "RMIN", "RMAX"},
    .heads2 = {"E"},
    .row_layout = "6(1X,E16.8),/,1(1X,E16.8)", .row = {1, 2, 3, 5, kRowRmin, kRowRmax, 7},
    .units = {U::kEnergy, U::kRho, U::kPerR6, U::kInverseLength, U::kPerR8, U::kInverseLength, U::kPerR10}};

// BVCK and DBVC print and convert as BUCK and DBUC and add nothing to the pair sums (DBVC reads
// its six values into P1..P6).
constexpr PairForm with_code(PairForm f, int type, const char* keyword, int values_per_line) {
  // The copy keeps the formula, heads, row layout and units of the form it starts from, so the
  // print-out and unit conversion are the same. Only the identity, the value count and the two
  // flags below change.
  f.type = type;
  f.keyword = keyword;
  f.values_per_line = values_per_line;
  // The copied form gives up the positive-ρ check.
  f.rho_positive = false;
  // With no evaluator, `int1` skips the entry, so these codes add nothing to energies or
  // derivatives.
  f.evaluate = nullptr;
  return f;
}

// Indexed by type code − 1.
constexpr std::array<PairForm, kLastType> kForms = {{
    kBuckingham,
    {.type = kModi, .keyword = "MODI", .values_per_line = 4, .rho_positive = true,
     .evaluate = evaluate_plain<modi>,
     .formula = {R"(/," MODIFIED BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**N. ")"},
     .heads = {"A", "RHO", "C", "N", "RMIN", "RMAX"},
     .row_layout = kSixRow, .row = {1, 2, 3, 4, kRowRmin, kRowRmax},
     .units = {U::kEnergy, U::kRho, U::kPerRPowerP4, U::kKept}},
    {.type = kLenn, .keyword = "LENN", .values_per_line = 3,
     .evaluate = evaluate_plain<lenn>,
     .formula = {R"(/," LENNARD-JONES POTENTIAL V(R)= A/R**N - B/R**M")"},
     .heads = {"A", "B", "N", "M", "RMIN", "RMAX"},
     .row_layout = kSixRow, .row = {1, 2, 3, 4, kRowRmin, kRowRmax},
     .units = {U::kPerRPowerP3, U::kPerRPowerP4}},
    {.type = kMors, .keyword = "MORS", .values_per_line = 4,
     .evaluate = evaluate_plain<mors>,
     .formula = {R"(/," MORSE POTENTIAL V(R) = A *(1.0D+0-EXP(-B*(R-C)))**2-A")"},
     .heads = {"A", "B", "C", "", "RMIN", "RMAX"},
     .row_layout = kGapRow, .row = {1, 2, 3, kRowRmin, kRowRmax},
     .units = {U::kEnergy, U::kInverseLength, U::kLength}},
    {.type = kBuc4, .keyword = "BUC4", .values_per_line = 7, .rho_positive = true, .no_overlap = true,
     .evaluate = evaluate_plain<buc4>,
     .formula = {R"(/," 4 RANGE MODIFIED BUCKINGHAM POTENTIAL")",
                 R"(" RANGE 1 V(R)= A * EXP(-R/RHO), RANGE 2 V(R) = A5*R**5+ B5*R**4 + C5*R**3 + D5*R**2 + E5*R + F5")",
                 R"(" RANGE 3 V(R) = A3*R**3 + B3*R**2 + C3*R + D3, RANGE 4 V(R)= -C/R**6")"},
     .heads = {"RMIN", "RMAX"}, .heads_indent = 66,
     .printout = FormPrintout::kJoined},
    {.type = kSplp, .keyword = "SPLP", .values_per_line = 2, .no_overlap = true,
     .evaluate = evaluate_plain<cubi>,
     .formula = {R"(/," CUBIC SPLINE POTENTIAL V(R)= A*R**3 + B*R**2 + C*R + D")"},
     .heads = {"A", "B", "C", "D", "RMIN", "RMAX", "E(RMIN)"},
     .row_layout = "7(1X,E16.8)", .row = {1, 2, 3, 4, kRowRmin, kRowRmax, kRowSplineEnergy},
     .units = {U::kTimesR3, U::kTimesR2, U::kTimesR, U::kEnergy}},
    {.type = kMorq, .keyword = "MORQ", .values_per_line = 5, .charge_dependent = true,
     .evaluate = evaluate_plain<morq>,
     .formula = {R"(/," COULOMB SUBTRACTED OFFSET MORSE POTENTIALV(R)=A*(1.0D+0-EXP(-B(R-C)))**2 - A -D*Q1*Q2/R")"},
     .heads = {"A", "B", "C", "D*Q1*Q2", "RMIN", "RMAX"},
     .row_layout = kSixRow, .row = {1, 2, 3, 4, kRowRmin, kRowRmax},
     .units = {U::kEnergy, U::kInverseLength, U::kLength}},
    {.type = kSpri, .keyword = "SPRI", .values_per_line = 4, .charge_dependent = true,
     .evaluate = evaluate_plain<spri>,
     .formula = {R"(/," HARMONIC SPRING CONSTANT BETWEEN DIFFERENT BASIS ATOMS WITH COULOMB TERM SUBTRACTED V(R) = 1/2*K*(R-R0)**2 - A*Q1*Q2/R")"},
     .heads = {"K", "R0", "A*Q1*Q2", "", "RMIN", "RMAX"},
     .row_layout = kGapRow, .row = {1, 2, 3, kRowRmin, kRowRmax},
     .units = {U::kTimesR2, U::kLength}},
    // A·qi·qj/r is already in units of e²/(4πε₀·L) per lattice unit: no factor.
    {.type = kCoul, .keyword = "COUL", .values_per_line = 2, .charge_dependent = true,
     .evaluate = evaluate_plain<coul>,
     .formula = {R"(/," COULOMB POTENTIAL V(R) = A*Q1*Q2/R")"},
     .heads = {"A*Q1*Q2", "", "", "", "RMIN", "RMAX"},
     .row_layout = "1X,E16.8,51X,2(1X,E16.8)", .row = {1, kRowRmin, kRowRmax}},
    {.type = kVdwa, .keyword = "VDWA", .values_per_line = 2,
     .evaluate = evaluate_plain<vdwa>,
     .formula = {R"(/," VAN DER WAALS INTERACTION V(R) = A/R**N")"},
     .heads = {"A", "N", "", "", "RMIN", "RMAX"},
     .row_layout = "2(1X,E16.8),34X,2(1X,E16.8)", .row = {1, 2, kRowRmin, kRowRmax},
     .units = {U::kPerRPowerP2}},
    {.type = kHulb, .keyword = "HULB", .values_per_line = 7, .charge_dependent = true,
     .evaluate = evaluate_plain<hulb>,
     .formula = {R"(/," COULOMB SUBTRACTED OFFSET HULBURT-HIRCHFELDER INTERACTION")",
                 R"("  V(R) = A * ((1.0D+0-EXP(-B*(R-C)))**2 + (D*(B**3) * ((R-C)**3) * EXP(-2.0D+0 * B * (R-C)) * (1.0D+0 + E * B * (R-C))))-F-QI*QJ/R")"},
     .heads = {"A", "B", "C", "", "RMIN", "RMAX"},
     .heads2 = {"D", "E", "F"},
     .row_layout = "3(1X,E16.8),17X,2(1X,E16.8),/,3(1X,E16.8)", .row = {1, 2, 3, kRowRmin, kRowRmax, 4, 5, 6},
     .units = {U::kEnergy, U::kInverseLength, U::kLength, U::kKept, U::kKept, U::kEnergy}},
    {.type = kBuc7, .keyword = "BUC7", .values_per_line = 7, .rho_positive = true, .no_overlap = true,
     .evaluate = evaluate_plain<buc7>,
     .formula = {R"(/," 4 RANGE MODIFIED BUCKINGHAM POTENTIAL WITH 7/4 SPLINE")",
                 R"L(" RANGE 1 V(R) = A * EXP(-R/RHO)")L",
                 R"(" RANGE 2 V(R) = A7*R**7 + B7*R**6 + C7*R**5 + D7*R**4 + E7*R**3 + F7*R**2 + G7*R + H7")",
                 R"(" RANGE 3 V(R) = A4*R**4 + B4*R**3 + C4*R**2 + D4*R + E4")",
                 R"(" RANGE 4 V(R) = -C/R**6")"},
     .heads = {"RMIN", "RMAX"}, .heads_indent = 66,
     .printout = FormPrintout::kJoined},
    {.type = kNone, .keyword = "NONE", .values_per_line = 0,
     .formula = {R"(/," NO POTENTIAL BETWEEN THESE SPECIES")"},
     .printout = FormPrintout::kNothing},
    kDampedBuckingham,
    // The B-spline's set-up ends the run before its block is printed.
    {.type = kBspl, .keyword = "BSPL", .values_per_line = 2, .no_overlap = true,
     .evaluate = evaluate_plain<quint>,
     .printout = FormPrintout::kNothing},
    with_code(kBuckingham, kBvck, "BVCK", 4),
    with_code(kDampedBuckingham, kDbvc, "DBVC", 7),
    {.type = kBuah, .keyword = "BUAH", .values_per_line = 5,
     .formula = {R"(/," ANHARMONIC BUCKINGHAM POTENTIAL V(R) = A/(R**D) * EXP(-R/RHO) - C/R**6")"},
     .heads = {"A", "RHO", "C", "D", "RMIN", "RMAX"},
     .row_layout = kSixRow, .row = {1, 2, 3, 4, kRowRmin, kRowRmax},
     .units = {U::kPerRPowerP4, U::kRho, U::kPerR6, U::kKept}},
    // Read by its own reader (the S-functions of the member); its A and ρ convert with the rest.
    {.type = kAnis, .keyword = "ANIS", .values_per_line = 0,
     .formula = {R"L(/," ANISOTROPIC REPULSION PARAMETERS V(R) = EXP(-ALPHA*R) * EXP(ALPHA * RHO)")L",
                 R"L(" RHO = SIGMA (RHO(K1,K2,L1,L2,J) * S(K1,K2,L1,L2,J)")L"},
     .heads_text = "       1.0/ALPHA      K1      K2      L1      L2       J   RHO(K1,K2,L1,L2,J)",
     .printout = FormPrintout::kAnis},
}};

// Checks that entry t − 1 of `kForms` carries type code t for every code 1..kLastType. `pair_form`
// can then index the table directly instead of searching.
constexpr bool codes_in_order() {
  for (int t = 1; t <= kLastType; ++t) {
    if (kForms[static_cast<std::size_t>(t - 1)].type != t) return false;
  }
  return true;
}
// Evaluated at compile time: a reordered, missing or duplicated entry fails the build rather than
// handing the dispatcher the wrong evaluator.
static_assert(codes_in_order(), "the form of type code t is entry t of the table");

}  // namespace

// `at` range-checks the index. A type of 0 or below converts to a huge `size_t`, and a type above
// kLastType is past the end; either way it throws `std::out_of_range` instead of reading outside
// the table.
const PairForm& pair_form(int type) { return kForms.at(static_cast<std::size_t>(type - 1)); }

// Searches the table in type-code order and returns at the first keyword equal to the word's first
// four characters. For example, "BUCKINGHAM" gives "BUCK" and so type 1, and "BUC7X" gives type
// 12. The comparison is case-sensitive.
int pair_form_of_keyword(std::string_view word) {
  for (const PairForm& f : kForms) {
    // `substr` on a word shorter than four characters returns the whole word, which cannot equal
    // any four-letter keyword, so short words fall through to 0.
    if (word.substr(0, 4) == f.keyword) return f.type;
  }
  // 0 is outside 1..kLastType, so callers can tell an unknown keyword from every real form; it
  // must not be passed to `pair_form`.
  return 0;
}

}  // namespace kalmort
