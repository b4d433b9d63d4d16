// minimiser/potentials/analytic_forms.cpp — closed-form pair potentials on a range bin.
#include "potentials/analytic_forms.hpp"

#include <cmath>

#include "integer_power.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/taper.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

namespace pairbin {

namespace {

// Distance, inverse distance and weight of every pair of the bin, in bin order, and with
// Exponent the argument −b·(r − r0) of its exponential.
template <bool Exponent>
void gather_pairs(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n, double b,
                  double r0) {
#ifdef FARRAY_BOUNDS_CHECK
  // Only with bounds checking built in: a bin larger than the kBatch rows of the scratch columns
  // is reported here, and touching RX(IDX(k),2) and W(IDX(k)) makes the views check each index
  // before the raw loop below reads them unchecked.
  if (n > kBatch) farray_detail::bounds_failure(1, n, 0, kBatch);
  for (long k = 1; k <= n; ++k) {
    (void)rx(idx(k), 2);
    (void)w(idx(k));
  }
#endif
  // The loop reads the views through raw pointers; r2 is RX(·,1), which holds r².
  const double* r2 = rx.data();
  // inv points at RX(·,2), which holds 1/r.
  const double* inv = rx.data() + rx.extent(1);
  const double* wt = w.data();
  const int* id = idx.data();
  double* __restrict r = column(batch, kR);
  double* __restrict x = column(batch, kX);
  double* __restrict wk = column(batch, kW);
  double* __restrict arg = column(batch, kArg);
  for (int k = 0; k < n; ++k) {
    // IDX holds 1-based batch positions, hence the −1 for the raw pointers.
    const int i = id[k] - 1;
    const double xi = inv[i];
    // r is found as r²·(1/r) with no square root; for example r² = 4 and x = 0.5 give r = 2.
    const double ri = r2[i] * xi;
    r[k] = ri;
    x[k] = xi;
    wk[k] = wt[i];
    // Only the exponential forms fill kArg; gather leaves that column as it was.
    if constexpr (Exponent) arg[k] = -b * (ri - r0);
  }
}

}  // namespace

void gather(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n) {
  // The zeros are never read, since Exponent is false.
  gather_pairs<false>(batch, rx, w, idx, n, 0.0, 0.0);
}

void gather_exp(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n, double b,
                double r0) {
  gather_pairs<true>(batch, rx, w, idx, n, b, r0);
  // vexp turns the n arguments in kArg into their exponentials in kExp with unit strides, so kExp
  // holds this bin's values only after gather_exp, not after gather.
  vexp(batch_column(batch.vtmpc.column, kArg), 1, batch_column(batch.vtmpc.column, kExp), 1, n);
}

bool taper(PairBatchWorkspace& batch, int n) {
  const CutoffRadii& cutoffs = batch.settings->cutoffs;
  // With the switch off, kS..kS2 are left as they were; the caller passes this false result as
  // `tapered`, so accumulate never reads them.
  if (!shared::ltrue(cutoffs.taper)) return false;
  // The spline runs from rd_taper_start to rd_taper_end over the bin's r column and gives S and
  // its first two r-derivatives for each pair.
  spline_cutoff(batch_column(batch.vtmpc.column, kR), cutoffs.rd_taper_start, cutoffs.rd_taper_end,
                batch_column(batch.vtmpc.column, kS), batch_column(batch.vtmpc.column, kS1),
                batch_column(batch.vtmpc.column, kS2), 3, n, kBatch);
  return true;
}

}  // namespace pairbin

using namespace pairbin;

