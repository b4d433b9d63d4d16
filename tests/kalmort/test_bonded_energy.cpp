// Bond angles and torsions through the energy driver: energies against sums computed from the
// geometry, site and strain gradients and the completed molecular second derivatives against
// differences of the driver's energy (free ions, FIX at constant volume and with a variable
// cell), and invariances of the sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bonded_fixture.hpp"

namespace {

using namespace bondedtest;
using namespace kalmort;

constexpr int kBondedTerms = 12;       // term mask: three-body and torsion terms only
constexpr int kBondedAndShort = 14;    // with the repulsion–dispersion pairs

// Bond angles of the network: an ordinary one, one whose outer atoms are images of one site,
// one with an outer atom that is an image of the centre, one across cells, and one made of a
// single site and two of its images.
std::vector<AngleEntry> network_angles() {
  return {{1, 1, 2, 3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
          {1, 3, 4, 4, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
          {2, 2, 2, 4, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
          {2, 4, 1, 3, {0, 0, 0}, {0, 0, 1}, {-1, 0, 0}},
          {1, 4, 4, 4, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
}

// Torsions about AR–AR bonds (like central labels: the bond from an ion to its own image
// included) and about KR–NE bonds with two AR ends (like end labels).
const std::string kTorsions =
    "TORA 1 AR_1      AR_1      KR_1      NE_1\n"
    "RIJ MAX 4.6\nRIK MAX 4.2\nRJL MAX 4.2\nRJK MAX 6.0\nRIL MAX 6.5\nRKL MAX 7.0\n"
    "TORA 2 KR_1      NE_1      AR_1      AR_1\n"
    "RIJ MAX 3.5\nRIK MAX 3.5\nRJL MAX 3.5\nRJK MAX 5.0\nRIL MAX 5.0\nRKL MAX 6.0\n";

class BondedEnergy : public BondedNetworkTest {
 protected:
  void SetUp() override {}

  // Compares the gradient (free molecules' translations and, with strains, the strains) with
  // differences of the energy.
  void check_gradient(int mode, int iterm, const std::vector<int>& variables) {
    evaluate(1, mode, iterm);
    const std::vector<double> analytic(grad.data(), grad.data() + nvar);
    double scale = 0.0;
    for (int v : variables) scale = std::max(scale, std::fabs(analytic[static_cast<std::size_t>(v - 1)]));
    ASSERT_GT(scale, 1e-3);
    for (int v : variables) {
      SCOPED_TRACE(testing::Message() << "variable " << v);
      EXPECT_NEAR(analytic[static_cast<std::size_t>(v - 1)], 0.5 * energy_derivative(v, mode, iterm), 2e-7 * scale);
    }
  }

  void check_matrix(int mode, int iterm, const std::vector<int>& variables) {
    evaluate(2, mode, iterm);
    const FArray<double, 2> analytic = fcm;
    double scale = 0.0;
    for (int v : variables) scale = std::max(scale, std::fabs(analytic(v, v)));
    ASSERT_GT(scale, 1e-3);
    for (std::size_t a = 0; a < variables.size(); ++a) {
      for (std::size_t b = a; b < variables.size(); ++b) {
        const int v = variables[a], w = variables[b];
        SCOPED_TRACE(testing::Message() << "row " << v << " column " << w);
        const double expected = 0.5 * energy_second_derivative(v, w, mode, iterm);
        EXPECT_NEAR(analytic(v, w), expected, 1e-5 * scale);
        EXPECT_NEAR(analytic(w, v), expected, 1e-5 * scale);
      }
    }
  }

  // Translations of the free ions (all but the NE ion when it is held fixed), then the strains.
  std::vector<int> variables(bool fixed_ne, bool strains) const {
    std::vector<int> v;
    for (int m = 1; m <= nmol; ++m) {
      bool fixed = false;
      for (int q = testsupport::model().molecule_lists.start(m) + 1; q <= testsupport::model().molecule_lists.start(m + 1); ++q) {
        fixed = fixed || (fixed_ne && testsupport::model().atom_records(testsupport::model().molecule_lists.list(q)).label[4] == 'F');
      }
      if (fixed) continue;
      for (int c = 1; c <= 3; ++c) v.push_back(3 * (m - 1) + c);
    }
    if (strains) {
      for (int k = 1; k <= 6; ++k) v.push_back(nm + k);
    }
    return v;
  }
};

TEST_F(BondedEnergy, EnergiesAreTheSumsOverTheLists) {
  load_network(false, 2, network_angles(), kTorsions);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(testsupport::model().three_body_records, 5);
  ASSERT_GT(testsupport::model().torsion_records, 3);
  // The lists hold a torsion about the bond from an AR ion to its own image.
  bool self_bond = false;
  for (int r = 1; r <= testsupport::model().torsion_records; ++r) self_bond = self_bond || list4(1, r) == list4(2, r);
  EXPECT_TRUE(self_bond);
  evaluate(0, 2, kBondedTerms);
  const double to_ev = kHalfCoulomb / kUnit;  // the driver's energy unit
  EXPECT_NEAR(testsupport::stage_record().dngs.three_body * to_ev, angle_energy_ev(), 1e-11);
  EXPECT_NEAR(testsupport::stage_record().dngs.torsion * to_ev, torsion_energy_ev(), 1e-11);
  EXPECT_GT(angle_energy_ev(), 0.1);
  EXPECT_GT(torsion_energy_ev(), 0.1);
  // The total adds both; the short-range pairs join when their term is on.
  const double both = evaluate(0, 2, kBondedTerms);
  EXPECT_NEAR(both * to_ev, angle_energy_ev() + torsion_energy_ev(), 1e-11);
  EXPECT_NEAR(evaluate(0, 2, 4) * to_ev, angle_energy_ev(), 1e-11);
  EXPECT_NEAR(evaluate(0, 2, 8) * to_ev, torsion_energy_ev(), 1e-11);
  testsupport::reset_kalmort();
}

TEST_F(BondedEnergy, GradientMatchesDifferencesOfTheEnergy) {
  struct Case {
    const char* name;
    bool fix_ne;
    int relaxation_mode, mode, iterm;
  } cases[] = {
      {"free ions, variable cell", false, 2, 2, kBondedTerms},
      {"free ions with the pair terms", false, 2, 2, kBondedAndShort},
      {"FIX at constant volume", true, 3, 1, kBondedTerms},
      {"FIX with a variable cell", true, 4, 2, kBondedTerms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_network(c.fix_ne, c.relaxation_mode, network_angles(), kTorsions);
    ASSERT_FALSE(HasFatalFailure());
    check_gradient(c.mode, c.iterm, variables(c.fix_ne, c.mode == 2));
    testsupport::reset_kalmort();
  }
}

// The molecular matrix after the completion and the assembly; SYMM is set so that no molecule
// is pinned outside FIX.
TEST_F(BondedEnergy, CompletedSecondDerivativesMatchDifferencesOfTheEnergy) {
  struct Case {
    const char* name;
    bool fix_ne;
    int relaxation_mode, mode;
  } cases[] = {
      {"free ions, variable cell", false, 2, 2},
      {"FIX at constant volume", true, 3, 1},
      {"FIX with a variable cell", true, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_network(c.fix_ne, c.relaxation_mode, network_angles(), kTorsions);
    ASSERT_FALSE(HasFatalFailure());
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
    check_matrix(c.mode, kBondedTerms, variables(c.fix_ne, c.mode == 2));
    testsupport::reset_kalmort();
  }
}

// Shifting every ion by a lattice vector changes no term; exchanging the outer atoms of every
// bond angle, or reading every torsion chain backwards (K–I–J–L as L–J–I–K), changes nothing.
TEST_F(BondedEnergy, InvariantUnderShiftsExchangesAndReversal) {
  load_network(false, 2, network_angles(), kTorsions);
  ASSERT_FALSE(HasFatalFailure());
  testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
  const double e0 = evaluate(2, 2, kBondedTerms);
  const FArray<double, 1> g0 = grad;
  const FArray<double, 2> f0 = fcm;
  auto expect_same = [&](const char* what) {
    SCOPED_TRACE(what);
    const double e = evaluate(2, 2, kBondedTerms);
    EXPECT_NEAR(e, e0, 1e-12 * std::fabs(e0));
    double gs = 0.0, fs = 0.0;
    for (int v = 1; v <= nvar; ++v) gs = std::max(gs, std::fabs(g0(v)));
    for (int v = 1; v <= nvar; ++v) fs = std::max(fs, std::fabs(f0(v, v)));
    for (int v = 1; v <= nvar; ++v) {
      EXPECT_NEAR(grad(v), g0(v), 1e-11 * gs) << v;
      for (int w = 1; w <= nvar; ++w) EXPECT_NEAR(fcm(v, w), f0(v, w), 1e-10 * fs) << v << " " << w;
    }
  };

  // Every ion moved by b − c.
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    for (int c = 1; c <= 3; ++c) testsupport::model().atom_records(a).position[static_cast<std::size_t>(c - 1)] += testsupport::model().lattice.vectors(c, 2) - testsupport::model().lattice.vectors(c, 3);
  }
  expect_same("lattice-vector shift");
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    for (int c = 1; c <= 3; ++c) testsupport::model().atom_records(a).position[static_cast<std::size_t>(c - 1)] -= testsupport::model().lattice.vectors(c, 2) - testsupport::model().lattice.vectors(c, 3);
  }

  const FArray<int, 2> angles = list3;
  for (int r = 1; r <= testsupport::model().three_body_records; ++r) {
    std::swap(list3(1, r), list3(2, r));
    for (int w = 4; w <= 6; ++w) std::swap(list3(w, r), list3(w + 3, r));
  }
  expect_same("J and K exchanged");
  list3 = angles;

  for (int r = 1; r <= testsupport::model().torsion_records; ++r) {
    const int i = list4(1, r), j = list4(2, r), k = list4(3, r), l = list4(4, r);
    const int t[3] = {list4(5, r), list4(6, r), list4(7, r)};
    const int u[3] = {list4(8, r), list4(9, r), list4(10, r)};
    const int v[3] = {list4(11, r), list4(12, r), list4(13, r)};
    // L–J–I–K: the new centre is J (at t), the new J is I, the new K is L, the new L is K.
    list4(1, r) = j;
    list4(2, r) = i;
    list4(3, r) = l;
    list4(4, r) = k;
    for (int c = 0; c < 3; ++c) {
      list4(5 + c, r) = -t[c];
      list4(8 + c, r) = v[c] - t[c];
      list4(11 + c, r) = u[c] - t[c];
    }
  }
  expect_same("torsion chains reversed");
  testsupport::reset_kalmort();
}

// Under FIX the held atoms stay part of the crystal: a term among fixed ions only keeps its
// energy at constant volume as with a variable cell (the printed energy is the whole crystal's,
// the same in every mode). The term joins one ion to its own images, so it moves as one with
// the ion and gives the ion no force.
TEST_F(BondedEnergy, TermsOfFixedIonsOnly) {
  const std::vector<AngleEntry> fixed_only = {{1, 4, 4, 4, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const double to_ev = kHalfCoulomb / kUnit;
  for (int relaxation_mode : {3, 4}) {
    SCOPED_TRACE(relaxation_mode);
    load_network(true, relaxation_mode, fixed_only, "");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(testsupport::model().three_body_records, 1);
    EXPECT_GT(angle_energy_ev(), 1e-3);
    EXPECT_NEAR(evaluate(1, relaxation_mode == 3 ? 1 : 2, 4) * to_ev, angle_energy_ev(), 1e-12);
    for (int k = 1; k <= 3 * nsite; ++k) EXPECT_NEAR(dsite(k), 0.0, 1e-12);
    testsupport::reset_kalmort();
  }
}

// Derivative order 1 changes the gradient only; MODE 1 leaves the strain entries alone.
TEST_F(BondedEnergy, OrdersAndModesTouchOnlyTheirParts) {
  load_network(false, 2, network_angles(), kTorsions);
  ASSERT_FALSE(HasFatalFailure());
  // Order 1: the site-layout matrix keeps what it held.
  fcs.fill(7.0);
  evaluate(1, 2, kBondedTerms);
  for (int j = 1; j <= lsite; ++j) {
    for (int i = 1; i <= lsite; ++i) ASSERT_EQ(fcs(i, j), 7.0) << i << " " << j;
  }
  // MODE 1: the strain entries keep what they held.
  for (int k = 1; k <= 6; ++k) dsite(3 * nsite + k) = 7.0;
  evaluate(1, 1, kBondedTerms);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(dsite(3 * nsite + k), 7.0);
  double moved = 0.0;
  for (int k = 1; k <= 3 * nsite; ++k) moved = std::max(moved, std::fabs(dsite(k)));
  EXPECT_GT(moved, 1e-3);
  // Strains only: no site entry.
  evaluate(1, 3, kBondedTerms);
  for (int k = 1; k <= 3 * nsite; ++k) EXPECT_EQ(dsite(k), 0.0);
  testsupport::reset_kalmort();
}

}  // namespace
