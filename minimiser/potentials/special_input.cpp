// minimiser/potentials/special_input.cpp — anisotropic repulsion, harmonic core-shell springs and
// ellipsoid axes.
#include "potentials/special_input.hpp"

#include <cmath>

#include "crystal/lattice_block.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "run_settings/record_reader.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kTrue;
using shared::ltrue;

using pairform::kAnis;
using pairform::kBuck;
using pairform::kDbuc;

// The accepted S-functions of the anisotropic repulsion, (K1, K2, L1, L2, J) per column: the
// isotropic term and the rank-1 and rank-2 terms of either site's orientation.
void fill_sfunction_table(AnisotropyFunctions& functions) {
  // Row k-1 of SETS becomes column k of ISFTAB, so ISFTAB(1..5, k) holds the indices of function
  // k. `inanis` looks up a read line's five integers among these columns, and the matching column
  // number is the coefficient slot k, from 1 to 5.
  constexpr int sets[5][5] = {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 1}, {0, 0, 0, 1, 1}, {0, 0, 2, 0, 2}, {0, 0, 0, 2, 2}};
  for (int k = 1; k <= 5; ++k) {
    for (int i = 1; i <= 5; ++i) functions.isftab(i, k) = sets[k - 1][i - 1];
  }
}

[[noreturn]] void anis_not_after_buckingham() {
  if (pote_output_on()) fortio::write(6, R"(/," Error - ANIS keyword must be used after BUCK or DBUC",/)");
  fortio::stop(fortio::kFatal);
}

// Next real value when the next word is one (it has a decimal point).
bool next_is_real() {
  int kind = 0;
  shared::inpt(kind);
  // Kind 4 is the word kind this reader treats as a real number; any other kind leaves the
  // optional value unread.
  return kind == 4;
}

double norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// One axis of an ellipsoid, on a line of its own, made of unit length. A vector of no length (or
// one that is not finite) names no direction.
void read_unit_vector(double v[3]) {
  input_line_with_words(5);
  for (int i = 0; i < 3; ++i) shared::inpf(v[i]);
  const double length = norm(v);
  // A NaN length fails the `> 0` comparison and an infinite one fails `isfinite`, so no vector
  // that would give non-finite components after the division is accepted.
  if (!(length > 0.0) || !std::isfinite(length)) {
    fortio::write(6, R"(/," ERROR - AN ELLIPSOID VECTOR HAS NO DIRECTION:",3(1X,G14.6),/)", v[0], v[1], v[2]);
    fortio::stop(fortio::kFatal);
  }
  // For example (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

}  // namespace