void buck(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double b = potentials.p2(bin, pot);  // 1/ρ
  const double c = potentials.p3(bin, pot);
  // r0 = 0, so kExp holds e^(−r/ρ) itself.
  gather_exp(batch, rx, w, idx, n, b, 0.0);
  // BUCK, MODI, LENN and COUL ask for the taper; the other forms pass false.
  const bool tapered = taper(batch, n);
  const double* __restrict x = column(batch, kX);
  const double* __restrict e = column(batch, kExp);
  // Repulsion Er = A·e^(−r/ρ) and dispersion Ed = −C/r⁶ with their radial coefficients:
  // Er gives g = −x·Er/ρ, h = u·(Er/ρ² + x·Er/ρ); Ed gives g = −6u·Ed, h = 48u²·Ed.
  accumulate<true>(batch, n, level, tapered, [&](int k) {
    const double xk = x[k];
    const double u = xk * xk;
    const double er = a * e[k];
    // ed = −C·x⁶ formed as u³; at r = 2 (x = 0.5, u = 0.25) it is −C/64, and its g = −6·0.25·ed is
    // 3C/128.
    const double ed = -c * u * u * u;
    // The last two fields fill Terms::disp and Terms::rep, which accumulate<true> adds to gwork
    // columns 21 and 22; the other forms leave them 0 and use accumulate<false>.
    return Terms{er + ed, -b * xk * er - 6.0 * u * ed,
                 u * (b * b * er + b * xk * er) + 48.0 * u * u * ed, ed, er};
  });
}

void modi(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double b = potentials.p2(bin, pot);   // 1/ρ
  const double c = potentials.p3(bin, pot);
  const double pn = potentials.p4(bin, pot);  // the dispersion power N
  // The power object is made once per bin from N and applied to each pair's x.
  const shared::Power power_n(pn);
  gather_exp(batch, rx, w, idx, n, b, 0.0);
  const bool tapered = taper(batch, n);
  const double* __restrict x = column(batch, kX);
  const double* __restrict e = column(batch, kExp);
  // Repulsion as in BUCK; the dispersion −C·x^N gives g = N·u·C·x^N, h = −N(N+2)·u²·C·x^N.
  accumulate<false>(batch, n, level, tapered, [&](int k) {
    const double xk = x[k];
    const double u = xk * xk;
    const double er = a * e[k];
    const double cxn = c * power_n(xk);
    // With the dispersion as T = −C·x^N, the inverse-power rule g = −N·u·T gives the +N·u·C·x^N
    // here; no parts are reported.
    return Terms{er - cxn, -b * xk * er + pn * u * cxn,
                 u * (b * b * er + b * xk * er) - pn * (pn + 2.0) * u * u * cxn};
  });
}

void lenn(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double b = potentials.p2(bin, pot);
  const double pn = potentials.p3(bin, pot);
  const double pm = potentials.p4(bin, pot);
  const shared::Power power_n(pn), power_m(pm);  // whole powers (12 and 6) by multiplication
  gather(batch, rx, w, idx, n);
  const bool tapered = taper(batch, n);
  const double* __restrict x = column(batch, kX);
  // Each inverse-power term T = K·x^p gives g = −p·u·T and h = p(p+2)·u²·T.
  accumulate<false>(batch, n, level, tapered, [&](int k) {
    const double xk = x[k];
    const double u = xk * xk;
    // tm carries the minus sign of −B/r^M, so one expression −u·(N·tn + M·tm) covers both terms.
    const double tn = a * power_n(xk);
    const double tm = -b * power_m(xk);
    return Terms{tn + tm, -u * (pn * tn + pm * tm),
                 u * u * (pn * (pn + 2.0) * tn + pm * (pm + 2.0) * tm)};
  });
}

namespace {

// Morse well A·e·(e − 2), e = exp(−B(r − C)), less the point-charge term q/r:
// dV/dr = 2AB·e(1 − e) + q/r², d²V/dr² = −2AB²·e(1 − 2e) − 2q/r³.
void morse(PairBatchWorkspace& batch, FView<double, 2> rx, FView<double, 1> w, FView<int, 1> idx, int n, int level, int bin,
           int pot, double q) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double b = potentials.p2(bin, pot);
  const double c = potentials.p3(bin, pot);
  // r0 = C here, so kExp holds e = exp(−B(r − C)), which is 1 at r = C, where the well A·e·(e − 2)
  // reaches −A.
  gather_exp(batch, rx, w, idx, n, b, c);
  const double* __restrict x = column(batch, kX);
  const double* __restrict e = column(batch, kExp);
  // Morse is never tapered, whatever the SPLI switch.
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double ek = e[k];
    const double xk = x[k];
    const double u = xk * xk;
    const double x3 = u * xk;
    // g holds only the Morse part; the charge's q·x³ is added in the second field, and the h
    // expression subtracts u·g for the Morse part while the charge's −2q·x³·u and −u·q·x³ are
    // folded into −3q·x³·u.
    const double g = 2.0 * a * b * xk * ek * (1.0 - ek);
    return Terms{a * ek * (ek - 2.0) - q * xk, g + q * x3,
                 -u * g - 2.0 * a * b * b * u * ek * (1.0 - 2.0 * ek) - 3.0 * q * x3 * u};
  });
}

}  // namespace

