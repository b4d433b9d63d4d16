// minimiser/multipoles/charge_dipole.cpp — the charge and dipole kernel: charge–charge,
// charge–dipole both ways and dipole–dipole energies of a batch of site pairs, with their
// derivatives in the pair variables and the induction field terms of the charges and dipoles.
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

// Position in the multipole set of the dipole component along local axis k: Q11c, Q11s, Q10.
constexpr int kDipole[3] = {3, 4, 2};

// With μ_A·e = Σ r_a,k μ_A,k and μ_B·e likewise:
//   1 CHAR-CHAR  q_A q_B / R
//   2 CHAR-DIPL  −q_A (μ_B·e) / R²          field of B's dipole at A
//   3 DIPL-CHAR   q_B (μ_A·e) / R²          field of A's dipole at B
//   4 DIPL-DIPL  Σ_ij μ_A,i μ_B,j (c_ij − 3 r_a,i r_b,j) / R³
// For a linear molecule only the axial (z) dipole component enters the dipole–dipole class;
// the charge–dipole classes always use all three. The fields are the bare ones: under induction
// damping the damped-field kernel adds the correction of the charges' and dipoles' fields (the
// order 3 of the table is not used).
constexpr KernelTable make_chdi_table() {
  using namespace vars;
  KernelTable t;
  t.add({.cls = 1, .n = 1, .constant = 1.0, .qa = 1, .qb = 1, .field = kFieldBoth, .damping = 3},
        1.0);
  for (int k = 1; k <= 3; ++k)
    t.add({.cls = 2, .n = 2, .constant = -1.0, .qa = 1, .qb = kDipole[k - 1], .min_lb = 1,
           .field = kFieldB, .damping = 3},
          b(k));
  for (int k = 1; k <= 3; ++k)
    t.add({.cls = 3, .n = 2, .constant = 1.0, .qa = kDipole[k - 1], .qb = 1, .min_la = 1,
           .field = kFieldA, .damping = 3},
          a(k));
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      t.add({.cls = 4, .n = 3, .constant = 1.0, .qa = kDipole[i - 1], .qb = kDipole[j - 1],
             .min_la = 1, .min_lb = 1, .off_axis_a = i != 3, .off_axis_b = j != 3},
            c(i, j) - 3 * a(i) * b(j));
  t.finish();
  return t;
}

constexpr KernelTable kChdiTable = make_chdi_table();

}  // namespace

double chdi(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
            int order) {
  // The fields of the charges and dipoles of a cluster are those of its energy; induction
  // damping weakens them at short range through the damped-field kernel's correction, as it
  // does the Ewald field of a crystal.
  return evaluate<kChdiTable>(contract_args(pairs, sites, out, order),
                              true, false);
}

}  // namespace kalmort
