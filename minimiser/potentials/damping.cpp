// minimiser/potentials/damping.cpp — Tang–Toennies damping and the damped Buckingham form.
#include "potentials/damping.hpp"

#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/run_model.hpp"
#include "fortio/format.hpp"
#include "logical.hpp"
#include "potentials/analytic_forms.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/potential_blocks.hpp"

namespace kalmort {

void damp(int mode, double beta, int nord, int fresh, double x, double& f, double& df,
          double& d2f, DampingSeries& series) {
  if (mode == 0) {
    f = 1.0;
    df = 0.0;
    d2f = 0.0;
    return;
  }
  if (mode != 1 && mode != 2) {
    fortio::write(6, "A", "Error in damping");
    f = 1.0;
    return;
  }
  DampingSeries& s = series;
  if (shared::ltrue(fresh)) {
    s.b = beta * x;
    const double z0 = std::exp(-s.b);
    s.sum = (1.0 + s.b) * z0;
    s.before = z0;
    s.last = z0 * s.b;
    s.order = 1;
  }
  // Terms z_m = z_(m−1)·b/m of the exponential series up to the requested order.
  for (int m = s.order + 1; m <= nord; ++m) {
    s.before = s.last;
    s.last = s.last * s.b / m;
    s.sum += s.last;
    s.order = m;
  }
  f = (mode == 1) ? 1.0 - s.sum : -s.sum;
  // dz_m/db = z_(m−1) − z_m, and dS/db = −z_m: so f' = β·z_m and f'' = β²·(z_(m−1) − z_m),
  // which equals β·(m/b − 1)·β·z_m wherever b ≠ 0.
  df = beta * s.last;
  d2f = beta * (s.before - s.last) * beta;
}

using namespace pairbin;

void dbuc(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx,
          FView<int, 2> sites, FView<int, 1> cmap, int n, int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double b = potentials.p2(bin, pot);  // 1/ρ
  const double c6 = potentials.p3(bin, pot);
  const double c8 = potentials.p5(bin, pot);
  const double c10 = potentials.p7(bin, pot);
  gather_exp(batch, rx, w, idx, n, b, 0.0);
  const bool tapered = taper(batch, n);
  const double* __restrict r = column(batch, kR);
  const double* __restrict x = column(batch, kX);
  const double* __restrict e = column(batch, kExp);
  // Damping constant of one site: that of its molecule (0 when it has none).
  const DispersionDamping& damping = batch.model->dispersion_damping;
  const AtomRecords<kMaxAtoms>& atom_records = batch.model->atom_records;
  auto site_damping = [&damping, &atom_records](int site) {
    const int m = atom_records(site).molecule;
    return m >= 1 ? damping(m) : 0.0;
  };
  accumulate<true>(batch, n, level, tapered, [&](int k) {
    const long q = cmap(idx(k + 1));
    const double beta = pair_damping_constant(site_damping(sites(q, 1)), site_damping(sites(q, 2)));
    // A pair without a damping constant keeps its whole dispersion series (mode 0: f = 1).
    const int mode = beta > 0.0 ? 1 : 0;
    const double rk = r[k];
    const double xk = x[k];
    const double u = xk * xk;
    // f6, f8, f10 from one exponential series: orders 8 and 10 extend the series of order 6.
    double f6, d6, dd6, f8, d8, dd8, f10, d10, dd10;
    DampingSeries series;
    damp(mode, beta, 6, shared::kTrue, rk, f6, d6, dd6, series);
    damp(mode, beta, 8, shared::kFalse, rk, f8, d8, dd8, series);
    damp(mode, beta, 10, shared::kFalse, rk, f10, d10, dd10, series);
    const double x6 = u * u * u;
    const double t6 = c6 * x6;            // C6/r⁶
    const double t8 = c8 * x6 * u;        // C8/r⁸
    const double t10 = c10 * x6 * u * u;  // C10/r¹⁰
    const double er = a * e[k];
    const double ed = -f6 * t6 - f8 * t8 - f10 * t10;
    // Each damped term −f·C·x^n: g = −f'·C·x^(n+1) + n·f·C·x^(n+2),
    // h = −f''·C·x^(n+2) + (2n+1)·f'·C·x^(n+3) − n(n+2)·f·C·x^(n+4).
    const double g = -b * xk * er + xk * (-d6 * t6 - d8 * t8 - d10 * t10) +
                     u * (6.0 * f6 * t6 + 8.0 * f8 * t8 + 10.0 * f10 * t10);
    const double h = u * (b * b * er + b * xk * er) + u * (-dd6 * t6 - dd8 * t8 - dd10 * t10) +
                     u * xk * (13.0 * d6 * t6 + 17.0 * d8 * t8 + 21.0 * d10 * t10) -
                     u * u * (48.0 * f6 * t6 + 80.0 * f8 * t8 + 120.0 * f10 * t10);
    return Terms{er + ed, g, h, ed, er};
  });
}

}  // namespace kalmort
