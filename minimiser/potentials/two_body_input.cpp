// minimiser/potentials/two_body_input.cpp — type lines and parameter lines of two-body potentials.
#include "potentials/two_body_input.hpp"

#include <cmath>
#include <string>

#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "physical_limits.hpp"
#include "potentials/joined_buckingham.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/potential_blocks.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

using namespace pairform;

// A bond label index must leave the type code readable from type·1000 + label.
constexpr int kMaxBondLabels = 999;

constexpr double kRangeTolerance = 1.0e-12;

double& pval(PoteReaderState& potin, int i) { return potin.pval[static_cast<std::size_t>(i - 1)]; }

void message_with_echo(const char* layout) {
  echo_pote_line();
  if (pote_output_on()) fortio::write(6, layout);
}

// A new potential number; false (with the message) when all are in use.
bool allocate_potential(PoteReaderState& potin, int& status) {
  if (potin.model.pair_potentials.npot >= kMaxPotentials) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - TOO MANY POTENTIALS READ IN, MAXIMUM NUMBER OF POTENTIALS IS ",I4,/)",
                    kMaxPotentials);
    }
    status = 2;
    return false;
  }
  ++potin.model.pair_potentials.npot;
  return true;
}

void too_many_ranges(int& status) {
  echo_pote_line();
  if (pote_output_on()) fortio::write(6, R"(/," ERROR - THE MAXIMUM OF ",I4," RANGES HAS BEEN EXCEEDED",/)", kMaxRanges);
  status = 2;
}

// Finds the chain member that takes a term in the existing slot IRCUR: the first member whose
// slot is empty, or a new member at the end of the chain. False on an error.
bool overlay_target(PoteReaderState& potin, int& status, int& target) {
  int p = potin.ipfrst;
  for (int d = 1; d <= kMaxPotentials; ++d) {
    potin.ntypes = d;
    // Bonded terms may not share a range with terms already given for the pair.
    if (ltrue(potin.lbond) && p < kMaxPotentials) {
      message_with_echo(R"(/," ERROR - AN INTERACTION BETWEEN SPECIFIC SPECIES MUST BE GIVEN BEFORE GENERAL INTERACTIONS IN ANY POTENTIAL",/)");
      status = 2;
      return false;
    }
    const int q = potin.model.pair_potentials.next(p);
    if (q <= 0) {
      if (!allocate_potential(potin, status)) return false;
      potin.model.pair_potentials.next(p) = potin.model.pair_potentials.npot;
      target = potin.model.pair_potentials.npot;
    } else if (potin.model.pair_potentials.itype(potin.ircur, q) == 0) {
      target = q;
    } else {
      p = q;
      continue;
    }
    potin.ipcur = target;
    potin.ntypes = d + 1;
    return true;
  }
  fortio::write(6, R"(/," ERROR IN CHECKING MKNBP LIST",/)");
  fortio::stop(fortio::kFatal);
}

// The joined four-range forms: one line gives all four ranges; the set-up computes the joins.
bool store_joined(PoteReaderState& potin, int t, int s, int p, double r1, double r2, double r3, double rmax, int& status) {
  if (potin.nlines > 1) {
    message_with_echo(R"(/," ERROR - ONLY ONE PARAMETERS DIRECTIVE MUST BE GIVEN WITH THE FOUR RANGE BUCKINGHAM FORM",/)");
    status = 2;
    return false;
  }
  for (int k = 1; k <= 3; ++k) potin.model.pair_potentials.param(k)(s, p) = pval(potin, k);
  if (s > kMaxRanges - 3) {
    too_many_ranges(status);
    return false;
  }
  // The first inner limit must also lie above the range the form is appended to.
  const double below = s > 1 ? potin.model.pair_potentials.range(s - 1, p) : 0.0;
  if (!(below < r1 && r1 < r2 && r2 < r3 && r3 < rmax)) {
    message_with_echo(R"(/," ERROR - THE RANGES ON THE FOUR RANGE BUCKINGHAM CARD ARE NOT GIVEN IN ASCENDING ORDER",/)");
    status = 2;
    return false;
  }
  potin.model.pair_potentials.range(s, p) = r1;
  potin.model.pair_potentials.range(s + 1, p) = r2;
  potin.model.pair_potentials.range(s + 2, p) = r3;
  potin.model.pair_potentials.range(s + 3, p) = rmax;
  if (t == kBuc4) {
    setbc4(potin);
  } else {
    setbc7(potin);
  }
  for (int k = s; k <= s + 2; ++k) potin.model.pair_potentials.itype(k, p) = t;
  potin.ircur = s + 3;
  potin.nrcur = potin.ircur;
  return true;
}

}  // namespace

