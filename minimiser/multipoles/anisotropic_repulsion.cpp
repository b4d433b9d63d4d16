// minimiser/multipoles/anisotropic_repulsion.cpp — the anisotropic atom–atom repulsion
// E = exp(−α(R − ρ(Ω))) of one potential on a batch of site pairs, with its derivatives in the
// pair variables of the multipole kernels.
#include <cmath>

#include "logical.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {
namespace {

// The orientation-dependent contact distance of one site: ρ_lin·r + ρ_quad·(3r² − 1)/2 of the
// component r of ±e along the site's z axis, with the slots it holds switched on.
struct SiteTerms {
  double lin = 0.0;   // coefficient of r
  double quad = 0.0;  // coefficient of (3r² − 1)/2
  double value(double r) const { return lin * r + quad * 0.5 * (3.0 * r * r - 1.0); }
  double slope(double r) const { return lin + 3.0 * quad * r; }
  double curvature() const { return 3.0 * quad; }
};

SiteTerms site_terms(const AnisotropyCoefficients& coefficients, int k, int lin_slot, int quad_slot) {
  SiteTerms t;
  if (shared::ltrue(coefficients.ianiso(lin_slot, k))) t.lin = coefficients.aniso(lin_slot, k);
  if (shared::ltrue(coefficients.ianiso(quad_slot, k))) t.quad = coefficients.aniso(quad_slot, k);
  return t;
}

}  // namespace

void anisr(const RunModel& model, FView<double, 1> v0, FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r,
           FView<double, 2> grad, FView<double, 2> sec, int n, FView<double, 2> er,
           FView<double, 4> vanedm, int order, FView<double, 1> rhosum, FView<double, 1> v0i,
           FView<double, 1> v0a, int k, int s) {
  // Projections of e on the frames: A's axes, then B's axes as stored (negated by the batch, so
  // that r_b,z is the component of the direction B → A on B's z axis).
  for (int l = 1; l <= n; ++l) {
    for (int c = 1; c <= 3; ++c) {
      double pa = 0.0, pb = 0.0;
      for (int j = 1; j <= 3; ++j) {
        pa += er(j, l) * vanedm(j, c, 1, l);
        pb += er(j, l) * vanedm(j, c, 2, l);
      }
      x1r(c, l) = pa;
      x2r(c, l) = pb;
    }
  }
  const double alpha = model.pair_potentials.p2(1, k);
  const AnisotropyCoefficients& coefficients = model.anisotropy_coefficients;
  const double rho1 = shared::ltrue(coefficients.ianiso(1, k)) ? coefficients.aniso(1, k) : 0.0;
  // Slots 2 and 4 belong to the potential's first species, 3 and 5 to its second; with the
  // order flag set the first species is site B.
  const SiteTerms first = site_terms(coefficients, k, 2, 4), second = site_terms(coefficients, k, 3, 5);
  const SiteTerms& ta = s == 0 ? first : second;
  const SiteTerms& tb = s == 0 ? second : first;

  for (int l = 1; l <= n; ++l) {
    const double r = rr(l);
    const double ra = x1r(3, l), rb = x2r(3, l);
    const double rho = rho1 + ta.value(ra) + tb.value(rb);
    rhosum(l) = rho;
    v0i(l) = std::exp(-alpha * r);
    v0a(l) = std::exp(alpha * rho);
    const double e = v0i(l) * v0a(l);
    v0(l) = e;
    if (order < 1) continue;
    // E = e^u, u = −α(R − ρ(R, z_a, z_b)), r_a = z_a/R, r_b = z_b/R; derivatives at fixed z.
    const double ga = ta.slope(ra), gb = tb.slope(rb);
    const double rho_r = -(ga * ra + gb * rb) / r;
    const double rho_a = ga / r, rho_b = gb / r;
    const double u_r = alpha * (rho_r - 1.0);
    const double u_a = alpha * rho_a, u_b = alpha * rho_b;
    grad(1, l) += e * u_r / r;
    grad(4, l) += e * u_a;
    grad(7, l) += e * u_b;
    if (order < 2) continue;
    const double ca = ta.curvature(), cb = tb.curvature();
    const double r2 = r * r;
    const double rho_rr = (ca * ra * ra + 2.0 * ga * ra + cb * rb * rb + 2.0 * gb * rb) / r2;
    const double rho_ra = -(ca * ra + ga) / r2, rho_rb = -(cb * rb + gb) / r2;
    const double rho_aa = ca / r2, rho_bb = cb / r2;
    const double e_rr = e * (u_r * u_r + alpha * rho_rr);
    const double e_ra = e * (u_r * u_a + alpha * rho_ra);
    const double e_rb = e * (u_r * u_b + alpha * rho_rb);
    // (1,1) as (1/R) ∂/∂R ((1/R) ∂E/∂R), the form the chain rule takes.
    sec(sec_index(1, 1), l) += e_rr / r2 - e * u_r / (r2 * r);
    sec(sec_index(1, 4), l) += e_ra / r;
    sec(sec_index(1, 7), l) += e_rb / r;
    sec(sec_index(4, 4), l) += e * (u_a * u_a + alpha * rho_aa);
    sec(sec_index(4, 7), l) += e * u_a * u_b;
    sec(sec_index(7, 7), l) += e * (u_b * u_b + alpha * rho_bb);
  }
}

}  // namespace kalmort
