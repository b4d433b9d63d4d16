// The assembly of site derivatives into molecular ones: hand-worked single-site cases, the
// strain entries, the pressure–volume tables and what the order and MODE leave alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "energy_fixture.hpp"
#include "lattice_sums/assembly.hpp"
#include "evaluation/energy_terms.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value
using shared::kFalse;
using shared::kTrue;

class Assembly : public EnergyTest {
 protected:
  void SetUp() override {
    load(fixture_crystal(true));
    testsupport::settings().symmetry_switches.symm_run = kTrue;  // no pinning unless a test asks for it
    evaluate(0, 2);           // the current cell in the record's `enthalpy` and the strain positions
    clear();
  }
  void clear() {
    fcs.fill(0.0);
    fcm.fill(0.0);
    for (auto* a : {&drec, &grad, &dsite, &dpair, &dextra, &dsix}) a->fill(0.0);
  }
  void assemble(double erecip = 0.0, int mode = 2) {
    const testsupport::RunCrystal run;
    corpse(fcs.view(), lsite, fcm.view(), nvar, dsite.view(), dpair.view(), dextra.view(), dsix.view(),
           drec.view(), grad.view(), erecip, testsupport::for_crystal(request(order, mode), run.crystal));
  }
  int order = 2;  // derivative order of the assembly
  int trow(int m, int a) const { return 3 * (m - 1) + a; }
  int rrow(int m, int a) const { return 3 * nmol + 3 * (m - 1) + a; }
};

// Atom 1 (AR of molecule 1, first in its list) with a unit x derivative: the molecule gets a
// unit x force and the torque ρ × e_x; the second-order rotation terms of that force are
// 0 at (x,x), −ρ_x at (y,y) and (z,z), ½ρ_y at (x,y) and ½ρ_z at (x,z).
TEST_F(Assembly, LoneSiteDerivativeGivesForceTorqueAndRotationTerms) {
  ASSERT_EQ(testsupport::model().atom_records(1).molecule, 1);
  ASSERT_EQ(testsupport::model().molecule_lists.list(1), 1);
  const double rx = testsupport::model().molecule_data.relative_position(1, 1);
  const double ry = testsupport::model().molecule_data.relative_position(2, 1);
  const double rz = testsupport::model().molecule_data.relative_position(3, 1);
  ASSERT_NE(rx, 0.0);
  for (const char* array : {"DREC", "DPAIR"}) {
    SCOPED_TRACE(array);
    clear();
    order = 2;
    (std::string(array) == "DREC" ? drec : dpair)(1) = 1.0;
    assemble();
    for (int v = 1; v <= nvar; ++v) {
      double expected = 0.0;
      if (v == trow(1, 1)) expected = 1.0;
      if (v == rrow(1, 2)) expected = rz;   // (ρ × e_x)_y
      if (v == rrow(1, 3)) expected = -ry;  // (ρ × e_x)_z
      EXPECT_NEAR(grad(v), expected, 1e-15) << v;
    }
    const bool site_total = std::string(array) == "DREC";
    double expected[3][3] = {{0.0, 0.5 * ry, 0.5 * rz}, {0.5 * ry, -rx, 0.0}, {0.5 * rz, 0.0, -rx}};
    for (int a = 1; a <= 3; ++a) {
      for (int b = 1; b <= 3; ++b) {
        EXPECT_NEAR(fcm(rrow(1, a), rrow(1, b)), site_total ? expected[a - 1][b - 1] : 0.0, 1e-15);
      }
    }
    double others = 0.0;
    for (int i = 1; i <= nvar; ++i) {
      for (int j = 1; j <= nvar; ++j) {
        const bool rotation_block = i >= rrow(1, 1) && i <= rrow(1, 3) && j >= rrow(1, 1) && j <= rrow(1, 3);
        if (!rotation_block) others += std::fabs(fcm(i, j));
      }
    }
    EXPECT_EQ(others, 0.0);
  }
}

