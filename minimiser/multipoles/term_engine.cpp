// minimiser/multipoles/term_engine.cpp — the parts of the term engine that do not depend on a
// kernel's table: batch preparation, folding of the prefactors, induction damping factors.
#include "multipoles/term_engine.hpp"

#include <cmath>

#include "crystal/basis_blocks.hpp"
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

// Copies the raw storage of the contract views into one KernelArgs. work stays null, so
// with_scratch or a block's driver supplies the scratch columns before any column is read.
KernelArgs contract_args(const KernelPairs& pairs, const KernelSites& sites,
                         const KernelOutputs& out, int order) {
  const int n = pairs.n;
#ifdef FARRAY_BOUNDS_CHECK
  // The loops run on raw columns: check once that every array holds the n pairs.
  if (n > 0) {
    (void)pairs.rr(n);
    (void)out.x1r(3, n);
    (void)out.x2r(3, n);
    // XXX is checked only when present: kernels without cosine terms pass no cosines.
    if (pairs.xxx.data() != nullptr) (void)pairs.xxx(3, 3, n);
    (void)sites.qa(25);
    (void)sites.qb(25);
    (void)pairs.inc(2, n);
    (void)out.contrb(kClasses);
    (void)out.v0(n);
    // GRAD and FIELD are needed from order 1 and SEC from order 2, so lower orders may pass
    // smaller arrays.
    if (order >= 1) {
      (void)out.grad(kPairVariables, n);
      (void)out.field(7, n, 2);
    }
    if (order >= 2) (void)out.sec(kSecPacked, n);
    (void)pairs.er(3, n);
    (void)pairs.vedm(3, 3, 2, n);
    // The scratch columns are kBatch pairs long, so a larger batch would run past them.
    if (n > kBatch) farray_detail::bounds_failure(1, n, 1, kBatch);
  }
#endif
  KernelArgs a;
  a.rr = pairs.rr.data();
  a.x1r = out.x1r.data();
  a.x2r = out.x2r.data();
  a.xxx = pairs.xxx.data();
  a.qa = sites.qa.data();
  a.qb = sites.qb.data();
  a.la = sites.la;
  a.lb = sites.lb;
  a.inc = pairs.inc.data();
  a.polarisabilities = pairs.polarisabilities;
  a.lattice_unit = pairs.lattice_unit;
  a.cutoffs = pairs.cutoffs;
  a.molecule_pairs = pairs.molecule_pairs;
  a.atom_records = pairs.atom_records;
  a.lina = shared::ltrue(sites.lina);
  a.linb = shared::ltrue(sites.linb);
  a.contrb = out.contrb.data();
  a.v0 = out.v0.data();
  // FIELD is (7, LD, 2): block 2 begins LD pairs after block 1.
  a.field1 = out.field.data();
  // A null FIELD leaves both block pointers null. Otherwise extent(2) is the leading dimension LD,
  // so block 2 starts 7·LD values after block 1.
  a.field2 = out.field.data() == nullptr ? nullptr : out.field.data() + 7L * out.field.extent(2);
  a.grad = out.grad.data();
  a.sec = out.sec.data();
  a.n = n;
  a.er = pairs.er.data();
  a.vedm = pairs.vedm.data();
  a.order = order;
  a.rr_view = pairs.rr;
  return a;  // the evaluator gives the call its scratch columns
}

