// Lattice properties: the relaxed-ion elastic stiffness against the Born sum of the pair
// potentials and against a finite-difference route (relax at ±δ strain, differentiate the
// stress); the cubic pattern and the Cauchy relation of rock salt; the moduli of known
// tensors; the print-out of forces, energies, contacts and mechanical properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "farray.hpp"
#include "fortio/units.hpp"
#include "lattice_sums/assembly.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "matrix.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/stage_settings.hpp"
#include "support/kalmort_run.hpp"
#include "support/polar_turn.hpp"

namespace {

using namespace kalmort;

// A strain second derivative in GPa: e²/4πε₀ (eV·Å) times the GPa in one eV/Å³, the elementary
// charge in coulombs (exact, 1.602176634e-19 C) times 1e30 Å³/m³ over 1e9 Pa/GPa.
constexpr double kCoulomb = 14.3997584;
constexpr double kGpaPerEvA3 = 160.2176634;
constexpr double kGpaCoulomb = kCoulomb * kGpaPerEvA3;

// ---------------------------------------------------------------------------------------------
// Crystals.

struct Buck {
  double a, rho, c;
  double d1(double r) const { return -a / rho * std::exp(-r / rho) + 6.0 * c / std::pow(r, 7); }
  double d2(double r) const { return a / (rho * rho) * std::exp(-r / rho) - 42.0 * c / std::pow(r, 8); }
};
const Buck kNaCl{1254.0, 0.3078, 60.0};
const Buck kClCl{3488.0, 0.3078, 80.0};
const Buck kNaNa{3488.0, 0.3078, 10.0};

std::string potentials(double range) {
  char b[400];
  std::snprintf(b, sizeof b,
                "POTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nBUCK NA_c CL_c\n 1254.0 0.3078 60.0 %.3f\nENDS\n"
                "BUCK CL_c CL_c\n 3488.0 0.3078 80.0 %.3f\nENDS\nBUCK NA_c NA_c\n 3488.0 0.3078 10.0 %.3f\nENDS\nENDS\n",
                range, range, range);
  return b;
}

// The neutral rock-salt crystal (face-centred primitive cell, edge 5.64 Å) relaxed at zero
// pressure with the given print levels; final properties by numerical second derivatives.
std::string rocksalt(const std::string& prin, const std::string& settings) {
  return "CUTO 5.64 1.9\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 0.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n 0.0\nENDS\n"
         "NOIO\nZVAL 1\nDBAS 0\n" + prin + potentials(10.7) + "STAR VARN\nCONP\nMAXI 60\nLIMI 0.000000001\nLIMG 0.0\n" +
         settings + "STAR\nSTOP\n";
}

std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.14f", v);
  return b;
}

// A triclinic crystal of three ions: no ion sits at an inversion centre, so a strain moves the
// ions inside the cell. Vectors and positions in lattice units of 4 Å.
std::string triclinic(const double cell[3][3], const std::vector<std::array<double, 3>>& sites,
                      const std::string& settings) {
  std::string s = "CUTO 4.0 1.6\nLATT\n";
  for (int k = 0; k < 3; ++k) s += " " + number(cell[k][0]) + " " + number(cell[k][1]) + " " + number(cell[k][2]) + "\n";
  s += "BASI\n";
  const char* labels[3] = {"NA_core         ", "CL_core         ", "CL_core         "};
  for (int a = 0; a < 3; ++a) {
    const auto& p = sites[static_cast<std::size_t>(a)];
    s += std::string(labels[a]) + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + (a < 2 ? "\nLEVEL 0\n 0.0\n" : "\nDUPL\n");
  }
  s += "ENDS\nNOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\n" + potentials(6.4) + "STAR VARN\n" + settings + "STAR\nSTOP\n";
  return s;
}

double value_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  return std::stod(text.substr(at + label.size(), 14));
}

class Properties : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("properties"); }
  void TearDown() override {
    dir_.reset();
    testsupport::reset_kalmort();
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// ---------------------------------------------------------------------------------------------
// Moduli of known tensors.

FTable<double, 6, 6> cubic(double c11, double c12, double c44) {
  FTable<double, 6, 6> c;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) c(i, j) = i == j ? c11 : c12;
    c(i + 3, i + 3) = c44;
  }
  return c;
}

