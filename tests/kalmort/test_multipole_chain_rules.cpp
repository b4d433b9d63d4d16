// The chain rules of the multipole pair sum: hand-worked cases with a single pair derivative,
// the self-image pass, MODE 1 and sites without multipoles; site fields against the potentials
// of point charges and dipoles; and, for a small crystal of two rigid molecules and an ion, the
// molecular gradient and the whole molecular second-derivative matrix (translations, rotations,
// strains and every mixed block) that the completion and the assembly make of what the chain
// rules add, against finite differences of an energy summed over site pairs in the test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "crystal/molecule_axes.hpp"
#include "energy_fixture.hpp"
#include "lattice_sums/assembly.hpp"
#include "evaluation/energy_terms.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/multipole_kernels.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "test_multipole_fixture.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value
using shared::kFalse;
using shared::kTrue;
using kalmort_test::dot;
using kalmort_test::set_site;
using V = kalmort_test::Vec;
using M3 = std::array<std::array<double, 3>, 3>;  // M3[r][c]

M3 product(const M3& a, const M3& b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// One site pair handed to a kernel and the chain rules: a batch of one.
struct OnePair {
  FArray<double, 1> rr{1}, v0{1}, contrb{kClasses}, qa{25}, qb{25}, rhosum{1}, v0i{1}, v0a{1};
  FArray<double, 2> er{3, 1}, x1r{3, 1}, x2r{3, 1}, grad{16, 1}, sec{kSecPacked, 1}, raaa{3, 1},
      rbbb{3, 1};
  FArray<double, 3> xxx{3, 3, 1}, field{7, kFieldLd, 2};
  FArray<double, 4> frames{3, 3, 2, 1}, cross{3, 3, 3, 1};
  FArray<int, 2> inc{2, 1};

  // The pair, the sets at levels LA, LB and the output arrays as the charge–dipole kernel takes
  // them (the frames as the molecule axes).
  KernelPairs pairs() { return {rr.view(), er.view(), xxx.view(), frames.view(), inc.view(), 1}; }
  KernelSites sites(int la, int lb) { return {qa.view(), qb.view(), la, lb, kFalse, kFalse}; }
  KernelOutputs outputs() {
    return {x1r.view(), x2r.view(), contrb.view(), v0.view(), field.view(), grad.view(), sec.view()};
  }
  // The pair as the chain rules take it, with levels LA, LB and the cross-terms word CROSS_TERMS.
  ChainRuleBatch chain_rule_batch(int la, int lb, int cross_terms) {
    return {rr.view(), er.view(), raaa.view(), rbbb.view(), frames.view(), inc.view(), 1, la, lb, cross_terms,
            &testsupport::model()};
  }

  // Separation D (A to B), frames FA, FB (columns = axes, FA[c][k] component c of axis k),
  // offsets from the molecule centres.
  void set(int atom_a, int atom_b, const V& d, const M3& fa, const M3& fb, const V& rho_a,
           const V& rho_b) {
    const double r = std::sqrt(dot(d, d));
    rr(1) = r;
    inc(1, 1) = atom_a;
    inc(2, 1) = atom_b;
    for (int c = 1; c <= 3; ++c) {
      er(c, 1) = d[c - 1] / r;
      raaa(c, 1) = rho_a[c - 1];
      rbbb(c, 1) = rho_b[c - 1];
      for (int k = 1; k <= 3; ++k) {
        frames(c, k, 1, 1) = fa[c - 1][k - 1];
        frames(c, k, 2, 1) = fb[c - 1][k - 1];
      }
    }
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const V ai{fa[0][i], fa[1][i], fa[2][i]}, bj{fb[0][j], fb[1][j], fb[2][j]};
        xxx(i + 1, j + 1, 1) = dot(ai, bj);
        const V x = kalmort_test::cross(ai, bj);
        for (int m = 0; m < 3; ++m) cross(m + 1, i + 1, j + 1, 1) = x[m];
      }
    }
  }
  void clear() {
    v0.fill(0.0);
    contrb.fill(0.0);
    grad.fill(0.0);
    sec.fill(0.0);
    field.fill(0.0);
  }
};

// Pairs handed to the chain rules together: slot l of every array is pair l, as the pair sum
// fills its batches.
struct ManyPairs {
  explicit ManyPairs(int n)
      : rr(n), grad(16, n), sec(kSecPacked, n), er(3, n), raaa(3, n), rbbb(3, n), field(7, kFieldLd, 2),
        frames(3, 3, 2, n), cross(3, 3, 3, n), inc(2, n) {
    field.fill(0.0);
  }
  FArray<double, 1> rr;
  FArray<double, 2> grad, sec, er, raaa, rbbb;
  FArray<double, 3> field;
  FArray<double, 4> frames, cross;
  FArray<int, 2> inc;

  // Pair l becomes the single pair O (its fields included).
  void take(int l, const OnePair& o) {
    rr(l) = o.rr(1);
    for (int u = 1; u <= 16; ++u) grad(u, l) = o.grad(u, 1);
    for (int k = 1; k <= kSecPacked; ++k) sec(k, l) = o.sec(k, 1);
    for (int c = 1; c <= 3; ++c) {
      er(c, l) = o.er(c, 1);
      raaa(c, l) = o.raaa(c, 1);
      rbbb(c, l) = o.rbbb(c, 1);
      for (int k = 1; k <= 3; ++k) {
        for (int e = 1; e <= 2; ++e) frames(c, k, e, l) = o.frames(c, k, e, 1);
        for (int j = 1; j <= 3; ++j) cross(c, k, j, l) = o.cross(c, k, j, 1);
      }
    }
    for (int k = 1; k <= 7; ++k) {
      for (int e = 1; e <= 2; ++e) field(k, l, e) = o.field(k, 1, e);
    }
    inc(1, l) = o.inc(1, 1);
    inc(2, l) = o.inc(2, 1);
  }
};

// A pair of the model: atoms A, B, the lattice translation of B, the kind of the batch (1
// different molecules, 2 a site with its own image, 3 two sites of one molecule).
struct ModelPair {
  int a, b;
  std::array<int, 3> n;
  int kind;
};