// Fills the projections, the powers R⁻¹..R⁻⁹ in columns 1..9 and the taper columns that run_lanes
// later reads for every group.
void prepare_batch(const KernelArgs& a, bool fill_a, bool fill_b) {
  const int n = a.n;
  // Projections of e on the local axes: X1R(k) = e · a_k, X2R(k) = e · b_k (VEDM is (3, 3, 2)
  // per pair: component, axis, site).
  for (int site = 0; site < 2; ++site) {
    double* x = site == 0 ? a.x1r : a.x2r;
    // A site that is not filled gets zeros. Without projections_always, finish has already
    // required every term in that site's projections to be gated on its level.
    if (!(site == 0 ? fill_a : fill_b)) {
      for (int i = 0; i < 3 * n; ++i) x[i] = 0.0;
      continue;
    }
    for (int l = 0; l < n; ++l) {
      const double* e = a.er + 3 * l;
      // VEDM holds 18 values per pair: site 1 sits 9 after site 0, and axis k is the row at 3k.
      // For pair 1, site 1, axis 2 the offset is 18 + 9 + 6 = 33.
      const double* axes = a.vedm + 18 * l + 9 * site;
      for (int k = 0; k < 3; ++k)
        x[3 * l + k] = e[0] * axes[3 * k] + e[1] * axes[3 * k + 1] + e[2] * axes[3 * k + 2];
    }
  }
  // Inverse powers by successive multiplication, and no taper until it is asked for.
  double* c1 = scratch(a, 1);
  for (int l = 0; l < n; ++l) c1[l] = 1.0 / a.rr[l];
  // Each column is the previous one times R⁻¹. For R = 2, column 2 holds 0.25 and column 9 holds
  // 1/512.
  for (int k = 2; k <= 9; ++k) {
    double* ck = scratch(a, k);
    const double* cp = scratch(a, k - 1);
    for (int l = 0; l < n; ++l) ck[l] = cp[l] * c1[l];
  }
  double* s = scratch(a, kColS);
  double* s1 = scratch(a, kColS1);
  double* s2 = scratch(a, kColS2);
  // S = 1 and S' = S'' = 0 leave every pair untapered unless spline_cutoff overwrites these
  // columns.
  for (int l = 0; l < n; ++l) {
    s[l] = 1.0;
    s1[l] = 0.0;
    s2[l] = 0.0;
  }
  // With the switch on, molecule_pairs is dereferenced for the taper window, so it must be set
  // whenever cutoffs is.
  if (a.cutoffs != nullptr && shared::ltrue(a.cutoffs->taper)) {
    auto column = [&](double* c) { return FView<double, 1>(c, {a.work_ld}); };
    spline_cutoff(a.rr_view, a.molecule_pairs->taper_start, a.molecule_pairs->taper_end, column(s), column(s1),
                  column(s2), 3, n, a.work_ld);
  }
}

// Zeroes the first nmonos coefficients of each array and then adds the live entries. A term is
// live when it passes both level gates and neither off-axis flag meets a linear molecule.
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
    // Positions are 1-based and 0 means no component. For term(kQ20, kQ20, 0.75), the 35·az²bz²
    // entry adds 26.25·QA(5)·QB(5) to that monomial.
    const double ka = tt.qa > 0 ? a.qa[tt.qa - 1] : 1.0;
    const double kb = tt.qb > 0 ? a.qb[tt.qb - 1] : 1.0;
    const double c = tt.constant * en.c;
    const auto m = static_cast<std::size_t>(en.mono);
    out.energy[m] += c * ka * kb;
    // Field coefficients leave out the partner's component, which add requires to be its charge.
    if (tt.field & kFieldA) out.field_a[m] += c * ka;
    if (tt.field & kFieldB) out.field_b[m] += c * kb;
  }
  for (int g = 0; g < t.ngroups; ++g) {
    const Group& gr = t.group[static_cast<std::size_t>(g)];
    // A group is live when any live term shares its class and power. evaluate and evaluate_block
    // skip the other groups.
    for (int i = 0; i < t.nterms; ++i) {
      const Term& tt = t.term[static_cast<std::size_t>(i)];
      if (live[static_cast<std::size_t>(i)] && tt.cls == gr.cls && tt.n == gr.n)
        out.live[static_cast<std::size_t>(g)] = true;
    }
  }
}

void damping_column(const KernelArgs& a, int nord, int column) {
  double* f = scratch(a, column);
  // Factor 1 everywhere when there is no induction damping or the order is below 1.
  if (nord < 1 || a.polarisabilities == nullptr || !a.polarisabilities->damped()) {
    for (int l = 0; l < a.n; ++l) f[l] = 1.0;
    return;
  }
  // The bohr radius as the single-precision constant 0.5291772 widened to double.
  constexpr double kBohr = shared::kBohrAngstromSingle;
  for (int l = 0; l < a.n; ++l) {
    const int ma = (*a.atom_records)(a.inc[2 * l]).molecule;
    const int mb = (*a.atom_records)(a.inc[2 * l + 1]).molecule;
    const double beta = a.polarisabilities->pair_damping(ma, mb);
    // The negated test also sends a NaN beta to the undamped path.
    if (!(beta > 0.0)) {
      f[l] = 1.0;  // a pair without damping
      continue;
    }
    // RR times the lattice unit gives Å, and dividing by the bohr radius gives bohr. Only f is
    // kept: the slopes df and d2f are discarded.
    const double x = std::fabs(a.rr[l]) * a.lattice_unit / kBohr;
    double df = 0.0, d2f = 0.0;
    DampingSeries series;
    damp(1, beta, nord, shared::kTrue, x, f[l], df, d2f, series);
  }
}

}  // namespace kalmort::term_engine