TEST(ElasticModuli, CubicAndIsotropicTensors) {
  struct Case {
    double c11, c12, c44;
  } cases[] = {{49.5, 12.9, 12.7}, {108.0, 62.0, 28.4}, {300.0, 100.0, 100.0}};
  for (const Case& c : cases) {
    const ElasticModuli e = elastic_moduli(cubic(c.c11, c.c12, c.c44));
    const double k = (c.c11 + 2.0 * c.c12) / 3.0;
    EXPECT_NEAR(e.bulk_voigt, k, 1e-12 * k);
    EXPECT_NEAR(e.bulk_reuss, k, 1e-10 * k);
    const double d = c.c11 - c.c12;
    EXPECT_NEAR(e.shear_voigt, (d + 3.0 * c.c44) / 5.0, 1e-12 * k);
    EXPECT_NEAR(e.shear_reuss, 5.0 * d * c.c44 / (4.0 * c.c44 + 3.0 * d), 1e-10 * k);
    // Cubic compliance: S11 = (C11 + C12)/((C11 − C12)(C11 + 2 C12)), S12, S44 = 1/C44.
    const double s11 = (c.c11 + c.c12) / (d * (c.c11 + 2.0 * c.c12));
    const double s12 = -c.c12 / (d * (c.c11 + 2.0 * c.c12));
    EXPECT_NEAR(e.compliance(1, 1), s11, 1e-12);
    EXPECT_NEAR(e.compliance(1, 2), s12, 1e-12);
    EXPECT_NEAR(e.compliance(4, 4), 1.0 / c.c44, 1e-12);
    EXPECT_NEAR(e.young_single[0], 1.0 / s11, 1e-9);
    // Born test: eigenvalues C11 + 2 C12, C11 − C12 (twice), C44 (three times).
    std::vector<double> want = {c.c11 + 2.0 * c.c12, d, d, c.c44, c.c44, c.c44};
    std::sort(want.begin(), want.end());
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(e.eigenvalues(i), want[static_cast<std::size_t>(i - 1)], 1e-9);
    EXPECT_NEAR(e.shear_lowest, c.c44, 1e-9);
    // Young's modulus and Poisson's ratio from K and G.
    const double g = e.shear_voigt;
    EXPECT_NEAR(e.young_voigt, 1.0 / (1.0 / (9.0 * k) + 1.0 / (3.0 * g)), 1e-9);
    EXPECT_NEAR(e.poisson_voigt, (1.0 - 3.0 * g / (3.0 * k + g)) / 2.0, 1e-12);
  }
  // An isotropic tensor (C44 = (C11 − C12)/2): Voigt and Reuss agree everywhere.
  const ElasticModuli iso = elastic_moduli(cubic(300.0, 100.0, 100.0));
  EXPECT_NEAR(iso.shear_voigt, iso.shear_reuss, 1e-9);
  EXPECT_NEAR(iso.young_voigt, iso.young_reuss, 1e-9);
  EXPECT_NEAR(iso.poisson_voigt, 0.25, 1e-12);
}

TEST(ElasticModuli, UndefinedValuesAreNotNumbers) {
  // A singular tensor: no compliance, no Reuss moduli; a zero tensor: zero Voigt moduli and a
  // Poisson's ratio without definition.
  const ElasticModuli zero = elastic_moduli(FTable<double, 6, 6>{});
  EXPECT_FALSE(zero.compliance_valid);
  EXPECT_EQ(zero.bulk_voigt, 0.0);
  EXPECT_TRUE(std::isnan(zero.bulk_reuss));
  EXPECT_TRUE(std::isnan(zero.poisson_voigt));
  FTable<double, 6, 6> shearless = cubic(50.0, 10.0, 0.0);
  EXPECT_FALSE(elastic_moduli(shearless).compliance_valid);
  // The strain block of a relaxation at constant volume, the rounding of the sums however well
  // conditioned it is: no stiffness, no compliance (and no run stopped by a singular inverse).
  for (double scale : {1e-105, 1e-9}) {
    SCOPED_TRACE(scale);
    const ElasticModuli rounding = elastic_moduli(cubic(3.0 * scale, scale, 2.0 * scale));
    EXPECT_FALSE(rounding.compliance_valid);
    EXPECT_TRUE(std::isnan(rounding.bulk_reuss));
  }
  EXPECT_TRUE(elastic_moduli(cubic(3e-3, 1e-3, 2e-3)).compliance_valid);  // a soft solid still has one
  EXPECT_TRUE(std::isnan(geometric_mean(-2.0, 3.0)));
  EXPECT_NEAR(geometric_mean(-2.0, -8.0), -4.0, 1e-15);
  EXPECT_NEAR(geometric_mean(2.0, 8.0), 4.0, 1e-15);
}

