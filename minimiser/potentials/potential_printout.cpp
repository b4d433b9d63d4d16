// minimiser/potentials/potential_printout.cpp — print-out of a potential block and the conversion
// of its parameters to internal units.
//
// Internal units: lengths in L (the lattice unit, Å) and energies in c/L with c = e²/4πε₀ =
// 14.3997584 eV·Å. A term E·f(r) whose coefficient multiplies r^-n (r in Å, E in eV·Å^n) becomes
// E/(c·L^(n-1)); one that multiplies r^n becomes E·L^(n+1)/c; an inverse length is multiplied by
// L and a length divided by it. The printed values are the input values; each term is converted
// right after it is printed.
#include "potentials/potential_printout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "crystal/lattice_block.hpp"
#include "fortio/format.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

using pairform::kBuc4;
using pairform::kBondedCode;
using pairform::kBuc7;
using pairform::kLastType;

// Parameter P_k of slot s of number p of the potentials being printed.
struct Params {
  PairPotentials& potentials;
  double& operator()(int k, int s, int p) const { return potentials.param(k)(s, p); }
};

// Column heads over the values of a row: each name right-aligned in a cell of `width` columns,
// an empty name a blank cell; the names end at the first nullptr.
template <std::size_t N>
std::string column_heads(const std::array<const char*, N>& names, int width = 17) {
  std::string line;
  for (const char* name : names) {
    if (name == nullptr) break;
    const std::string n(name);
    line += std::string(static_cast<std::size_t>(width) - std::min(n.size(), static_cast<std::size_t>(width)), ' ') + n;
  }
  return line;
}

void print_heads(const std::string& heads) { fortio::write(6, "A", heads); }

// The formula of form t and the names of its values over the rows that follow.
void print_heading(int t) {
  const PairForm& f = pair_form(t);
  for (const char* line : f.formula) {
    if (line == nullptr) break;
    fortio::write(6, line);
  }
  if (f.heads_text != nullptr) print_heads(f.heads_text);
  if (f.heads[0] != nullptr) print_heads(std::string(static_cast<std::size_t>(f.heads_indent), ' ') + column_heads(f.heads));
  if (f.heads2[0] != nullptr) print_heads(column_heads(f.heads2));
}

// The limits of range slot s of the head, in Å (the head's ranges are converted last).
double range_min(const PoteReaderState& potin, int s) { return s > 1 ? potin.model.pair_potentials.range(s - 1, potin.ipfrst) : 0.0; }
double range_max(const PoteReaderState& potin, int s) { return potin.model.pair_potentials.range(s, potin.ipfrst); }

// The four slots of a joined Buckingham form starting at slot s of number p.
void joined_term(const PoteReaderState& potin, int t, int s, int p, bool print) {
  const Params P{potin.model.pair_potentials};
  const double l = potin.model.lattice.unit;
  const double c = kCoulombEvAngstrom;
  if (print) {
    fortio::write(6, R"(" A = ",E16.8," RHO = ",E16.8,22X,2(1X,E16.8))", P(1, s, p), P(2, s, p), range_min(potin, s), range_max(potin, s));
    if (t == kBuc4) {
      fortio::write(6, R"(" A5 = ",E16.8," B5 = ",E16.8," C5 = ",E16.8)", P(1, s + 1, p), P(2, s + 1, p), P(3, s + 1, p));
      fortio::write(6, R"(" D5 = ",E16.8," E5 = ",E16.8," F5 = ",E16.8,2(1X,E16.8))", P(4, s + 1, p), P(1, s + 3, p),
                    P(2, s + 3, p), range_min(potin, s + 1), range_max(potin, s + 1));
      fortio::write(6, R"(" A3 = ",E16.8," B3 = ",E16.8)", P(1, s + 2, p), P(2, s + 2, p));
      fortio::write(6, R"(" C3 = ",E16.8," D3 = ",E16.8,22X,2(1X,E16.8))", P(3, s + 2, p), P(4, s + 2, p),
                    range_min(potin, s + 2), range_max(potin, s + 2));
    } else {
      fortio::write(6, R"(" A7 = ",E16.8," B7 = ",E16.8," C7 = ",E16.8)", P(1, s + 1, p), P(2, s + 1, p), P(3, s + 1, p));
      fortio::write(6, R"(" D7 = ",E16.8," E7 = ",E16.8," F7 = ",E16.8)", P(4, s + 1, p), P(5, s + 1, p), P(6, s + 1, p));
      fortio::write(6, R"(" G7 = ",E16.8," H7 = ",E16.8,22X,2(1X,E16.8))", P(7, s + 1, p), P(8, s + 1, p),
                    range_min(potin, s + 1), range_max(potin, s + 1));
      fortio::write(6, R"(" A4 = ",E16.8," B4 = ",E16.8," C4 = ",E16.8)", P(1, s + 2, p), P(2, s + 2, p), P(3, s + 2, p));
      fortio::write(6, R"(" D4 = ",E16.8," E4 = ",E16.8,22X,2(1X,E16.8))", P(4, s + 2, p), P(5, s + 2, p),
                    range_min(potin, s + 2), range_max(potin, s + 2));
    }
    fortio::write(6, R"(" C = ",E16.8,45X,2(1X,E16.8))", P(3, s, p), range_min(potin, s + 3), range_max(potin, s + 3));
  }

  P(1, s, p) *= l / c;
  P(2, s, p) = l / P(2, s, p);
  P(3, s, p) /= c * std::pow(l, 5);
  // A coefficient of r^n becomes E·L^(n+1)/c.
  auto polynomial = [l, c, P](int slot, int p_number, int first, int degree) {
    for (int k = 1; k <= degree + 1; ++k) {
      const int power = degree - (k - 1);
      P(first + k - 1, slot, p_number) *= std::pow(l, power + 1) / c;
    }
  };
  if (t == kBuc4) {
    polynomial(s + 1, p, 1, 5);  // A5..D5: r⁵ .. r² (E5, F5 live in slot s + 3)
    P(1, s + 3, p) *= l * l / c;  // E5: r
    P(2, s + 3, p) *= l / c;      // F5: constant
    polynomial(s + 2, p, 1, 3);   // A3..D3
  } else {
    polynomial(s + 1, p, 1, 7);  // A7..H7
    polynomial(s + 2, p, 1, 4);  // A4..E4
  }
}