TEST_F(Assembly, StrainGradientAndStrainBlock) {
  order = 2;
  const int nf = nsite;
  for (int k = 1; k <= 6; ++k) {
    dsite(3 * nf + k) = 1.0 * k;
    dpair(3 * nf + k) = 0.5;
    drec(3 * nf + k) = 0.25;
    dsix(6 * nf + k) = 0.125;
  }
  // The strain block: FCS both triangles, FCM's own upper triangle; its lower one is lost.
  fcs(3 * nf + 1, 3 * nf + 2) = 2.0;
  fcs(3 * nf + 2, 3 * nf + 1) = 3.0;
  fcs(3 * nf + 4, 3 * nf + 4) = 7.0;
  fcm(nm + 1, nm + 2) = 10.0;
  fcm(nm + 2, nm + 1) = 100.0;
  const double erecip = 0.75;
  assemble(erecip);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_DOUBLE_EQ(grad(nm + k), k + 0.5 - 0.25 - 0.125 - (k <= 3 ? erecip : 0.0)) << k;
  }
  EXPECT_EQ(fcm(nm + 1, nm + 2), 15.0);
  EXPECT_EQ(fcm(nm + 2, nm + 1), 15.0);
  EXPECT_EQ(fcm(nm + 4, nm + 4), 7.0);
  // MODE 1: the strain entries stay as they were.
  clear();
  for (int k = 1; k <= 6; ++k) grad(nm + k) = 9.0;
  fcs(3 * nf + 1, 3 * nf + 1) = 4.0;
  assemble(erecip, 1);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(grad(nm + k), 9.0);
  EXPECT_EQ(fcm(nm + 1, nm + 1), 0.0);
}

// The pressure tables go to the record of the request; the strain of the run's last cell step
// is the run's, which an evaluation leaves alone.
TEST_F(Assembly, OrderZeroWritesThePressureTablesOnly) {
  order = 0;
  grad.fill(kTrue);
  fcm.fill(3.0);
  PressureVolume& pressure_volume = testsupport::stage_record().enthalpy;
  pressure_volume.pressure = 2.0;
  testsupport::settings().pressure_and_strain.strain.fill(1.0);
  assemble();
  for (int v = 1; v <= nvar; ++v) EXPECT_EQ(grad(v), kTrue);
  for (long k = 1; k <= fcm.size(); ++k) EXPECT_EQ(fcm.flat(k), 3.0);
  const double pv = 2.0 * testsupport::model().lattice.volume;
  EXPECT_NEAR(pressure_volume.volume, testsupport::model().lattice.volume, 1e-13);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(testsupport::settings().pressure_and_strain.strain(k), 1.0);
    EXPECT_NEAR(pressure_volume.pv_first(k), k <= 3 ? 0.5 * pv : 0.0, 1e-12);
  }
  EXPECT_NEAR(pressure_volume.pv_second(2, 3), 0.5 * pv, 1e-12);
  EXPECT_NEAR(pressure_volume.pv_second(3, 2), 0.5 * pv, 1e-12);
  EXPECT_NEAR(pressure_volume.pv_second(6, 6), -0.25 * pv, 1e-12);
  EXPECT_EQ(pressure_volume.pv_second(1, 1), 0.0);
  EXPECT_EQ(pressure_volume.pv_second(4, 5), 0.0);
}

