// A batch of site pairs for the multipole kernels, set either from the 16 pair variables taken
// as independent numbers (for derivative checks) or from a real geometry (for physics checks),
// and central differences of a kernel's results in any pair variable.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "farray.hpp"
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
#include "multipoles/kernel_contract.hpp"
#include "support/kalmort_run.hpp"

namespace kalmort_test {

using namespace kalmort;
using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;  // three axes, each a Cartesian vector

// The 16 pair variables of one pair: 1 R, 2..4 z_a, 5..7 z_b, 8..16 c_ij row by row.
using PairVars = std::array<double, 16>;

// Random independent pair variables: R in R_LO..R_HI, projections z = R·u and cosines u with u
// in −1..1.
inline std::vector<PairVars> random_vars(int n, unsigned seed, double r_lo = 1.5, double r_hi = 3.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), r(r_lo, r_hi);
  std::vector<PairVars> vars(static_cast<std::size_t>(n));
  for (auto& v : vars) {
    v[0] = r(rng);
    for (int k = 1; k <= 6; ++k) v[static_cast<std::size_t>(k)] = v[0] * u(rng);
    for (int k = 7; k < 16; ++k) v[static_cast<std::size_t>(k)] = u(rng);
  }
  return vars;
}

inline Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline Vec normalised(const Vec& a) { return scaled(a, 1.0 / std::sqrt(dot(a, a))); }

// A right-handed orthonormal frame from two random directions.
inline Mat random_frame(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const Vec x = normalised({u(rng), u(rng), u(rng)});
  Vec t{u(rng), u(rng), u(rng)};
  const Vec y = normalised({t[0] - dot(t, x) * x[0], t[1] - dot(t, x) * x[1], t[2] - dot(t, x) * x[2]});
  return {x, y, cross(x, y)};
}

// The crystal-frame vector of components LOCAL along AXES.
inline Vec global(const Mat& axes, const Vec& local) {
  Vec g{};
  for (int k = 0; k < 3; ++k)
    for (int m = 0; m < 3; ++m) g[m] += local[k] * axes[k][m];
  return g;
}

// Charge and local dipole (x, y, z) of a site into its multipole set (Q00; Q10 Q11c Q11s).
inline void set_site(FArray<double, 1>& q, double charge, const Vec& mu) {
  q.fill(0.0);
  q(1) = charge;
  q(3) = mu[0];
  q(4) = mu[1];
  q(2) = mu[2];
}

// The cubic taper and its slope dS/dR, written out for the checks.
inline double taper(double r, double r1, double r2) {
  if (r <= r1) return 1.0;
  if (r > r2) return 0.0;
  const double x = (r - r2) / (r1 - r2);
  return 3 * x * x - 2 * x * x * x;
}
inline double taper_slope(double r, double r1, double r2) {
  if (r <= r1 || r > r2) return 0.0;
  const double x = (r - r2) / (r1 - r2);
  return 6 * x * (1 - x) / (r1 - r2);
}

// Tang–Toennies damping factor of order N at B = βx: 1 − e^(−b) Σ_{k=0..N} b^k/k!.
inline double tang_toennies(int n, double b) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= n; ++k) {
    term *= b / k;
    sum += term;
  }
  return 1.0 - std::exp(-b) * sum;
}

struct KernelBatch {
  int n;
  FArray<double, 1> rr, qa{25}, qb{25}, contrb{kClasses}, v0;
  FArray<double, 2> x1r, x2r, grad, sec, er;
  FArray<double, 3> xxx, field;
  FArray<int, 2> inc;
  FArray<double, 4> vedm;
  int la = 0, lb = 0, lina = shared::kFalse, linb = shared::kFalse;

  explicit KernelBatch(int pairs)
      : n(pairs), rr(pairs), v0(pairs), x1r(3, pairs), x2r(3, pairs), grad(16, pairs),
        sec(kSecPacked, pairs), er(3, pairs), xxx(3, 3, pairs), field(7, kFieldLd, 2),
        inc(2, pairs), vedm(3, 3, 2, pairs) {
    for (int l = 1; l <= pairs; ++l) {
      inc(1, l) = 1;
      inc(2, l) = 2;
    }
  }