// The relaxed stiffness is the Schur complement of the molecular block; HMOL comes back
// bit for bit, and holding the free uniform translation changes nothing.
TEST(RelaxedStiffness, SchurComplementOfTheMolecularBlock) {
  testsupport::reset_kalmort();
  testsupport::model().lattice.unit = 2.0;
  testsupport::model().lattice.volume = 3.0;
  testsupport::model().molecule_counts.molecules = 2;
  testsupport::model().molecule_counts.free_ions = 2;
  const int m = 12;
  // Two ions joined by springs (a 3 × 3 block k with the block [[k, −k], [−k, k]]: the uniform
  // translation is free), coupled to the strains by b on the first ion and −b on the second.
  FArray<double, 2> h(m, m);
  const double k[3][3] = {{4.0, 0.5, 0.1}, {0.5, 3.0, 0.2}, {0.1, 0.2, 5.0}};
  double b[3][6];
  for (int i = 0; i < 3; ++i) {
    for (int e = 0; e < 6; ++e) b[i][e] = 0.1 * (i + 1) - 0.07 * e + 0.01 * i * e;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      h(i + 1, j + 1) = h(i + 4, j + 4) = k[i][j];
      h(i + 1, j + 4) = h(i + 4, j + 1) = -k[i][j];
    }
    for (int e = 0; e < 6; ++e) {
      h(i + 1, 7 + e) = h(7 + e, i + 1) = b[i][e];
      h(i + 4, 7 + e) = h(7 + e, i + 4) = -b[i][e];
    }
  }
  for (int e = 0; e < 6; ++e) {
    for (int f = 0; f < 6; ++f) h(7 + e, 7 + f) = (e == f ? 10.0 : 0.0) + 0.3 / (1 + e + f);
  }
  const FArray<double, 2> before = h;
  // Independent answer: the springs give ½ t1ᵀk t1 + ½ t2ᵀk t2 − t1ᵀk t2 = ½ uᵀk u with the
  // relative coordinate u = t1 − t2, which also carries the coupling uᵀb e; the relaxed strain
  // block is H_ee − bᵀk⁻¹b.
  double k2[3][3], inv[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) k2[i][j] = k[i][j];
  }
  const double det = k2[0][0] * (k2[1][1] * k2[2][2] - k2[1][2] * k2[2][1]) -
                     k2[0][1] * (k2[1][0] * k2[2][2] - k2[1][2] * k2[2][0]) +
                     k2[0][2] * (k2[1][0] * k2[2][1] - k2[1][1] * k2[2][0]);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      inv[i][j] = (k2[i1][j1] * k2[i2][j2] - k2[i1][j2] * k2[i2][j1]) / det;
    }
  }
  const double fc = kGpaCoulomb / (3.0 * 16.0);
  FTable<double, 6, 6> c;
  RelaxationCorrection correction;  // the internal-relaxation part, not checked here
  relaxed_stiffness(testsupport::model(), h.view(), m, true, c, correction);
  for (int e = 0; e < 6; ++e) {
    for (int f = 0; f < 6; ++f) {
      double x = 0.0;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) x += b[i][e] * inv[i][j] * b[j][f];
      }
      EXPECT_NEAR(c(e + 1, f + 1), fc * (h(7 + e, 7 + f) - x), 1e-10 * fc) << e << f;
    }
  }
  for (long q = 1; q <= h.size(); ++q) EXPECT_EQ(h.flat(q), before.flat(q));
  testsupport::reset_kalmort();
}