// The fixture crystal (molecules 1 = atoms 1, 2 and 2 = atoms 3, 4, each turning about a point
// of its own, and the ion 5) with frames set by hand, and a model energy over a fixed list of
// site pairs evaluated through the kernels.
class ChainRules : public EnergyTest {
 protected:
  void SetUp() override {
    load(fixture_crystal(true));
    testsupport::settings().symmetry_switches.symm_run = kTrue;  // no springs: the matrix is compared as it is
    testsupport::settings().cutoffs.taper = kFalse;    // second derivatives untapered: compare without a window
    hand_set_frames();
    evaluate(0, 2);  // strain positions and the site map
    ASSERT_EQ(nrot, 2);
    ASSERT_EQ(testsupport::model().atom_records(kA1).molecule, 1);
    ASSERT_EQ(testsupport::model().atom_records(kK1).molecule, 1);
    ASSERT_EQ(testsupport::model().atom_records(kA2).molecule, 2);
    ASSERT_EQ(testsupport::model().atom_records(kK2).molecule, 2);
    ASSERT_EQ(testsupport::model().atom_records(kIon).molecule, 3);
    ASSERT_GE(testsupport::model().molecule_frames.highest_explicit, 2);
    for (int m = 1; m <= nrot; ++m)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) frame0_[m - 1][r][c] = testsupport::model().molecule_frames.rotation(r + 1, c + 1, m);
    // Anisotropy axes of every site: some turned frame of its own.
    for (int a = 1; a <= 5; ++a) site_axes_[a - 1] = rotation({0.2 * a, -0.3, 0.1 * a * a});
  }

  // Charges and dipoles (local axes) by atom; the ion has a charge only.
  struct Moments {
    double q;
    V mu;
    int level;
  };
  std::array<Moments, 5> moments_{{{0.4, {0.3, -0.2, 0.5}, 1},
                                   {0.4, {0.3, -0.2, 0.5}, 1},
                                   {-0.7, {-0.1, 0.25, 0.2}, 1},
                                   {-0.7, {-0.1, 0.25, 0.2}, 1},
                                   {0.6, {0.0, 0.0, 0.0}, 0}}};

  // Atoms of the fixture: the atom table is sorted by species, so molecule 1 holds atoms 1
  // (AR) and 3 (KR), molecule 2 atoms 2 and 4, and the ion is atom 5.
  static constexpr int kA1 = 1, kK1 = 3, kA2 = 2, kK2 = 4, kIon = 5;

  std::vector<ModelPair> model_pairs() const {
    return {{kA1, kA2, {0, 0, 0}, 1},   {kA1, kK2, {0, 0, 0}, 1},   {kK1, kA2, {0, 0, 0}, 1},
            {kK1, kK2, {0, 0, 0}, 1},   {kA1, kA2, {1, 0, 0}, 1},   {kK1, kK2, {0, -1, 0}, 1},
            {kA2, kK1, {0, 0, -1}, 1},  {kA1, kIon, {0, 0, 0}, 1},  {kK2, kIon, {0, 0, 1}, 1},
            {kIon, kK1, {-1, 0, 0}, 1}, {kA1, kK1, {1, 0, 0}, 3},   {kA1, kK1, {0, 1, 0}, 3},
            {kK2, kA2, {0, 0, 1}, 3},   {kA1, kA1, {1, 0, 0}, 2},   {kA1, kA1, {-1, 0, 0}, 2},
            {kK2, kK2, {0, 1, 0}, 2},   {kK2, kK2, {0, -1, 0}, 2},  {kIon, kIon, {0, 0, 1}, 2},
            {kIon, kIon, {0, 0, -1}, 2}};
  }

  // Pairs listed as the pair sum lists them: the translations of one atom pair one after the
  // other, an atom pair coming back after others, pairs with the ion (level 0) at either end.
  std::vector<ModelPair> runs_of_translations() const {
    return {{kA1, kA2, {0, 0, 0}, 1},  {kA1, kA2, {1, 0, 0}, 1},  {kA1, kA2, {0, -1, 0}, 1}, {kK1, kK2, {0, 0, 0}, 1},
            {kK1, kK2, {0, -1, 0}, 1}, {kA1, kA2, {0, 0, 1}, 1},  {kK1, kA2, {0, 0, 0}, 1},  {kA2, kK1, {0, 0, -1}, 1},
            {kA1, kIon, {0, 0, 0}, 1}, {kA1, kIon, {0, 1, 0}, 1}, {kK2, kIon, {0, 0, 1}, 1}, {kIon, kK1, {-1, 0, 0}, 1},
            {kIon, kK1, {0, 0, 1}, 1}, {kA1, kK1, {1, 0, 0}, 3},  {kA1, kK1, {0, 1, 0}, 3},  {kK2, kA2, {0, 0, 1}, 3},
            {kA1, kA1, {1, 0, 0}, 2},  {kA1, kA1, {-1, 0, 0}, 2}, {kA1, kA1, {0, 1, 0}, 2},  {kA1, kA1, {0, -1, 0}, 2},
            {kK2, kK2, {0, 1, 0}, 2},  {kK2, kK2, {0, -1, 0}, 2}};
  }

  // Frame of the molecule of atom a at the placement x (identity for the ion).
  M3 frame(int a, const std::vector<double>& x) const {
    const int m = testsupport::model().atom_records(a).molecule;
    if (m > nrot) return rotation({0.0, 0.0, 0.0});
    const int b = 3 * nmol + 3 * (m - 1);
    return product(rotation({x[b], x[b + 1], x[b + 2]}), frame0_[m - 1]);
  }
  // Anisotropy axes of atom a: its own axes turned with its molecule.
  M3 aniso_axes(int a, const std::vector<double>& x) const {
    const int m = testsupport::model().atom_records(a).molecule;
    if (m > nrot) return site_axes_[a - 1];
    const int b = 3 * nmol + 3 * (m - 1);
    return product(rotation({x[b], x[b + 1], x[b + 2]}), site_axes_[a - 1]);
  }
  V offset(int a) const {
    const int q = record().site_map.list_position(a);
    return {testsupport::model().molecule_data.relative_position(1, q), testsupport::model().molecule_data.relative_position(2, q), testsupport::model().molecule_data.relative_position(3, q)};
  }
  V separation(const ModelPair& p) const {
    V d{};
    const auto& pa = testsupport::model().atom_records(p.a).position;
    const auto& pb = testsupport::model().atom_records(p.b).position;
    for (int c = 0; c < 3; ++c) {
      d[c] = pb[c] - pa[c];
      for (int k = 0; k < 3; ++k) d[c] += p.n[k] * testsupport::model().lattice.vectors(c + 1, k + 1);
    }
    return d;
  }

  // The pair set up at the current placement X for the multipole kernel (anisotropic: the
  // anisotropy frames, B's negated).
  void prepare(OnePair& o, const ModelPair& p, const std::vector<double>& x, bool anisotropic) const {
    M3 fa = anisotropic ? aniso_axes(p.a, x) : frame(p.a, x);
    M3 fb = anisotropic ? aniso_axes(p.b, x) : frame(p.b, x);
    if (anisotropic)
      for (auto& row : fb)
        for (double& v : row) v = -v;
    o.set(p.a, p.b, separation(p), fa, fb, offset(p.a), offset(p.b));
    set_site(o.qa, moments_[p.a - 1].q, moments_[p.a - 1].mu);
    set_site(o.qb, moments_[p.b - 1].q, moments_[p.b - 1].mu);
  }

  // Where the first-derivative chain rule adds: GCEN dextra, GORI dpair, FSITE daux, GVEC grad.
  SiteGradients site_gradients() { return {dextra.view(), dpair.view(), daux.view(), grad.view()}; }

  // The chain rules on the pair O into the fixture's arrays (GCEN dextra, GORI dpair, FSITE daux,
  // GVEC grad, AMAT fcs, WMAT fcm).
  void chain_rules(OnePair& o, int pass, int kind, int mode, int free_b, int cross_terms, int la, int lb) {
    const ChainRuleBatch batch = o.chain_rule_batch(la, lb, cross_terms);
    essg(batch, o.grad.view(), o.field.view(), site_gradients(), pass, mode, record());
    essw(batch, o.grad.view(), o.sec.view(), fcs.view(), fcm.view(), kind, kTrue, free_b, mode, record());
  }
  void clear_arrays() {
    fcs.fill(0.0);
    fcm.fill(0.0);
    for (auto* a : {&drec, &grad, &dsite, &dpair, &dextra, &dsix, &daux}) a->fill(0.0);
  }

  int la(const ModelPair& p, bool anisotropic) const { return anisotropic ? 1 : moments_[p.a - 1].level; }
  int lb(const ModelPair& p, bool anisotropic) const { return anisotropic ? 1 : moments_[p.b - 1].level; }

  // A pair energy quadratic in the pair variables in play, E = Σ g_u w_u + ½ Σ S_uv w_u w_v,
  // with every entry of g and S non-zero: unlike the charges and dipoles it makes every block
  // of the pair's second derivatives (projection–cosine, cosine–cosine …) count. Variables out
  // of play (levels 0, or the cosines when COSINES is off) take no part.
  bool dense_ = false;
  bool dense_cosines_ = true;
  bool in_play(int u, const ModelPair& p) const {
    if (u == 1) return true;
    if (u <= 4) return la(p, false) >= 1;
    if (u <= 7) return lb(p, false) >= 1;
    return dense_cosines_ && la(p, false) >= 1 && lb(p, false) >= 1;
  }
  double dense_kernel(OnePair& o, const ModelPair& p) const {
    double w[16];
    const double r = o.rr(1);
    w[0] = 0.5 * r * r;
    for (int k = 1; k <= 3; ++k) {
      w[k] = w[3 + k] = 0.0;
      for (int c = 1; c <= 3; ++c) {
        w[k] += o.frames(c, k, 1, 1) * r * o.er(c, 1);
        w[3 + k] += o.frames(c, k, 2, 1) * r * o.er(c, 1);
      }
    }
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) w[6 + 3 * (i - 1) + j] = o.xxx(i, j, 1);
    auto g = [](int u) { return 0.1 * std::sin(1.1 * u + 0.3); };
    auto sm = [](int u, int v) { return 0.04 * std::cos(0.9 * (u + v) + 0.37 * u * v); };
    double e = 0.0;
    for (int u = 1; u <= 16; ++u) {
      if (!in_play(u, p)) continue;
      double gu = g(u);
      for (int v = 1; v <= 16; ++v) {
        if (!in_play(v, p)) continue;
        gu += sm(u, v) * w[v - 1];
        if (v >= u) o.sec(sec_index(u, v), 1) = sm(u, v);
      }
      o.grad(u, 1) = gu;
      e += (g(u) + 0.5 * (gu - g(u))) * w[u - 1];
    }
    // SEC(1,1) in the kernels' form R⁻² ∂²E/∂R², which the batch turns back into ∂²E/∂w1².
    o.sec(1, 1) += o.grad(1, 1) / (r * r);
    o.v0(1) = e;
    return e;
  }

  // The kernel of the model on one pair: charges and dipoles, the dense quadratic energy, or
  // the anisotropic repulsion of potential kAnis with the order flag s.
  double kernel(OnePair& o, const ModelPair& p, int order, bool anisotropic) const {
    o.clear();
    if (dense_ && !anisotropic) return dense_kernel(o, p);
    if (anisotropic) {
      // A like pair takes a potential whose two species' coefficients agree (its energy does
      // not depend on which site is called A); unlike pairs the general one.
      const bool like = testsupport::model().atom_records(p.a).label.substr(0, 10) == testsupport::model().atom_records(p.b).label.substr(0, 10);
      anisr(testsupport::model(), o.v0.view(), o.rr.view(), o.x1r.view(), o.x2r.view(), o.grad.view(), o.sec.view(), 1,
            o.er.view(), o.frames.view(), order, o.rhosum.view(), o.v0i.view(), o.v0a.view(),
            like ? kAnisLike : kAnis, like ? 1 : anis_flag);
      return o.v0(1);
    }
    return chdi(o.pairs(), o.sites(la(p, false), lb(p, false)), o.outputs(), order);
  }

  // The model energy at the placement X: every pair once, a site with its own image at half
  // weight.
  double model_energy(const std::vector<double>& x, const std::vector<ModelPair>& pairs, bool anisotropic) {
    place(x);
    double e = 0.0;
    OnePair o;
    for (const ModelPair& p : pairs) {
      prepare(o, p, x, anisotropic);
      e += (p.kind == 2 ? 0.5 : 1.0) * kernel(o, p, 0, anisotropic);
    }
    place(zero());
    return e;
  }

  // The chain rules on every pair at the placement X, then the completion and the assembly:
  // the molecular gradient in `grad` and matrix in `fcm`. FREE_B false sends every pair with
  // end B held (its derivatives are not compared).
  // With batched_ set, the consecutive pairs of one kind and one pair of levels go to the chain
  // rules together, as the pair sum hands them over; otherwise one by one.
  bool batched_ = false;
  int cross_terms(const ModelPair& p, bool anisotropic) const {
    if (anisotropic || (dense_ && !dense_cosines_)) return kFalse;
    return shared::lword(la(p, false) >= 1 && lb(p, false) >= 1);
  }
  void analytic(const std::vector<double>& x, const std::vector<ModelPair>& pairs, bool anisotropic,
                int mode = 2, bool free_b = true) {
    place(x);
    clear_arrays();
    OnePair o;
    for (std::size_t first = 0; first < pairs.size();) {
      const ModelPair& p = pairs[first];
      std::size_t last = first + 1;
      auto same_batch = [&](const ModelPair& q) {
        return q.kind == p.kind && la(q, anisotropic) == la(p, anisotropic) && lb(q, anisotropic) == lb(p, anisotropic);
      };
      while (batched_ && last < pairs.size() && same_batch(pairs[last])) ++last;
      const int n = static_cast<int>(last - first);
      ManyPairs batch(n);
      for (int l = 1; l <= n; ++l) {
        const ModelPair& q = pairs[first + static_cast<std::size_t>(l - 1)];
        prepare(o, q, x, anisotropic);
        kernel(o, q, 2, anisotropic);
        if (!anisotropic) o.sec(1, 1) -= o.grad(1, 1) / (o.rr(1) * o.rr(1));
        batch.take(l, o);
      }
      const int pass = p.kind == 2 ? 2 : 1;
      const int a = la(p, anisotropic), b = lb(p, anisotropic), ct = cross_terms(p, anisotropic);
      const ChainRuleBatch rules{batch.rr.view(), batch.er.view(), batch.raaa.view(), batch.rbbb.view(),
                                 batch.frames.view(), batch.inc.view(), n, a, b, ct,
                                 &testsupport::model()};
      essg(rules, batch.grad.view(), batch.field.view(), site_gradients(), pass, mode, record());
      essw(rules, batch.grad.view(), batch.sec.view(), fcs.view(), fcm.view(), p.kind, kTrue, shared::lword(free_b),
           mode, record());
      first = last;
    }
    const EnergyRequest req = request(2, mode);
    symtwo(fcs.view(), nsite);
    frcsym(fcs.view(), drec.view(), dsite.view(), dextra.view(), 0.0, req, nsite);
    const testsupport::RunCrystal run;
    corpse(fcs.view(), lsite, fcm.view(), nvar, dsite.view(), dpair.view(), dextra.view(), dsix.view(),
           drec.view(), grad.view(), 0.0, testsupport::for_crystal(req, run.crystal));
    place(zero());
  }

  std::vector<double> molecular_gradient(const std::vector<double>& x, const std::vector<ModelPair>& pairs,
                                         bool anisotropic, int mode = 2, bool free_b = true) {
    analytic(x, pairs, anisotropic, mode, free_b);
    const int nv = nm + (mode >= 2 ? 6 : 0);
    std::vector<double> g(static_cast<std::size_t>(nv));
    for (int v = 1; v <= nv; ++v) g[static_cast<std::size_t>(v - 1)] = grad(v);
    return g;
  }

  // The analytic gradient against differences of the model energy, then the analytic matrix:
  // translation and rotation entries against differences of the analytic gradient
  // (symmetrised: the assembly keeps the symmetric part of the rotation block), entries with a
  // strain against second differences of the energy (the strain derivatives of the assembly
  // are taken about the current cell and centres, so differences of them would add terms of
  // their own). VARS: the variables compared (1-based).
  void check_against_differences(const std::vector<ModelPair>& pairs, bool anisotropic,
                                 const std::vector<int>& vars, int mode = 2, bool free_b = true) {
    const auto g0 = molecular_gradient(zero(), pairs, anisotropic, mode, free_b);
    FArray<double, 2> matrix(nvar, nvar);
    for (int i = 1; i <= nvar; ++i)
      for (int j = 1; j <= nvar; ++j) matrix(i, j) = fcm(i, j);
    double gmax = 0.0;
    for (double v : g0) gmax = std::max(gmax, std::fabs(v));
    ASSERT_GT(gmax, 1e-3);
    auto e_at = [&](int v, double sv, int w, double sw) {
      auto x = zero();
      x[static_cast<std::size_t>(v - 1)] += sv;
      x[static_cast<std::size_t>(w - 1)] += sw;
      return model_energy(x, pairs, anisotropic);
    };
    std::vector<std::vector<double>> dg(static_cast<std::size_t>(nvar + 1));
    for (int v : vars) {
      const double h = step(v);
      const double de = (-e_at(v, 2 * h, v, 0) + 8 * e_at(v, h, v, 0) - 8 * e_at(v, -h, v, 0) + e_at(v, -2 * h, v, 0)) / (12 * h);
      EXPECT_NEAR(g0[static_cast<std::size_t>(v - 1)], de, 1e-8 * gmax) << "gradient " << v;
      if (v > nm) continue;
      auto gradient_at = [&](double s) {
        auto x = zero();
        x[static_cast<std::size_t>(v - 1)] = s;
        return molecular_gradient(x, pairs, anisotropic, mode, free_b);
      };
      const auto gp2 = gradient_at(2 * h), gp = gradient_at(h), gm = gradient_at(-h), gm2 = gradient_at(-2 * h);
      dg[static_cast<std::size_t>(v)].resize(g0.size());
      for (std::size_t w = 0; w < g0.size(); ++w)
        dg[static_cast<std::size_t>(v)][w] = (-gp2[w] + 8 * gp[w] - 8 * gm[w] + gm2[w]) / (12 * h);
    }
    double hmax = 0.0;
    for (int v : vars)
      for (int w : vars) hmax = std::max(hmax, std::fabs(matrix(v, w)));
    ASSERT_GT(hmax, 1e-2);
    for (int v : vars) {
      for (int w : vars) {
        double fd = 0.0;
        if (v <= nm && w <= nm) {
          fd = 0.5 * (dg[static_cast<std::size_t>(v)][static_cast<std::size_t>(w - 1)] +
                      dg[static_cast<std::size_t>(w)][static_cast<std::size_t>(v - 1)]);
        } else if (v == w) {
          const double h = step(v);
          fd = (-e_at(v, 2 * h, v, 0) + 16 * e_at(v, h, v, 0) - 30 * e_at(v, 0, v, 0) + 16 * e_at(v, -h, v, 0) -
                e_at(v, -2 * h, v, 0)) / (12 * h * h);
        } else {
          const double hv = step(v), hw = step(w);
          fd = (e_at(v, hv, w, hw) - e_at(v, hv, w, -hw) - e_at(v, -hv, w, hw) + e_at(v, -hv, w, -hw)) / (4 * hv * hw);
        }
        EXPECT_NEAR(matrix(v, w), fd, 1e-6 * hmax) << "matrix (" << v << ", " << w << ")";
      }
    }
  }

  std::vector<int> all_variables(int mode = 2) const {
    std::vector<int> v;
    for (int k = 1; k <= nm + (mode >= 2 ? 6 : 0); ++k) v.push_back(k);
    return v;
  }

  // Anisotropic potentials with every slot on: a general one for unlike pairs and one for like
  // pairs, whose first and second species carry the same coefficients.
  static constexpr int kAnis = 997, kAnisLike = 996;
  int anis_flag = 0;
  void set_anisotropic_potential() {
    const double rho[5] = {1.9, 0.35, -0.25, 0.3, 0.15};
    const double like[5] = {1.7, -0.3, -0.3, 0.25, 0.25};
    for (int s = 1; s <= 5; ++s) {
      testsupport::model().anisotropy_coefficients.aniso(s, kAnis) = rho[s - 1];
      testsupport::model().anisotropy_coefficients.ianiso(s, kAnis) = kTrue;
      testsupport::model().anisotropy_coefficients.aniso(s, kAnisLike) = like[s - 1];
      testsupport::model().anisotropy_coefficients.ianiso(s, kAnisLike) = kTrue;
    }
    testsupport::model().pair_potentials.p2(1, kAnis) = 2.2;
    testsupport::model().pair_potentials.p2(1, kAnisLike) = 1.9;
  }

  std::array<M3, 2> frame0_{};
  std::array<M3, 5> site_axes_{};
};