// Pinning adds the sum T of the absolute diagonal of the translation and rotation block to the
// first molecule's translations, and T·u·uᵀ to the rotation block of each two-site molecule, u
// along its bond (the spin about the bond moves neither site), except under SYMM or FIX.
TEST_F(Assembly, PinningOfTheFirstMoleculeAndTheFreeSpins) {
  auto assemble_with = [&](int symm, int relaxation_mode) {
    clear();
    order = 2;
    testsupport::stage().itcntl.mode = relaxation_mode;
    testsupport::settings().symmetry_switches.symm_run = symm;
    for (int k = 1; k <= 3 * nsite; ++k) fcs(k, k) = -1.0;  // isotropic self blocks
    assemble();
    return fcm;
  };
  const FArray<double, 2> plain = assemble_with(kTrue, 2);
  // Each molecule's x translation collects its sites' x entries: molecules of 2, 2 and 1 sites.
  EXPECT_EQ(plain(1, 1), -2.0);
  EXPECT_EQ(plain(4, 4), -2.0);
  EXPECT_EQ(plain(7, 7), -1.0);
  double t = 0.0;
  for (int k = 1; k <= nm; ++k) t += std::fabs(plain(k, k));
  ASSERT_GT(t, 5.0);  // the rotations see the site entries too
  ASSERT_EQ(nrot, 2);
  // The bond direction of each dumbbell.
  double u[2][3];
  for (int m = 1; m <= 2; ++m) {
    const int q = testsupport::model().molecule_lists.start(m) + 1;
    ASSERT_EQ(testsupport::model().molecule_lists.start(m + 1) - testsupport::model().molecule_lists.start(m), 2);
    double len = 0.0;
    for (int c = 0; c < 3; ++c) {
      u[m - 1][c] = testsupport::model().molecule_data.relative_position(c + 1, q + 1) - testsupport::model().molecule_data.relative_position(c + 1, q);
      len += u[m - 1][c] * u[m - 1][c];
    }
    for (double& x : u[m - 1]) x /= std::sqrt(len);
  }
  struct Case {
    int symm, relaxation_mode;
    bool pinned;
  } cases[] = {{kFalse, 2, true}, {kTrue, 2, false}, {kFalse, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.symm << " " << c.relaxation_mode);
    const FArray<double, 2> m = assemble_with(c.symm, c.relaxation_mode);
    for (int i = 1; i <= nvar; ++i) {
      for (int j = 1; j <= nvar; ++j) {
        double shift = c.pinned && i == j && i <= 3 ? t : 0.0;
        for (int mol = 1; mol <= 2 && c.pinned; ++mol) {
          const int a = i - rrow(mol, 1), b = j - rrow(mol, 1);
          if (a >= 0 && a < 3 && b >= 0 && b < 3) shift = t * u[mol - 1][a] * u[mol - 1][b];
        }
        EXPECT_NEAR(m(i, j), plain(i, j) + shift, 1e-12 * t) << i << " " << j;
      }
    }
  }
}

}  // namespace

