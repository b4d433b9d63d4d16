// minimiser/multipoles/dipole_quadrupole.cpp — the dipole–quadrupole kernel: the dipole of one
// site with the quadrupole of the other, both ways, for a batch of site pairs, with the
// derivatives in the pair variables. The fields of these moments come from the charge–multipole
// kernels, so this one writes none.
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

namespace {

using namespace term_engine;

constexpr double kSqrt3 = 1.7320508075688772;

// Positions in the multipole set: the dipole component along local axis k = 1..3 (Q11c, Q11s,
// Q10), and quadrupole component κ = 0..4 (Q20 Q21c Q21s Q22c Q22s) from 5 on.
constexpr int kDipole[3] = {3, 4, 2};
constexpr int kQuadrupole = 5;

// Angular function of quadrupole component κ of one site with the dipole component of the other
// along the axis whose projection is P: R(k) are the projections of e on the quadrupole site's
// axes and C(m) the cosine between the quadrupole site's axis m and the dipole's axis. For unit
// projections and orthonormal axes it is R⁴ times the derivative of the quadrupole's potential
// F_κ/R³ along the dipole's axis; it is written as the physics writes it, never reduced with
// |e| = 1, and its derivatives are those of this form.
template <typename Own, typename Cos>
constexpr Poly quadrupole_dipole_function(int kappa, Own r, const Poly& p, Cos c) {
  switch (kappa) {
    case 0: return 3 * r(3) * c(3) + (1.5 - 7.5 * r(3) * r(3)) * p;
    case 1: return kSqrt3 * (r(3) * c(1) + r(1) * c(3) - 5 * r(1) * r(3) * p);
    case 2: return kSqrt3 * (r(3) * c(2) + r(2) * c(3) - 5 * r(2) * r(3) * p);
    case 3: return kSqrt3 * (r(1) * c(1) - r(2) * c(2) - 2.5 * (r(1) * r(1) - r(2) * r(2)) * p);
    default: return kSqrt3 * (r(1) * c(2) + r(2) * c(1) - 5 * r(1) * r(2) * p);
  }
}

// 7 QUAD-DIPL   Σ_j μ_B,j Σ_κ Q_A,κ T_κ,j / R⁴,  T_κ,j = the function above with r = r_a,
//               p = r_b,j and the cosines c_mj;
// 8 DIPL-QUAD  −Σ_i μ_A,i Σ_κ Q_B,κ T′_κ,i / R⁴, T′_κ,i the same with the sites exchanged:
//               r = r_b, p = r_a,i and c_mj → c_im. The minus sign is that of e → −e, the
//               interaction being odd in the direction of the separation.
// A linear molecule keeps only its own axial quadrupole Q20 and its own axial dipole (z).
constexpr KernelTable make_diquad_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;  // both classes need both projections, whatever the levels
  for (int j = 1; j <= 3; ++j)
    for (int kappa = 0; kappa < 5; ++kappa)
      t.add({.cls = 7, .n = 4, .constant = 1.0, .qa = kQuadrupole + kappa, .qb = kDipole[j - 1],
             .min_la = 2, .min_lb = 1, .off_axis_a = kappa != 0, .off_axis_b = j != 3},
            quadrupole_dipole_function(kappa, a, b(j), [j](int m) { return c(m, j); }));
  for (int i = 1; i <= 3; ++i)
    for (int kappa = 0; kappa < 5; ++kappa)
      t.add({.cls = 8, .n = 4, .constant = -1.0, .qa = kDipole[i - 1], .qb = kQuadrupole + kappa,
             .min_la = 1, .min_lb = 2, .off_axis_a = i != 3, .off_axis_b = kappa != 0},
            quadrupole_dipole_function(kappa, b, a(i), [i](int m) { return c(i, m); }));
  t.finish();
  return t;
}

constexpr KernelTable kDiquadTable = make_diquad_table();

}  // namespace

double diquad(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
              int order) {
  return evaluate<kDiquadTable>(contract_args(pairs, sites, out, order),
                                false);
}

}  // namespace kalmort
