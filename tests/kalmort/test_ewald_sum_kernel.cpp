// The screened electrostatic kernels of the real-space Ewald sum on hand-made lists of pairs:
// the radial functions of both lists and both forms against Boys functions summed here from
// their series, the charge, charge–dipole and dipole–dipole energies and coefficients, the self
// terms, and the cut-off taper.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "evaluation/sum_constants.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;

constexpr double kSqrtPi = 1.7724538509055160273;

// F_n(t) = ∫₀¹ u²ⁿ e^{-t u²} du = e^{-t} Σ_k (2t)^k / ((2n+1)(2n+3)···(2n+2k+1)).
double boys(int n, double t) {
  double term = 1.0 / (2 * n + 1);
  double sum = term;
  for (int k = 1; k < 400; ++k) {
    term *= 2.0 * t / (2 * n + 2 * k + 1);
    sum += term;
    if (term < 1e-18 * sum) break;
  }
  return std::exp(-t) * sum;
}

// (r⁻¹ d/dr)ⁿ of erfc(ηr)/r (screened) or erf(ηr)/r (complement).
double radial(int n, double r, double eta, bool screened) {
  const double c = 2.0 * eta / kSqrtPi * std::pow(-2.0 * eta * eta, n);
  const double f = c * boys(n, eta * eta * r * r);
  if (!screened) return f;
  const double coulomb[5] = {1.0, -1.0, 3.0, -15.0, 105.0};
  return coulomb[n] / std::pow(r, 2 * n + 1) - f;
}

// A hand-made list of kept pairs: separations, r² and 1/r, the batch's site columns.
struct PairList {
  FArray<double, 2> sep{kBatch, 3};
  FArray<double, 2> rx{kBatch, 2};
  FArray<int, 2> sites{kBatch, 2};
  FArray<int, 1> list{kBatch};
  FArray<int, 1> cmap{kBatch};
  int n = 0;
  void add(const double d[3], int i, int j) {
    ++n;
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int c = 1; c <= 3; ++c) sep(n, c) = d[c - 1];
    rx(n, 1) = r2;
    rx(n, 2) = r2 > 0.0 ? 1.0 / std::sqrt(r2) : 0.0;
    sites(n, 1) = i;
    sites(n, 2) = j;
    list(n) = n;
    cmap(n) = n;
  }
};

// Which list and form of the screened kernel a call takes.
struct Kernel {
  bool long_list;  // η²r² at or above the table end
  bool screened;   // erfc form; else the erf complement
};
constexpr Kernel kLongScreened{true, true}, kShortScreened{false, true};
constexpr Kernel kLongComplement{true, false}, kShortComplement{false, false};

class EwaldKernel : public EwaldTest {
 protected:
  std::unique_ptr<PairBatchWorkspace> batch_store = std::make_unique<PairBatchWorkspace>();
  void run(Kernel k, PairList& p, double qq, int pass, int take_all = shared::kFalse) {
    const testsupport::RunCrystal run;
    const ScreenedList pairs{p.sep.view(), p.rx.view(), p.list.view(), p.n, p.cmap.view(), p.sites.view(), qq, pass,
                             take_all};
    screened_pairs(batch, pairs, ScreenedOutputs{dsix.view(), dextra.view(), fcs.view(), fcm.view()},
                   testsupport::for_crystal(request(order, mode, kEwaldOnly), run.crystal), k.long_list,
                   k.screened);
  }
  int order = 2;  // derivative order of the kernel calls
  int mode = 2;   // their variable set
  PairBatchWorkspace& batch = *batch_store;  // the buffers the kernel writes
  // First atom of the multipole species whose name starts with NAME.
  int atom_of(const std::string& name) {
    for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
      if (testsupport::model().atom_records(a).label.compare(0, name.size(), name) == 0) return a;
    }
    return 0;
  }
};