// GRAD(1) = 1 alone on a pair of atoms of two molecules: ∂E/∂R⃗ = R⃗, so site A gets −R⃗, B +R⃗,
// the strains R_x D_x … and ½(R_y D_z + R_z D_y) …; no orientation, field or rotation terms.
// The second derivatives: −I between the sites, Δ_m·Δ_n in the strain block, no rotation
// entries; the translation– and rotation–strain blocks are those of the centres moving under
// the strain (−Δ_m for A's translation, (ρ_A × Δ_m)… for its turn).
TEST_F(ChainRules, CentralDerivativeAlone) {
  OnePair o;
  const ModelPair p{kA1, kA2, {0, 0, 0}, 1};
  prepare(o, p, zero(), false);
  o.clear();
  for (int u = 1; u <= 16; ++u) o.grad(u, 1) = u == 1 ? 1.0 : 0.0;
  o.field.fill(0.0);
  clear_arrays();
  chain_rules(o, 1, 1, 2, kTrue, kTrue, 1, 1);
  const V r = separation(p), ra = offset(kA1), rb = offset(kA2);
  const V d{ra[0] + r[0] - rb[0], ra[1] + r[1] - rb[1], ra[2] + r[2] - rb[2]};
  ASSERT_GT(std::fabs(d[0] * d[2]), 0.1);
  const int sa = record().site_map.slot(kA1), sb = record().site_map.slot(kA2);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_NEAR(dextra(3 * (sa - 1) + c), -r[c - 1], 1e-14);
    EXPECT_NEAR(dextra(3 * (sb - 1) + c), r[c - 1], 1e-14);
  }
  const double strains[6] = {r[0] * d[0], r[1] * d[1], r[2] * d[2], 0.5 * (r[1] * d[2] + r[2] * d[1]),
                             0.5 * (r[2] * d[0] + r[0] * d[2]), 0.5 * (r[0] * d[1] + r[1] * d[0])};
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(record().strain_positions.position(k), 3 * nsite + k);
    EXPECT_NEAR(dextra(record().strain_positions.position(k)), strains[k - 1], 1e-14) << k;
  }
  for (int k = 1; k <= lsite; ++k) {
    EXPECT_EQ(dpair(k), 0.0);
    EXPECT_EQ(daux(k), 0.0);
  }
  for (int k = 1; k <= nvar; ++k) EXPECT_EQ(grad(k), 0.0);
  // Site block: −I at (A rows, B columns), nothing elsewhere among the sites.
  for (int i = 1; i <= 3 * nsite; ++i) {
    for (int j = 1; j <= 3 * nsite; ++j) {
      const bool ab = i > 3 * (sa - 1) && i <= 3 * sa && j > 3 * (sb - 1) && j <= 3 * sb;
      const double expect = ab && (i - 3 * (sa - 1)) == (j - 3 * (sb - 1)) ? -1.0 : 0.0;
      EXPECT_NEAR(fcs(i, j), expect, 1e-14) << i << " " << j;
    }
  }
  // Strain block, upper triangle: Δ_m · Δ_n (D_x² for xx with xx, ½ D_x D_z for xx with zx).
  const int s0 = nm;
  EXPECT_NEAR(fcm(s0 + 1, s0 + 1), d[0] * d[0], 1e-13);
  EXPECT_NEAR(fcm(s0 + 1, s0 + 5), 0.5 * d[0] * d[2], 1e-13);
  EXPECT_NEAR(fcm(s0 + 4, s0 + 4), 0.25 * (d[2] * d[2] + d[1] * d[1]), 1e-13);
  EXPECT_EQ(fcm(s0 + 5, s0 + 1), 0.0);
  // No rotation–rotation or translation–rotation entries.
  for (int i = 1; i <= nm; ++i)
    for (int j = 3 * nmol + 1; j <= nm; ++j) EXPECT_EQ(fcm(i, j), 0.0) << i << " " << j;
  // Translation–strain: −Δ_m on A's molecule, +Δ_m on B's; rotation–strain of A: (ρ_A × Δ_m)·(−1)·(−1).
  const V delta_zx{0.5 * d[2], 0.0, 0.5 * d[0]};
  for (int c = 1; c <= 3; ++c) {
    EXPECT_NEAR(fcm(c, s0 + 5), -delta_zx[c - 1], 1e-14);
    EXPECT_NEAR(fcm(s0 + 5, c), -delta_zx[c - 1], 1e-14);
    EXPECT_NEAR(fcm(3 + c, s0 + 5), delta_zx[c - 1], 1e-14);
  }
  // A turn about ê_i moves R⃗ by −ê_i × ρ_A: (−ê_i × ρ_A)·Δ = −ê_i·(ρ_A × Δ).
  const V t = kalmort_test::cross(ra, delta_zx);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(fcm(3 * nmol + i, s0 + 5), -t[i - 1], 1e-14);
}

