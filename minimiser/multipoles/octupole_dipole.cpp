// minimiser/multipoles/octupole_dipole.cpp — the octupole–dipole kernel: A's octupole with B's
// dipole (class 12 "OCTO-DIPL") and A's dipole with B's octupole (class 13 "DIPL-OCTO").
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

// Octupole components Q30, Q31c, Q31s, Q32c, Q32s, Q33c, Q33s: positions and numerical factors.
constexpr int kOctupole[7] = {10, 11, 12, 13, 14, 15, 16};
constexpr double kFactor[7] = {0.5,
                               0.6123724356957946,
                               0.6123724356957946,
                               0.5 * 3.872983346207417,
                               3.872983346207417,
                               0.7905694150420949,
                               0.7905694150420949};

// The angular polynomial of octupole component k with the dipole along the dipole site's axis
// j: x, y, z are the octupole site's projections, d the dipole site's projection on axis j, and
// cx, cy, cz the cosines between the octupole site's x, y, z axes and that axis. Every monomial
// holds 4, 2 or 0 projections, so the polynomial is even in e and serves both directions. It is
// linear in d, cx, cy, cz together, so the sum over the dipole's axes j with the dipole
// components μ_j is the same polynomial in the dipole along e and along the octupole site's
// axes: the dipole variables of the table.
constexpr Poly octupole_dipole(int k, const Poly& x, const Poly& y, const Poly& z, const Poly& d,
                               const Poly& cx, const Poly& cy, const Poly& cz) {
  switch (k) {
    case 0: return 15 * z * d + 15 * z * z * cz - 35 * z * z * z * d - 3 * cz;
    case 1: return 5 * x * d + 5 * z * z * cx + 10 * x * z * cz - 35 * x * z * z * d - cx;
    case 2: return 5 * y * d + 5 * z * z * cy + 10 * y * z * cz - 35 * y * z * z * d - cy;
    case 3:
      return (x * x - y * y) * cz + 2 * x * z * cx - 2 * y * z * cy - 7 * (x * x - y * y) * z * d;
    case 4: return x * y * cz + x * z * cy + y * z * cx - 7 * x * y * z * d;
    case 5: return 3 * (x * x - y * y) * cx - 6 * x * y * cy - 7 * x * x * x * d + 21 * x * y * y * d;
    default:
      return 3 * (x * x - y * y) * cy + 6 * x * y * cx + 7 * y * y * y * d - 21 * x * x * y * d;
  }
}

// Class 12: A's octupole (LA ≥ 3) with B's dipole (LB ≥ 1): the polynomials with B's dipole
// along e (Σ_j μB_j b_j) and along A's axes (Σ_j μB_j c_ij). Class 13 is the same with the sites
// exchanged: B's octupole, B's projections, A's dipole along e and along B's axes (c_ij
// transposed). A linear molecule keeps only Q30 of its octupole and only the axial component of
// its dipole. All second derivatives come from the polynomials, those of the cosines with R and
// with the octupole site's projections included.
constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  for (int k = 0; k < 7; ++k)
    t.add({.cls = 12, .n = 5, .constant = kFactor[k], .qa = kOctupole[k], .min_la = 3,
           .min_lb = 1, .off_axis_a = k != 0},
          octupole_dipole(k, ax, ay, az, mub_e, mub_a(1), mub_a(2), mub_a(3)));
  for (int k = 0; k < 7; ++k)
    t.add({.cls = 13, .n = 5, .constant = kFactor[k], .qb = kOctupole[k], .min_la = 1,
           .min_lb = 3, .off_axis_b = k != 0},
          octupole_dipole(k, bx, by, bz, mua_e, mua_b(1), mua_b(2), mua_b(3)));
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

double octdi(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
             int order) {
  // The kernel writes no field terms.
  return evaluate<kTable>(term_engine::contract_args(pairs, sites, out, order),
                          false);
}

}  // namespace kalmort