// A chain of free ions (springs between neighbours: the uniform translation is free) coupled to
// the strains with couplings that sum to zero, large enough for the factorised route. The stage
// pins the first ion and factorises the whole matrix for the minimiser; the stiffness read off
// that factor must be the one from the matrix itself, and both the Schur complement computed
// here with the first ion held in place (which removes exactly the free translation).
TEST(RelaxedStiffness, FromTheStageFactorEqualsFromTheMatrix) {
  const int ions = 7;
  const int k = 3 * ions;
  const int m = k + 6;
  const double spring[3][3] = {{4.0, 0.5, 0.1}, {0.5, 3.0, 0.2}, {0.1, 0.2, 5.0}};
  FArray<double, 2> h(m, m);
  for (int p = 1; p < ions; ++p) {
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        const double s = spring[i - 1][j - 1] * (1.0 + 0.1 * p);
        const int a = 3 * (p - 1), b = 3 * p;
        h(a + i, a + j) += s;
        h(b + i, b + j) += s;
        h(a + i, b + j) -= s;
        h(b + i, a + j) -= s;
      }
    }
  }
  for (int e = 1; e <= 6; ++e) {
    // Along each axis the couplings of the ions sum to zero (the last ion takes the balance).
    double sum[3] = {0.0, 0.0, 0.0};
    for (int r = 1; r <= k; ++r) {
      const double v = r <= k - 3 ? 0.05 * std::sin(1.3 * r + 0.7 * e) : -sum[(r - 1) % 3];
      sum[(r - 1) % 3] += v;
      h(r, k + e) = h(k + e, r) = v;
    }
    for (int f = 1; f <= 6; ++f) h(k + e, k + f) = (e == f ? 10.0 : 0.0) + 0.3 / (1 + e + f);
  }
  // Independent answer: the ion 2..n block with ion 1 held, eliminated by plain Gaussian
  // elimination together with the strain block.
  std::vector<std::vector<double>> g(static_cast<std::size_t>(m - 3), std::vector<double>(static_cast<std::size_t>(m - 3)));
  for (int i = 4; i <= m; ++i) {
    for (int j = 4; j <= m; ++j) g[static_cast<std::size_t>(i - 4)][static_cast<std::size_t>(j - 4)] = h(i, j);
  }
  const int free_rows = k - 3;
  for (int p = 0; p < free_rows; ++p) {
    for (int i = p + 1; i < m - 3; ++i) {
      const double f = g[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)] / g[static_cast<std::size_t>(p)][static_cast<std::size_t>(p)];
      for (int j = p; j < m - 3; ++j) {
        g[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] -= f * g[static_cast<std::size_t>(p)][static_cast<std::size_t>(j)];
      }
    }
  }
  struct Route {
    const char* name;
    bool factored;
  } routes[] = {{"matrix", false}, {"stage factor", true}};
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    testsupport::reset_kalmort();
    testsupport::model().lattice.unit = 2.0;
    testsupport::model().lattice.volume = 3.0;
    testsupport::model().molecule_counts.molecules = ions;
    testsupport::model().molecule_counts.free_ions = ions;
    FArray<double, 2> work = h;
    shared::FactoredInverse factor;
    if (route.factored) {
      pin_translation(testsupport::model(), work.view(), k, m);
      ASSERT_TRUE(shared::factor_cholesky(work.view(), m, m, 1e-100, factor));
    }
    const FArray<double, 2> before = work;
    FTable<double, 6, 6> c;
    RelaxationCorrection stran;
    relaxed_stiffness(testsupport::model(), work.view(), m, true, c, stran, factor);
    const double fc = kGpaCoulomb / (3.0 * 16.0);
    for (int e = 1; e <= 6; ++e) {
      for (int f = 1; f <= 6; ++f) {
        const double exact = g[static_cast<std::size_t>(free_rows + e - 1)][static_cast<std::size_t>(free_rows + f - 1)];
        EXPECT_NEAR(c(e, f), fc * exact, 1e-10 * fc * 10.0) << e << f;
        EXPECT_NEAR(stran.correction(e, f), h(k + e, k + f) - exact, 1e-10) << e << f;
      }
    }
    // The matrix, or the factor the minimiser goes on to use, comes back as it was.
    for (long q = 1; q <= work.size(); ++q) EXPECT_EQ(work.flat(q), before.flat(q));
  }
  testsupport::reset_kalmort();
}

// ---------------------------------------------------------------------------------------------
// Rock salt.