// The self-image pass: the site gradients cancel, fields and strain terms count half, the site
// matrix is untouched; MODE 1 makes no strain terms but still the rotation terms.
TEST_F(ChainRules, SelfImagePassAndModeOne) {
  const ModelPair p{kA1, kA1, {1, 0, 0}, 2};
  OnePair o;
  prepare(o, p, zero(), false);
  kernel(o, p, 2, false);
  o.sec(1, 1) -= o.grad(1, 1) / (o.rr(1) * o.rr(1));
  auto run = [&](int pass, int kind, int mode) {
    clear_arrays();
    chain_rules(o, pass, kind, mode, kTrue, kTrue, 1, 1);
  };
  run(1, 1, 2);
  std::vector<double> field1, strain1;
  for (int k = 1; k <= 3 * nsite; ++k) field1.push_back(daux(k));
  for (int k = 1; k <= 6; ++k) strain1.push_back(dextra(record().strain_positions.position(k)) + dpair(record().strain_positions.position(k)));
  const double strain_block1 = fcm(nm + 1, nm + 1);
  run(2, 2, 2);
  const int s = record().site_map.slot(1);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_NEAR(dextra(3 * (s - 1) + c), 0.0, 1e-15);
    EXPECT_NEAR(dpair(3 * (s - 1) + c), 0.0, 1e-15);
  }
  double fmax = 0.0;
  for (int k = 1; k <= 3 * nsite; ++k) {
    EXPECT_NEAR(daux(k), 0.5 * field1[static_cast<std::size_t>(k - 1)], 1e-15);
    fmax = std::max(fmax, std::fabs(daux(k)));
  }
  EXPECT_GT(fmax, 1e-3);
  for (int k = 1; k <= 6; ++k)
    EXPECT_NEAR(dextra(record().strain_positions.position(k)) + dpair(record().strain_positions.position(k)), 0.5 * strain1[static_cast<std::size_t>(k - 1)], 1e-14);
  EXPECT_NE(strain_block1, 0.0);
  EXPECT_NEAR(fcm(nm + 1, nm + 1), 0.5 * strain_block1, 1e-14);
  for (int i = 1; i <= lsite; ++i)
    for (int j = 1; j <= lsite; ++j) EXPECT_EQ(fcs(i, j), 0.0);

  run(1, 3, 1);  // MODE 1
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(dextra(3 * nsite + k), 0.0);
    EXPECT_EQ(dpair(3 * nsite + k), 0.0);
  }
  for (int i = 1; i <= nvar; ++i)
    for (int j = nm + 1; j <= nvar; ++j) EXPECT_EQ(fcm(i, j), 0.0);
  double rot = 0.0;
  for (int c = 1; c <= 3; ++c) rot += std::fabs(grad(3 * nmol + c));
  EXPECT_GT(rot, 1e-4);
}