void mors(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  // q = 0 drops the charge term and leaves the plain Morse well.
  morse(batch, rx, w, idx, n, level, bin, pot, 0.0);
}

void morq(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  morse(batch, rx, w, idx, n, level, bin, pot, potentials.p4(bin, pot));  // P4 = D·qi·qj
}

void cubi(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double b = potentials.p2(bin, pot);
  const double c = potentials.p3(bin, pot);
  const double d = potentials.p4(bin, pot);
  gather(batch, rx, w, idx, n);
  const double* __restrict r = column(batch, kR);
  const double* __restrict x = column(batch, kX);
  // The spline's cubic of this range in absolute r.
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double rk = r[k];
    const double xk = x[k];
    // g = (3A·r² + 2B·r + C)/r is written as 3A·r + 2B + C·x, and h = (6A·r + 2B − g)·u reduces to
    // u·(3A·r − C·x); for example A = 1, B = C = 0 at r = 2 gives g = 6 and h = 0.25·6 = 1.5.
    return Terms{((a * rk + b) * rk + c) * rk + d, 3.0 * a * rk + 2.0 * b + c * xk,
                 xk * xk * (3.0 * a * rk - c * xk)};
  });
}

void spri(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double kspring = potentials.p1(bin, pot);
  const double r0 = potentials.p2(bin, pot);
  const double q = potentials.p3(bin, pot);  // A·qi·qj
  gather(batch, rx, w, idx, n);
  const double* __restrict r = column(batch, kR);
  const double* __restrict x = column(batch, kX);
  // Harmonic bond stretch with the pair's point-charge energy subtracted.
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double xk = x[k];
    const double u = xk * xk;
    const double dr = r[k] - r0;
    // g is (K·(r − r0) + q/r²)/r, the spring and the subtracted charge together.
    const double g = kspring * dr * xk + q * u * xk;
    // h = (d²V/dr² − g)·u with d²V/dr² = K − 2q·x³; at r = r0 the spring adds K·u to h and nothing
    // to V or g.
    return Terms{0.5 * kspring * dr * dr - q * xk, g, u * (kspring - 2.0 * q * u * xk) - u * g};
  });
}

void coul(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double q = potentials.p1(bin, pot);  // A·qi·qj
  gather(batch, rx, w, idx, n);
  const bool tapered = taper(batch, n);
  const double* __restrict x = column(batch, kX);
  // Point-charge energy q/r: g = −q·x³, h = 3q·x⁵.
  accumulate<false>(batch, n, level, tapered, [&](int k) {
    const double xk = x[k];
    const double x3 = xk * xk * xk;
    // At r = 1 the three fields are q, −q and 3q.
    return Terms{q * xk, -q * x3, 3.0 * q * x3 * xk * xk};
  });
}

void vdwa(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double pn = potentials.p2(bin, pot);
  const shared::Power power_n(pn);
  gather(batch, rx, w, idx, n);
  const double* __restrict x = column(batch, kX);
  // The single inverse-power term A·x^N.
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double xk = x[k];
    const double u = xk * xk;
    // The same inverse-power rule as LENN with a single term, untapered.
    const double t = a * power_n(xk);
    return Terms{t, -pn * u * t, pn * (pn + 2.0) * u * u * t};
  });
}