namespace {

// The pin is the sum of |diagonal| over translations and rotations; where that block has no
// stiffness (one site per cell) the mean |diagonal| over all coordinates, and 1 when the whole
// diagonal is zero (strains not in the matrix).
TEST(TranslationPin, NeverZero) {
  struct Case {
    const char* name;
    std::vector<double> diagonal;  // NVAR = 9 entries: 3 translations, then 6 strains (NM = 3)
    double pin;
  } cases[] = {
      {"molecular block", {2.0, -1.0, 0.5, 7.0, 7.0, 7.0, 1.0, 1.0, 1.0}, 3.5},
      {"one site per cell", {0.0, 0.0, 0.0, 6.0, -6.0, 6.0, 1.5, 1.5, 1.5}, 2.5},
      {"nothing on the diagonal", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FArray<double, 2> m(9, 9);
    for (int k = 1; k <= 9; ++k) m(k, k) = c.diagonal[static_cast<std::size_t>(k - 1)];
    m(1, 2) = 4.0;  // off-diagonal entries play no part
    EXPECT_DOUBLE_EQ(kalmort::translation_pin(m.view(), 3, 9), c.pin);
    kalmort::pin_translation(testsupport::model(), m.view(), 3, 9);
    for (int k = 1; k <= 9; ++k) {
      EXPECT_DOUBLE_EQ(m(k, k), c.diagonal[static_cast<std::size_t>(k - 1)] + (k <= 3 ? c.pin : 0.0));
    }
    EXPECT_DOUBLE_EQ(m(1, 2), 4.0);
  }
}

// Rotations without stiffness get springs of the pin's stiffness T along them: a linear
// molecule along its line axis (even where rounding leaves it a little stiffness), any molecule
// along an eigenvector of its rotation block whose eigenvalue is nothing beside the largest
// diagonal entry. A rotation of negative curvature is a stiffness and gets none.
TEST(RotationPins, FreeSpinsAndNothingElse) {
  testsupport::reset_kalmort();
  const int nmol = 3, nm = 6 * nmol, nvar = nm + 6;
  testsupport::model().molecule_counts.molecules = nmol;
  testsupport::model().molecule_counts.free_ions = 0;
  testsupport::model().molecule_frames.highest_explicit = nmol;
  testsupport::model().molecule_frames.axis_type(1) = shared::kTrue;  // linear, its line the local z of its first MOLX line
  testsupport::model().molecule_axes.axis(1, 1, 3) = 1;
  testsupport::model().molecule_axes.axis(1, 1, 1) = 2;
  auto frame = [](double a, double b, double c) {
    // A rotation from three angles about z, y, z.
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
    const double rz1[3][3] = {{ca, -sa, 0}, {sa, ca, 0}, {0, 0, 1}};
    const double ry[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
    const double rz2[3][3] = {{cc, -sc, 0}, {sc, cc, 0}, {0, 0, 1}};
    std::array<std::array<double, 3>, 3> t{}, r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) t[i][j] += rz1[i][k] * ry[k][j];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[i][j] += t[i][k] * rz2[k][j];
    return r;
  };
  const auto r1 = frame(0.3, 1.1, -0.7), r2 = frame(-1.2, 0.4, 2.0), r3 = frame(0.9, -0.6, 0.2);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) testsupport::model().molecule_frames.rotation(i, j, 1) = r1[i - 1][j - 1];
  // Rotation blocks Σ λ_k w_k w_kᵀ over the columns w_k of a frame.
  const double eigen[3][3] = {{4.0, 3.0, 4e-6}, {5.0, 2.0, 0.0}, {-5.0, 3.0, 2.0}};
  const decltype(r1)* frames[3] = {&r1, &r2, &r3};
  FArray<double, 2> m(nvar, nvar);
  for (int k = 1; k <= nvar; ++k) m(k, k) = k <= 3 * nmol ? 2.0 : (k > nm ? 7.0 : 0.0);
  for (int n = 0; n < nmol; ++n) {
    const int base = 3 * nmol + 3 * n;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 3; ++k) m(base + a + 1, base + b + 1) += eigen[n][k] * (*frames[n])[a][k] * (*frames[n])[b][k];
  }
  const FArray<double, 2> before = m;
  const double t = kalmort::translation_pin(m.view(), nm, nvar);
  kalmort::pin_translation(testsupport::model(), m.view(), nm, nvar);
  for (int i = 1; i <= nvar; ++i) {
    for (int j = 1; j <= nvar; ++j) {
      double pin = i == j && i <= 3 ? t : 0.0;
      const int n = (i - 3 * nmol - 1) / 3;
      if (i > 3 * nmol && i <= nm && (j - 3 * nmol - 1) / 3 == n && j > 3 * nmol && j <= nm) {
        const int a = (i - 3 * nmol - 1) % 3, b = (j - 3 * nmol - 1) % 3;
        // Molecule 1: its line (local z); molecule 2: its zero eigenvector; molecule 3: none.
        if (n == 0) pin = t * r1[a][2] * r1[b][2];
        if (n == 1) pin = t * r2[a][2] * r2[b][2];
      }
      EXPECT_NEAR(m(i, j) - before(i, j), pin, 1e-12 * t) << i << " " << j;
    }
  }
  testsupport::reset_kalmort();
}

}  // namespace