// Sites without multipoles above the charge: only the R²/2 terms, whatever the other slots hold
// and even with the cross-terms flag set.
TEST_F(ChainRules, LevelsZeroUseOnlyTheCentralTerms) {
  OnePair o;
  const ModelPair p{kA2, kK1, {0, 0, 0}, 1};
  prepare(o, p, zero(), false);
  auto run = [&](bool all_slots) {
    o.clear();
    for (int u = 1; u <= 16; ++u) o.grad(u, 1) = u == 1 || all_slots ? 0.1 * u : 0.0;
    for (int k = 1; k <= kSecPacked; ++k) o.sec(k, 1) = k == 1 || all_slots ? 0.01 * k : 0.0;
    for (int k = 1; k <= 7; ++k) {
      o.field(k, 1, 1) = k == 1 || all_slots ? 0.3 * k : 0.0;
      o.field(k, 1, 2) = k == 1 || all_slots ? -0.2 * k : 0.0;
    }
    clear_arrays();
    chain_rules(o, 1, 1, 2, kTrue, kTrue, 0, 0);
    std::vector<double> all;
    for (auto* a : {&grad, &dpair, &dextra, &daux})
      for (int k = 1; k <= a->size(); ++k) all.push_back((*a)(k));
    for (int i = 1; i <= lsite; ++i)
      for (int j = 1; j <= lsite; ++j) all.push_back(fcs(i, j));
    for (int i = 1; i <= nvar; ++i)
      for (int j = 1; j <= nvar; ++j) all.push_back(fcm(i, j));
    return all;
  };
  const auto central = run(false);
  const auto every = run(true);
  EXPECT_EQ(central, every);
  double sum = 0.0;
  for (double v : central) sum += std::fabs(v);
  EXPECT_GT(sum, 0.1);
}

