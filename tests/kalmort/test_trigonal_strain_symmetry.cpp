// Alpha-quartz in its hexagonal cell (point group 32) as free ions with Buckingham pairs only and
// no electrostatics, far from equilibrium (the strain gradient is large): the energy under a
// strain, the analytic strain second derivatives and the relaxed-ion elastic constants keep the
// crystal's symmetry, also with pairs a few thousandths of an Ångström from a plain cut-off;
// the matrix by differences of gradients is the analytic one plus the stress term of a strain
// applied on top of a strained cell. Quartz relaxed by the stage (BKS charges and Buckingham pairs
// cut off plainly at 10.3 Å, and the bonded example with its bond angles and torsions as well):
// every block of the analytic matrix equals differences of the gradient taken with steps too
// small to carry a pair across the cut-off, and the relaxed-ion constants the stage reports are
// the Schur complement of those differences and trigonal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bonded/bonded_sections.hpp"
#include "crystal/bond_tables.hpp"
#include "energy_fixture.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "relaxation/step.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/stage.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value

using M3 = std::array<std::array<double, 3>, 3>;
using M6 = std::array<std::array<double, 6>, 6>;

constexpr double kA = 4.9134;  // Å, the hexagonal edge
constexpr double kCa = 1.1000936;  // c/a

// Cut-offs in units of a. At 2.1 (10.318 Å) Si–O pairs lie 0.006 and 0.016 Å inside and 0.018 Å
// outside the cut-off; 2.13553 lies in the widest gap of the pair distances near 10.5 Å.
constexpr double kCloseCutoff = 2.1;
constexpr double kClearCutoff = 2.13553;

// The six oxygens of the general position and the three silicons of P3₂21, fractional, from
// the free parameters; Si and O stand in as AR and KR (only their Buckingham pairs matter).
Crystal quartz(double cutoff) {
  const double s = kA / kUnit;
  const double h = std::sqrt(3.0) / 2.0;
  Crystal q;
  q.cell = {{{s, 0.0, 0.0}, {-0.5 * s, h * s, 0.0}, {0.0, 0.0, kCa * s}}};
  auto site = [&](const char* label, double fa, double fb, double fc) {
    q.sites.push_back({label, (fa - 0.5 * fb) * s, h * fb * s, kCa * fc * s, 0});
  };
  const double u = 0.4697;
  site("AR_1", u, 0.0, 2.0 / 3.0);
  site("AR_1", 0.0, u, 1.0 / 3.0);
  site("AR_1", 1.0 - u, 1.0 - u, 0.0);
  const double x = 0.4135, y = 0.2669, z = 0.7857666666666667;
  site("KR_1", x, y, z);
  site("KR_1", -y, x - y, z + 2.0 / 3.0);
  site("KR_1", -x + y, -x, z + 1.0 / 3.0);
  site("KR_1", y, x, -z);
  site("KR_1", x - y, -y, -z + 1.0 / 3.0);
  site("KR_1", -x, -x + y, -z + 2.0 / 3.0);
  q.cutoff = cutoff * s;
  q.potentials = "BUCK AR_1 KR_1\n 18003.7572 0.205205 133.5381 12.0\nENDS\n"
                 "BUCK KR_1 KR_1\n 1388.7730 0.362319 175.0 12.0\nENDS\n";
  return q;
}

