// minimiser/multipoles/charge_octupole.cpp — the charge–octupole kernel: the charge of one site
// in the potential of the other site's octupole, both ways, for a batch of site pairs, with the
// derivatives in the pair variables and the induction field terms of the octupoles.
#include "multipoles/charge_multipole_table.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

constexpr double kSqrt6 = 2.449489742783178;
constexpr double kSqrt10 = 3.1622776601683795;
constexpr double kSqrt15 = 3.872983346207417;

// Angular function G_κ of an octupole component at the direction (x, y, z) in its site's axes:
// on unit vectors the real Racah-normalised harmonic of rank 3, here in the form the physics
// writes it (the −3/2 and −1/4 stay constants, never reduced with x² + y² + z² = 1).
constexpr Poly octupole_function(int kappa, const Poly& x, const Poly& y, const Poly& z) {
  switch (kappa) {
    case 0: return (2.5 * z * z - 1.5) * z;
    case 1: return kSqrt6 * (1.25 * z * z - 0.25) * x;
    case 2: return kSqrt6 * (1.25 * z * z - 0.25) * y;
    case 3: return (kSqrt15 / 2) * (x * x - y * y) * z;
    case 4: return kSqrt15 * x * y * z;
    case 5: return kSqrt10 * (0.25 * x * x - 0.75 * y * y) * x;
    default: return kSqrt10 * (0.75 * x * x - 0.25 * y * y) * y;
  }
}

// 9  OCTO-CHAR  q_B W_A,  W_A =  Σ_κ Q_A,κ G_κ(r_a) / R⁴     field of A's octupole at B
// 10 CHAR-OCTO  q_A W_B,  W_B = −Σ_κ Q_B,κ G_κ(r_b) / R⁴     field of B's octupole at A
// G is odd and B's octupole sees A along −e: hence the minus sign of W_B. A linear molecule
// keeps only its own axial component Q30; the fields are damped with order 5.
constexpr KernelTable kOctchTable = charge_multipole_table(3, 9, octupole_function);

}  // namespace

double octch(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
             int order) {
  // The octupole fields are delivered whatever the partner's charge, in cluster calculations
  // as well: the damped-field kernel covers only charges and dipoles.
  return evaluate<kOctchTable>(contract_args(pairs, sites, out, order),
                               true);
}

}  // namespace kalmort
