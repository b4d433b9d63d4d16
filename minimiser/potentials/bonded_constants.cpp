// minimiser/potentials/bonded_constants.cpp — three- and four-body force constants.
#include "potentials/bonded_constants.hpp"

#include <cmath>

#include "crystal/lattice_block.hpp"
#include "fortio/format.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/potential_blocks.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kTrue;

// Used only to turn θ0 from degrees to radians at the end of inpthb.
constexpr double kPi = 3.141592653589793;
// arccos(0.999) and arccos(-0.999) in degrees: the bending forms need the angle away from 0 and
// (QART, SIXT) from 180 degrees, where their derivatives with respect to cos θ diverge.
constexpr double kSmallestAngle = 2.56255873;
// Used only by QART and SIXT, which also need θ0 away from 180 degrees.
constexpr double kLargestAngle = 177.43744127;
// The word reader builds a decimal from its digits and powers of 0.1, so a limit written out in
// the input may differ from the limit here in its last bits: values this close count as equal.
constexpr double kAngleTolerance = 1.0e-12;

// A value within the tolerance of a limit counts as equal to it: it fails the strict test here (θ0
// = 2.56255873 is refused) but passes the non-strict one below.
bool above_smallest(double theta0) { return theta0 > kSmallestAngle * (1.0 + kAngleTolerance); }
bool not_above_largest(double theta0) { return theta0 <= kLargestAngle * (1.0 + kAngleTolerance); }

// The codes run from 1 (BOHA) to 9 (RRHA); 0 in constants.form(n) marks an index not yet taken.
enum Form { kBoha = 1, kTrid, kMold, kQart, kSixt, kBohz, kKuma, kThrh, kRrha };

// The index read first on a constant line must name one of the 50 entries.
bool index_in_range(PoteReaderState& potin, int n, const char* layout) {
  // On failure the line is echoed, the message names kMaxBondedConstants as the bound and the
  // reader's error flag is set, with the model left as it was.
  if (n >= 1 && n <= kMaxBondedConstants) return true;
  echo_pote_line();
  if (pote_output_on()) fortio::write(6, layout, kMaxBondedConstants);
  potin.lperr = kTrue;
  return false;
}

}  // namespace