// The interacting (Si–O and O–O) separation closest to the cut-off, |r − rc| in Å, by an
// independent search over neighbouring cells.
double closest_to_cutoff(const Crystal& q) {
  const double rc = q.cutoff * kUnit;
  double closest = 1e30;
  for (const Site& a : q.sites) {
    for (const Site& b : q.sites) {
      if (a.label == "AR_1" && b.label == "AR_1") continue;
      for (int i = -4; i <= 4; ++i) {
        for (int j = -4; j <= 4; ++j) {
          for (int k = -4; k <= 4; ++k) {
            double d2 = 0.0;
            const double p[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
            for (int c = 0; c < 3; ++c) {
              const double dc = (p[c] + i * q.cell[0][c] + j * q.cell[1][c] + k * q.cell[2][c]) * kUnit;
              d2 += dc * dc;
            }
            closest = std::min(closest, std::fabs(std::sqrt(d2) - rc));
          }
        }
      }
    }
  }
  return closest;
}

M3 about_z(double degrees) {
  const double t = degrees * std::acos(-1.0) / 180.0;
  return {{{std::cos(t), -std::sin(t), 0.0}, {std::sin(t), std::cos(t), 0.0}, {0.0, 0.0, 1.0}}};
}
const M3 kTwofoldX = {{{1.0, 0.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, 0.0, -1.0}}};

// Voigt pairs in the program's order of strains: xx, yy, zz, yz, xz, xy.
constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

// A matrix over the six strains (shears as engineering strains, E = 1 + ε with ε_yz = e4/2) as
// a fourth-rank tensor, turned by R and read back: H'_IJ = R_ia R_jb R_kc R_ld H_abcd.
M6 rotated(const M6& hm, const M3& r) {
  // The variable of the tensor index pair (i, j): xx 0, yy 1, zz 2, yz 3, xz 4, xy 5.
  auto index = [](int i, int j) {
    if (i == j) return i;
    const int s = i + j;  // yz 3, xz 2, xy 1
    return s == 3 ? 3 : (s == 2 ? 4 : 5);
  };
  M6 out{};
  for (int p = 0; p < 6; ++p) {
    for (int q = 0; q < 6; ++q) {
      const int i = kPair[p][0], j = kPair[p][1], k = kPair[q][0], l = kPair[q][1];
      double v = 0.0;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          for (int c = 0; c < 3; ++c) {
            for (int d = 0; d < 3; ++d) v += r[i][a] * r[j][b] * r[k][c] * r[l][d] * hm[index(a, b)][index(c, d)];
          }
        }
      }
      out[p][q] = v;
    }
  }
  return out;
}

double largest(const M6& m) {
  double x = 0.0;
  for (const auto& row : m) {
    for (double v : row) x = std::max(x, std::fabs(v));
  }
  return x;
}

// Point group 32 on a 6 × 6 matrix of the strains: C(RεRᵀ) = C(ε) for the threefold axis along
// z and the twofold axis along x, and the relations these leave written out.
void expect_trigonal(const M6& c, double tolerance) {
  for (const M3& r : {about_z(120.0), kTwofoldX}) {
    const M6 t = rotated(c, r);
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(t[i][j], c[i][j], tolerance) << "C" << i + 1 << j + 1;
    }
  }
  EXPECT_NEAR(c[1][1], c[0][0], tolerance);
  EXPECT_NEAR(c[1][2], c[0][2], tolerance);
  EXPECT_NEAR(c[4][4], c[3][3], tolerance);
  EXPECT_NEAR(c[1][3], -c[0][3], tolerance);
  EXPECT_NEAR(c[4][5], c[0][3], tolerance);
  EXPECT_NEAR(c[2][3], 0.0, tolerance);
  EXPECT_NEAR(c[5][5], 0.5 * (c[0][0] - c[0][1]), tolerance);
}

class TrigonalStrain : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("trigonal_strain"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }

  // The strain block of the molecular matrix.
  M6 strain_block(const FArray<double, 2>& h) const {
    M6 s{};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) s[i][j] = h(nm + 1 + i, nm + 1 + j);
    }
    return s;
  }

  // Relaxed-ion stiffness (GPa) from a molecular matrix, as the properties print it.
  M6 relaxed(FArray<double, 2>& h) const {
    FTable<double, 6, 6> c;
    RelaxationCorrection correction;  // the internal-relaxation part, not checked here
    relaxed_stiffness(testsupport::model(), h.view(), nvar, true, c, correction);
    M6 out{};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) out[i][j] = c(i + 1, j + 1);
    }
    return out;
  }

  // Energy with the cell and every site under the symmetric strain ε.
  double energy_under(const M3& e) {
    auto x = zero();
    x[static_cast<std::size_t>(nm)] = e[0][0];
    x[static_cast<std::size_t>(nm + 1)] = e[1][1];
    x[static_cast<std::size_t>(nm + 2)] = e[2][2];
    x[static_cast<std::size_t>(nm + 3)] = 2.0 * e[1][2];
    x[static_cast<std::size_t>(nm + 4)] = 2.0 * e[0][2];
    x[static_cast<std::size_t>(nm + 5)] = 2.0 * e[0][1];
    const double v = energy_at(x);
    place(zero());
    return v;
  }

  std::unique_ptr<testsupport::ScratchDir> dir_;
};

M3 conjugated(const M3& e, const M3& r) {
  M3 out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) out[i][j] += r[i][a] * e[a][b] * r[j][b];
      }
    }
  }
  return out;
}

