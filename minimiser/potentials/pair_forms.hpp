// minimiser/potentials/pair_forms.hpp — one descriptor per two-body potential form: its type
// code, POTE keyword, parameter line, parameter names and units, print-out and evaluator. The
// POTE reader, the print-out and conversion of a block and the pair dispatcher all read this
// table, so a form is described in one place.
#pragma once

#include <array>
#include <string_view>

#include "farray.hpp"

namespace kalmort {

struct PairBatchWorkspace;  // potentials/pair_batch_workspace.hpp

// Type codes of the forms, as stored in the potential store's `itype` (a bonded entry stores
// code·kBondedCode + bond label). The POTE keyword of code t is the (kPoteHarm + t)-th keyword
// of the section.
namespace pairform {
inline constexpr int kBuck = 1;
inline constexpr int kModi = 2;
inline constexpr int kLenn = 3;
inline constexpr int kMors = 4;
inline constexpr int kBuc4 = 5;
inline constexpr int kSplp = 6;
inline constexpr int kMorq = 7;
inline constexpr int kSpri = 8;
inline constexpr int kCoul = 9;
inline constexpr int kVdwa = 10;
inline constexpr int kHulb = 11;
inline constexpr int kBuc7 = 12;
inline constexpr int kNone = 13;
inline constexpr int kDbuc = 14;
inline constexpr int kBspl = 15;
inline constexpr int kBvck = 16;
inline constexpr int kDbvc = 17;
inline constexpr int kBuah = 18;
inline constexpr int kAnis = 19;
inline constexpr int kLastType = 19;      // the highest type code
inline constexpr int kBondedCode = 1000;  // a bonded entry stores code·1000 + bond label
}  // namespace pairform

// What an evaluator is handed for one range bin of a pair batch: the NB(BIN) pairs of the bin
// (bin list IDX into the kept pairs, r² and 1/r in RX(·,1) and RX(·,2), weights W; SITES and
// CMAP give the site numbers through the uncompressed batch) at derivative LEVEL.
struct PairFormBin {
  PairBatchWorkspace& batch;
  FView<double, 2> rx;
  int ld;
  FView<double, 1> w;
  FView<int, 1> idx;
  FView<int, 2> sites;
  FView<int, 1> cmap;
  int n;
  int level;
  int bin;
};

// Adds the terms of potential number POT in the bin to the batch's gwork columns (the batch
// contract of potentials/analytic_forms.hpp). Called once per bin and chain entry, never per pair.
using PairEvaluator = void (*)(const PairFormBin& bin, int pot);

// How a stored parameter goes from input units (eV, Å) to the internal units of the lattice
// sums (lengths in L, the lattice unit; energies in c/L, c = e²/4πε₀ in eV·Å).
enum class ParamUnit : unsigned char {
  kKept,          // dimensionless, an exponent, or already in units of the charge product
  kEnergy,        // eV: ×L/c
  kRho,           // ρ (Å) of exp(−r/ρ): stored as L/ρ
  kInverseLength, // Å⁻¹: ×L
  kLength,        // Å: ÷L
  kPerR6,         // coefficient of r⁻⁶ (eV·Å⁶): ÷(c·L⁵)
  kPerR8,         // coefficient of r⁻⁸: ÷(c·L⁷)
  kPerR10,        // coefficient of r⁻¹⁰: ÷(c·L⁹)
  kPerRPowerP2,   // coefficient of r^−N with N the stored P2: ÷(c·L^(N−1))
  kPerRPowerP3,   // ... with N the stored P3
  kPerRPowerP4,   // ... with N the stored P4
  kTimesR,        // coefficient of r (eV/Å): ×L²/c
  kTimesR2,       // coefficient of r² (eV/Å²): ×L³/c
  kTimesR3,       // coefficient of r³ (eV/Å³): ×L⁴/c
};

// What the print-out row of a term holds, item by item: stored parameter k (1..8) as given, or
// one of the range limits, or the spline's energy at its lower limit.
inline constexpr int kRowEnd = 0;
inline constexpr int kRowRmin = -1;
inline constexpr int kRowRmax = -2;
inline constexpr int kRowSplineEnergy = -3;

// How the print-out and conversion of a term is done.
enum class FormPrintout : unsigned char {
  kRow,     // one row (layout `row_layout`, items `row`), then the parameter units
  kJoined,  // the four slots of a joined Buckingham form, printed and converted together
  kAnis,    // an anisotropic repulsion member: A, ρ and the S-function coefficients
  kNothing, // no parameters (NONE), or a form whose set-up ends the run first (BSPL)
};

struct PairForm {
  int type = 0;                   // type code, 1..kLastType
  const char* keyword = "";       // POTE keyword
  int values_per_line = 0;        // values on a parameter line, the range maximum last
  bool rho_positive = false;      // a Buckingham ρ (value 2) that must be positive and bounded
  bool charge_dependent = false;  // folds the product of the two species' charges into its values
  bool no_overlap = false;        // may not overlay a range of another form (joined, tabulated)
  PairEvaluator evaluate = nullptr;  // nullptr: adds nothing to the pair sums
  // Print-out: the formula lines (layouts) of the heading, nullptr after the last; the names of the stored parameters
  // as column heads (17 columns each, an empty name a blank cell, nullptr after the last), a second row of heads, and
  // the indent of the joined forms' heads.
  std::array<const char*, 5> formula{};
  std::array<const char*, 7> heads{};
  std::array<const char*, 3> heads2{};
  int heads_indent = 0;
  const char* heads_text = nullptr;  // heads of mixed widths, written out whole (ANIS)
  FormPrintout printout = FormPrintout::kRow;
  const char* row_layout = "";
  std::array<int, 8> row{};                 // items of the print-out row (kRowEnd ends)
  std::array<ParamUnit, 8> units{};         // unit of stored P1..P8
};

// The descriptor of type code TYPE (1..kLastType).
const PairForm& pair_form(int type);

// Type code of the form whose keyword is the first four characters of WORD; 0 when none.
int pair_form_of_keyword(std::string_view word);

}  // namespace kalmort