void inanis(PoteReaderState& potin, int& status) {
  fill_sfunction_table(potin.model.anisotropy_functions);
  potin.ircur = potin.nrcur;
  status = 1;
  potin.nlines = 1;
  const int head = potin.ipfrst;
  const int slot = potin.nrcur;
  // The repulsion moved is that of the head's last range, which must exist.
  if (slot < 1) anis_not_after_buckingham();

  // Follows the NEXT links from the head to the chain's last member; the step count stops the run
  // if the links loop instead of ending.
  int last = head;
  int steps = 0;
  while (potin.model.pair_potentials.next(last) > 0) {
    last = potin.model.pair_potentials.next(last);
    if (++steps > kMaxPotentials) {
      fortio::write(6, R"(/," ERROR IN CHECKING MKNBP LIST",/)");
      fortio::stop(fortio::kFatal);
    }
  }
  // Capacity is checked before a member is added, so on this error the chain is unchanged and the
  // caller sees STATUS 2.
  if (potin.model.pair_potentials.npot >= kMaxPotentials) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - TOO MANY POTENTIALS READ IN, MAXIMUM NUMBER OF POTENTIALS IS ",I4,/)",
                    kMaxPotentials);
    }
    status = 2;
    return;
  }
  // The new member is linked after the old tail, counted in NTYPES, made current through IPCUR and
  // given type ANIS at range NRCUR.
  const int member = potin.model.pair_potentials.add_number();
  potin.model.pair_potentials.next(last) = member;
  ++potin.ntypes;
  potin.ipcur = member;
  potin.model.pair_potentials.itype(slot, member) = kAnis;

  // A·exp(-r/ρ) of the head becomes the anisotropic term; the head keeps its dispersion.
  const int head_type = potin.model.pair_potentials.itype(slot, head);
  if (head_type != kBuck && head_type != kDbuc) anis_not_after_buckingham();
  // The anisotropic term is exp(-α(r - ρ₀)) with ρ₀ = ρ·ln A: a repulsion needs A > 0.
  if (!(potin.model.pair_potentials.p1(slot, head) > 0.0)) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - ANIS needs a positive A on its Buckingham line, value read in is ",E16.8,/)",
                    potin.model.pair_potentials.p1(slot, head));
    }
    status = 2;
    return;
  }
  // A, ρ and the range move to the member and the head's A becomes zero, so the exponential
  // repulsion is counted once, by the anisotropic member.
  potin.model.pair_potentials.p1(slot, member) = potin.model.pair_potentials.p1(slot, head);
  potin.model.pair_potentials.p1(slot, head) = 0.0;
  potin.model.pair_potentials.p2(slot, member) = potin.model.pair_potentials.p2(slot, head);
  potin.model.pair_potentials.range(slot, member) = potin.model.pair_potentials.range(slot, head);

  // Each following line whose first word is of kind 3 gives five integer indices and a
  // coefficient; the first line of another kind ends the block and is left read for the caller.
  while (true) {
    read_pote_line(potin);
    int kind = 0;
    shared::inpt(kind);
    if (kind != 3) return;  // not an S-function line: the section reader takes its keyword
    int indices[5] = {};
    for (int& v : indices) shared::inpi(v);
    int k = 0;
    // K stays 0 when no column equals the five indices, and the search stops at the first match.
    for (int c = 1; c <= 5 && k == 0; ++c) {
      bool same = true;
      for (int i = 1; i <= 5; ++i) same = same && potin.model.anisotropy_functions.isftab(i, c) == indices[i - 1];
      if (same) k = c;
    }
    if (k == 0) {
      if (pote_output_on()) {
        fortio::write(6, R"(/," Error - This anisotropic repulsion potential function is not implemented",/)");
      }
      fortio::stop(fortio::kFatal);
    }
    // A second line with the same indices overwrites the earlier coefficient.
    potin.model.anisotropy_coefficients.ianiso(k, member) = kTrue;
    shared::inpf(potin.model.anisotropy_coefficients.aniso(k, member));
  }
}