// Anisotropic repulsion of the ANIS member p: A·exp(-r/ρ) = exp(-α(r - ρ₀)) with α = 1/ρ and
// ρ₀ = ρ·ln A, plus the orientation-dependent S-function terms of ρ₀.
void anisotropic_term(RunModel& model, int s, int p, bool print) {
  const Params P{model.pair_potentials};
  const double l = model.lattice.unit;
  const double c = kCoulombEvAngstrom;
  double& a = P(1, s, p);
  double& rho = P(2, s, p);
  if (ltrue(model.anisotropy_coefficients.ianiso(1, p))) {
    const double e = std::exp(model.anisotropy_coefficients.aniso(1, p) / rho);
    if (std::fabs(a - e) > 1.0e-6) {
      if (pote_output_on()) {
        fortio::write(6, R"(" Warning - anisotropic repulsion has inconsistent A parameter on Buckingham potential")");
        fortio::write(6, R"L(" value used is exp(alpha*rho(zero))")L");
      }
      a = e;
    }
  } else {
    model.anisotropy_coefficients.ianiso(1, p) = kTrue;
    model.anisotropy_coefficients.aniso(1, p) = rho * std::log(a);
  }
  if (print) {
    for (int k = 1; k <= 5; ++k) {
      if (!ltrue(model.anisotropy_coefficients.ianiso(k, p))) continue;
      fortio::write(6, "E16.8,5I8,3X,E16.8", rho, model.anisotropy_functions.isftab(1, k),
                    model.anisotropy_functions.isftab(2, k), model.anisotropy_functions.isftab(3, k),
                    model.anisotropy_functions.isftab(4, k), model.anisotropy_functions.isftab(5, k), model.anisotropy_coefficients.aniso(k, p));
    }
  }
  // exp(α_int·ρ₀_int) must equal A·L/c, the prefactor in internal energy units.
  model.anisotropy_coefficients.aniso(1, p) = (model.anisotropy_coefficients.aniso(1, p) + rho * std::log(l / c)) / l;
  for (int k = 2; k <= 5; ++k) {
    if (ltrue(model.anisotropy_coefficients.ianiso(k, p))) model.anisotropy_coefficients.aniso(k, p) /= l;
  }
  rho = l / rho;
  a *= l / c;
  // The member repeats the head's range limit; it is a length like the head's.
  model.pair_potentials.range(s, p) /= l;
}

// Converts stored value `value` of unit u to internal units; `stored` gives the other stored
// values of the slot (an exponent N), still as given.
double internal_value(ParamUnit u, double value, double l, double c, const std::array<double, 8>& stored) {
  switch (u) {
    case ParamUnit::kKept: return value;
    case ParamUnit::kEnergy: return value * (l / c);
    case ParamUnit::kRho: return l / value;
    case ParamUnit::kInverseLength: return value * l;
    case ParamUnit::kLength: return value / l;
    case ParamUnit::kPerR6: return value / (c * std::pow(l, 5));
    case ParamUnit::kPerR8: return value / (c * std::pow(l, 7));
    case ParamUnit::kPerR10: return value / (c * std::pow(l, 9));
    case ParamUnit::kPerRPowerP2: return value / (c * std::pow(l, stored[1] - 1.0));
    case ParamUnit::kPerRPowerP3: return value / (c * std::pow(l, stored[2] - 1.0));
    case ParamUnit::kPerRPowerP4: return value / (c * std::pow(l, stored[3] - 1.0));
    case ParamUnit::kTimesR: return value * (l * l / c);
    case ParamUnit::kTimesR2: return value * (l * l * l / c);
    case ParamUnit::kTimesR3: return value * (std::pow(l, 4) / c);
  }
  return value;
}