  // Pair l from independent pair variables: e along x, the "axes" chosen so that e · a_k is
  // exactly z_a,k / R (they need not be orthonormal: the kernels only take projections).
  void set_vars(int l, const PairVars& v) {
    rr(l) = v[0];
    er(1, l) = 1.0;
    er(2, l) = 0.0;
    er(3, l) = 0.0;
    for (int k = 1; k <= 3; ++k) {
      for (int m = 1; m <= 3; ++m) {
        vedm(m, k, 1, l) = m == 1 ? v[k] / v[0] : 0.0;
        vedm(m, k, 2, l) = m == 1 ? v[3 + k] / v[0] : 0.0;
      }
    }
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) xxx(i, j, l) = v[7 + 3 * (i - 1) + j - 1];
  }

  // Pair l from a real geometry: sites at ra and rb, molecule axes A and B (orthonormal).
  void set_geometry(int l, const Vec& ra, const Vec& rb, const Mat& a, const Mat& b) {
    Vec d{rb[0] - ra[0], rb[1] - ra[1], rb[2] - ra[2]};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    rr(l) = r;
    for (int m = 1; m <= 3; ++m) er(m, l) = d[m - 1] / r;
    for (int k = 1; k <= 3; ++k)
      for (int m = 1; m <= 3; ++m) {
        vedm(m, k, 1, l) = a[k - 1][m - 1];
        vedm(m, k, 2, l) = b[k - 1][m - 1];
      }
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        double c = 0.0;
        for (int m = 0; m < 3; ++m) c += a[i - 1][m] * b[j - 1][m];
        xxx(i, j, l) = c;
      }
  }

  // Every array the kernel writes set to SENTINEL, to see what a call touches.
  void fill_outputs(double sentinel) {
    for (auto* a : {&x1r, &x2r, &grad, &sec}) a->fill(sentinel);
    contrb.fill(sentinel);
    v0.fill(sentinel);
    field.fill(sentinel);
  }

  // The batch, the two sets and the output arrays as a kernel takes them.
  // The induction damping with its lattice unit and the taper window are the current test run's
  // (testsupport::model()), and so is the taper switch (testsupport::settings()).
  KernelPairs pairs() {
    return {rr.view(), er.view(), xxx.view(), vedm.view(), inc.view(), n, &testsupport::model().polarisabilities,
            &testsupport::settings().cutoffs, testsupport::model().lattice.unit, &testsupport::model().molecule_pairs,
            &testsupport::model().atom_records};
  }
  KernelSites sites() { return {qa.view(), qb.view(), la, lb, lina, linb}; }
  KernelOutputs outputs() {
    return {x1r.view(), x2r.view(), contrb.view(), v0.view(), field.view(), grad.view(), sec.view()};
  }

  void clear_results() {
    contrb.fill(0.0);
    v0.fill(0.0);
    grad.fill(0.0);
    sec.fill(0.0);
    field.fill(0.0);
  }
};

// A kernel call on the whole batch at a derivative order; returns the batch energy.
using KernelCall = std::function<double(KernelBatch&, int)>;

// The taper, induction and cluster switches the kernels read, restored after every test.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_taper_ = testsupport::settings().cutoffs.taper;
    saved_window_ = {testsupport::model().molecule_pairs.taper_start, testsupport::model().molecule_pairs.taper_end};
    saved_induce_ = testsupport::model().polarisabilities.induce;
    saved_ldamp_ = testsupport::model().polarisabilities.ldamp;
    saved_cluste_ = testsupport::settings().cluster;
    saved_unit_ = testsupport::model().lattice.unit;
    testsupport::settings().cutoffs.taper = shared::kFalse;
    testsupport::model().polarisabilities.induce = shared::kFalse;
    testsupport::model().polarisabilities.ldamp = shared::kFalse;
    testsupport::settings().cluster = shared::kFalse;
  }
  void TearDown() override {
    testsupport::settings().cutoffs.taper = saved_taper_;
    testsupport::model().molecule_pairs.taper_start = saved_window_[0];
    testsupport::model().molecule_pairs.taper_end = saved_window_[1];
    testsupport::model().polarisabilities.induce = saved_induce_;
    testsupport::model().polarisabilities.ldamp = saved_ldamp_;
    testsupport::settings().cluster = saved_cluste_;
    testsupport::model().lattice.unit = saved_unit_;
  }
  // Induction with damping: damping parameters BETA_A and BETA_B of the molecules of sites 1 and
  // 2 (the atoms of every pair), lattice unit UNIT in Å.
  static void induction_damping(double beta_a, double beta_b, double unit) {
    testsupport::model().polarisabilities.induce = shared::kTrue;
    testsupport::model().polarisabilities.ldamp = shared::kTrue;
    testsupport::model().polarisabilities.mol_fdamp(1) = beta_a;
    testsupport::model().polarisabilities.mol_fdamp(2) = beta_b;
    testsupport::model().atom_records(1).molecule = 1;
    testsupport::model().atom_records(2).molecule = 2;
    testsupport::model().lattice.unit = unit;
  }
  static void taper_window(double r1, double r2) {
    testsupport::settings().cutoffs.taper = shared::kTrue;
    testsupport::model().molecule_pairs.taper_start = r1;
    testsupport::model().molecule_pairs.taper_end = r2;
  }

 private:
  int saved_taper_ = 0, saved_induce_ = 0, saved_ldamp_ = 0, saved_cluste_ = 0;
  std::array<double, 2> saved_window_{};
  double saved_unit_ = 0.0;
};