// Neutral rock salt relaxed at zero pressure: cubic pattern, the Cauchy relation of central
// forces between ions at inversion centres, and the Born sum of the pair potentials at zero
// stress, C_ijkl = (1/2V) Σ (φ″ − φ′/r) r_i r_j r_k r_l / r², over every pair within the
// cut-off.
TEST_F(Properties, RockSaltStiffnessIsCubicObeysCauchyAndEqualsTheBornSum) {
  // The analytic second derivatives of the final evaluation (NOPR) and the numerical ones.
  struct Route {
    const char* settings;
    double tolerance;
  } routes[] = {{"NOPR\n", 1e-9}, {"", 1e-8}};
  for (const Route& route : routes) {
  SCOPED_TRACE(route.settings);
  auto run = testsupport::run_directives(rocksalt("PRIN VARN 10\n", route.settings));
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
  const auto& c = testsupport::stage().prop.stiffness;
  const double scale = std::fabs(c(1, 1));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(c(i, i), c(1, 1), 1e-7 * scale);
    EXPECT_NEAR(c(i + 3, i + 3), c(4, 4), 1e-7 * scale);
    for (int j = 1; j <= 3; ++j) {
      if (i != j) {
        EXPECT_NEAR(c(i, j), c(1, 2), 1e-7 * scale);
        EXPECT_NEAR(c(i + 3, j + 3), 0.0, 1e-7 * scale);
      }
      EXPECT_NEAR(c(i, j + 3), 0.0, 1e-7 * scale);
    }
  }
  EXPECT_NEAR(c(1, 2), c(4, 4), 1e-6 * scale);  // Cauchy

  // The Born sum from the relaxed cell, in Å.
  const double l = 5.64, cut = 1.9 * 5.64;
  double a[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) a[k][i] = testsupport::model().lattice.vectors(i + 1, k + 1) * l;
  }
  const double vol = testsupport::model().lattice.volume * l * l * l;
  const double sites[2][3] = {{testsupport::model().atom_records(1).position[0] * l, testsupport::model().atom_records(1).position[1] * l, testsupport::model().atom_records(1).position[2] * l},
                              {testsupport::model().atom_records(2).position[0] * l, testsupport::model().atom_records(2).position[1] * l, testsupport::model().atom_records(2).position[2] * l}};
  double born[3] = {0.0, 0.0, 0.0};  // xxxx, xxyy, yzyz
  const int n = 6;
  for (int s = 0; s < 2; ++s) {
    for (int t = 0; t < 2; ++t) {
      const Buck& p = s != t ? kNaCl : (s == 0 ? kNaNa : kClCl);
      for (int i = -n; i <= n; ++i) {
        for (int j = -n; j <= n; ++j) {
          for (int k = -n; k <= n; ++k) {
            double d[3];
            for (int q = 0; q < 3; ++q) d[q] = sites[t][q] - sites[s][q] + i * a[0][q] + j * a[1][q] + k * a[2][q];
            const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (r < 1e-8 || r > cut) continue;
            const double w = (p.d2(r) - p.d1(r) / r) / (r * r);
            born[0] += w * d[0] * d[0] * d[0] * d[0];
            born[1] += w * d[0] * d[0] * d[1] * d[1];
            born[2] += w * d[1] * d[2] * d[1] * d[2];
          }
        }
      }
    }
  }
  for (double& x : born) x *= 0.5 / vol * kGpaPerEvA3;
  EXPECT_NEAR(c(1, 1), born[0], route.tolerance * scale);
  EXPECT_NEAR(c(1, 2), born[1], route.tolerance * scale);
  EXPECT_NEAR(c(4, 4), born[2], route.tolerance * scale);

  // The print-out: the tensor, the Born test, K_V = K_R = (C11 + 2 C12)/3.
  const std::string& o = run.output;
  EXPECT_NE(o.find("\n MECHANICAL PROPERTIES CALCULATED FROM HESSIAN MATRIX\n\n Elastic stiffness tensor (Cij): GPa (10**10 DYNE/CM**2)\n"),
            std::string::npos)
      << o;
  const bool stable = c(1, 1) - c(1, 2) > 0 && c(4, 4) > 0 && c(1, 1) + 2 * c(1, 2) > 0;
  EXPECT_NE(o.find(stable ? "\n Born stability criteria satisfied.\n" : "\nWARNING: Born stability criteria not met.\n"),
            std::string::npos);
  const double k = (c(1, 1) + 2.0 * c(1, 2)) / 3.0;
  EXPECT_NEAR(value_after(o, " Bulk modulus from elastic constants (Voigt averaging):"), k, 6e-6);
  EXPECT_NEAR(value_after(o, " Bulk modulus from compliance constants (Reuss averaging):"), k, 6e-6);
  // Printed once, in the final pass (tens digit 1).
  EXPECT_EQ(o.find("MECHANICAL PROPERTIES"), o.rfind("MECHANICAL PROPERTIES"));
  // The numerical matrix of the final pass went to fort.30.
  fortio::flush_all();
  if (*route.settings == '\0') {
    EXPECT_EQ(dir_->read_file("fort.30").rfind("KALMORT second derivatives, order M =      12\n", 0), 0u);
  }
  }
}