// Site fields: the gradient at each site of the potential of the other's moments. A unit charge
// at A gives −R⃗/R³ at B; the dipoles give the gradients of μ·r/r³ (differences of the potential
// in the test); a site with its images collects the fields of all of them, each pair at half.
TEST_F(ChainRules, SiteFieldsArePotentialGradients) {
  OnePair o;
  const ModelPair p{kA1, kK2, {0, 0, 0}, 1};
  prepare(o, p, zero(), false);
  auto fields = [&](const ModelPair& q, int pass) {
    prepare(o, q, zero(), false);
    o.clear();
    // The charge and dipole kernel's field terms: those of the bare moments (no taper here).
    chdi(o.pairs(), o.sites(1, 1), o.outputs(), 1);
    daux.fill(0.0);
    essg(o.chain_rule_batch(1, 1, kTrue), o.grad.view(), o.field.view(), site_gradients(), pass, 1, record());
  };
  // The potential at point X of the charge and dipole of atom a placed at Y.
  auto potential = [&](int a, const V& y, const V& x) {
    const V mu = [&] {
      const M3 f = frame(a, zero());
      V g{};
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) g[c] += f[c][k] * moments_[a - 1].mu[k];
      return g;
    }();
    const V d{x[0] - y[0], x[1] - y[1], x[2] - y[2]};
    const double r = std::sqrt(dot(d, d));
    return moments_[a - 1].q / r + dot(mu, d) / (r * r * r);
  };
  auto gradient = [&](int a, const V& y, const V& x) {
    V g{};
    for (int c = 0; c < 3; ++c) {
      const double h = 1e-5;
      V xp = x, xm = x;
      xp[c] += h;
      xm[c] -= h;
      g[c] = (potential(a, y, xp) - potential(a, y, xm)) / (2 * h);
    }
    return g;
  };
  {  // A unit charge alone: −R⃗/R³ at B.
    moments_[0] = {1.0, {0.0, 0.0, 0.0}, 0};
    fields(p, 1);
    const V r = separation(p);
    const double r3 = std::pow(dot(r, r), 1.5);
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(daux(3 * (record().site_map.slot(4) - 1) + c), -r[c - 1] / r3, 1e-14);
    moments_[0] = {0.4, {0.3, -0.2, 0.5}, 1};
  }
  {  // Charges and dipoles at both ends.
    fields(p, 1);
    const auto& pa = testsupport::model().atom_records(1).position;
    const V ya{pa[0], pa[1], pa[2]};
    const V r = separation(p);
    const V yb{ya[0] + r[0], ya[1] + r[1], ya[2] + r[2]};
    const V gb = gradient(1, ya, yb), ga = gradient(4, yb, ya);
    for (int c = 1; c <= 3; ++c) {
      EXPECT_NEAR(daux(3 * (record().site_map.slot(4) - 1) + c), gb[c - 1], 1e-8);
      EXPECT_NEAR(daux(3 * (record().site_map.slot(1) - 1) + c), ga[c - 1], 1e-8);
    }
  }
  {  // A site and its images ±T: the sum of the gradients of both images' potentials.
    FArray<double, 1> total(lsite);
    total.fill(0.0);
    for (int sgn : {1, -1}) {
      const ModelPair q{1, 1, {0, sgn, 0}, 2};
      fields(q, 2);
      for (int k = 1; k <= lsite; ++k) total(k) += daux(k);
    }
    const auto& pa = testsupport::model().atom_records(1).position;
    const V y{pa[0], pa[1], pa[2]};
    V expect{};
    for (int sgn : {1, -1}) {
      const V img{y[0] + sgn * testsupport::model().lattice.vectors(1, 2), y[1] + sgn * testsupport::model().lattice.vectors(2, 2), y[2] + sgn * testsupport::model().lattice.vectors(3, 2)};
      const V g = gradient(1, img, y);
      for (int c = 0; c < 3; ++c) expect[c] += g[c];
    }
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(total(3 * (record().site_map.slot(1) - 1) + c), expect[c - 1], 1e-8);
  }
}