void hulb(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int bin, int pot) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const double a = potentials.p1(bin, pot);
  const double b = potentials.p2(bin, pot);
  const double c = potentials.p3(bin, pot);
  const double d = potentials.p4(bin, pot);
  const double ee = potentials.p5(bin, pot);
  const double f = potentials.p6(bin, pot);
  const double q = potentials.p7(bin, pot);  // qi·qj
  gather(batch, rx, w, idx, n);
  const double* __restrict r = column(batch, kR);
  const double* __restrict x = column(batch, kX);
  // Morse-like well with the anharmonic correction D·y³·e^(−2y)·(1 + E·y) in the reduced
  // displacement y = B(r − C), less the offset F and the pair's point-charge energy q/r.
  accumulate<false>(batch, n, level, false, [&](int k) {
    const double xk = x[k];
    const double u = xk * xk;
    // The exponentials are taken per pair here rather than through gather_exp, since both e^−y and
    // e^−2y are needed.
    const double y = b * (r[k] - c);
    const double e1 = std::exp(-y);
    const double e2 = std::exp(-2.0 * y);
    const double y2 = y * y;
    const double y3 = y2 * y;
    const double y4 = y2 * y2;
    const double one_e1 = 1.0 - e1;
    // V of the header's form, with the constant F and q/r taken off.
    const double v = a * (one_e1 * one_e1 + d * y3 * e2 * (1.0 + ee * y)) - f - q * xk;
    // dv and d2v are dV/dr and d²V/dr²: the y-derivatives times B and B², plus the charge's q·x²
    // and −2q·x³.
    const double dv =
        2.0 * a * b * (e1 - e2 * (1.0 - 1.5 * d * y2 + (1.0 - 2.0 * ee) * d * y3 + ee * d * y4)) +
        q * u;
    const double d2v = -4.0 * a * b * b *
                           (0.5 * e1 - e2 * (1.0 + 1.5 * d * y - 3.0 * (1.0 - ee) * d * y2 +
                                             (1.0 - 4.0 * ee) * d * y3 + ee * d * y4)) -
                       2.0 * q * u * xk;
    // Converted to the batch contract: g = x·dV/dr and h = (d²V/dr² − g)·u.
    const double g = dv * xk;
    return Terms{v, g, (d2v - g) * u};
  });
}

void harm(PairBatchWorkspace& batch, FView<double, 2> rx, int /*ld*/, FView<double, 1> w, FView<int, 1> idx, int n,
          int level, int hentry) {
  const PairPotentials& potentials = batch.model->pair_potentials;
  const auto& c = potentials.hser;
  const double k1 = potentials.hk(1, hentry);
  const double k2 = potentials.hk(2, hentry);
  const double k3 = potentials.hk(3, hentry);
  // HARM writes straight into gwork columns 1..3 through 1-based views, without accumulate or the
  // taper.
  auto e1 = batch_column(batch.gwork.column, 1);
  auto e2 = batch_column(batch.gwork.column, 2);
  auto e3 = batch_column(batch.gwork.column, 3);
  // Core–shell spring as a series in s = r²: V = K1·s/2 + K2·s²/24 + K3·s³/720, so that
  // g = 2 dV/ds = K1 + K2·s/6 + K3·s²/120 and h = 2 dg/ds = K2/3 + K3·s/30, finite at s = 0.
  for (long k = 1; k <= n; ++k) {
    // Row k of gwork is written and batch position IDX(k) of RX and W is read.
    const long i = idx(k);
    // Only s = r² is read; the series needs no 1/r, so a core and shell at the same point give
    // finite V, g and h.
    const double s = rx(i, 1);
    const double wk = w(i);
    // V in Horner form in s; at s = 0 the energy is 0.
    e1(k) += wk * ((k3 * c[2] * s + k2 * c[1]) * s + k1 * c[0]) * s;
    // The derivative levels are chosen at run time here, not by template as in accumulate; h has
    // no K1 term.
    if (level >= 1) e2(k) += wk * ((k3 * c[4] * s + k2 * c[3]) * s + k1);
    if (level >= 2) e3(k) += wk * (k3 * c[6] * s + k2 * c[5]);
  }
}

}  // namespace kalmort