// Ionic rock salt (Ewald-summed charges and Buckingham terms): cubic, the Cauchy relation
// (Coulomb forces are central too), and the bulk modulus (C11 + 2 C12)/3 equal to
// V d²E/dV² of the energy per formula unit, E(r) = −M e²/(4πε₀ r) + Σ shells of Buckingham
// terms, at the relaxed nearest-neighbour distance r: with V = 2r³ and dE/dr = 0 there,
// K = E″(r)/(18 r).
TEST_F(Properties, IonicRockSaltStiffness) {
  const std::string input =
      "CUTO 5.64 2.0\nACCM 100000000000000.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
      "NA_core         0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n-1.0\nENDS\n"
      "ZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
      "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 40.0 11.28\nENDS\nENDS\n"
      "STAR VARN\nCONP\nMAXI 50\nLIMI 0.000000001\nLIMG 0.0\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(input);
  ASSERT_EQ(run.output.find("not available yet"), std::string::npos) << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
  const auto& c = testsupport::stage().prop.stiffness;
  const double scale = c(1, 1);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(c(i, i), c(1, 1), 1e-7 * scale);
    EXPECT_NEAR(c(i + 3, i + 3), c(4, 4), 1e-7 * scale);
  }
  EXPECT_NEAR(c(2, 3), c(1, 2), 1e-7 * scale);
  EXPECT_NEAR(c(1, 2), c(4, 4), 1e-6 * scale);  // Cauchy
  EXPECT_GT(c(4, 4), 0.0);

  const double r = std::sqrt(testsupport::model().lattice.vectors(1, 1) * testsupport::model().lattice.vectors(1, 1) + testsupport::model().lattice.vectors(2, 1) * testsupport::model().lattice.vectors(2, 1) +
                             testsupport::model().lattice.vectors(3, 1) * testsupport::model().lattice.vectors(3, 1)) * 5.64 / std::sqrt(2.0);
  const double madelung = 1.74756459463318;
  const Buck nacl{1254.0, 0.3078, 0.0};
  const Buck clcl{3488.0, 0.3078, 40.0};
  double e2 = -2.0 * madelung * kCoulomb / (r * r * r);
  const double cut = 2.0 * 5.64;
  const int n = 8;
  for (int i = -n; i <= n; ++i) {
    for (int j = -n; j <= n; ++j) {
      for (int k = -n; k <= n; ++k) {
        if (i == 0 && j == 0 && k == 0) continue;
        const double s = std::sqrt(double(i * i + j * j + k * k));
        if (r * s > cut) continue;
        // Na–Cl at odd i + j + k (each ion's neighbours), Cl–Cl at even (half of the like
        // pairs of the formula unit; Na–Na has no term).
        e2 += (i + j + k) % 2 != 0 ? s * s * nacl.d2(r * s) : 0.5 * s * s * clcl.d2(r * s);
      }
    }
  }
  // The Ewald accuracy is raised far above its default (ACCM), which alone would move the
  // curvature by about 10⁻⁴ of itself.
  const double k_expected = e2 / (18.0 * r) * kGpaPerEvA3;
  EXPECT_NEAR((c(1, 1) + 2.0 * c(1, 2)) / 3.0, k_expected, 2e-6 * k_expected);
}

