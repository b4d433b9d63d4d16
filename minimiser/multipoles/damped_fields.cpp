// minimiser/multipoles/damped_fields.cpp — induction damping of the fields of the charges and
// dipoles of a batch of site pairs: the correction that weakens them at short range, and the
// energy whose derivative by the induced dipoles that correction is.
//
// Without damping a site is polarised by the whole field of the charges and dipoles (the Ewald
// field of a crystal, the charge and dipole kernel's of a cluster). Damping multiplies the field
// of a charge by the Tang–Toennies factor f2 of the pair and that of a dipole by f3 (0 <= f <= 1,
// f → 1 far apart): the short-range part alone, added here as (f − 1) times the bare field, so
// that damping never strengthens a field. The induced dipoles then minimise
//   E = E0 + ΔE,   ΔE = Σ_pairs (f2 − 1) U_qμ(induced) + (f3 − 1) [U_μμ(whole) − U_μμ(permanent)],
// E0 the undamped energy of the whole moments, U_qμ the charge–dipole energies of the induced
// dipoles with the other site's charge, U_μμ the dipole–dipole energy; ∂ΔE/∂μ_induced is the
// field correction, and at self-consistency the gradient at fixed induced dipoles is that of E.
// In the pair variables (z_a = R r_a, z_b = R r_b, c_ij), with μ·z the dipole along the
// separation times R:
//   U_qμ = q_B (μ_A·z_a)/R³ − q_A (μ_B·z_b)/R³,   U_μμ = Σ_ij μ_A,i μ_B,j c_ij / R³ − 3 (μ_A·z_a)(μ_B·z_b)/R⁵.
#include <array>
#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "logical.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "potentials/damping.hpp"
#include "physical_constants.hpp"