void inpthb(PoteReaderState& potin, int form) {
  int n = 0;
  shared::inpi(n);
  if (!index_in_range(potin, n, R"(/," ERROR - THE INDEX OF A THREE BODY FORCE CONSTANT MUST LIE BETWEEN 1 AND ",I4,/)")) return;
  BondAngleConstants& constants = potin.model.bond_angle_constants;
  // A nonzero stored form means an earlier line took this index.
  if (constants.form(n) != 0) {
    echo_pote_line();
    if (pote_output_on()) fortio::write(6, R"(/," ERROR - A THREE BODY FORCE CONSTANT HAS BEEN DUPLICATED",/)");
    potin.lperr = kTrue;
    return;
  }

  double& k3 = constants.k3(n);
  double& theta0 = constants.theta0(n);
  double rho1 = 0.0;
  double rho2 = 0.0;
  // MOLD and KUMA read K3, two radial parameters and θ0; THRH and RRHA read nothing here; every
  // other form reads K3 and θ0.
  switch (form) {
    case kMold:
    case kKuma:
      shared::inpf(k3);
      shared::inpf(rho1);
      shared::inpf(rho2);
      shared::inpf(theta0);
      break;
    case kThrh:
    case kRrha:
      break;
    default:
      shared::inpf(k3);
      shared::inpf(theta0);
      break;
  }

  // Forms whose index counts as used even when the angle is refused.
  if (form == kBoha || form == kTrid || form == kMold || form == kBohz || form == kKuma) constants.form(n) = form;
  const char* angle_error = nullptr;
  switch (form) {
    case kBoha: case kMold: case kKuma:
      if (!above_smallest(theta0)) {
        angle_error = R"L(/," ERROR - THE EQUILIBRIUM BOND ANGLE MUST BE GREATER THAN ARCCOS(0.999D+0)",/)L";
      }
      break;
    case kQart: case kSixt:
      if (!(above_smallest(theta0) && not_above_largest(theta0))) {
        angle_error = R"L(/," ERROR - THE EQUILIBRIUM BOND ANGLE MUST BE GREATER THAN ARCCOS(0.999D+0) AND LESS THAN ARCCOS(-0.999D+0)",/)L";
      }
      break;
    case kBohz:
      // BOHZ needs θ0 within 1e-6 of 180 degrees.
      if (std::fabs(theta0 - 180.0) > 1.0e-6) angle_error = R"(/," ERROR - THE EQUILIBRIUM BOND ANGLE MUST BE PI",/)";
      break;
    default:
      break;
  }
  // A refused angle returns before the count, the printout and the unit conversion, so k3 and θ0
  // keep their input values; QART and SIXT indices stay free, since their form is set only after
  // this check.
  if (angle_error != nullptr) {
    echo_pote_line();
    if (pote_output_on()) fortio::write(6, angle_error);
    potin.lperr = kTrue;
    return;
  }
  if (form == kQart || form == kSixt) constants.form(n) = form;
  ++constants.nthbk;

  // The echo comes before the conversion, so it shows the input units and θ0 in degrees.
  if (form != kThrh && form != kRrha && pote_output_on()) {
    fortio::write(6, R"(/," THREE BODY FORCE CONSTANT WITH INDEX ",I4,/)", n);
    switch (form) {
      case kBoha:
        fortio::write(6, R"(" THE FORM OF THE THREE BODY POTENTIAL IS V = 1/2*K3*(THETA - THETA0)**2")");
        break;
      case kTrid:
        fortio::write(6, R"(" THE FORM OF THE THREE BODY POTENTIAL IS V = K3*(1+3.0*COS(THETAI)*COS(THETAJ)*COS(THETAK))/RIJ**3*RIK**3*RJK**3")");
        break;
      case kMold:
        fortio::write(6, R"L(" THE FORM OF THE THREE BODY POTENTIAL IS V = 1/2*K3*(THETA - THETA0)**2 * EXP(-R/RHO1) * EXP(-R/RHO2)")L");
        break;
      case kQart:
        fortio::write(6, R"(" THE FORM OF THE THREE BODY POTENTIAL IS ")");
        fortio::write(6, R"L(" V = 0.5*K3*(0.25*(THETA0-PI)**2-0.5*(THETA-PI)**2+0.25*((THETA-PI)**4)/((THETA0-PI)**2))")L");
        break;
      case kSixt:
        fortio::write(6, R"(" THE FORM OF THE THREE BODY POTENTIAL IS ")");
        fortio::write(6, R"(" V = SIXTH ORDER POLYNOMIAL IN THETA WITH CORRECT LIMITS AT THETA = PI AND THETA = 0")");
        break;
      case kBohz:
        fortio::write(6, R"(" THE FORM OF THE THREE BODY POTENTIAL IS V = 1/2*K3*(THETA - PI)**2")");
        break;
      case kKuma:
        fortio::write(6, R"(" THE FORM OF THE THREE BODY POTENTIAL IS V = "," ")");
        break;
      default:
        break;
    }
    if (form == kMold) {
      fortio::write(6, R"(" K3 = ",E16.8," RHO1 = ",E16.8," RHO2 = ",E16.8," THETA0 = ",E16.8)", k3, rho1, rho2, theta0);
    } else if (form == kKuma) {
      fortio::write(6, R"(" K3 = ",E16.8," RM = ",E16.8," GR = ",E16.8," THETA0 = ",E16.8)", k3, rho1, rho2, theta0);
    } else {
      fortio::write(6, R"(" K3 = ",E16.8," THETA0 = ",E16.8)", k3, theta0);
    }
  }

  // Energies to units of c/L; the radial factors of MOLD and KUMA to lattice units.
  const double l = potin.model.lattice.unit;
  const double c = kCoulombEvAngstrom;
  switch (form) {
    case kTrid:
      // Energies become E·L/c and distances r/L, so K3·r⁻⁹ scales by L/(c·L⁹) = 1/(c·L⁸).
      k3 /= c * std::pow(l, 8);  // K3 / (r_ij r_ik r_jk)³: eV·Å⁹
      break;
    case kMold:
      k3 *= l / c;
      // MOLD stores L/ρ, so exp(−r/ρ) becomes exp(−(L/ρ)·r) with r in lattice units.
      constants.rho(1, n) = l / rho1;
      constants.rho(2, n) = l / rho2;
      break;
    case kKuma:
      k3 *= l / c;
      constants.rho(1, n) = rho1 / l;  // RM, a length
      constants.rho(2, n) = rho2 * l;  // GR, an inverse length
      break;
    case kThrh: case kRrha:
      break;
    default:
      k3 *= l / c;
      break;
  }
  // Every form leaves θ0 in radians.
  theta0 *= kPi / 180.0;
}

void inptor(PoteReaderState& potin, int form) {
  int n = 0;
  shared::inpi(n);
  if (!index_in_range(potin, n, R"(/," ERROR - THE INDEX OF A FOUR BODY FORCE CONSTANT MUST LIE BETWEEN 1 AND ",I4,/)")) return;
  TorsionConstants& constants = potin.model.torsion_constants;
  if (constants.form(n) != 0) {
    echo_pote_line();
    if (pote_output_on()) fortio::write(6, R"(/," ERROR - A FOUR BODY FORCE CONSTANT HAS BEEN DUPLICATED",/)");
    potin.lperr = kTrue;
    return;
  }
  // S is read as an integer into a local and then stored in constants.s(n).
  int s = 0;
  shared::inpf(constants.k4(n));
  shared::inpi(s);
  shared::inpi(constants.n(n));
  constants.s(n) = s;
  // Unlike inpthb, no value is checked: the count and form are set as soon as the three values are
  // read.
  ++constants.ntork;
  constants.form(n) = form;

  if (pote_output_on()) {
    fortio::write(6, R"(/," FOUR BODY FORCE CONSTANT WITH INDEX ",I4,/)", n);
    fortio::write(6, R"L(" THE FORM OF THE FOUR BODY POTENTIAL IS V = K4 * (1 - S * COS (N * PHI))")L");
    fortio::write(6, R"(" PHI IS A TORSION ANGLE ")");
    fortio::write(6, R"(" K4 = ",E16.8," S = ",E16.8," N = ",I8)", constants.k4(n), constants.s(n), constants.n(n));
  }
  // Only K4 is an energy; S and N stay as read, and the conversion follows the echo as in inpthb.
  constants.k4(n) *= potin.model.lattice.unit / kCoulombEvAngstrom;
}

}  // namespace kalmort