// A crystal in which every strain moves the ions: the stiffness equals the derivative of the
// stress of crystals relaxed at fixed strained cells, C_ij = (1/V) dσ_i/de_j by central
// differences at ±δ.
TEST_F(Properties, StiffnessEqualsStressDifferencesOfRelaxedStrainedCrystals) {
  const double cell0[3][3] = {{1.02, 0.0, 0.0}, {0.13, 0.97, 0.0}, {-0.21, 0.08, 1.11}};
  const std::vector<std::array<double, 3>> sites0 = {{0.11, 0.07, 0.05}, {0.62, 0.41, 0.57}, {0.35, 0.83, 0.92}};
  auto run = testsupport::run_directives(triclinic(cell0, sites0, "CONP\nMAXI 400\nLIMI 0.000000001\nLIMG 0.0\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2) << testsupport::stage().cexit.outcome;
  ASSERT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
  // The constants are given in the crystal's own frame, the relaxed cell's rigid turn taken
  // back; the differences below strain the relaxed cell as it stands, so they are compared in its
  // frame.
  testsupport::Mat3 s0{};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) s0[i][k] = cell0[k][i];
  }
  const testsupport::Mat3 turn = testsupport::polar_rotation(s0, testsupport::columns_of(testsupport::model().lattice.vectors));
  const FTable<double, 6, 6> c = testsupport::stiffness_in_axes(testsupport::stage().prop.stiffness, testsupport::transposed(turn));
  double cell[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) cell[k][i] = testsupport::model().lattice.vectors(i + 1, k + 1);
  }
  std::vector<std::array<double, 3>> sites;
  for (int s = 1; s <= 3; ++s) sites.push_back(testsupport::model().atom_records(s).position);
  const double fc = kGpaCoulomb / (testsupport::model().lattice.volume * std::pow(4.0, 4));
  // The ions' relaxation takes a real part of the clamped strain block away.
  double relaxation = 0.0;
  for (int i = 1; i <= 6; ++i) relaxation = std::max(relaxation, fc * std::fabs(testsupport::stage().stran.correction(i, i)));
  // Central differences at ±δ: their error, δ²/6 of the third derivative of the stress, is
  // about 1e-6 of C here.
  const double delta = 2.5e-4;
  double scale = 0.0;
  for (int i = 1; i <= 6; ++i) scale = std::max(scale, std::fabs(c(i, i)));
  EXPECT_GT(relaxation, 0.02 * scale);
  for (int j = 1; j <= 6; ++j) {
    double g[2][6];
    for (int side = 0; side < 2; ++side) {
      const double e = side == 0 ? delta : -delta;
      double s[6] = {0, 0, 0, 0, 0, 0};
      s[j - 1] = e;
      const double m[3][3] = {{1 + s[0], s[5] / 2, s[4] / 2}, {s[5] / 2, 1 + s[1], s[3] / 2}, {s[4] / 2, s[3] / 2, 1 + s[2]}};
      double strained[3][3];
      for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
          strained[k][i] = m[i][0] * cell[k][0] + m[i][1] * cell[k][1] + m[i][2] * cell[k][2];
        }
      }
      std::vector<std::array<double, 3>> moved;
      for (const auto& p : sites) {
        moved.push_back({m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2], m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2],
                         m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2]});
      }
      auto r = testsupport::run_directives(triclinic(strained, moved, "CONV\nMAXI 300\nNOPR\nLIMI 0.000000001\nLIMG 0.0\n"));
      ASSERT_EQ(r.status, 0) << r.output;
      const auto grad = testsupport::molecular_gradient_now();
      for (int i = 0; i < 6; ++i) g[side][i] = grad[static_cast<std::size_t>(grad.size() - 6 + i)];
    }
    for (int i = 1; i <= 6; ++i) {
      const double fd = fc * (g[0][i - 1] - g[1][i - 1]) / (2.0 * delta);
      EXPECT_NEAR(c(i, j), fd, 3e-6 * scale) << i << " " << j;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Print-out.

// With the VARN print level 11 the forces, strain derivatives and energies are printed on the
// first cycle and in the final pass; with units digit 2 the other cycles get the one-line
// energy record.
TEST_F(Properties, ForcesAndEnergyTables) {
  struct Case {
    const char* prin;
    int tables;        // force-and-energy blocks printed
    bool energy_line;  // the one-line internal-unit record appears
  } cases[] = {{"PRIN VARN 11\n", 2, false}, {"PRIN VARN 12\n", 2, true}, {"PRIN VARN 0\n", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prin);
    auto run = testsupport::run_directives(rocksalt(c.prin, "NOPR\n"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& o = run.output;
    int blocks = 0;
    for (auto at = o.find("\nContributions to lattice energy (eV per unit cell [kJ/mol])\n"); at != std::string::npos;
         at = o.find("\nContributions to lattice energy (eV per unit cell [kJ/mol])\n", at + 1)) {
      ++blocks;
    }
    EXPECT_EQ(blocks, c.tables);
    EXPECT_EQ(o.find(" Lattice energy = ") != std::string::npos, c.energy_line);
    if (c.tables == 0) continue;
    EXPECT_NE(o.find("\nCentralisation of forces (global axes)\nand torques (global axes) for molecule:    1\n"),
              std::string::npos);
    EXPECT_NE(o.find("\nStrain derivatives for matrix deformation of form: \n"), std::string::npos);
    EXPECT_NE(o.find("\n Units for strain derivatives : eV [kJ/mol].\n"), std::string::npos);
    // The free ions get no torque records.
    EXPECT_EQ(o.find("Central torque"), std::string::npos);
    // The last energy table: its total is the repulsion–dispersion term (nothing else acts).
    const auto last = o.rfind("Total isotropic repulsion-dispersion....= ");
    const auto total = o.rfind("Total lattice energy....................= ");
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(total, std::string::npos);
    EXPECT_EQ(o.substr(last + 43, 16), o.substr(total + 43, 16));
    // The forces on the relaxed ions are zero to the printed digits: the final central forces.
    const auto cf = o.rfind("    Central force   ");
    EXPECT_LT(std::fabs(std::stod(o.substr(cf + 20 + 2, 16))), 1e-7);
  }
}

// The force columns hold forces, minus the energy gradient: a sodium ion moved along +x towards
// a chloride ion is pushed back, its chloride partner the other way, and the molecule's central
// force is its one site's force.
TEST_F(Properties, PrintedForcesPushADisplacedIonBack) {
  std::string input = rocksalt("PRIN VARN 11\n", "NOPR\n");
  input.replace(input.find("NA_core         0.0 0.0 0.0"), 27, "NA_core         0.02 0.0 0.0");
  auto run = testsupport::run_directives(input);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string& o = run.output;
  const auto table = o.find("Centralisation of forces");
  ASSERT_NE(table, std::string::npos);
  auto x_of = [&](const std::string& head) {
    const auto at = o.find(head, table);
    EXPECT_NE(at, std::string::npos) << head;
    return std::stod(o.substr(at + head.size(), 16));
  };
  const double na = x_of("\n       1  NA_core     ");
  const double centre = x_of("\n    Central force   ");
  const double cl = x_of("\n       2  CL_core     ");
  EXPECT_LT(na, -1e-3);
  EXPECT_NEAR(centre, na, 1e-12);
  EXPECT_NEAR(cl, -na, 1e-7 * std::fabs(na));
}

// CCLS: the closest contacts of the first evaluation in one column; in the final pass two
// columns (final and first) on the report and the comparison in fort.17.
TEST_F(Properties, CloseContactsAndTheContactFile) {
  auto run = testsupport::run_directives(rocksalt("PRIN VARN 0\n", "CCLS 4.5 3\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string& o = run.output;
  const std::string heading = "\n Intermolecular contacts and energies\n Closest        3 calculated within   4.5000 Angstroms\n";
  const auto first = o.find(heading);
  const auto second = o.find(heading, first + 1);
  ASSERT_NE(first, std::string::npos) << o;
  ASSERT_NE(second, std::string::npos);
  // Single column first, two columns at the end.
  const auto d1 = o.find("\n Distance ", first) + 1;
  EXPECT_EQ(o.find('\n', d1) - d1, std::string(" Distance").size() + 27 + 16);
  const auto d2 = o.find("\n Distance ", second) + 1;
  EXPECT_EQ(o.find('\n', d2) - d2, std::string(" Distance").size() + 27 + 16 + 4 + 16);
  fortio::flush_all();
  std::istringstream f17(dir_->read_file("fort.17"));
  std::vector<std::string> rec;
  for (std::string l; std::getline(f17, l);) rec.push_back(l);
  ASSERT_EQ(rec.size(), 3u + 3u) << dir_->read_file("fort.17");
  EXPECT_EQ(rec[0].substr(0, 20), "   Species  Molecule");
  // Every pair: the final distance (relaxed) is longer than the first one; the nearest
  // neighbours of the expanded crystal stay na–cl pairs at half the cubic edge.
  const double a_final = std::sqrt(2.0) * std::sqrt(testsupport::model().lattice.vectors(1, 1) * testsupport::model().lattice.vectors(1, 1) +
                                                    testsupport::model().lattice.vectors(2, 1) * testsupport::model().lattice.vectors(2, 1) +
                                                    testsupport::model().lattice.vectors(3, 1) * testsupport::model().lattice.vectors(3, 1)) * 5.64;
  for (int k = 3; k < 6; ++k) {
    const std::string& r = rec[static_cast<std::size_t>(k)];
    const double now = std::stod(r.substr(43, 10));
    const double then = std::stod(r.substr(54, 10));
    EXPECT_NEAR(now, 0.5 * a_final, 0.006);
    EXPECT_NEAR(then, 2.82, 0.006);
  }
}

}  // namespace