TEST_F(TrigonalStrain, CutOffsOfTheCasesLieWhereTheyShould) {
  EXPECT_LT(closest_to_cutoff(quartz(kCloseCutoff)), 0.01);
  EXPECT_GT(closest_to_cutoff(quartz(kClearCutoff)), 0.03);
}

// The energy of the strained crystal is the same under ε and RεRᵀ for the symmetry operations,
// with strains large enough to carry pairs across the cut-off; a turn that is not a symmetry
// (90° about z) changes it.
TEST_F(TrigonalStrain, StrainEnergyIsInvariantUnderThePointOperations) {
  for (double cutoff : {kCloseCutoff, kClearCutoff}) {
    SCOPED_TRACE(cutoff);
    load(quartz(cutoff));
    const M3 e = {{{0.006, 0.002, -0.003}, {0.002, -0.004, 0.005}, {-0.003, 0.005, 0.007}}};
    const double e0 = energy_under(e);
    ASSERT_NE(e0, 0.0);
    for (const M3& r : {about_z(120.0), about_z(240.0), kTwofoldX}) {
      // The directives give the sites to ten digits: the structure is symmetric to about 1e-10.
      EXPECT_NEAR(energy_under(conjugated(e, r)), e0, 1e-9 * std::fabs(e0));
    }
    EXPECT_GT(std::fabs(energy_under(conjugated(e, about_z(90.0))) - e0), 1e-6 * std::fabs(e0));
    testsupport::reset_kalmort();
  }
}

// The analytic strain block equals second differences of the energy and has the symmetry, and
// so have the relaxed-ion constants formed from the whole matrix with the first ion pinned.
TEST_F(TrigonalStrain, AnalyticStrainDerivativesAndRelaxedConstantsKeepTheSymmetry) {
  for (double cutoff : {kCloseCutoff, kClearCutoff}) {
    SCOPED_TRACE(cutoff);
    load(quartz(cutoff));
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
    evaluate(2, 2);
    FArray<double, 2> analytic = fcm;
    const M6 h = strain_block(analytic);
    const double scale = largest(h);
    ASSERT_GT(std::fabs(grad(nm + 1)), 0.1 * scale);  // far from equilibrium
    expect_trigonal(h, 1e-9 * scale);
    for (int i = 0; i < 6; ++i) {
      for (int j = i; j < 6; ++j) {
        EXPECT_NEAR(h[i][j], 0.5 * energy_second_derivative(nm + 1 + i, nm + 1 + j), 1e-6 * scale)
            << "strains " << i + 1 << " " << j + 1;
      }
    }
    const M6 c = relaxed(analytic);
    EXPECT_GT(std::fabs(c[0][3]), 1.0);  // the trigonal coupling C14 is there to be tested
    expect_trigonal(c, 1e-7 * largest(c));
    testsupport::reset_kalmort();
  }
}

// Differences of gradients over steps of 0.001 in strain (the numerical matrix of the final
// properties): the gradient at a strained cell is taken for a strain applied on top of it, so
// its differences hold the analytic strain block plus Σ_k g_k · Voigt_k(½(E_a E_b + E_b E_a)).
// Far from equilibrium that term is large; the matrix has it taken out, and is the analytic
// one, trigonal, as are the relaxed constants. The cut-off must lie clear
// of every pair: a step moves a 10 Å separation by up to 0.02 Å, and a pair crossing a plain
// cut-off between the displaced evaluations puts its jump in the gradient, over the step, into
// the matrix (at 2.1·a, with pairs 0.006 Å from the cut-off, that breaks the symmetry by ~0.1 GPa).
TEST_F(TrigonalStrain, NumericalMatrixIsTheAnalyticOneUnderStress) {
  load(quartz(kClearCutoff));
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
  evaluate(2, 2);
  const M6 h = strain_block(fcm);
  double g[6];
  for (int k = 0; k < 6; ++k) g[k] = grad(nm + 1 + k);
  // Unit strain matrices of the six variables.
  M3 unit[6]{};
  for (int a = 0; a < 6; ++a) {
    const int i = kPair[a][0], j = kPair[a][1];
    unit[a][i][j] = unit[a][j][i] = i == j ? 1.0 : 0.5;
  }

  FArray<double, 1> gmol(nvar), gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
  FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 1);
  testsupport::stage().itcntl.order = 3;
  frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
      list3.view(), list4.view(), hmol.view(), gsite.view(), wk6n.view(), wkn1.view(), wkn2.view(), wkl.view(),
      wkn3.view(), gdiff.view(), symms.view(), lsite, nvar, lsix}, 3, request(3, 2, kShortRangeOnly, shared::kFalse,
      shared::kTrue), testsupport::coanis());
  const M6 numerical = strain_block(hmol);
  const double scale = largest(h);
  double largest_term = 0.0;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      double stress_term = 0.0;
      for (int k = 0; k < 6; ++k) {
        const int i = kPair[k][0], j = kPair[k][1];
        double m = 0.0;
        for (int l = 0; l < 3; ++l) m += 0.5 * (unit[a][i][l] * unit[b][l][j] + unit[b][i][l] * unit[a][l][j]);
        stress_term += g[k] * (i == j ? m : 2.0 * m);
      }
      largest_term = std::max(largest_term, std::fabs(stress_term));
      EXPECT_NEAR(numerical[a][b], h[a][b], 1e-6 * scale) << "strains " << a + 1 << " " << b + 1;
    }
  }
  EXPECT_GT(largest_term, 0.01 * scale);
  expect_trigonal(numerical, 1e-6 * scale);
  const M6 c = relaxed(hmol);
  expect_trigonal(c, 1e-6 * largest(c));
}