void inpot(PoteReaderState& potin, int& status) {
  status = 1;
  const int t = potin.ityp;
  if (t == kModi || t == kVdwa) shared::inpi(potin.iexp[0]);
  if (t == kLenn) {
    shared::inpi(potin.iexp[0]);
    shared::inpi(potin.iexp[1]);
  }
  int kind = 0;
  if (t == kSplp) {
    // Spline options: the extension limit, or the lower limit of a kept first range and the
    // extension limit.
    pval(potin, 4) = 0.0;
    pval(potin, 5) = 0.0;
    potin.lsplo = kFalse;
    shared::inpt(kind);
    if (kind == 4) {
      shared::inpf(pval(potin, 5));
      shared::inpt(kind);
      if (kind == 4) {
        pval(potin, 4) = pval(potin, 5);
        shared::inpf(pval(potin, 5));
        potin.lsplo = kTrue;
      }
    }
  }

  potin.lbond = kFalse;
  shared::inpt(kind);
  if (kind == 2) {
    std::string word = "    ";
    shared::inpa(word, 4, 0);
    if (word != "BOND") {
      echo_pote_line();
      if (pote_output_on()) {
        fortio::write(6, R"(/," ERROR IN ABOVE POTENTIAL DIRECTIVE, KEYWORD EXPECTED WAS BOND, KEYWORD FOUND WAS ",A4,/)", word);
      }
      status = 2;
      return;
    }
    std::string label = "    ";
    shared::inpa(label, 4, 0);
    int index = 0;
    for (int k = 1; k <= potin.model.bond_labels.bond_label_count && index == 0; ++k) {
      if (potin.model.bond_labels.label[static_cast<std::size_t>(k - 1)] == label) index = k;
    }
    if (index == 0) {
      if (potin.model.bond_labels.bond_label_count >= kMaxBondLabels) {
        echo_pote_line();
        if (pote_output_on()) {
          fortio::write(6, R"(/," ERROR - THE MAXIMUM OF ",I4," BOND LABELS HAS BEEN EXCEEDED",/)", kMaxBondLabels);
        }
        status = 2;
        return;
      }
      index = ++potin.model.bond_labels.bond_label_count;
      potin.model.bond_labels.label[static_cast<std::size_t>(index - 1)] = label;
    }
    potin.lbond = kTrue;
    potin.lbondp = kTrue;
    potin.ibond = index;
  }

  while (true) {
    read_pote_line(potin);
    shared::inpt(kind);
    if (kind != 4) return;  // not a parameter line: the section reader takes its keyword
    inprng(potin, status);
    if (status == 2) return;
  }
}