// Results of one evaluation of every pair of a batch given by its pair variables.
struct Results {
  std::vector<double> v0;
  std::vector<std::array<double, 16>> grad;
  std::vector<std::array<double, kSecPacked>> sec;
  std::vector<std::array<double, 7>> field1, field2;
};

inline Results evaluate(KernelBatch& b, const KernelCall& kernel, const std::vector<PairVars>& vars,
                        int order) {
  for (int l = 1; l <= b.n; ++l) b.set_vars(l, vars[static_cast<std::size_t>(l - 1)]);
  b.clear_results();
  kernel(b, order);
  Results r;
  for (int l = 1; l <= b.n; ++l) {
    r.v0.push_back(b.v0(l));
    std::array<double, 16> g{};
    for (int u = 1; u <= 16; ++u) g[static_cast<std::size_t>(u - 1)] = b.grad(u, l);
    r.grad.push_back(g);
    std::array<double, kSecPacked> s{};
    for (int p = 1; p <= kSecPacked; ++p) s[static_cast<std::size_t>(p - 1)] = b.sec(p, l);
    r.sec.push_back(s);
    std::array<double, 7> f1{}, f2{};
    for (int k = 1; k <= 7; ++k) {
      f1[static_cast<std::size_t>(k - 1)] = b.field(k, l, 1);
      f2[static_cast<std::size_t>(k - 1)] = b.field(k, l, 2);
    }
    r.field1.push_back(f1);
    r.field2.push_back(f2);
  }
  return r;
}

// Central difference in pair variable u (1..16) of a per-pair quantity Q(results, pair).
inline std::vector<double> difference(KernelBatch& b, const KernelCall& kernel,
                                      std::vector<PairVars> vars, int u, int order,
                                      const std::function<double(const Results&, int)>& q,
                                      double h = 1.0e-5) {
  std::vector<PairVars> up = vars, down = vars;
  for (std::size_t l = 0; l < vars.size(); ++l) {
    up[l][static_cast<std::size_t>(u - 1)] += h;
    down[l][static_cast<std::size_t>(u - 1)] -= h;
  }
  const Results ru = evaluate(b, kernel, up, order);
  const Results rd = evaluate(b, kernel, down, order);
  std::vector<double> d;
  for (int l = 0; l < b.n; ++l) d.push_back((q(ru, l) - q(rd, l)) / (2.0 * h));
  return d;
}

// Every GRAD entry against differences of the energy, and every SEC entry against differences
// of GRAD (SEC untapered: the caller switches the taper off for order 2). With SEC the (1,1)
// entry is R⁻²∂²E/∂R² = (∂G₁/∂R + G₁/R)/R, (1,u) = ∂G₁/∂v_u and (u,w) = ∂G_u/∂v_w.
inline void check_derivatives(KernelBatch& b, const KernelCall& kernel,
                              const std::vector<PairVars>& vars, int order, double tol = 2.0e-7) {
  const Results r = evaluate(b, kernel, vars, order);
  for (int u = 1; u <= 16; ++u) {
    const auto de = difference(b, kernel, vars, u, 0,
                               [](const Results& x, int l) { return x.v0[static_cast<std::size_t>(l)]; });
    for (int l = 0; l < b.n; ++l) {
      const double rl = vars[static_cast<std::size_t>(l)][0];
      const double expect = u == 1 ? de[static_cast<std::size_t>(l)] / rl : de[static_cast<std::size_t>(l)];
      const double got = r.grad[static_cast<std::size_t>(l)][static_cast<std::size_t>(u - 1)];
      EXPECT_NEAR(got, expect, tol * (1.0 + std::fabs(expect))) << "GRAD(" << u << ") pair " << l + 1;
    }
  }
  if (order < 2) return;
  for (int w = 1; w <= 16; ++w) {
    std::vector<PairVars> up = vars, down = vars;
    const double h = 1.0e-5;
    for (std::size_t l = 0; l < vars.size(); ++l) {
      up[l][static_cast<std::size_t>(w - 1)] += h;
      down[l][static_cast<std::size_t>(w - 1)] -= h;
    }
    const Results ru = evaluate(b, kernel, up, 1);
    const Results rd = evaluate(b, kernel, down, 1);
    for (int u = 1; u <= w; ++u) {
      for (std::size_t l = 0; l < vars.size(); ++l) {
        const double rl = vars[l][0];
        const auto uu = static_cast<std::size_t>(u - 1);
        double expect = (ru.grad[l][uu] - rd.grad[l][uu]) / (2.0 * h);
        if (u == 1 && w == 1) expect = (expect + r.grad[l][0] / rl) / rl;
        const double got = r.sec[l][static_cast<std::size_t>(sec_index(u, w) - 1)];
        EXPECT_NEAR(got, expect, tol * (1.0 + std::fabs(expect)))
            << "SEC(" << u << "," << w << ") pair " << l + 1;
      }
    }
  }
}

}  // namespace kalmort_test