// ---------------------------------------------------------------------------------------------
// Quartz relaxed by the stage.

// The bonded example's directive file, the Ewald sum converged far below the rounding of the
// differences (ACCM 1e14); without its THBO and TORS sections it is BKS quartz, charges and
// Buckingham pairs alone. Its cut-off, 2.1 cell edges (10.318 Å), is a plain one.
std::string quartz_example(bool bonded) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/../../examples/bonded/quartz_bonded.dmain");
  EXPECT_TRUE(in.good());
  std::stringstream b;
  b << in.rdbuf();
  std::string text = b.str();
  text.insert(text.find("LATT\n"), "ACCM 100000000000000.0\n");
  if (!bonded) {
    for (const char* section : {"THBO\n", "TORS\n"}) {
      const auto at = text.find(section);
      text.erase(at, text.find("ENDS\n", at) + 5 - at);
    }
  }
  return text;
}

// The body of SECTION (after its directive line, up to and including its ENDS), taken out of TEXT.
std::string take_section(std::string& text, const std::string& section) {
  const auto at = text.find(section + "\n");
  if (at == std::string::npos) return "";
  const auto end = text.find("ENDS\n", at) + 5;
  const std::string body = text.substr(at + section.size() + 1, end - at - section.size() - 1);
  text.erase(at, end - at);
  return body;
}