// The whole molecular gradient and matrix of the charge–dipole pairs of two rigid molecules
// and an ion: pairs of different molecules, of one molecule with its images, of a site with its
// own images, translations, rotations, strains and all mixed blocks.
TEST_F(ChainRules, MolecularMatrixMatchesDifferences) {
  check_against_differences(model_pairs(), false, all_variables());
}

// The same at constant volume (MODE 1): translations and rotations.
TEST_F(ChainRules, MolecularMatrixWithoutStrains) {
  check_against_differences(model_pairs(), false, all_variables(1), 1);
}

// Kinds taken alone, so that a fault in one cannot hide behind the others.
TEST_F(ChainRules, EachKindAlone) {
  const auto all = model_pairs();
  for (int kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    std::vector<ModelPair> some;
    for (const auto& p : all)
      if (p.kind == kind) some.push_back(p);
    check_against_differences(some, false, all_variables());
  }
}

// A pair with one end held: the free end's translations and rotations, and the strains, are
// those of the whole pair energy.
TEST_F(ChainRules, FreeEndOfAHeldPair) {
  const std::vector<ModelPair> pairs = {{kA1, kA2, {0, 0, 0}, 1}, {kK1, kK2, {0, 0, 0}, 1},
                                        {kA1, kK2, {1, 0, 0}, 1}, {kK1, kIon, {0, 0, 0}, 1}};
  std::vector<int> vars;
  for (int c = 1; c <= 3; ++c) vars.push_back(c);              // translation of molecule 1
  for (int c = 1; c <= 3; ++c) vars.push_back(3 * nmol + c);   // its rotation
  for (int k = 1; k <= 6; ++k) vars.push_back(nm + k);         // strains
  check_against_differences(pairs, false, vars, 2, false);
}