// Prints the row of a term of a one-row form as given, then converts its values.
void row_term(const PairForm& f, const PoteReaderState& potin, int s, int p, bool print) {
  const Params P{potin.model.pair_potentials};
  const double rmin = range_min(potin, s);
  if (print) {
    fortio::ItemList row;
    for (const int item : f.row) {
      if (item == kRowEnd) break;
      if (item > 0) {
        row.add(P(item, s, p));
      } else if (item == kRowRmin) {
        row.add(rmin);
      } else if (item == kRowRmax) {
        row.add(range_max(potin, s));
      } else {  // the cubic's energy at its lower limit, A·r³ + B·r² + C·r + D
        row.add(((P(1, s, p) * rmin + P(2, s, p)) * rmin + P(3, s, p)) * rmin + P(4, s, p));
      }
    }
    fortio::write_items(6, f.row_layout, row.items);
  }
  const double l = potin.model.lattice.unit;
  const double c = kCoulombEvAngstrom;
  std::array<double, 8> stored{};
  for (int k = 1; k <= 8; ++k) stored[static_cast<std::size_t>(k - 1)] = P(k, s, p);
  for (int k = 1; k <= 8; ++k) {
    const ParamUnit u = f.units[static_cast<std::size_t>(k - 1)];
    if (u != ParamUnit::kKept) P(k, s, p) = internal_value(u, P(k, s, p), l, c, stored);
  }
}

// Prints (when asked) and converts the term of type t in slot s of potential number p.
void term(PoteReaderState& potin, int t, int s, int p, bool print) {
  const PairForm& f = pair_form(t);
  switch (f.printout) {
    case FormPrintout::kRow: row_term(f, potin, s, p, print); break;
    case FormPrintout::kJoined: joined_term(potin, t, s, p, print); break;
    case FormPrintout::kAnis: anisotropic_term(potin.model, s, p, print); break;
    case FormPrintout::kNothing: break;  // NONE has no parameters; a BSPL potential ends the run in its set-up
  }
}

// Prints and converts every term of the block that `selected` picks, type by type and range by
// range. A joined form is handled once from its first slot, which covers all four of its slots.
template <typename Selected>
void type_loop(PoteReaderState& potin, Selected selected) {
  const bool printing = pote_printing_on();
  for (int t = 1; t <= kLastType; ++t) {
    int count = 0;
    int joined_end = 0;
    for (int s = 1; s <= potin.nrcur; ++s) {
      for (int p = potin.ipfrst; p <= potin.model.pair_potentials.npot; ++p) {
        if (!selected(potin.model.pair_potentials.itype(s, p), t)) continue;
        if (t == kBuc4 || t == kBuc7) {
          if (s <= joined_end) continue;
          joined_end = s + 3;
        }
        ++count;
        if (printing && count == 1) print_heading(t);
        term(potin, t, s, p, printing);
      }
    }
  }
}

// True when some term of the block carries bond label k.
bool label_used(const PoteReaderState& potin, int k) {
  for (int p = potin.ipfrst; p <= potin.model.pair_potentials.npot; ++p) {
    for (int s = 1; s <= potin.nrcur; ++s) {
      if (potin.model.pair_potentials.itype(s, p) >= kBondedCode && potin.model.pair_potentials.itype(s, p) % kBondedCode == k) return true;
    }
  }
  return false;
}

}  // namespace

void outpot(PoteReaderState& potin, int& status) {
  status = 1;
  const int head = potin.ipfrst;
  potin.model.pair_potentials.nrange(head) = potin.nrcur;
  const bool printing = pote_printing_on();
  if (printing) {
    fortio::write(6, R"(/,/," POTENTIAL BETWEEN SPECIES ",A4," AND ",A4," WITH ",I3," RANGES",/)", potin.pinlit[0],
                  potin.pinlit[1], potin.nrcur);
  }

  if (ltrue(potin.lbondp)) {
    if (printing) fortio::write(6, R"(/," LIST OF INTERACTIONS BETWEEN SPECIFIC SPECIES",/)");
    // Every bond label the block uses, also one an earlier block introduced. The joined forms
    // keep their plain code in their first slot and are handled whole by the general pass.
    for (int k = 1; k <= potin.model.bond_labels.bond_label_count; ++k) {
      if (!label_used(potin, k)) continue;
      if (pote_output_on()) {
        fortio::write(6, R"(/," BONDS LABELLED ",A4,/)", potin.model.bond_labels.label[static_cast<std::size_t>(k - 1)]);
      }
      type_loop(potin, [k](int code, int t) {
        return t != kBuc4 && t != kBuc7 && code >= kBondedCode && code / kBondedCode == t && code % kBondedCode == k;
      });
    }
    potin.lbondp = kFalse;
  }

  if (printing) fortio::write(6, R"(/," LIST OF GENERAL INTERACTIONS",/)");
  type_loop(potin, [](int code, int t) { return code == t; });

  for (int s = 1; s <= potin.nrcur; ++s) potin.model.pair_potentials.range(s, head) /= potin.model.lattice.unit;
  potin.ircur = potin.nrcur + 1;
}

}  // namespace kalmort