class RelaxedQuartz : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("relaxed_quartz"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }

  // The crystal of TEXT read up to its calculation, with its bond-angle and torsion lists (the
  // directive loop frees its own at STOP, so the sections are read after it), at the structure
  // RELAXED with the Ewald constants of its volume.
  void read_at(std::string text, const kalmort::Crystal& relaxed) {
    text = text.substr(0, text.find("STAR VARN"));
    const std::string thbo = take_section(text, "THBO");
    const std::string tors = take_section(text, "TORS");
    run_ = testsupport::run_directives(text + "STOP\n");
    ASSERT_FALSE(run_.stopped) << run_.output;
    if (!thbo.empty()) {
      const auto r = testsupport::capture(thbo, [] { thbo_section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
      ASSERT_FALSE(r.stopped) << r.output;
      const auto t = testsupport::capture(tors, [] { tors_section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
      ASSERT_FALSE(t.stopped) << t.output;
    }
    testsupport::stage().itcntl.mode = 2;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    size_arrays();
    if (testsupport::model().three_body_records > 0) list3 = testsupport::bonded_lists().threebody;
    if (testsupport::model().torsion_records > 0) list4 = testsupport::bonded_lists().torsion;
    set_run_crystal(testsupport::model(), relaxed, testsupport::coanis());
    prmrst(testsupport::model(), testsupport::settings());
  }

  // The separation of an interacting pair (Si–O or O–O) closest to the repulsion–dispersion
  // cut-off, |r − rc| in lattice units, by a search over neighbouring cells.
  static double clearance() {
    const double rc = testsupport::settings().cutoffs.rd_cutoff;
    double closest = 1e30;
    const int nbas = testsupport::model().basis_atoms;
    for (int i = 1; i <= nbas; ++i) {
      for (int j = 1; j <= nbas; ++j) {
        if (testsupport::model().atom_records(i).label.substr(0, 2) == "SI" && testsupport::model().atom_records(j).label.substr(0, 2) == "SI") continue;
        for (int t1 = -4; t1 <= 4; ++t1) {
          for (int t2 = -4; t2 <= 4; ++t2) {
            for (int t3 = -4; t3 <= 4; ++t3) {
              double r2 = 0.0;
              for (int c = 1; c <= 3; ++c) {
                const double x = testsupport::model().atom_records(j).position[static_cast<std::size_t>(c - 1)] -
                                 testsupport::model().atom_records(i).position[static_cast<std::size_t>(c - 1)] +
                                 t1 * testsupport::model().lattice.vectors(c, 1) + t2 * testsupport::model().lattice.vectors(c, 2) + t3 * testsupport::model().lattice.vectors(c, 3);
                r2 += x * x;
              }
              if (r2 > 1e-12) closest = std::min(closest, std::fabs(std::sqrt(r2) - rc));
            }
          }
        }
      }
    }
    return closest;
  }

  // W(i, j) = ∂g_j/∂x_i by five-point central differences of the gradient over every variable
  // (the ion translations, then the strains), the crystal placed from where it stands as the
  // stage's step places it; steps HT (lattice units) and HE (strain). Symmetrised.
  FArray<double, 2> differences_of_the_gradient(double ht, double he) {
    auto reference = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *reference, testsupport::coanis());
    FArray<double, 1> x(nvar);
    FArray<double, 2> w(nvar, nvar);
    auto gradient_at = [&](int v, double d) {
      x.fill(0.0);
      x(v) = d;
      place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, 3, 2, testsupport::coanis());
      evaluate(1, 2, kAllTerms);
      return std::vector<double>(grad.data(), grad.data() + nvar);
    };
    for (int v = 1; v <= nvar; ++v) {
      const double h = v > nm ? he : ht;
      const auto p1 = gradient_at(v, h), p2 = gradient_at(v, 2 * h);
      const auto m1 = gradient_at(v, -h), m2 = gradient_at(v, -2 * h);
      for (int j = 1; j <= nvar; ++j) {
        const std::size_t k = static_cast<std::size_t>(j - 1);
        w(v, j) = (8.0 * (p1[k] - m1[k]) - (p2[k] - m2[k])) / (12.0 * h);
      }
    }
    x.fill(0.0);
    place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, 3, 2, testsupport::coanis());
    for (int i = 1; i <= nvar; ++i) {
      for (int j = i + 1; j <= nvar; ++j) w(i, j) = w(j, i) = 0.5 * (w(i, j) + w(j, i));
    }
    return w;
  }

  // The relaxed-ion stiffness (GPa) from a matrix W over the ion translations and the strains:
  // the first ion held (the crystal's free translation), C = FC (W_εε − W_εu W_uu⁻¹ W_uε), FC
  // turning a strain second derivative of the driver's energy (counted once per pair) into GPa
  // per cell volume.
  M6 schur_stiffness(const FArray<double, 2>& w) const {
    const int nu = nm - 3;
    std::vector<double> a(static_cast<std::size_t>(nu * nu));
    for (int i = 0; i < nu; ++i) {
      for (int j = 0; j < nu; ++j) a[static_cast<std::size_t>(i * nu + j)] = w(4 + i, 4 + j);
    }
    // Columns of W_uu⁻¹ W_uε, one strain at a time.
    std::vector<std::vector<double>> y(6);
    for (int e = 0; e < 6; ++e) {
      std::vector<double> m = a, b(static_cast<std::size_t>(nu));
      for (int i = 0; i < nu; ++i) b[static_cast<std::size_t>(i)] = w(4 + i, nm + 1 + e);
      solve(m, b, nu);
      y[static_cast<std::size_t>(e)] = b;
    }
    const double fc = kGpaCoulomb / (testsupport::model().lattice.volume * std::pow(testsupport::model().lattice.unit, 4));
    M6 c{};
    for (int p = 0; p < 6; ++p) {
      for (int q = 0; q < 6; ++q) {
        double v = w(nm + 1 + p, nm + 1 + q);
        for (int i = 0; i < nu; ++i) v -= w(nm + 1 + p, 4 + i) * y[static_cast<std::size_t>(q)][static_cast<std::size_t>(i)];
        c[p][q] = fc * v;
      }
    }
    return c;
  }

  // A x = b by Gaussian elimination with partial pivoting (A, N × N row by row, overwritten).
  static void solve(std::vector<double>& a, std::vector<double>& b, int n) {
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int r = c + 1; r < n; ++r) {
        if (std::fabs(at(r, c)) > std::fabs(at(p, c))) p = r;
      }
      for (int j = 0; j < n; ++j) std::swap(at(c, j), at(p, j));
      std::swap(b[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(p)]);
      for (int r = c + 1; r < n; ++r) {
        const double f = at(r, c) / at(c, c);
        for (int j = c; j < n; ++j) at(r, j) -= f * at(c, j);
        b[static_cast<std::size_t>(r)] -= f * b[static_cast<std::size_t>(c)];
      }
    }
    for (int r = n - 1; r >= 0; --r) {
      double v = b[static_cast<std::size_t>(r)];
      for (int j = r + 1; j < n; ++j) v -= at(r, j) * b[static_cast<std::size_t>(j)];
      b[static_cast<std::size_t>(r)] = v / at(r, r);
    }
  }

  static constexpr int kAllTerms = 63;
  // e²/4πε₀ (eV·Å) times the GPa in one eV/Å³ (the elementary charge in coulombs, exact, times
  // 1e21): a strain second derivative in GPa.
  static constexpr double kGpaCoulomb = 14.3997584 * 160.2176634;
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// The stage relaxes quartz at constant pressure and reports its relaxed-ion constants. At the
// relaxed structure an interacting pair lies some 1e-4 Å from the plain cut-off, so the
// differences of the gradient take steps of an eighth of that distance (over ±2 steps a pair
// moves by at most a quarter of it) and see no pair cross: every block of the analytic
// matrix (ion translations and strains, with the bond angles and torsions of the bonded
// example) equals them, and the constants the stage reports are the relaxed-ion constants
// formed from them, independently of the stage's matrix, and have the crystal's point group 32.
TEST_F(RelaxedQuartz, ReportedConstantsAreTheSchurComplementOfDifferencesAndTrigonal) {
  for (bool bonded : {false, true}) {
    SCOPED_TRACE(bonded ? "bonded example" : "BKS quartz");
    const std::string text = quartz_example(bonded);
    const auto run = testsupport::run_directives(text);
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 3000);
    ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2);
    ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
    M6 reported{};
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) reported[i][j] = testsupport::stage().prop.stiffness(i + 1, j + 1);
    }
    const double final_energy = testsupport::stage().varsav.etot;
    const kalmort::Crystal relaxed = run_crystal(testsupport::model(), testsupport::coanis());
    testsupport::reset_kalmort();

    read_at(text, relaxed);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(nvar, 27 + 6);
    ASSERT_EQ(testsupport::model().three_body_records, bonded ? 24 : 0);
    ASSERT_EQ(testsupport::model().torsion_records, bonded ? 36 : 0);
    // The structure is the one the stage relaxed.
    EXPECT_NEAR(evaluate(0, 2, kAllTerms), final_energy, 1e-12 * std::fabs(final_energy));

    const double gap = clearance();
    ASSERT_GT(gap * testsupport::model().lattice.unit, 1e-6);
    const double ht = std::min(1e-4, gap / 8.0), he = std::min(1e-4, gap / (8.0 * testsupport::settings().cutoffs.rd_cutoff));
    const FArray<double, 2> w = differences_of_the_gradient(ht, he);
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;  // the matrix as the sums give it, no hold on the first ion
    evaluate(2, 2, kAllTerms);
    const int blocks[2][2] = {{1, nm}, {nm + 1, nvar}};
    for (const auto& a : blocks) {
      for (const auto& b : blocks) {
        double scale = 0.0;
        for (int i = a[0]; i <= a[1]; ++i) {
          for (int j = b[0]; j <= b[1]; ++j) scale = std::max(scale, std::fabs(fcm(i, j)));
        }
        ASSERT_GT(scale, 0.0);
        for (int i = a[0]; i <= a[1]; ++i) {
          for (int j = b[0]; j <= b[1]; ++j) EXPECT_NEAR(fcm(i, j), w(i, j), 1e-6 * scale) << i << " " << j;
        }
      }
    }

    const M6 independent = schur_stiffness(w);
    const double big = largest(independent);
    EXPECT_GT(std::fabs(independent[0][3]), 1.0);  // C14, the trigonal coupling
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(reported[i][j], independent[i][j], 1e-3 * std::fabs(independent[i][j]) + 1e-6 * big)
            << "C" << i + 1 << j + 1;
      }
    }
    expect_trigonal(reported, 1e-3);
    testsupport::reset_kalmort();
  }
}

}  // namespace