// An atom held fixed has no slot: it receives nothing, and the free end gets what it gets when
// the other end is flagged as not free.
TEST_F(ChainRules, HeldAtomWithoutSlotReceivesNothing) {
  const ModelPair p{kA1, kK2, {0, 0, 0}, 1};
  OnePair o;
  prepare(o, p, zero(), false);
  kernel(o, p, 2, false);
  o.sec(1, 1) -= o.grad(1, 1) / (o.rr(1) * o.rr(1));
  auto run = [&](int free_b) {
    clear_arrays();
    chain_rules(o, 1, 1, 2, free_b, kTrue, 1, 1);
    std::vector<double> out;
    for (int i = 1; i <= lsite; ++i)
      for (int j = 1; j <= lsite; ++j) out.push_back(fcs(i, j));
    for (int i = 1; i <= nvar; ++i)
      for (int j = 1; j <= nvar; ++j) out.push_back(fcm(i, j));
    return out;
  };
  const int sb = record().site_map.slot(kK2);
  const auto flagged = run(kFalse);
  std::vector<double> site_a;
  for (auto* a : {&dpair, &dextra, &daux})
    for (int c = 1; c <= 3; ++c) site_a.push_back((*a)(3 * (record().site_map.slot(kA1) - 1) + c));
  std::vector<double> rotation_a;
  for (int c = 1; c <= 3; ++c) rotation_a.push_back(grad(3 * nmol + c));
  record().site_map.slot(kK2) = 0;
  const auto held = run(kTrue);
  record().site_map.slot(kK2) = sb;
  EXPECT_EQ(held, flagged);
  std::size_t k = 0;
  for (auto* a : {&dpair, &dextra, &daux}) {
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ((*a)(3 * (record().site_map.slot(kA1) - 1) + c), site_a[k++]);
      EXPECT_EQ((*a)(3 * (sb - 1) + c), 0.0);
    }
  }
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(grad(3 * nmol + c), rotation_a[static_cast<std::size_t>(c - 1)]);
    EXPECT_EQ(grad(3 * nmol + 3 + c), 0.0);  // molecule 2
  }
  double sum = 0.0;
  for (double v : held) sum += std::fabs(v);
  EXPECT_GT(sum, 1e-3);
}

// The anisotropic repulsion through the same chain rules: the anisotropy axes turn with the
// molecules, B's negated in the batch; the z projections of both sites whatever the levels.
TEST_F(ChainRules, AnisotropicRepulsionMatrixMatchesDifferences) {
  set_anisotropic_potential();
  for (int s : {0, 1}) {
    SCOPED_TRACE(s);
    anis_flag = s;
    check_against_differences(model_pairs(), true, all_variables());
  }
}

// A pair energy with every second derivative in the pair variables non-zero, with and without
// the cosines, pair by pair and in batches: the whole molecular gradient and matrix against
// differences. (A site with its own images needs an energy that does not change when the two
// ends swap; the quadratic one does not have that symmetry, so those pairs are left out.)
TEST_F(ChainRules, DensePairSecondDerivativesMatchDifferences) {
  dense_ = true;
  std::vector<ModelPair> pairs;
  for (const auto& p : runs_of_translations())
    if (p.kind != 2) pairs.push_back(p);
  for (bool cosines : {true, false}) {
    for (bool batched : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cosines " << cosines << " batched " << batched);
      dense_cosines_ = cosines;
      batched_ = batched;
      check_against_differences(pairs, false, all_variables());
    }
  }
}

// The charges and dipoles, the anisotropic repulsion and the dense energy give the same
// gradients and matrices whether the pairs reach the chain rules one by one or in batches.
TEST_F(ChainRules, BatchesGiveWhatSinglePairsGive) {
  set_anisotropic_potential();
  struct Case {
    const char* name;
    bool dense, anisotropic;
  };
  for (const Case& c : {Case{"charges and dipoles", false, false}, Case{"anisotropic", false, true},
                        Case{"dense", true, false}}) {
    SCOPED_TRACE(c.name);
    dense_ = c.dense;
    std::vector<ModelPair> pairs;
    for (const auto& p : runs_of_translations())
      if (!c.dense || p.kind != 2) pairs.push_back(p);
    auto everything = [&](bool batched) {
      batched_ = batched;
      analytic(zero(), pairs, c.anisotropic);
      std::vector<double> all;
      for (auto* a : {&grad, &dpair, &dextra, &daux})
        for (int k = 1; k <= a->size(); ++k) all.push_back((*a)(k));
      for (int i = 1; i <= nvar; ++i)
        for (int j = 1; j <= nvar; ++j) all.push_back(fcm(i, j));
      return all;
    };
    const auto single = everything(false);
    const auto batched = everything(true);
    ASSERT_EQ(single.size(), batched.size());
    double scale = 0.0;
    for (double v : single) scale = std::max(scale, std::fabs(v));
    ASSERT_GT(scale, 1e-2);
    for (std::size_t k = 0; k < single.size(); ++k) EXPECT_NEAR(batched[k], single[k], 1e-13 * scale) << k;
  }
}

// A rigid turn of the whole cluster of sites leaves the energy unchanged and turns the site
// gradients with it.
TEST_F(ChainRules, RigidTurnOfTheWholeSet) {
  const std::vector<ModelPair> pairs = {{kA1, kA2, {0, 0, 0}, 1}, {kK1, kK2, {0, 0, 0}, 1},
                                        {kA1, kIon, {0, 0, 0}, 1}, {kA1, kK1, {0, 0, 0}, 3}};
  const M3 q = rotation({0.7, -0.4, 1.1});
  auto turned = [&](const V& v, bool turn) {
    if (!turn) return v;
    V w{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) w[r] += q[r][c] * v[c];
    return w;
  };
  auto run = [&](bool turn, double& energy) {
    dextra.fill(0.0);
    dpair.fill(0.0);
    energy = 0.0;
    OnePair o;
    for (const ModelPair& p : pairs) {
      M3 fa = frame(p.a, zero()), fb = frame(p.b, zero());
      if (turn) {
        fa = product(q, fa);
        fb = product(q, fb);
      }
      o.set(p.a, p.b, turned(separation(p), turn), fa, fb, turned(offset(p.a), turn), turned(offset(p.b), turn));
      set_site(o.qa, moments_[p.a - 1].q, moments_[p.a - 1].mu);
      set_site(o.qb, moments_[p.b - 1].q, moments_[p.b - 1].mu);
      energy += kernel(o, p, 1, false);
      essg(o.chain_rule_batch(la(p, false), lb(p, false), kTrue), o.grad.view(), o.field.view(), site_gradients(), 1,
           1, record());
    }
    std::vector<V> g;
    for (int s = 1; s <= nsite; ++s)
      g.push_back({dextra(3 * s - 2) + dpair(3 * s - 2), dextra(3 * s - 1) + dpair(3 * s - 1), dextra(3 * s) + dpair(3 * s)});
    return g;
  };
  double e0 = 0.0, e1 = 0.0;
  const auto g0 = run(false, e0);
  const auto g1 = run(true, e1);
  EXPECT_NEAR(e1, e0, 1e-13 * std::fabs(e0));
  for (std::size_t s = 0; s < g0.size(); ++s) {
    const V t = turned(g0[s], true);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g1[s][c], t[c], 1e-13) << s;
  }
}

}  // namespace