namespace kalmort {
namespace {

// The bohr radius as the single-precision constant 0.5291772 widened to double.
constexpr double kBohr = shared::kBohrAngstromSingle;

// Tang–Toennies factor of order NORD for the pair of atoms IA, IB (their molecules those of
// ATOM_RECORDS) at distance R (lattice units of UNIT Å), and its derivative by R (1 and 0 for a
// pair without damping). The argument is the distance in bohr.
void damping_factor(const Polarisabilities& polarisabilities, const AtomRecords<kMaxAtoms>& atom_records, double unit,
                    int ia, int ib, double r, int nord, double& f, double& dfdr) {
  const double beta = polarisabilities.pair_damping(atom_records(ia).molecule, atom_records(ib).molecule);
  f = 1.0;
  dfdr = 0.0;
  if (!(beta > 0.0)) return;
  const double scale = unit / kBohr;
  double df = 0.0, d2f = 0.0;
  DampingSeries series;
  damp(1, beta, nord, shared::kTrue, std::fabs(r) * scale, f, df, d2f, series);
  dfdr = df * scale;
}

// The factors f2 and f3 of the pair IA, IB at distance R and their derivatives by R, as
// damping_factor gives each, from one exponential series: f3 extends the series of f2.
void charge_and_dipole_damping(const Polarisabilities& polarisabilities, const AtomRecords<kMaxAtoms>& atom_records,
                               double unit, int ia, int ib, double r, double& f2, double& df2, double& f3, double& df3) {
  const double beta = polarisabilities.pair_damping(atom_records(ia).molecule, atom_records(ib).molecule);
  f2 = f3 = 1.0;
  df2 = df3 = 0.0;
  if (!(beta > 0.0)) return;
  const double scale = unit / kBohr;
  double df = 0.0, d2f = 0.0;
  DampingSeries series;
  damp(1, beta, 2, shared::kTrue, std::fabs(r) * scale, f2, df, d2f, series);
  df2 = df * scale;
  damp(1, beta, 3, shared::kFalse, 0.0, f3, df, d2f, series);
  df3 = df * scale;
}

// Position in the multipole set of the dipole component along local axis k: Q11c, Q11s, Q10.
constexpr int kDipole[3] = {3, 4, 2};

void dipole_of(FView<double, 1> q, int level, double mu[3]) {
  for (int k = 0; k < 3; ++k) mu[k] = level >= 1 ? q(kDipole[k]) : 0.0;
}

inline double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

double direcdamp(const KernelPairs& pairs, const KernelSites& sites, FView<double, 1> pa,
                 FView<double, 1> pb, const KernelOutputs& out, int order, bool induced) {
  const int n = pairs.n, la = sites.la, lb = sites.lb;
  const FView<double, 1> &rr = pairs.rr, &qa = sites.qa, &qb = sites.qb, &v0 = out.v0;
  const FView<double, 2> &x1r = out.x1r, &x2r = out.x2r, &grad = out.grad, &er = pairs.er;
  const FView<double, 3> &xxx = pairs.xxx, &field = out.field;
  const FView<double, 4>& vedm = pairs.vedm;
  const FView<int, 2>& inc = pairs.inc;
  // Projections of e on the two frames.
  for (int l = 1; l <= n; ++l) {
    for (int k = 1; k <= 3; ++k) {
      double ra = 0.0, rb = 0.0;
      for (int j = 1; j <= 3; ++j) {
        ra += er(j, l) * vedm(j, k, 1, l);
        rb += er(j, l) * vedm(j, k, 2, l);
      }
      x1r(k, l) = la >= 1 ? ra : 0.0;
      x2r(k, l) = lb >= 1 ? rb : 0.0;
    }
  }
  if (pairs.polarisabilities == nullptr || !pairs.polarisabilities->damped()) return 0.0;
  const Polarisabilities& polarisabilities = *pairs.polarisabilities;
  const double q_a = qa(1), q_b = qb(1);
  double ta[3], tb[3], pma[3], pmb[3], ia[3], ib[3];  // whole, permanent and induced dipoles
  dipole_of(qa, la, ta);
  dipole_of(qb, lb, tb);
  dipole_of(induced ? pa : qa, la, pma);
  dipole_of(induced ? pb : qb, lb, pmb);
  for (int k = 0; k < 3; ++k) {
    ia[k] = ta[k] - pma[k];
    ib[k] = tb[k] - pmb[k];
  }
  const bool with_energy = induced && (dot3(ia, ia) > 0.0 || dot3(ib, ib) > 0.0);
  double total = 0.0;
  for (int l = 1; l <= n; ++l) {
    const double r = rr(l);
    const double r3 = 1.0 / (r * r * r);
    const double r4 = r3 / r;
    double f2 = 1.0, df2 = 0.0, f3 = 1.0, df3 = 0.0;
    charge_and_dipole_damping(polarisabilities, *pairs.atom_records, pairs.lattice_unit, inc(1, l), inc(2, l), r, f2, df2,
                              f3, df3);
    const double w2 = f2 - 1.0, w3 = f3 - 1.0;
    const double xa[3] = {x1r(1, l), x1r(2, l), x1r(3, l)};
    const double xb[3] = {x2r(1, l), x2r(2, l), x2r(3, l)};
    if (order >= 1) {
      // The field corrections in the form of GRAD slots 1..7: block 1 of A's moments at B, block 2
      // of B's at A; a charge's potential q/R, A's dipole's Σ z_a,k μ_A,k / R³, B's −Σ z_b,k μ_B,k / R³.
      field(1, l, 1) -= w2 * q_a * r3 + 3.0 * w3 * dot3(xa, ta) * r4;
      field(1, l, 2) += -w2 * q_b * r3 + 3.0 * w3 * dot3(xb, tb) * r4;
      for (int k = 1; k <= 3; ++k) {
        field(1 + k, l, 1) += w3 * ta[k - 1] * r3;
        field(4 + k, l, 2) -= w3 * tb[k - 1] * r3;
      }
    }
    if (!with_energy) continue;
    // ΔE of the pair and its first derivatives in the pair variables.
    const double r5 = r4 / r;
    const double za[3] = {r * xa[0], r * xa[1], r * xa[2]};
    const double zb[3] = {r * xb[0], r * xb[1], r * xb[2]};
    const double qmu = q_b * dot3(ia, za) - q_a * dot3(ib, zb);  // R³ U_qμ
    double cw = 0.0, cp = 0.0;  // Σ μ_A,i μ_B,j c_ij, whole and permanent
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) {
        const double c = xxx(i, j, l);
        cw += ta[i - 1] * tb[j - 1] * c;
        cp += pma[i - 1] * pmb[j - 1] * c;
      }
    }
    const double aw = dot3(ta, za), bw = dot3(tb, zb), ap = dot3(pma, za), bp = dot3(pmb, zb);
    const double dc = cw - cp;            // R³ times the cosine part of ΔU_μμ
    const double dz = aw * bw - ap * bp;  // R⁵/(−3) times its projection part
    const double e = w2 * qmu * r3 + w3 * (dc * r3 - 3.0 * dz * r5);
    v0(l) += e;
    total += e;
    if (order < 1) continue;
    const double r6 = r5 / r;
    // (1/R) ∂/∂R at fixed z and c: each term w(R) K / Rⁿ gives (w' − n w / R) K / Rⁿ.
    grad(1, l) += (df2 * qmu * r3 - 3.0 * w2 * qmu * r4 + df3 * dc * r3 - 3.0 * w3 * dc * r4 - 3.0 * df3 * dz * r5 +
                   15.0 * w3 * dz * r6) /
                  r;
    for (int k = 1; k <= 3; ++k) {
      grad(1 + k, l) += w2 * q_b * ia[k - 1] * r3 - 3.0 * w3 * (ta[k - 1] * bw - pma[k - 1] * bp) * r5;
      grad(4 + k, l) += -w2 * q_a * ib[k - 1] * r3 - 3.0 * w3 * (tb[k - 1] * aw - pmb[k - 1] * ap) * r5;
    }
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        grad(7 + 3 * (i - 1) + j, l) += w3 * (ta[i - 1] * tb[j - 1] - pma[i - 1] * pmb[j - 1]) * r3;
      }
    }
  }
  return total;
}

}  // namespace kalmort