// Charges: the energy qq B0 and the coefficients qq B1, qq B2 of both lists and both forms,
// at distances on both sides of the table end (η²r² = 10).
TEST_F(EwaldKernel, RadialFunctionsOfBothListsAndBothForms) {
  load_crystal(rock_salt(false, 1e12));
  evaluate(0, 2, kEwaldOnly);  // the site map of the layout
  const double eta = testsupport::settings().ewald_constants.eta;
  batch.kernel_species.species_a = 1;
  batch.kernel_species.species_b = 2;
  mode = 2;
  order = 2;
  const double qq = -1.7;
  struct Case {
    const char* name;
    Kernel kernel;
    bool screened;
    double t_lo, t_hi;  // η²r² of the pairs
  } cases[] = {
      {"long list, screened", kLongScreened, true, 10.0, 30.0},
      {"short list, screened", kShortScreened, true, 0.02, 9.999},
      {"long list, complement", kLongComplement, false, 10.0, 40.0},
      {"short list, complement", kShortComplement, false, 0.0, 9.999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PairList p;
    const int n = 37;
    for (int k = 0; k < n; ++k) {
      const double t = c.t_lo + (c.t_hi - c.t_lo) * k / (n - 1);
      const double r = std::sqrt(t) / eta;
      const double u[3] = {0.36, -0.48, 0.8};  // a unit vector
      const double d[3] = {r * u[0], r * u[1], r * u[2]};
      p.add(d, 1, 2);
    }
    run(c.kernel, p, qq, c.screened ? 3 : 1);
    for (int k = 1; k <= n; ++k) {
      const double r = std::sqrt(p.rx(k, 1));
      SCOPED_TRACE(r);
      if (r == 0.0) {
        // The self term: B0 = 2η/√π, B1 = -4η³/(3√π), B2 = 8η⁵/(5√π).
        EXPECT_NEAR(batch.gwork.column(k, 1), qq * 2.0 * eta / kSqrtPi, 1e-14);
        EXPECT_NEAR(batch.gwork.column(k, 2), -qq * 4.0 * eta * eta * eta / (3.0 * kSqrtPi), 1e-13);
        EXPECT_NEAR(batch.gwork.column(k, 3), qq * 8.0 * std::pow(eta, 5) / (5.0 * kSqrtPi), 1e-12);
        continue;
      }
      for (int m = 0; m <= 2; ++m) {
        const double want = qq * radial(m, r, eta, c.screened);
        // The screened functions are differences of the Coulomb term and its erf part: their
        // error is a rounding of the larger of the two.
        const double scale = std::fabs(qq) * (std::fabs(radial(m, r, eta, false)) + std::fabs(want / qq));
        EXPECT_NEAR(batch.gwork.column(k, m + 1), want, 1e-13 * scale) << "B" << m;
      }
      EXPECT_EQ(batch.gwork.column(k, 19), 0.0);
      EXPECT_EQ(batch.gwork.column(k, 20), 0.0);
      EXPECT_EQ(batch.dipole_words.work(1, k), 0.0);
      EXPECT_EQ(batch.dipole_words.work(2, k), 0.0);
    }
  }
}

// Charges and dipoles: E = qA qB B0 + B1 (qB a - qA b) - B1 c - B2 a b with a = μA·d,
// b = μB·d, c = μA·μB, and the coefficients G1, H1, ∂E/∂a, -∂E/∂b, from radial functions of
// this file.
TEST_F(EwaldKernel, ChargeDipoleAndDipoleDipoleTerms) {
  load_crystal(molecular_crystal(1e12));
  set_frames();
  evaluate(0, 2, kEwaldOnly);
  const int ai = atom_of("OX_1");
  const int aj = atom_of("NI_1");
  ASSERT_GT(ai, 0);
  ASSERT_GT(aj, 0);
  const int sa = std::abs(testsupport::model().atom_species.species(ai));
  const int sb = std::abs(testsupport::model().atom_species.species(aj));
  batch.kernel_species.species_a = sa;
  batch.kernel_species.species_b = sb;
  mode = 1;
  order = 0;  // coefficients are formed at every order; no derivative is scattered
  const double qa = testsupport::model().species_multipoles.components(1, sa), qb = testsupport::model().species_multipoles.components(1, sb);
  auto lab = [](int atom, int sp, double mu[3]) {
    const int m = testsupport::model().atom_records(atom).molecule;
    const double loc[3] = {testsupport::model().species_multipoles.components(3, sp), testsupport::model().species_multipoles.components(4, sp), testsupport::model().species_multipoles.components(2, sp)};
    for (int x = 0; x < 3; ++x) {
      mu[x] = 0.0;
      for (int y = 0; y < 3; ++y) mu[x] += testsupport::model().molecule_frames.rotation(x + 1, y + 1, m) * loc[y];
    }
  };
  double ma[3], mb[3];
  lab(ai, sa, ma);
  lab(aj, sb, mb);
  ASSERT_GT(std::fabs(ma[0]) + std::fabs(mb[1]), 1e-3);
  const double eta = testsupport::settings().ewald_constants.eta;
  struct Case {
    Kernel kernel;
    bool screened;
    double t;
  } cases[] = {{kShortScreened, true, 2.5},    {kShortScreened, true, 8.0},     {kLongScreened, true, 12.0},
               {kShortComplement, false, 4.0}, {kLongComplement, false, 15.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    PairList p;
    const double r = std::sqrt(c.t) / eta;
    const double u[3] = {0.48, 0.6, -0.64};
    const double d[3] = {r * u[0], r * u[1], r * u[2]};
    p.add(d, ai, aj);
    for (int o = 0; o <= 2; ++o) {
      order = o;  // the highest order formed follows the derivative order
      run(c.kernel, p, qa * qb, c.screened ? 3 : 2, c.screened ? shared::kFalse : shared::kTrue);
      double b[5];
      for (int m = 0; m <= 4; ++m) b[m] = radial(m, r, eta, c.screened);
      const double a = ma[0] * d[0] + ma[1] * d[1] + ma[2] * d[2];
      const double bb = mb[0] * d[0] + mb[1] * d[1] + mb[2] * d[2];
      const double cc = ma[0] * mb[0] + ma[1] * mb[1] + ma[2] * mb[2];
      const double tol = 1e-12 * (1.0 + std::fabs(1.0 / std::pow(r, 9)));
      EXPECT_NEAR(batch.gwork.column(1, 1), qa * qb * b[0], tol);
      EXPECT_NEAR(batch.dipole_words.work(1, 1), b[1] * (qb * a - qa * bb), tol);
      EXPECT_NEAR(batch.dipole_words.work(2, 1), -b[1] * cc - b[2] * a * bb, tol);
      if (o >= 1) {
        EXPECT_NEAR(batch.gwork.column(1, 2), qa * qb * b[1] + b[2] * (qb * a - qa * bb) - b[2] * cc - b[3] * a * bb, tol);
        EXPECT_NEAR(batch.gwork.column(1, 19), qb * b[1] - b[2] * bb, tol);
        EXPECT_NEAR(batch.gwork.column(1, 20), qa * b[1] + b[2] * a, tol);
      }
      if (o >= 2) {
        EXPECT_NEAR(batch.gwork.column(1, 3), b[3] * (qb * a - qa * bb - cc) + qa * qb * b[2] - b[4] * a * bb, tol);
      }
    }
  }
}

// The self term of a site (pass 1, r = 0, complement form, subtracted by the caller): the
// charge's 2η/√π q² and the dipole's (4η³/3√π)|μ|², no charge–dipole part.
TEST_F(EwaldKernel, SelfTermsOfChargesAndDipoles) {
  load_crystal(molecular_crystal(1e12));
  set_frames();
  evaluate(0, 2, kEwaldOnly);
  const int ai = atom_of("NI_1");
  const int sp = std::abs(testsupport::model().atom_species.species(ai));
  batch.kernel_species.species_a = batch.kernel_species.species_b = sp;
  mode = 2;
  order = 1;
  const double q = testsupport::model().species_multipoles.components(1, sp);
  const double mu2 = std::pow(testsupport::model().species_multipoles.components(2, sp), 2) + std::pow(testsupport::model().species_multipoles.components(3, sp), 2) +
                     std::pow(testsupport::model().species_multipoles.components(4, sp), 2);
  ASSERT_GT(mu2, 1e-4);
  PairList p;
  const double zero[3] = {0.0, 0.0, 0.0};
  p.add(zero, ai, ai);
  dsix.fill(0.0);
  dextra.fill(0.0);
  run(kShortComplement, p, q * q, 1);
  const double eta = testsupport::settings().ewald_constants.eta;
  EXPECT_NEAR(batch.gwork.column(1, 1), q * q * 2.0 * eta / kSqrtPi, 1e-14);
  EXPECT_EQ(batch.dipole_words.work(1, 1), 0.0);
  EXPECT_NEAR(batch.dipole_words.work(2, 1), 4.0 * eta * eta * eta / (3.0 * kSqrtPi) * mu2, 1e-14);
  // Turning the dipole changes nothing, moving the site neither: no torque, force or strain.
  for (long k = 1; k <= dsix.size(); ++k) EXPECT_EQ(dsix(k), 0.0);
  for (long k = 1; k <= dextra.size(); ++k) EXPECT_EQ(dextra(k), 0.0);
}

// The erf complement of a pair (a bonded pair of a take-all batch) is subtracted in every
// derivative the kernel writes itself: screened minus complement is then the bare Coulomb pair,
// whatever η. The forces, torques, strain terms and matrix blocks of the two forms are compared
// at two screening parameters.
TEST_F(EwaldKernel, ComplementFormIsSubtractedInEveryDerivative) {
  load_crystal(molecular_crystal(1e12));
  set_frames();
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
  evaluate(2, 2, kEwaldOnly);
  const int ai = atom_of("OX_1");
  const int aj = atom_of("NI_1");
  ASSERT_NE(testsupport::model().atom_records(ai).molecule, testsupport::model().atom_records(aj).molecule);
  batch.kernel_species.species_a = std::abs(testsupport::model().atom_species.species(ai));
  batch.kernel_species.species_b = std::abs(testsupport::model().atom_species.species(aj));
  mode = 2;
  order = 2;
  const double qq = testsupport::model().species_multipoles.components(1, batch.kernel_species.species_a) * testsupport::model().species_multipoles.components(1, batch.kernel_species.species_b);
  PairList p;
  const double d[3] = {0.9, -1.1, 0.7};
  p.add(d, ai, aj);
  auto writes = [&](Kernel k, int take_all) {
    dsix.fill(0.0);
    dextra.fill(0.0);
    fcs.fill(0.0);
    fcm.fill(0.0);
    run(k, p, qq, 3, take_all);
    std::vector<double> w(dsix.data(), dsix.data() + dsix.size());
    w.insert(w.end(), dextra.data(), dextra.data() + dextra.size());
    w.insert(w.end(), fcs.data(), fcs.data() + fcs.size());
    w.insert(w.end(), fcm.data(), fcm.data() + fcm.size());
    return w;
  };
  std::vector<std::vector<double>> bare;
  for (double eta : {0.45, 0.7}) {
    testsupport::settings().ewald_constants.eta = eta;
    ASSERT_LT(eta * eta * p.rx(1, 1), 10.0);
    const auto screened = writes(kShortScreened, shared::kFalse);
    const auto complement = writes(kShortComplement, shared::kTrue);
    std::vector<double> diff(screened.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < diff.size(); ++i) {
      diff[i] = screened[i] - complement[i];
      largest = std::max(largest, std::fabs(screened[i]));
    }
    ASSERT_GT(largest, 1e-3);
    bare.push_back(diff);
  }
  double scale = 0.0;
  for (double v : bare[0]) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 1e-3);
  for (std::size_t i = 0; i < bare[0].size(); ++i) EXPECT_NEAR(bare[0][i], bare[1][i], 1e-12 * scale) << i;
}

// With the taper on, a screened pair inside the window gets S(r)·erfc(ηr)/r with the cubic
// S = 3τ² - 2τ³, τ = (r - R2)/(R1 - R2), and the radial derivatives of that product.
TEST_F(EwaldKernel, TaperedScreenedFunctions) {
  load_crystal(rock_salt(false, 1e12));
  evaluate(0, 2, kEwaldOnly);
  batch.kernel_species.species_a = 1;
  batch.kernel_species.species_b = 2;
  mode = 2;
  order = 2;
  const double eta = testsupport::settings().ewald_constants.eta;
  const double r1 = 0.9 * testsupport::settings().cutoffs.ewald_cutoff, r2 = 1.1 * testsupport::settings().cutoffs.ewald_cutoff;
  testsupport::settings().cutoffs.taper = shared::kTrue;
  testsupport::settings().cutoffs.ewald_taper_start = r1;
  testsupport::settings().cutoffs.ewald_taper_end = r2;
  auto product = [&](double r) {
    double s = 1.0;
    if (r >= r2) s = 0.0;
    if (r > r1 && r < r2) {
      const double tau = (r - r2) / (r1 - r2);
      s = 3 * tau * tau - 2 * tau * tau * tau;
    }
    return s * std::erfc(eta * r) / r;
  };
  const double qq = 2.3;
  for (double r : {0.5 * r1, r1 + 0.1 * (r2 - r1), 0.5 * (r1 + r2), r1 + 0.93 * (r2 - r1), 1.2 * r2}) {
    SCOPED_TRACE(r);
    PairList p;
    const double d[3] = {0.0, r, 0.0};
    p.add(d, 1, 2);
    run(eta * eta * r * r >= 10.0 ? kLongScreened : kShortScreened, p, qq, 3);
    // (1/r) d/dr and (1/r) d/dr (1/r) d/dr by differences of the product.
    const double h = 1e-4 * r;
    auto g = [&](double x) { return (product(x + h) - product(x - h)) / (2 * h) / x; };
    const double gv = g(r);
    const double hv = (g(r + h) - g(r - h)) / (2 * h) / r;
    EXPECT_NEAR(batch.gwork.column(1, 1), qq * product(r), 1e-13);
    EXPECT_NEAR(batch.gwork.column(1, 2), qq * gv, 1e-7 * (1 + std::fabs(qq * gv)));
    EXPECT_NEAR(batch.gwork.column(1, 3), qq * hv, 1e-5 * (1 + std::fabs(qq * hv)));
  }
}

// Two batches of two species pairs with dipoles, each handed down with the record of an
// evaluation of its own whose layout differs (the sites at other slots, the strains at other
// positions), sent to the kernel from two threads at once: each batch keeps its own species pair
// and dipole words and places its derivatives by its own layout, exactly as when the two are
// sent one after the other. The layouts themselves are checked on the first batch: its
// derivatives under the second layout are those under the first, moved to the second layout's
// slots and strain positions.
TEST_F(EwaldKernel, TwoThreadsSendBatchesOfTheirOwnSpeciesAndLayouts) {
  load_crystal(molecular_crystal(1e12));
  set_frames();
  evaluate(0, 2, kEwaldOnly);  // the site map and strain positions of the crystal's layout
  const int nbas = testsupport::model().basis_atoms;
  ASSERT_EQ(nsite, nbas);
  // Layout A is the evaluation's; layout B puts the sites at A's slots in reverse order and the
  // strains at A's positions in reverse order.
  const auto layout_a = std::make_unique<EvaluationRecord>(record());
  const auto layout_b = std::make_unique<EvaluationRecord>(record());
  for (int a = 1; a <= nbas; ++a) layout_b->site_map.slot(a) = nsite + 1 - layout_a->site_map.slot(a);
  for (int k = 1; k <= 6; ++k) {
    layout_b->strain_positions.position(k) = layout_a->strain_positions.position(7 - k);
  }
  const int ox = atom_of("OX_1"), ni = atom_of("NI_1"), hy = atom_of("HY_1"), cl = atom_of("CL_1");
  ASSERT_GT(ox * ni * hy * cl, 0);
  const double eta = testsupport::settings().ewald_constants.eta;
  const testsupport::RunCrystal run;

  // One side: a species pair, its pairs, the record handed down and the arrays it writes.
  struct Side {
    int atom_a, atom_b;
    EvaluationRecord* layout;
    std::unique_ptr<PairBatchWorkspace> batch = std::make_unique<PairBatchWorkspace>();
    PairList pairs;
    EnergyRequest request;
    FArray<double, 1> dsix, daux, dextra;
    FArray<double, 2> fcs, fcm;
  };
  auto side = [&](int atom_a, int atom_b, EvaluationRecord* layout) {
    auto s = std::make_unique<Side>();
    s->request.model = &testsupport::model();
    s->atom_a = atom_a;
    s->atom_b = atom_b;
    s->layout = layout;
    s->batch->kernel_species.species_a = std::abs(testsupport::model().atom_species.species(atom_a));
    s->batch->kernel_species.species_b = std::abs(testsupport::model().atom_species.species(atom_b));
    for (int k = 0; k < 64; ++k) {  // η²r² from 0.5 to 9, within the table
      const double r = std::sqrt(0.5 + 8.5 * k / 63.0) / eta;
      const double d[3] = {r * 0.48, r * 0.6, -r * 0.64};
      s->pairs.add(d, atom_a, atom_b);
    }
    s->request = testsupport::for_crystal(request(2, 2, kEwaldOnly), run.crystal);
    s->request.record = layout;
    s->request.model = &testsupport::model();
    s->dsix.resize(lsix);
    s->daux.resize(lsite);
    s->dextra.resize(lsite);
    s->fcs.resize(lsite, lsite);
    s->fcm.resize(nvar, nvar);
    return s;
  };
  // The kernel on the side's batch from cleared arrays: what it wrote.
  auto send = [](Side& s) {
    for (auto* v : {&s.dsix, &s.daux, &s.dextra}) v->fill(0.0);
    s.fcs.fill(0.0);
    s.fcm.fill(0.0);
    const double qq = testsupport::model().species_multipoles.components(1, s.batch->kernel_species.species_a) *
                      testsupport::model().species_multipoles.components(1, s.batch->kernel_species.species_b);
    const ScreenedList pairs{s.pairs.sep.view(), s.pairs.rx.view(), s.pairs.list.view(), s.pairs.n,
                             s.pairs.cmap.view(), s.pairs.sites.view(), qq, 3, shared::kFalse};
    screened_pairs(*s.batch, pairs, ScreenedOutputs{s.dsix.view(), s.dextra.view(), s.fcs.view(), s.fcm.view()},
                   s.request, false, true);
    std::vector<double> out;
    for (int k = 1; k <= s.pairs.n; ++k) {
      for (int c : {1, 2, 3, 19, 20}) out.push_back(s.batch->gwork.column(k, c));
      out.push_back(s.batch->dipole_words.work(1, k));
      out.push_back(s.batch->dipole_words.work(2, k));
    }
    out.push_back(s.batch->dipole_words.dipoles);
    for (const auto* v : {&s.dsix, &s.dextra}) out.insert(out.end(), v->data(), v->data() + v->size());
    out.insert(out.end(), s.fcs.data(), s.fcs.data() + s.fcs.size());
    out.insert(out.end(), s.fcm.data(), s.fcm.data() + s.fcm.size());
    return out;
  };

  const auto first = side(ox, ni, layout_a.get());
  const auto second = side(hy, cl, layout_b.get());
  const std::vector<double> first_alone = send(*first);
  const FArray<double, 1> first_dsix = first->dsix, first_dextra = first->dextra;
  const FArray<double, 2> first_fcs = first->fcs;
  const std::vector<double> second_alone = send(*second);
  ASSERT_NE(first_alone, second_alone);
  EXPECT_EQ(first->batch->dipole_words.dipoles, 1);
  EXPECT_EQ(second->batch->dipole_words.dipoles, 1);

  // The first batch's pairs under layout B: the same derivatives at B's places.
  const auto moved = side(ox, ni, layout_b.get());
  (void)send(*moved);
  for (int a : {ox, ni}) {
    const int sa = layout_a->site_map.slot(a), sb = layout_b->site_map.slot(a);
    ASSERT_NE(sa, sb);
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(moved->dsix(3 * (sb - 1) + x), first_dsix(3 * (sa - 1) + x)) << a;
  }
  for (int k = 1; k <= 6; ++k) {
    const int pa = layout_a->strain_positions.position(k), pb = layout_b->strain_positions.position(k);
    EXPECT_EQ(moved->dextra(pb), first_dextra(pa)) << k;
    EXPECT_NE(first_dextra(pa), 0.0) << k;
    for (int l = 1; l <= 6; ++l) {
      const int qa = layout_a->strain_positions.position(l), qb = layout_b->strain_positions.position(l);
      // The strain–strain block is written on one side of the diagonal: the entry of (k, l) or of
      // (l, k), whichever the positions put first.
      EXPECT_EQ(moved->fcs(pb, qb) + moved->fcs(qb, pb), first_fcs(pa, qa) + first_fcs(qa, pa)) << k << " " << l;
    }
  }

  // Both sides from two threads at once (started together), many times over: every round gives
  // the values alone.
  constexpr int kRounds = 1000;
  int first_differs = 0, second_differs = 0;
  std::atomic<int> ready{0};
  auto rounds = [&](Side& s, const std::vector<double>& alone, int& differs) {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (int round = 0; round < kRounds; ++round) differs += send(s) != alone;
  };
  std::thread one([&] { rounds(*first, first_alone, first_differs); });
  std::thread two([&] { rounds(*second, second_alone, second_differs); });
  one.join();
  two.join();
  EXPECT_EQ(first_differs, 0);
  EXPECT_EQ(second_differs, 0);
}

}  // namespace