void inphrm(PoteReaderState& potin) {
  const std::string& label1 = potin.pinlit[0];
  const std::string& label2 = potin.pinlit[1];
  // Core and shell share one label, so the two labels must be equal; errors here set LPERR and
  // return before any value is read.
  if (label1 != label2) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - A HARMONIC CORE-SHELL INTERACTION MUST BE BETWEEN THE CORE AND SHELL OF THE SAME ION",/)");
    }
    potin.lperr = kTrue;
    return;
  }
  if (potin.model.pair_potentials.nharm >= kMaxHarmonic) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - THE MAXIMUM NUMBER OF ",I4," HARMONIC CORE-SHELL POTENTIALS HAS BEEN EXCEEDED",/)",
                    kMaxHarmonic);
    }
    potin.lperr = kTrue;
    return;
  }
  // NHARM is raised before reading, so H is the 1-based slot for this line's constants.
  const int h = ++potin.model.pair_potentials.nharm;
  shared::inpf(potin.model.pair_potentials.hk(1, h));
  bool ellipsoid = false;
  // Each optional value is read only while the next word is real: K1 is required, then K2 and K3,
  // then KEL as a pair and RANH as a pair. `10.0 0.0 0.0 5.0 5.0` reads K1 to K3 and both KEL
  // values but no RANH.
  if (next_is_real()) {
    shared::inpf(potin.model.pair_potentials.hk(2, h));
    if (next_is_real()) {
      shared::inpf(potin.model.pair_potentials.hk(3, h));
      if (next_is_real()) {
        ellipsoid = true;
        shared::inpf(potin.model.ellipsoid_constants.kel(1, h));
        shared::inpf(potin.model.ellipsoid_constants.kel(2, h));
        if (next_is_real()) {
          shared::inpf(potin.model.ellipsoid_constants.ranh(1, h));
          shared::inpf(potin.model.ellipsoid_constants.ranh(2, h));
        }
      }
    }
  }

  // Printed in the input units, before the conversion at the end.
  if (pote_printing_on(potin.settings)) {
    fortio::write(6, R"(/," HARMONIC CORE-SHELL INTERACTION BETWEEN SPECIES ",A4," AND ",A4,/)", label1, label2);
    if (h == 1) {
      fortio::write(6, R"(" THIS HAS THE FORM V(R) = 1/2*K1*R**2 + 1/24*K2*R**4 + 1/720*K3*R**6")");
    }
    fortio::write(6, R"(" K1 = ",E16.8," K2 = ",E16.8," K3 = ",E16.8)", potin.model.pair_potentials.hk(1, h), potin.model.pair_potentials.hk(2, h), potin.model.pair_potentials.hk(3, h));
  }
  // The ellipsoid part follows POTE output alone, not the printing level that governs the lines
  // above.
  if (ellipsoid && pote_output_on()) {
    fortio::write(6, R"(/," THESE SPECIES ALSO HAVE AN ELLIPSOID FORCE CONSTANT KEL")");
    fortio::write(6, R"(" THE FORM OF THE ELLIPSOID ENERGY IS ")");
    fortio::write(6, R"L(" E = 1/2 * KEL1 * (H-G) / ( 1 - RANH1 * (H-G)/RCAT**2) + 1/2 * KEL2 * (H+2G) / (1 - RANH2/9 * (H+2G)/RCAT**2)")L");
    fortio::write(6, R"(" H = H1**2 + H2**2 + H3**2",10X," G = H1*H2 + H1*H3 + H2*H3")");
    fortio::write(6, R"(" THE FORCE CONSTANTS = ",2D16.8," ANHARMONIC FACTORS = ",2D16.8)", potin.model.ellipsoid_constants.kel(1, h),
                  potin.model.ellipsoid_constants.kel(2, h), potin.model.ellipsoid_constants.ranh(1, h), potin.model.ellipsoid_constants.ranh(2, h));
  }

  // ½K1·R² + K2·R⁴/24 + K3·R⁶/720 with R in lattice units and energies in units of c/L:
  // a constant of R^n (eV/Å^n) is multiplied by L^n·L/c.
  const double l = potin.model.lattice.unit;
  const double c = kCoulombEvAngstrom;
  // With L = 5 Å, K1 is multiplied by 125/14.3997584 ≈ 8.68. Both KEL constants take the same L³/c
  // factor as K1; RANH is left as read.
  potin.model.pair_potentials.hk(1, h) *= l * l * l / c;
  potin.model.pair_potentials.hk(2, h) *= std::pow(l, 5) / c;
  potin.model.pair_potentials.hk(3, h) *= std::pow(l, 7) / c;
  potin.model.ellipsoid_constants.kel(1, h) *= l * l * l / c;
  potin.model.ellipsoid_constants.kel(2, h) *= l * l * l / c;
}