namespace kalmort {

double induced_in_higher_fields(const KernelPairs& pairs, const KernelSites& sites,
                                FView<double, 1> pa, FView<double, 1> pb,
                                const KernelOutputs& out, FView<double, 1> v0s,
                                FView<double, 2> grads, int order, bool quadrupoles,
                                bool octupoles) {
  const int n = pairs.n;
  const FView<double, 1> &rr = pairs.rr, &qa = sites.qa, &qb = sites.qb;
  const FView<int, 2>& inc = pairs.inc;
  // Each end's permanent moments above the dipole alone, and its induced dipole alone.
  std::array<double, 25> higher_a{}, higher_b{}, dipole_a{}, dipole_b{};
  bool induced_a = false, induced_b = false;
  for (int c = 5; c <= 25; ++c) {
    higher_a[static_cast<std::size_t>(c - 1)] = pa(c);
    higher_b[static_cast<std::size_t>(c - 1)] = pb(c);
  }
  for (int c = 2; c <= 4; ++c) {
    dipole_a[static_cast<std::size_t>(c - 1)] = qa(c) - pa(c);
    dipole_b[static_cast<std::size_t>(c - 1)] = qb(c) - pb(c);
    induced_a = induced_a || dipole_a[static_cast<std::size_t>(c - 1)] != 0.0;
    induced_b = induced_b || dipole_b[static_cast<std::size_t>(c - 1)] != 0.0;
  }
  FView<double, 1> ha(higher_a.data(), {25}), hb(higher_b.data(), {25});
  FView<double, 1> da(dipole_a.data(), {25}), db(dipole_b.data(), {25});
  std::array<double, 20> classes{};  // the class energies go nowhere: the breakdown is the permanent moments'
  // The kernels add to the scratch energies and derivatives V0S and GRADS; their field terms go to
  // OUT's scratch field block.
  KernelOutputs scratch = out;
  scratch.contrb = FView<double, 1>(classes.data(), {20});
  scratch.v0 = v0s;
  scratch.grad = grads;
  const int first_order = order >= 1 ? 1 : 0;
  const bool damped = pairs.polarisabilities != nullptr && pairs.polarisabilities->damped();

  double total = 0.0;
  // One rank of the other end's moments: the kernel of that rank with the dipole of its rank
  // (A's moments with B's induced dipole, A's linear flag and every component of B's dipole;
  // then the other way round), then the damping factor of the rank's fields on every pair.
  auto rank = [&](auto kernel, int nord) {
    for (int l = 1; l <= n; ++l) {
      v0s(l) = 0.0;
      for (int u = 1; u <= 16; ++u) grads(u, l) = 0.0;
    }
    if (induced_b) {
      kernel(pairs, KernelSites{ha, db, sites.la, sites.lb, sites.lina, shared::kFalse}, scratch,
             first_order);
    }
    if (induced_a) {
      kernel(pairs, KernelSites{da, hb, sites.la, sites.lb, shared::kFalse, sites.linb}, scratch,
             first_order);
    }
    for (int l = 1; l <= n; ++l) {
      double f = 1.0, dfdr = 0.0;
      if (damped) damping_factor(*pairs.polarisabilities, *pairs.atom_records, pairs.lattice_unit, inc(1, l), inc(2, l), rr(l), nord, f, dfdr);
      const double e = f * v0s(l);
      out.v0(l) += e;
      total += e;
      if (order < 1) continue;
      // (1/R) ∂(f U)/∂R = f (1/R) ∂U/∂R + f' U / R; the other variables carry f alone.
      out.grad(1, l) += f * grads(1, l) + dfdr * v0s(l) / rr(l);
      for (int u = 2; u <= 16; ++u) out.grad(u, l) += f * grads(u, l);
    }
  };
  if (!(induced_a || induced_b)) return 0.0;
  if (quadrupoles) rank(diquad, 4);
  if (octupoles) rank(octdi, 5);
  return total;
}

}  // namespace kalmort
