// minimiser/multipoles/charge_quadrupole.cpp — the charge–quadrupole kernel: the charge of one
// site in the potential of the other site's quadrupole, both ways, for a batch of site pairs,
// with the derivatives in the pair variables and the induction field terms of the quadrupoles.
#include "multipoles/charge_multipole_table.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

constexpr double kSqrt3 = 1.7320508075688772;

// Angular function F_κ of a quadrupole component at the direction (x, y, z) in its site's axes,
// the real Racah-normalised harmonic of rank 2 in the form the physics writes it: the −1/2 of
// Q20 stays a constant, never x² + y² + z² − 3/2.
constexpr Poly quadrupole_function(int kappa, const Poly& x, const Poly& y, const Poly& z) {
  switch (kappa) {
    case 0: return (3 * z * z - 1) * 0.5;
    case 1: return kSqrt3 * x * z;
    case 2: return kSqrt3 * y * z;
    case 3: return (kSqrt3 / 2) * (x * x - y * y);
    default: return kSqrt3 * x * y;
  }
}

// 5 QUAD-CHAR  q_B Σ_κ Q_A,κ F_κ(r_a) / R³     field of A's quadrupole at B
// 6 CHAR-QUAD  q_A Σ_κ Q_B,κ F_κ(r_b) / R³     field of B's quadrupole at A
// F is even, so B's quadrupole seen from A along −e has the same form in r_b. A linear molecule
// keeps only its own axial component Q20; the fields are damped with order 4.
constexpr KernelTable kChquadTable = charge_multipole_table(2, 5, quadrupole_function);

}  // namespace

double chquad(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
              int order) {
  // The quadrupole fields are delivered whatever the partner's charge, in cluster calculations
  // as well: the damped-field kernel covers only charges and dipoles.
  return evaluate<kChquadTable>(contract_args(pairs, sites, out, order),
                                true);
}

}  // namespace kalmort