void inpel(const RunModel& model, const RunSettings& settings, FView<double, 1> r, FView<double, 2> a, FView<double, 2> c,
           int ld, int k, EllipsoidAxes& ellipsoid_axes) {
  (void)ld;  // the views carry their own leading dimension
  input_line_with_words(5);
  double radius = 0.0;
  shared::inpf(radius);
  // Only R is divided by the lattice unit; the increments A(K, 1..3) are stored as read.
  radius /= model.lattice.unit;
  r(k) = radius;
  shared::inpf(a(k, 1));
  shared::inpf(a(k, 2));
  int kind = 0;
  shared::inpt(kind);
  // When the next word is of kind 1, A3 is derived so that (R + A1)(R + A2)(R + A3) = R³. With R =
  // 1, A1 = 0.25 and A2 = -0.2, the product (1.25)(0.8) = 1 gives A3 = 0.
  if (kind != 1) {
    shared::inpf(a(k, 3));
  } else {
    a(k, 3) = radius * radius * radius / ((a(k, 1) + radius) * (a(k, 2) + radius)) - radius;
  }

  double x1[3];
  double x2[3];
  read_unit_vector(x1);
  read_unit_vector(x2);
  // Both vectors have unit length, so the dot product is the cosine of their angle, which must be
  // below 1e-6 in magnitude.
  if (std::fabs(x1[0] * x2[0] + x1[1] * x2[1] + x1[2] * x2[2]) >= 1.0e-6) {
    fortio::write(6, R"(/," ERROR - NON-ORTHOGONAL ELLIPSOID VECTORS ",/)");
    fortio::stop(fortio::kFatal);
  }
  // X1 × X2 completes a right-handed set. Its length is the sine of the angle between them, just
  // under 1 for nearly orthogonal input, so it is normalized again.
  double x3[3] = {x1[1] * x2[2] - x1[2] * x2[1], x1[2] * x2[0] - x1[0] * x2[2], x1[0] * x2[1] - x1[1] * x2[0]};
  const double length = norm(x3);
  for (double& v : x3) v /= length;
  for (int i = 1; i <= 3; ++i) {
    ellipsoid_axes.x1(k, i) = x1[i - 1];
    ellipsoid_axes.x2(k, i) = x2[i - 1];
    ellipsoid_axes.x3(k, i) = x3[i - 1];
  }
  if (settings.print_levels.basi + settings.print_levels.dump_level >= 2 && pote_output_on()) {
    fortio::write(6, R"("NORM X1 =",3D16.8)", x1[0], x1[1], x1[2]);
    fortio::write(6, R"("NORM X2 =",3D16.8)", x2[0], x2[1], x2[2]);
    fortio::write(6, R"("NORM X3 =",3D16.8)", x3[0], x3[1], x3[2]);
  }

  // u_i = X_i / (R + A_i); the ellipsoid is Σ_i (u_i·x)² = 1, a quadratic form in x, y, z whose
  // cross terms are stored doubled.
  const double* axes[3] = {x1, x2, x3};
  double u[3][3];
  for (int i = 0; i < 3; ++i) {
    const double semi_axis = radius + a(k, i + 1);
    for (int j = 0; j < 3; ++j) {
      u[i][j] = axes[i][j] / semi_axis;
      // Row i of U fills YD(K, 3i+1..3i+3): X1's scaled axis goes to 1..3, X2's to 4..6 and X3's
      // to 7..9.
      ellipsoid_axes.yd(k, 3 * i + j + 1) = u[i][j];
    }
  }
  // The coefficients are accumulated with +=, so they are cleared first.
  for (int m = 1; m <= 6; ++m) c(k, m) = 0.0;
  // C holds x², y², z², yz, zx, xy in that order. With the axes along x, y and z and semi-axes 2,
  // 1 and 1, C = (0.25, 1, 1, 0, 0, 0), and 0.25·x² = 1 at x = 2.
  for (int i = 0; i < 3; ++i) {
    c(k, 1) += u[i][0] * u[i][0];
    c(k, 2) += u[i][1] * u[i][1];
    c(k, 3) += u[i][2] * u[i][2];
    c(k, 4) += 2.0 * u[i][1] * u[i][2];
    c(k, 5) += 2.0 * u[i][2] * u[i][0];
    c(k, 6) += 2.0 * u[i][0] * u[i][1];
  }
}

}  // namespace kalmort
