// minimiser/multipoles/term_engine.cpp — the parts of the term engine that do not depend on a
// kernel's table: batch preparation, folding of the prefactors, induction damping factors.
#include "multipoles/term_engine.hpp"

#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "logical.hpp"
#include "potentials/damping.hpp"
#include "potentials/taper.hpp"
#include "physical_constants.hpp"

namespace kalmort::term_engine {

KernelArgs contract_args(FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r,
                         FView<double, 3> xxx, FView<double, 1> qa, FView<double, 1> qb, int la,
                         int lb, FView<int, 2> inc, int lina, int linb, FView<double, 1> contrb,
                         FView<double, 1> v0, FView<double, 3> field, FView<double, 2> grad,
                         FView<double, 2> sec, int n, FView<double, 2> er, FView<double, 4> vedm,
                         int order, int ld) {
#ifdef FARRAY_BOUNDS_CHECK
  // The loops run on raw columns: check once that every array holds the n pairs.
  if (n > 0) {
    (void)rr(n);
    (void)x1r(3, n);
    (void)x2r(3, n);
    if (xxx.data() != nullptr) (void)xxx(3, 3, n);
    (void)qa(25);
    (void)qb(25);
    (void)inc(2, n);
    (void)contrb(kClasses);
    (void)v0(n);
    if (order >= 1) {
      (void)grad(kPairVariables, n);
      (void)field(7, n, 2);
      if (field.extent(2) != ld) farray_detail::bounds_failure(2, ld, 1, field.extent(2));
    }
    if (order >= 2) (void)sec(kSecPacked, n);
    (void)er(3, n);
    (void)vedm(3, 3, 2, n);
    if (n > kBatch) farray_detail::bounds_failure(1, n, 1, kBatch);
  }
#endif
  KernelArgs a;
  a.rr = rr.data();
  a.x1r = x1r.data();
  a.x2r = x2r.data();
  a.xxx = xxx.data();
  a.qa = qa.data();
  a.qb = qb.data();
  a.la = la;
  a.lb = lb;
  a.inc = inc.data();
  a.lina = shared::ltrue(lina);
  a.linb = shared::ltrue(linb);
  a.contrb = contrb.data();
  a.v0 = v0.data();
  a.field1 = field.data();
  a.field2 = field.data() == nullptr ? nullptr : field.data() + 7L * ld;
  a.grad = grad.data();
  a.sec = sec.data();
  a.n = n;
  a.er = er.data();
  a.vedm = vedm.data();
  a.order = order;
  a.rr_view = rr;
  return a;  // the evaluator gives the call its scratch columns
}

KernelArgs block_args(FView<double, 1> qa, FView<double, 1> qb, FView<double, 2> x1r,
                      FView<double, 2> x2r, FView<double, 3> xxx, FView<double, 2> work,
                      FView<double, 2> grad, FView<double, 2> sec, int n, int order, int ldv,
                      int lina, int linb) {
#ifdef FARRAY_BOUNDS_CHECK
  if (n > 0) {
    (void)qa(25);
    (void)qb(25);
    (void)x1r(3, n);
    (void)x2r(3, n);
    (void)xxx(3, 3, n);
    if (work.extent(1) != ldv) farray_detail::bounds_failure(1, ldv, 1, work.extent(1));
    (void)work(n, 16);
    if (order >= 1) (void)grad(kPairVariables, n);
    if (order >= 2) (void)sec(kSecPacked, n);
  }
#endif
  KernelArgs a;
  a.qa = qa.data();
  a.qb = qb.data();
  a.la = 4;  // a block runs whatever the levels: its driver decided
  a.lb = 4;
  a.x1r = x1r.data();
  a.x2r = x2r.data();
  a.xxx = xxx.data();
  a.lina = shared::ltrue(lina);
  a.linb = shared::ltrue(linb);
  a.grad = grad.data();
  a.sec = sec.data();
  a.n = n;
  a.order = order;
  a.work = work.data();
  a.work_ld = ldv;
  a.block_energy = work.data() + 9L * ldv;  // column 10
  return a;
}

void prepare_batch(const KernelArgs& a, bool fill_a, bool fill_b) {
  const int n = a.n;
  // Projections of e on the local axes: X1R(k) = e · a_k, X2R(k) = e · b_k (VEDM is (3, 3, 2)
  // per pair: component, axis, site).
  for (int site = 0; site < 2; ++site) {
    double* x = site == 0 ? a.x1r : a.x2r;
    if (!(site == 0 ? fill_a : fill_b)) {
      for (int i = 0; i < 3 * n; ++i) x[i] = 0.0;
      continue;
    }
    for (int l = 0; l < n; ++l) {
      const double* e = a.er + 3 * l;
      const double* axes = a.vedm + 18 * l + 9 * site;
      for (int k = 0; k < 3; ++k)
        x[3 * l + k] = e[0] * axes[3 * k] + e[1] * axes[3 * k + 1] + e[2] * axes[3 * k + 2];
    }
  }
  // Inverse powers by successive multiplication, and no taper until it is asked for.
  double* c1 = scratch(a, 1);
  for (int l = 0; l < n; ++l) c1[l] = 1.0 / a.rr[l];
  for (int k = 2; k <= 9; ++k) {
    double* ck = scratch(a, k);
    const double* cp = scratch(a, k - 1);
    for (int l = 0; l < n; ++l) ck[l] = cp[l] * c1[l];
  }
  double* s = scratch(a, kColS);
  double* s1 = scratch(a, kColS1);
  double* s2 = scratch(a, kColS2);
  for (int l = 0; l < n; ++l) {
    s[l] = 1.0;
    s1[l] = 0.0;
    s2[l] = 0.0;
  }
  if (shared::ltrue(regcut.taper)) {
    auto column = [&](double* c) { return FView<double, 1>(c, {a.work_ld}); };
    spline_cutoff(a.rr_view, rtable.taper_start, rtable.taper_end, column(s), column(s1), column(s2), 3, n,
                  a.work_ld);
  }
}

void fold(const KernelTable& t, const KernelArgs& a, Folded& out) {
  for (int m = 0; m < t.nmonos; ++m) {
    out.energy[static_cast<std::size_t>(m)] = 0.0;
    out.field_a[static_cast<std::size_t>(m)] = 0.0;
    out.field_b[static_cast<std::size_t>(m)] = 0.0;
  }
  out.live.fill(false);
  std::array<bool, kMaxTerms> live{};
  for (int i = 0; i < t.nterms; ++i) {
    const Term& tt = t.term[static_cast<std::size_t>(i)];
    live[static_cast<std::size_t>(i)] = a.la >= tt.min_la && a.lb >= tt.min_lb &&
                                        !(tt.off_axis_a && a.lina) && !(tt.off_axis_b && a.linb);
  }
  for (int i = 0; i < t.nentries; ++i) {
    const Entry& en = t.entry[static_cast<std::size_t>(i)];
    if (!live[static_cast<std::size_t>(en.term)]) continue;
    const Term& tt = t.term[static_cast<std::size_t>(en.term)];
    const double ka = tt.qa > 0 ? a.qa[tt.qa - 1] : 1.0;
    const double kb = tt.qb > 0 ? a.qb[tt.qb - 1] : 1.0;
    const double c = tt.constant * en.c;
    const auto m = static_cast<std::size_t>(en.mono);
    out.energy[m] += c * ka * kb;
    if (tt.field & kFieldA) out.field_a[m] += c * ka;
    if (tt.field & kFieldB) out.field_b[m] += c * kb;
  }
  for (int g = 0; g < t.ngroups; ++g) {
    const Group& gr = t.group[static_cast<std::size_t>(g)];
    for (int i = 0; i < t.nterms; ++i) {
      const Term& tt = t.term[static_cast<std::size_t>(i)];
      if (live[static_cast<std::size_t>(i)] && tt.cls == gr.cls && tt.n == gr.n)
        out.live[static_cast<std::size_t>(g)] = true;
    }
  }
}

void damping_column(const KernelArgs& a, int nord, int column) {
  double* f = scratch(a, column);
  if (nord < 1 || !(shared::ltrue(polarizabilities::induce) && shared::ltrue(polarizabilities::ldamp))) {
    for (int l = 0; l < a.n; ++l) f[l] = 1.0;
    return;
  }
  // The bohr radius as the single-precision constant 0.5291772 widened to double.
  constexpr double kBohr = shared::kBohrAngstromSingle;
  for (int l = 0; l < a.n; ++l) {
    const int ma = system::atoms(a.inc[2 * l]).molecule;
    const int mb = system::atoms(a.inc[2 * l + 1]).molecule;
    const double beta = std::sqrt(polarizabilities::mol_fdamp(ma) * polarizabilities::mol_fdamp(mb));
    const double x = std::fabs(a.rr[l]) * lattis.unit / kBohr;
    double df = 0.0, d2f = 0.0;
    damp(1, beta, nord, shared::kTrue, x, f[l], df, d2f);
  }
}

}  // namespace kalmort::term_engine
