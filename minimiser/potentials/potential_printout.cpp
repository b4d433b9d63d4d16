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
#include <cmath>
#include <initializer_list>
#include <string>

#include "crystal/lattice_block.hpp"
#include "fortio/format.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

enum TypeCode {
  kBuck = 1, kModi, kLenn, kMors, kBuc4, kSplp, kMorq, kSpri, kCoul, kVdwa, kHulb, kBuc7, kNone,
  kDbuc, kBspl, kBvck, kDbvc, kBuah, kAnis
};
constexpr int kLastType = 19;

double& P(int k, int s, int p) { return ptial.param(k)(s, p); }

// Column heads over the values of a row: each name right-aligned in a cell of `width` columns,
// an empty name a blank cell.
std::string column_heads(std::initializer_list<const char*> names, int width = 17) {
  std::string line;
  for (const char* name : names) {
    const std::string n(name);
    line += std::string(static_cast<std::size_t>(width) - std::min(n.size(), static_cast<std::size_t>(width)), ' ') + n;
  }
  return line;
}

void print_heads(const std::string& heads) { fortio::write(6, "A", heads); }

void print_heading(int t) {
  switch (t) {
    case kBuck: case kBvck:
      fortio::write(6, R"(/," BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**6")");
      print_heads(column_heads({"A", "RHO", "C", "", "RMIN", "RMAX"}));
      break;
    case kModi:
      fortio::write(6, R"(/," MODIFIED BUCKINGHAM POTENTIAL V(R) = A * EXP(-R/RHO) - C/R**N. ")");
      print_heads(column_heads({"A", "RHO", "C", "N", "RMIN", "RMAX"}));
      break;
    case kLenn:
      fortio::write(6, R"(/," LENNARD-JONES POTENTIAL V(R)= A/R**N - B/R**M")");
      print_heads(column_heads({"A", "B", "N", "M", "RMIN", "RMAX"}));
      break;
    case kMors:
      fortio::write(6, R"(/," MORSE POTENTIAL V(R) = A *(1.0D+0-EXP(-B*(R-C)))**2-A")");
      print_heads(column_heads({"A", "B", "C", "", "RMIN", "RMAX"}));
      break;
    case kSplp:
      fortio::write(6, R"(/," CUBIC SPLINE POTENTIAL V(R)= A*R**3 + B*R**2 + C*R + D")");
      print_heads(column_heads({"A", "B", "C", "D", "RMIN", "RMAX", "E(RMIN)"}));
      break;
    case kMorq:
      fortio::write(6, R"(/," COULOMB SUBTRACTED OFFSET MORSE POTENTIALV(R)=A*(1.0D+0-EXP(-B(R-C)))**2 - A -D*Q1*Q2/R")");
      print_heads(column_heads({"A", "B", "C", "D*Q1*Q2", "RMIN", "RMAX"}));
      break;
    case kSpri:
      fortio::write(6, R"(/," HARMONIC SPRING CONSTANT BETWEEN DIFFERENT BASIS ATOMS WITH COULOMB TERM SUBTRACTED V(R) = 1/2*K*(R-R0)**2 - A*Q1*Q2/R")");
      print_heads(column_heads({"K", "R0", "A*Q1*Q2", "", "RMIN", "RMAX"}));
      break;
    case kCoul:
      fortio::write(6, R"(/," COULOMB POTENTIAL V(R) = A*Q1*Q2/R")");
      print_heads(column_heads({"A*Q1*Q2", "", "", "", "RMIN", "RMAX"}));
      break;
    case kVdwa:
      fortio::write(6, R"(/," VAN DER WAALS INTERACTION V(R) = A/R**N")");
      print_heads(column_heads({"A", "N", "", "", "RMIN", "RMAX"}));
      break;
    case kHulb:
      fortio::write(6, R"(/," COULOMB SUBTRACTED OFFSET HULBURT-HIRCHFELDER INTERACTION")");
      fortio::write(6, R"("  V(R) = A * ((1.0D+0-EXP(-B*(R-C)))**2 + (D*(B**3) * ((R-C)**3) * EXP(-2.0D+0 * B * (R-C)) * (1.0D+0 + E * B * (R-C))))-F-QI*QJ/R")");
      print_heads(column_heads({"A", "B", "C", "", "RMIN", "RMAX"}));
      print_heads(column_heads({"D", "E", "F"}));
      break;
    case kNone:
      fortio::write(6, R"(/," NO POTENTIAL BETWEEN THESE SPECIES")");
      break;
    case kDbuc: case kDbvc:
      fortio::write(6, R"(/," BUCKINGHAM WITH DAMPED VAN DER WAALS")");
      fortio::write(6, R"(" V(R) = A * EXP(-R/RHO) - F6(BETA*R) * C/R**6 - F8(BETA*R) * D/R**8 - F10(BETA*R) * E/R**10")");
      print_heads(column_heads({"A", "RHO", "C", "D", "RMIN", "RMAX"}));
      print_heads(column_heads({"E"}));
      break;
    case kBuah:
      fortio::write(6, R"(/," ANHARMONIC BUCKINGHAM POTENTIAL V(R) = A/(R**D) * EXP(-R/RHO) - C/R**6")");
      print_heads(column_heads({"A", "RHO", "C", "D", "RMIN", "RMAX"}));
      break;
    case kBuc4:
      fortio::write(6, R"(/," 4 RANGE MODIFIED BUCKINGHAM POTENTIAL")");
      fortio::write(6, R"(" RANGE 1 V(R)= A * EXP(-R/RHO), RANGE 2 V(R) = A5*R**5+ B5*R**4 + C5*R**3 + D5*R**2 + E5*R + F5")");
      fortio::write(6, R"(" RANGE 3 V(R) = A3*R**3 + B3*R**2 + C3*R + D3, RANGE 4 V(R)= -C/R**6")");
      print_heads(std::string(66, ' ') + column_heads({"RMIN", "RMAX"}));
      break;
    case kBuc7:
      fortio::write(6, R"(/," 4 RANGE MODIFIED BUCKINGHAM POTENTIAL WITH 7/4 SPLINE")");
      fortio::write(6, R"L(" RANGE 1 V(R) = A * EXP(-R/RHO)")L");
      fortio::write(6, R"(" RANGE 2 V(R) = A7*R**7 + B7*R**6 + C7*R**5 + D7*R**4 + E7*R**3 + F7*R**2 + G7*R + H7")");
      fortio::write(6, R"(" RANGE 3 V(R) = A4*R**4 + B4*R**3 + C4*R**2 + D4*R + E4")");
      fortio::write(6, R"(" RANGE 4 V(R) = -C/R**6")");
      print_heads(std::string(66, ' ') + column_heads({"RMIN", "RMAX"}));
      break;
    case kAnis:
      fortio::write(6, R"L(/," ANISOTROPIC REPULSION PARAMETERS V(R) = EXP(-ALPHA*R) * EXP(ALPHA * RHO)")L");
      fortio::write(6, R"L(" RHO = SIGMA (RHO(K1,K2,L1,L2,J) * S(K1,K2,L1,L2,J)")L");
      print_heads(column_heads({"1.0/ALPHA"}, 16) + column_heads({"K1", "K2", "L1", "L2", "J"}, 8) +
                  "   RHO(K1,K2,L1,L2,J)");
      break;
    default:
      break;
  }
}

// The limits of range slot s of the head, in Å (the head's ranges are converted last).
double range_min(const PoteReaderState& potin, int s) { return s > 1 ? ptial.range(s - 1, potin.ipfrst) : 0.0; }
double range_max(const PoteReaderState& potin, int s) { return ptial.range(s, potin.ipfrst); }

// The four slots of a joined Buckingham form starting at slot s of number p.
void joined_term(const PoteReaderState& potin, int t, int s, int p, bool print) {
  const double l = lattis.unit;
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
  auto polynomial = [l, c](int slot, int p_number, int first, int degree) {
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
void anisotropic_term(int s, int p, bool print) {
  const double l = lattis.unit;
  const double c = kCoulombEvAngstrom;
  double& a = P(1, s, p);
  double& rho = P(2, s, p);
  if (ltrue(potani.ianiso(1, p))) {
    const double e = std::exp(potani.aniso(1, p) / rho);
    if (std::fabs(a - e) > 1.0e-6) {
      if (pote_output_on()) {
        fortio::write(6, R"(" Warning - anisotropic repulsion has inconsistent A parameter on Buckingham potential")");
        fortio::write(6, R"L(" value used is exp(alpha*rho(zero))")L");
      }
      a = e;
    }
  } else {
    potani.ianiso(1, p) = kTrue;
    potani.aniso(1, p) = rho * std::log(a);
  }
  if (print) {
    for (int k = 1; k <= 5; ++k) {
      if (!ltrue(potani.ianiso(k, p))) continue;
      fortio::write(6, "E16.8,5I8,3X,E16.8", rho, engani.isftab(1, k), engani.isftab(2, k), engani.isftab(3, k),
                    engani.isftab(4, k), engani.isftab(5, k), potani.aniso(k, p));
    }
  }
  // exp(α_int·ρ₀_int) must equal A·L/c, the prefactor in internal energy units.
  potani.aniso(1, p) = (potani.aniso(1, p) + rho * std::log(l / c)) / l;
  for (int k = 2; k <= 5; ++k) {
    if (ltrue(potani.ianiso(k, p))) potani.aniso(k, p) /= l;
  }
  rho = l / rho;
  a *= l / c;
  // The member repeats the head's range limit; it is a length like the head's.
  ptial.range(s, p) /= l;
}

// Prints (when asked) and converts the term of type t in slot s of potential number p.
void term(PoteReaderState& potin, int t, int s, int p, bool print) {
  const double l = lattis.unit;
  const double c = kCoulombEvAngstrom;
  const double rmin = range_min(potin, s);
  const double rmax = range_max(potin, s);
  constexpr const char* kGapRow = "3(1X,E16.8),17X,2(1X,E16.8)";
  constexpr const char* kSixRow = "6(1X,E16.8)";
  switch (t) {
    case kBuck: case kBvck:
      if (print) fortio::write(6, kGapRow, P(1, s, p), P(2, s, p), P(3, s, p), rmin, rmax);
      P(1, s, p) *= l / c;
      P(2, s, p) = l / P(2, s, p);
      P(3, s, p) /= c * std::pow(l, 5);
      break;
    case kModi:
      if (print) fortio::write(6, kSixRow, P(1, s, p), P(2, s, p), P(3, s, p), P(4, s, p), rmin, rmax);
      P(1, s, p) *= l / c;
      P(2, s, p) = l / P(2, s, p);
      P(3, s, p) /= c * std::pow(l, P(4, s, p) - 1.0);
      break;
    case kLenn:
      if (print) fortio::write(6, kSixRow, P(1, s, p), P(2, s, p), P(3, s, p), P(4, s, p), rmin, rmax);
      P(1, s, p) /= c * std::pow(l, P(3, s, p) - 1.0);
      P(2, s, p) /= c * std::pow(l, P(4, s, p) - 1.0);
      break;
    case kMors:
      if (print) fortio::write(6, kGapRow, P(1, s, p), P(2, s, p), P(3, s, p), rmin, rmax);
      P(1, s, p) *= l / c;
      P(2, s, p) *= l;
      P(3, s, p) /= l;
      break;
    case kSplp:
      if (print) {
        const double e_rmin = ((P(1, s, p) * rmin + P(2, s, p)) * rmin + P(3, s, p)) * rmin + P(4, s, p);
        fortio::write(6, "7(1X,E16.8)", P(1, s, p), P(2, s, p), P(3, s, p), P(4, s, p), rmin, rmax, e_rmin);
      }
      P(1, s, p) *= std::pow(l, 4) / c;
      P(2, s, p) *= l * l * l / c;
      P(3, s, p) *= l * l / c;
      P(4, s, p) *= l / c;
      break;
    case kMorq:
      if (print) fortio::write(6, kSixRow, P(1, s, p), P(2, s, p), P(3, s, p), P(4, s, p), rmin, rmax);
      P(1, s, p) *= l / c;
      P(2, s, p) *= l;
      P(3, s, p) /= l;
      break;
    case kSpri:
      if (print) fortio::write(6, kGapRow, P(1, s, p), P(2, s, p), P(3, s, p), rmin, rmax);
      P(1, s, p) *= l * l * l / c;
      P(2, s, p) /= l;
      break;
    case kCoul:  // A·qi·qj/r is already in units of e²/(4πε₀·L) per lattice unit: no factor
      if (print) fortio::write(6, "1X,E16.8,51X,2(1X,E16.8)", P(1, s, p), rmin, rmax);
      break;
    case kVdwa:
      if (print) fortio::write(6, "2(1X,E16.8),34X,2(1X,E16.8)", P(1, s, p), P(2, s, p), rmin, rmax);
      P(1, s, p) /= c * std::pow(l, P(2, s, p) - 1.0);
      break;
    case kHulb:
      if (print) {
        fortio::write(6, "3(1X,E16.8),17X,2(1X,E16.8),/,3(1X,E16.8)", P(1, s, p), P(2, s, p), P(3, s, p), rmin, rmax,
                      P(4, s, p), P(5, s, p), P(6, s, p));
      }
      P(1, s, p) *= l / c;
      P(2, s, p) *= l;
      P(3, s, p) /= l;
      P(6, s, p) *= l / c;
      break;
    case kDbuc: case kDbvc:
      if (print) {
        fortio::write(6, "6(1X,E16.8),/,1(1X,E16.8)", P(1, s, p), P(2, s, p), P(3, s, p), P(5, s, p), rmin, rmax,
                      P(7, s, p));
      }
      P(1, s, p) *= l / c;
      P(2, s, p) = l / P(2, s, p);
      P(3, s, p) /= c * std::pow(l, 5);
      P(5, s, p) /= c * std::pow(l, 7);
      P(7, s, p) /= c * std::pow(l, 9);
      P(4, s, p) *= l;
      P(6, s, p) *= l;
      break;
    case kBuah:
      if (print) fortio::write(6, kSixRow, P(1, s, p), P(2, s, p), P(3, s, p), P(4, s, p), rmin, rmax);
      P(1, s, p) /= c * std::pow(l, P(4, s, p) - 1.0);
      P(2, s, p) = l / P(2, s, p);
      P(3, s, p) /= c * std::pow(l, 5);
      break;
    case kBuc4: case kBuc7:
      joined_term(potin, t, s, p, print);
      break;
    case kAnis:
      anisotropic_term(s, p, print);
      break;
    default:  // NONE has no parameters; a BSPL potential ends the run in its set-up
      break;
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
      for (int p = potin.ipfrst; p <= ptial.npot; ++p) {
        if (!selected(ptial.itype(s, p), t)) continue;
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
  for (int p = potin.ipfrst; p <= ptial.npot; ++p) {
    for (int s = 1; s <= potin.nrcur; ++s) {
      if (ptial.itype(s, p) >= 1000 && ptial.itype(s, p) % 1000 == k) return true;
    }
  }
  return false;
}

}  // namespace

void outpot(PoteReaderState& potin, int& status) {
  status = 1;
  const int head = potin.ipfrst;
  ptial.nrange(head) = potin.nrcur;
  const bool printing = pote_printing_on();
  if (printing) {
    fortio::write(6, R"(/,/," POTENTIAL BETWEEN SPECIES ",A4," AND ",A4," WITH ",I3," RANGES",/)", potin.pinlit[0],
                  potin.pinlit[1], potin.nrcur);
  }

  if (ltrue(potin.lbondp)) {
    if (printing) fortio::write(6, R"(/," LIST OF INTERACTIONS BETWEEN SPECIFIC SPECIES",/)");
    // Every bond label the block uses, also one an earlier block introduced. The joined forms
    // keep their plain code in their first slot and are handled whole by the general pass.
    for (int k = 1; k <= potlit.bond_label_count; ++k) {
      if (!label_used(potin, k)) continue;
      if (pote_output_on()) {
        fortio::write(6, R"(/," BONDS LABELLED ",A4,/)", potlit.label[static_cast<std::size_t>(k - 1)]);
      }
      type_loop(potin, [k](int code, int t) {
        return t != kBuc4 && t != kBuc7 && code >= 1000 && code / 1000 == t && code % 1000 == k;
      });
    }
    potin.lbondp = kFalse;
  }

  if (printing) fortio::write(6, R"(/," LIST OF GENERAL INTERACTIONS",/)");
  type_loop(potin, [](int code, int t) { return code == t; });

  for (int s = 1; s <= potin.nrcur; ++s) ptial.range(s, head) /= lattis.unit;
  potin.ircur = potin.nrcur + 1;
}

}  // namespace kalmort