void inprng(PoteReaderState& potin, int& status) {
  const int t = potin.ityp;
  const PairForm& form = pair_form(t);
  const int n = form.values_per_line;
  ++potin.nlines;
  for (int i = 1; i <= n; ++i) shared::inpf(pval(potin, i));
  // The Buckingham forms divide by ρ (A·exp(-r/ρ)); a negative or zero ρ makes no repulsion.
  if (form.rho_positive && !(pval(potin, 2) > 0.0)) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - THE BUCKINGHAM RHO OF ",A4," MUST BE POSITIVE, VALUE READ IN IS ",E16.8,/)",
                    form.keyword, pval(potin, 2));
    }
    status = 2;
    return;
  }
  if (form.rho_positive &&
      (pval(potin, 2) > shared::kMaxBuckinghamRho || std::fabs(pval(potin, 3)) > shared::kMaxBuckinghamC)) {
    const bool rho = pval(potin, 2) > shared::kMaxBuckinghamRho;
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - THE BUCKINGHAM ",A," OF ",A4," ON LINE",I7," OF ",A," MUST NOT EXCEED ",1P,E9.1,)"
                       R"(A,", VALUE READ IN IS ",0P,E16.8,/)",
                    rho ? "RHO" : "C", form.keyword, fortio::records_read(pote_unit(potin)),
                    fortio::unit_file_name(pote_unit(potin)), rho ? shared::kMaxBuckinghamRho : shared::kMaxBuckinghamC,
                    rho ? " ANGSTROMS" : " EV*ANGSTROMS**6", rho ? pval(potin, 2) : pval(potin, 3));
    }
    status = 2;
    return;
  }

  // Range limits of the line: a minimum (when one more real value follows the INUMP values) and
  // the maximum, the last value read; the joined forms carry three inner limits before it.
  bool has_minimum = false;
  double rmin = 0.0;
  double rmax = 0.0;
  double r1 = 0.0;
  double r2 = 0.0;
  double r3 = 0.0;
  int kind = 0;
  shared::inpt(kind);
  if (t == kNone) {
    shared::inpf(pval(potin, 1));  // a NONE line holds its range maximum only
    rmax = pval(potin, 1);
  } else if (kind == 4) {
    if (t == kSplp) {
      message_with_echo(R"(/," ERROR - A MINIMUM RANGE MUST NOT BE GIVEN ON A CUBIC SPLINE PARAMETERS CARD",/)");
      status = 2;
      return;
    }
    shared::inpf(pval(potin, n + 1));
    has_minimum = true;
    if (t == kBuc4 || t == kBuc7) {
      rmin = pval(potin, 4);
      r1 = pval(potin, 5);
      r2 = pval(potin, 6);
      r3 = pval(potin, 7);
    } else {
      rmin = pval(potin, n);
    }
    rmax = pval(potin, n + 1);
  } else {
    rmax = pval(potin, n);
    if (t == kBuc4 || t == kBuc7) {
      r1 = pval(potin, 4);
      r2 = pval(potin, 5);
      r3 = pval(potin, 6);
    }
  }

  // Spline knots: without a kept first range the first knot is only remembered and the second
  // line makes the range from it; with one, the first line's range starts at the first option.
  if (t == kSplp && (potin.nlines == 1 || potin.nlines == 2)) {
    if (potin.nlines == 1) {
      potin.lsplo = shared::lword(ltrue(potin.lsplo) && pval(potin, 4) < pval(potin, 2));
      if (!ltrue(potin.lsplo)) {
        pval(potin, 6) = pval(potin, 1);
        pval(potin, 7) = pval(potin, 2);
        return;
      }
      has_minimum = true;
      rmin = pval(potin, 4);
      rmax = pval(potin, 2);
    } else if (!ltrue(potin.lsplo)) {
      has_minimum = true;
      rmin = pval(potin, 7);
      rmax = pval(potin, 2);
      potin.nlines = 1;
    }
  }

  if (has_minimum && rmin < kRangeTolerance) has_minimum = false;
  if (has_minimum) {
    if (potin.nlines < 2 && potin.ntypes < 2) {
      if (t == kSplp) {
        if (pote_output_on()) {
          fortio::write(6, R"(/," ERROR - FOR CUBIC SPLINE THE FIRST PARAMETER CARD HAS A MINIMUM RANGE ON IT",/," THIS MUST BE ZERO FOR FIRST RANGE OF FIRST POTENTIAL",/)");
        }
      } else {
        echo_pote_line();
        if (pote_output_on()) {
          fortio::write(6, R"(/," ERROR - IN ABOVE LINE A MINIMUM RANGE IS SUPPLIED WHICH MUST BE ZERO FOR FIRST RANGE OF FIRST POTENTIAL",/," VALUE READ IN IS ",E16.8,/," CHECK THE NUMBER OF PARAMETERS NEEDED FOR THIS POTENTIAL TYPE",/)",
                        rmin);
        }
      }
      status = 2;
      return;
    }
    int found = 0;
    for (int k = 1; k <= potin.nrcur && found == 0; ++k) {
      if (std::fabs(potin.model.pair_potentials.range(k, potin.ipfrst) - rmin) <= kRangeTolerance) found = k;
    }
    if (found == 0) {
      echo_pote_line();
      if (pote_output_on()) {
        fortio::write(6, R"(/," ERROR - IF MINIMUM OF RANGE IS GIVEN IT MUST BE THE SAME AS AN EXISTING MAXIMUM, VALUE IS ",E16.8,/)",
                      rmin);
      }
      status = 2;
      return;
    }
    potin.ircur = found;
  }

  // Target slot s of potential number p.
  int s = 0;
  int p = 0;
  if (potin.ircur == potin.nrcur) {
    // A new range above the last one; the first range of a potential allocates its head.
    if (potin.nrcur < 1) {
      if (!allocate_potential(potin, status)) return;
      potin.ipfrst = potin.model.pair_potentials.npot;
    } else if (rmax <= potin.model.pair_potentials.range(potin.nrcur, potin.ipfrst)) {
      message_with_echo(R"(/," ERROR - RANGES MUST BE GIVEN IN ASCENDING ORDER",/)");
      status = 2;
      return;
    }
    if (potin.nrcur >= kMaxRanges) return too_many_ranges(status);
    ++potin.nrcur;
    potin.ircur = potin.nrcur;
    potin.model.pair_potentials.range(potin.ircur, potin.ipfrst) = rmax;
    s = potin.ircur;
    p = potin.ipfrst;
    potin.ipcur = p;
  } else {
    // The line overlays an existing range: same limits, in the next free chain member.
    ++potin.ircur;
    if (std::fabs(potin.model.pair_potentials.range(potin.ircur, potin.ipfrst) - rmax) > kRangeTolerance) {
      message_with_echo(R"(/," ERROR - POTENTIALS WHOSE RANGES OVERLAP MUST HAVE IDENTICAL RANGES",/)");
      status = 2;
      return;
    }
    if (form.no_overlap) {
      message_with_echo(R"(/," ERROR - THE FOUR RANGE BUCKINGHAM POTENTIAL AND  SPLINE POTENTIALS MUST NOT OVERLAP AN EXISTING POTENTIAL",/)");
      status = 2;
      return;
    }
    if (!overlay_target(potin, status, p)) return;
    s = potin.ircur;
  }

  // The values in the target slot; the charge-dependent forms fold in the product of the two
  // species' charges.
  const double qq = potin.model.species_data.charge(potin.ispec[0]) * potin.model.species_data.charge(potin.ispec[1]);
  auto P = [&potin, s, p](int k) -> double& { return potin.model.pair_potentials.param(k)(s, p); };
  switch (t) {
    case kBuck:
      P(1) = pval(potin, 1); P(2) = pval(potin, 2); P(3) = pval(potin, 3); P(4) = 0.0;
      break;
    case kModi:
      P(1) = pval(potin, 1); P(2) = pval(potin, 2); P(3) = pval(potin, 3); P(4) = potin.iexp[0];
      break;
    case kLenn:
      P(1) = pval(potin, 1); P(2) = pval(potin, 2); P(3) = potin.iexp[0]; P(4) = potin.iexp[1];
      break;
    case kMors: case kBvck:
      P(1) = pval(potin, 1); P(2) = pval(potin, 2); P(3) = pval(potin, 3);
      break;
    case kMorq:
      P(1) = pval(potin, 1); P(2) = pval(potin, 2); P(3) = pval(potin, 3); P(4) = qq * pval(potin, 4);
      break;
    case kSpri:
      P(1) = pval(potin, 1); P(2) = pval(potin, 2); P(3) = qq * pval(potin, 3);
      break;
    case kCoul:
      P(1) = qq * pval(potin, 1);
      break;
    case kVdwa:
      P(1) = pval(potin, 1); P(2) = potin.iexp[0];
      break;
    case kHulb:
      for (int k = 1; k <= 6; ++k) P(k) = pval(potin, k);
      P(7) = qq;
      break;
    case kDbuc:
      P(1) = pval(potin, 1); P(2) = pval(potin, 2); P(3) = pval(potin, 3); P(5) = pval(potin, 4); P(7) = pval(potin, 5);
      break;
    case kBspl:
      P(1) = pval(potin, 1);
      break;
    case kDbvc:
      for (int k = 1; k <= 6; ++k) P(k) = pval(potin, k);
      break;
    case kBuah:
      for (int k = 1; k <= 4; ++k) P(k) = pval(potin, k);
      break;
    case kSplp:
      if (!ltrue(potin.lsplo) && potin.nlines <= 1) {
        // The remembered knot and this one: two slots, each holding its knot's separation.
        if (s >= kMaxRanges) return too_many_ranges(status);
        ++potin.nrcur;
        potin.model.pair_potentials.itype(s, p) = kSplp;
        potin.model.pair_potentials.p1(s, p) = pval(potin, 6);
        potin.model.pair_potentials.range(s, p) = pval(potin, 7);
        potin.ircur = s + 1;
        potin.model.pair_potentials.p1(s + 1, p) = pval(potin, 1);
        potin.model.pair_potentials.range(s + 1, p) = pval(potin, 2);
        potin.nlines = 2;
        ++s;
      } else {
        P(1) = pval(potin, 1);
      }
      break;
    case kBuc4: case kBuc7:
      if (!store_joined(potin, t, s, p, r1, r2, r3, rmax, status)) return;
      s += 3;
      break;
    default:  // NONE: the range only
      break;
  }
  potin.model.pair_potentials.itype(s, p) = ltrue(potin.lbond) ? t * kBondedCode + potin.ibond : t;
}

}  // namespace kalmort
