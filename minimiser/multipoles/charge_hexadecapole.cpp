// minimiser/multipoles/charge_hexadecapole.cpp — the charge–hexadecapole kernel: the hexadecapole
// of one site in the field of the other site's charge, both ways (class 14 "HEXA-CHAR", A's
// hexadecapole, and 15 "CHAR-HEXA", B's), with the induction field terms of the hexadecapoles.
#include "multipoles/charge_multipole_table.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

// The potential of a hexadecapole at distance R in the direction (x, y, z) in its site's axes is
// Σ_κ Q4κ p_κ P_κ(x, y, z) / R⁵: the real solid harmonics of rank 4 with their normalisation
// constants p_κ. The potential is even in the direction, so the same polynomials serve A's
// hexadecapole at B and B's at A. For a linear molecule only Q40 counts.
constexpr double kRank4Norm[9] = {0.125,
                                  0.7905694150420949,
                                  0.7905694150420949,
                                  1.118033988749895,
                                  1.118033988749895,
                                  2.0916500663351894,
                                  2.0916500663351894,
                                  2.9580398915498085,
                                  2.9580398915498085};

constexpr Poly rank4(int m, const Poly& x, const Poly& y, const Poly& z) {
  switch (m) {
    case 0: return 35 * z * z * z * z - 30 * z * z + 3;
    case 1: return x * z * (7 * z * z - 3);
    case 2: return y * z * (7 * z * z - 3);
    case 3: return 0.5 * (x * x - y * y) * (7 * z * z - 1);
    case 4: return x * y * (7 * z * z - 1);
    case 5: return x * z * (x * x - 3 * y * y);
    case 6: return y * z * (3 * x * x - y * y);
    case 7: return 0.25 * (x * x * x * x - 6 * x * x * y * y + y * y * y * y);
    default: return x * y * (x * x - y * y);
  }
}

constexpr Poly hexadecapole_function(int kappa, const Poly& x, const Poly& y, const Poly& z) {
  return kRank4Norm[kappa] * rank4(kappa, x, y, z);
}

// Class 14: A's hexadecapole with B's charge, a share of A's potential at B (field block 1);
// class 15: B's hexadecapole with A's charge (block 2). The fields are damped with order 6.
constexpr KernelTable kTable = charge_multipole_table(4, 14, hexadecapole_function);

}  // namespace

double chhex(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
             int order) {
  return evaluate<kTable>(term_engine::contract_args(pairs, sites, out, order),
                          true);
}

}  // namespace kalmort
