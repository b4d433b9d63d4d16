// tests/vestromal/test_displacement_functions.cpp — the symmetry-adapted translation and
// rotation functions of the sets of equivalent molecules and ions: their defining properties
// on crystals of many point groups, the textbook counts of 2/m, the hand-worked small cases,
// the print-out and the runs that must stop.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "analysis_fixture.hpp"
#include "displacement_checks.hpp"
#include "structure/basis_function_block.hpp"
#include "symmetry/displacement_functions.hpp"
#include "symmetry/orthonormalisation.hpp"
#include "symmetry/space_group.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace xtal;
using namespace afix;
using dtest::Motion;

std::vector<Crystal> crystals() {
  return {
      {"P1 carbon monoxide", {6, 7, 8, 80, 85, 95}, 'P', kP1, {}, {kCarbonMonoxide, {0.3, 0.4, 0.5}}},
      {"P-1 water", {6, 7, 8, 80, 85, 95}, 'P', kPm1, {}, {kWater, {0.2, 0.3, 0.1}}},
      {"P-1 ions on a centre and general", {5, 6, 7, 90, 90, 90}, 'P', kPm1,
       {{"NA1", "Na", {0, 0, 0}}, {"CL1", "Cl", {0.3, 0.2, 0.1}}}},
      {"P21/c water", kMonoclinic, 'P', kP21c, {}, {kWater, {0.2, 0.2, 0.2}}},
      {"P21/c carbon dioxide on centres", kMonoclinic, 'P', kP21c, {}, {kHalfCarbonDioxide, {0, 0, 0}}},
      {"C2/c water", {9, 8, 10, 90, 105, 90}, 'C', kC2c, {}, {kWater, {0.1, 0.2, 0.3}}},
      {"P3 ions", kHexagonalCell, 'P', kP3, {{"NA1", "Na", {0.3, 0.1, 0.2}}, {"CL1", "Cl", {1.0 / 3, 2.0 / 3, 0.4}}}},
      {"P4mm ions", kTetragonal, 'P', kP4mm,
       {{"NA1", "Na", {0.3, 0.1, 0.2}}, {"CL1", "Cl", {0.5, 0.5, 0.4}}, {"K1", "K_", {0.25, 0, 0.7}}}},
      {"P213 ions", kCubicCell, 'P', kP213, {{"NA1", "Na", {0.3, 0.1, 0.2}}, {"CL1", "Cl", {0.15, 0.15, 0.15}}}},
      {"P6/mmm ions", kHexagonalCell, 'P', kP6mmm, {{"NA1", "Na", {0.3, 0.1, 0.2}}, {"CL1", "Cl", {0.5, 0, 0.5}}}},
      // Water well inside the asymmetric unit, away from every mirror plane.
      {"P6/mmm water", {20, 20, 12, 90, 90, 120}, 'P', kP6mmm, {}, {kWater, {0.39, 0.11, 0.25}}},
  };
}

TEST(DisplacementFunctions, DefiningPropertiesOnCrystalsOfManyPointGroups) {
  for (const Crystal& c : crystals()) {
    const auto out = build(c, 1);
    ASSERT_FALSE(out.stopped) << c.name << out.listing;
    ASSERT_GE(test_run().basrep.nsymtype, 1) << c.name;
    dtest::check_displacement_functions(c.name);
  }
}

// The representations of 2/m by their characters at the identity, the twofold axis, the
// inversion and the mirror (in the class order of the table).
struct TwoOverM {
  int ag, bg, au, bu;
};
TwoOverM two_over_m() {
  std::vector<int> kind(static_cast<std::size_t>(test_run().symmi.nclass));  // 0 E, 1 C2, 2 i, 3 m
  for (int c = 1; c <= test_run().symmi.nclass; ++c) {
    const int g = test_run().symmi.class_first(c);
    const double trace = test_run().symmf.sym_op(1, 1, g) + test_run().symmf.sym_op(2, 2, g) + test_run().symmf.sym_op(3, 3, g);
    kind[static_cast<std::size_t>(c - 1)] = trace > 2.5 ? 0 : trace < -2.5 ? 2 : test_run().symmf.det_sign(g) > 0 ? 1 : 3;
  }
  auto chars = [&](std::array<double, 4> by_kind) {
    std::vector<double> chi;
    for (int k : kind) chi.push_back(by_kind[static_cast<std::size_t>(k)]);
    return dtest::rep_with_characters(chi);
  };
  return {chars({1, 1, 1, 1}), chars({1, -1, 1, -1}), chars({1, 1, -1, -1}), chars({1, -1, -1, 1})};
}

TEST(DisplacementFunctions, TextbookCountsOfP21c) {
  {
    // Four molecules on general positions: every representation three times in the
    // translations and three times in the rotations.
    const auto out = build({"water", kMonoclinic, 'P', kP21c, {}, {kWater, {0.2, 0.2, 0.2}}});
    ASSERT_FALSE(out.stopped) << out.listing;
    ASSERT_EQ(test_run().basrep.nsymtype, 1);
    ASSERT_EQ(test_run().basrep.type_members(1), 4);
    for (int r = 1; r <= 4; ++r) {
      EXPECT_EQ(test_run().basrep.trans_count(1, r), 3) << r;
      EXPECT_EQ(test_run().basrep.rot_count(1, r), 3) << r;
    }
  }
  {
    // Two molecules on inversion centres: translations odd (3Au + 3Bu), rotations even
    // (3Ag + 3Bg); the strains 4Ag + 2Bg.
    const auto out = build({"CO2", kMonoclinic, 'P', kP21c, {}, {kHalfCarbonDioxide, {0, 0, 0}}});
    ASSERT_FALSE(out.stopped) << out.listing;
    ASSERT_EQ(test_run().basrep.nsymtype, 1);
    ASSERT_EQ(test_run().basrep.type_members(1), 2);
    const TwoOverM m = two_over_m();
    ASSERT_TRUE(m.ag && m.bg && m.au && m.bu);
    const std::vector<std::array<int, 4>> expected = {
        // representation, translations, rotations, quadratic functions
        {m.ag, 0, 3, 4}, {m.bg, 0, 3, 2}, {m.au, 3, 0, 0}, {m.bu, 3, 0, 0}};
    for (const auto& [r, trans, rot, quad] : expected) {
      EXPECT_EQ(test_run().basrep.trans_count(1, r), trans) << r;
      EXPECT_EQ(test_run().basrep.rot_count(1, r), rot) << r;
      EXPECT_EQ(test_run().basxq.quad_fn_count(r), quad) << r;
    }
  }
}

// Block j (0-based) of function f.
std::array<double, 3> block(const std::vector<double>& f, int j) {
  const auto u = static_cast<std::size_t>(3 * j);
  return {f[u], f[u + 1], f[u + 2]};
}

TEST(DisplacementFunctions, OneMoleculeInP1HasTheUnitTranslationsAndRotations) {
  const auto out = build({"P1", {6, 7, 8, 80, 85, 95}, 'P', kP1, {}, {kCarbonMonoxide, {0.3, 0.4, 0.5}}});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().basrep.nsymtype, 1);
  ASSERT_EQ(test_run().symmi.nrep, 1);
  EXPECT_EQ(test_run().basrep.trans_count(1, 1), 3);
  EXPECT_EQ(test_run().basrep.rot_count(1, 1), 3);
  for (int q = 0; q < 3; ++q) {
    for (Motion motion : {Motion::Translation, Motion::Rotation}) {
      const auto f = dtest::stored(motion, 1, 1, q);
      for (int a = 0; a < 3; ++a) EXPECT_EQ(f[static_cast<std::size_t>(a)], a == q ? 1.0 : 0.0);
    }
  }
  EXPECT_EQ(test_run().basrep.trans_total, 9);
  EXPECT_EQ(test_run().basrep.rot_total, 9);
}

TEST(DisplacementFunctions, TwoMoleculesInPminus1MoveTogetherOrApart) {
  const auto out = build({"P-1", {6, 7, 8, 80, 85, 95}, 'P', kPm1, {}, {kWater, {0.2, 0.3, 0.1}}});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().basrep.type_members(1), 2);
  const int odd = dtest::rep_with_characters({1, -1});
  const int even = dtest::rep_with_characters({1, 1});
  ASSERT_TRUE(odd && even);
  // The odd representation: translations of both molecules alike (each block the linear
  // function over √2), rotations in opposite senses; the even one the other way round.
  struct Case {
    Motion motion;
    int rep;
    double sign;  // block 2 = sign × block 1
  };
  for (const Case& c : {Case{Motion::Translation, odd, 1}, Case{Motion::Rotation, odd, -1},
                        Case{Motion::Translation, even, -1}, Case{Motion::Rotation, even, 1}}) {
    ASSERT_EQ(dtest::stored_count(c.motion, 1, c.rep), 3);
    for (int q = 0; q < 3; ++q) {
      const auto f = dtest::stored(c.motion, 1, c.rep, q);
      const auto b1 = block(f, 0);
      const auto b2 = block(f, 1);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(b2[static_cast<std::size_t>(a)], c.sign * b1[static_cast<std::size_t>(a)], 1e-12);
    }
  }
  for (int q = 0; q < 3; ++q) {
    const auto f = dtest::stored(Motion::Translation, 1, odd, q);
    for (int a = 1; a <= 3; ++a) EXPECT_NEAR(f[static_cast<std::size_t>(a - 1)], test_run().basxq.lin_fn(a, q + 1) / std::sqrt(2.0), 1e-12);
  }
}

TEST(DisplacementFunctions, AnIonFixedByEveryOperatorFollowsTheLinearFunctions) {
  const auto out = build({"P-1 ion", {5, 6, 7, 90, 90, 90}, 'P', kPm1, {{"NA1", "Na", {0.5, 0, 0.5}}}});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().basrep.type_members(1), 1);
  const int odd = dtest::rep_with_characters({1, -1});
  const int even = dtest::rep_with_characters({1, 1});
  EXPECT_EQ(test_run().basrep.trans_count(1, odd), 3);
  EXPECT_EQ(test_run().basrep.trans_count(1, even), 0);
  EXPECT_EQ(test_run().basrep.rot_count(1, odd), 0);
  EXPECT_EQ(test_run().basrep.rot_count(1, even), 3);
}

TEST(DisplacementFunctions, ComplexPairsAreStoredAsRealAndImaginaryHalvesOnTheirFirstMember) {
  const auto out = build({"P3", kHexagonalCell, 'P', kP3, {{"NA1", "Na", {0.3, 0.1, 0.2}}}});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nrep, 3);
  ASSERT_EQ(test_run().basrep.type_members(1), 3);
  int pairs = 0;
  for (int r = 1; r < test_run().symmi.nrep; ++r) {
    if (test_run().symmi.rep_kind(r) != 2) continue;
    ++pairs;
    // The regular orbit holds each representation three times (once per direction).
    for (Motion motion : {Motion::Translation, Motion::Rotation}) {
      const bool tr = motion == Motion::Translation;
      EXPECT_EQ(dtest::stored_count(motion, 1, r), 6);
      EXPECT_EQ(dtest::stored_count(motion, 1, r + 1), 0);
      EXPECT_EQ(tr ? test_run().basrep.trans_first(1, r + 1) : test_run().basrep.rot_first(1, r + 1),
                (tr ? test_run().basrep.trans_first(1, r) : test_run().basrep.rot_first(1, r)) + 6 * 9);
    }
    ++r;
  }
  EXPECT_EQ(pairs, 1);
}

TEST(DisplacementFunctions, TwoDimensionalRepresentationsComeInPartnerSets) {
  const auto out = build({"P4mm", kTetragonal, 'P', kP4mm, {{"NA1", "Na", {0.3, 0.1, 0.2}}}});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().basrep.type_members(1), 8);
  int two_dimensional = 0;
  for (int r = 1; r <= test_run().symmi.nrep; ++r) {
    // The regular orbit: a representation of dimension d occurs d times per direction, and
    // each occurrence brings d partners.
    const int d = test_run().symmi.rep_dim(r);
    EXPECT_EQ(test_run().basrep.trans_count(1, r), 3 * d * d) << r;
    EXPECT_EQ(test_run().basrep.rot_count(1, r), 3 * d * d) << r;
    two_dimensional += d == 2;
  }
  EXPECT_EQ(two_dimensional, 1);
  dtest::check_displacement_functions("P4mm partners");
}

TEST(DisplacementFunctions, PrintOutOfTheTypesAndTheirFunctions) {
  const Crystal ion{"P-1 ion", {5, 6, 7, 90, 90, 90}, 'P', kPm1, {{"NA1", "Na", {0, 0, 0}}}};
  auto out = build(ion);
  ASSERT_FALSE(out.stopped) << out.listing;
  const int odd = dtest::rep_with_characters({1, -1});
  ASSERT_EQ(odd, 1);  // the odd representation comes first in P-1
  char r[8];
  std::snprintf(r, sizeof r, "%6d", odd);
  // 6X, then per value 1X and F11.8.
  const std::string unit[3] = {"        1.00000000  0.00000000  0.00000000", "        0.00000000  1.00000000  0.00000000",
                               "        0.00000000  0.00000000  1.00000000"};
  const std::string expected =
      "\n"
      " BASIS SYMMETRY TYPE NUMBER     1\n"
      "\n"
      " NOREP   X            Y            Z            X            Y            Z            X            Y            Z\n"
      "\n"
      "\n"
      " TRANSLATION FUNCTIONS\n"
      "\n" +
      std::string(r) + "\n" + unit[0] + "\n" + r + "\n" + unit[1] + "\n" + r + "\n" + unit[2] +
      "\n"
      "\n"
      " ROTATION FUNCTIONS\n"
      "\n"
      "     2\n" +
      unit[0] + "\n     2\n" + unit[1] + "\n     2\n" + unit[2] + "\n";
  EXPECT_NE(out.listing.find(expected), std::string::npos) << out.listing;

  // Below print level 2 only the rotation heading is written.
  out = build(ion, 1);
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(out.listing.find(" BASIS SYMMETRY TYPE NUMBER"), std::string::npos);
  EXPECT_EQ(out.listing.find(" TRANSLATION FUNCTIONS"), std::string::npos);
  EXPECT_NE(out.listing.find("\n\n ROTATION FUNCTIONS\n\n"), std::string::npos);
  EXPECT_EQ(out.listing.find("  1.00000000"), std::string::npos);
}

// Types made up on an analysed group: every one a regular orbit (member g is where operator g
// takes member 1).
void regular_types(int count) {
  test_run().basrep.nsymtype = count;
  for (int t = 1; t <= count; ++t) {
    test_run().basrep.type_members(t) = test_run().symmi.nsym;
    for (int g = 1; g <= test_run().symmi.nsym; ++g) {
      test_run().symmf.op_member(g, t) = g;
      test_run().symmf.member_ops(g, t) = g;
    }
  }
}

std::string read_text(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void call_basrer() {
  vestromal::basrer(test_run(), char_re_view(test_run().crrep), char_im_view(test_run().crrep), mat_store_view(test_run().crrep), kMatStoreSize, trans_store_view(test_run().crrep),
                    rot_store_view(test_run().crrep));
}

// The stores are sized for every cell the type tables can describe (kMaxBasisTypes types of
// at most 48 members, each with its whole displacement and rotation space). Eighteen regular
// types of mmm (24 translations and 24 rotations of 24 values each, 20736 values in the two
// stores together) and one regular type of m-3m (144 functions of 144 values, 20736 values in
// each store) are stored whole: every type gets 3m orthonormal functions in each store.
TEST(DisplacementFunctions, LargeOrbitsAndManyTypesAreStoredWhole) {
  struct Case {
    const char* name;
    std::array<double, 6> cell;
    std::vector<std::string> generators;
    int types;
  };
  const Case cases[] = {
      {"mmm", {7.0, 8.0, 9.0, 90, 90, 90}, {"x,y,z", "-x,-y,z", "-x,y,-z", "-x,-y,-z"}, 18},
      {"m-3m", {7.0, 7.0, 7.0, 90, 90, 90}, {"x,y,z", "-y,x,z", "z,x,y", "-x,-y,-z"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = analyse(c.cell, c.generators, [&] {
      test_run().prcntl.functions = 0;
      regular_types(c.types);
      call_basrer();
    });
    ASSERT_FALSE(out.stopped) << out.listing;
    const int n = 3 * test_run().symmi.nsym;
    for (int t = 1; t <= c.types; ++t) {
      int translations = 0, rotations = 0;
      for (int r = 1; r <= test_run().symmi.nrep; ++r) {
        translations += test_run().basrep.trans_count(t, r);
        rotations += test_run().basrep.rot_count(t, r);
      }
      EXPECT_EQ(translations, n) << "type " << t;
      EXPECT_EQ(rotations, n) << "type " << t;
    }
    // The last function of each store: a unit vector orthogonal to the one before it.
    const int end = c.types * n * n;
    for (const auto* store : {&test_run().crrep.trans_store, &test_run().crrep.rot_store}) {
      double norm = 0.0, overlap = 0.0;
      for (int k = 0; k < n; ++k) {
        const double v = (*store)(end - n + 1 + k);
        norm += v * v;
        overlap += v * (*store)(end - 2 * n + 1 + k);
      }
      EXPECT_NEAR(norm, 1.0, 1e-10);
      EXPECT_NEAR(overlap, 0.0, 1e-10);
    }
  }
  EXPECT_GE(kFunctionStoreSize, kMaxBasisTypes * 9 * kMaxOperators * kMaxOperators);
}

TEST(DisplacementFunctions, FunctionsDisagreeingWithTheCharactersStopTheRun) {
  // A type that claims one member although the inversion takes it to a second one: the
  // characters count each representation twice, the projector finds three functions.
  const auto out = analyse(kTetragonal, kPm1, [] {
    test_run().basrep.nsymtype = 1;
    test_run().basrep.type_members(1) = 1;
    test_run().symmf.member_ops(1, 1) = 1;
    test_run().symmf.member_ops(2, 1) = 2;
    test_run().symmf.op_member(1, 1) = 1;
    test_run().symmf.op_member(2, 1) = 2;
    call_basrer();
  });
  ASSERT_TRUE(out.stopped);
  const std::string message =
      "\n ERROR -        3 BASIS FUNCTIONS FOUND FOR REPRESENTATION       1 DIMENSION        1 SPANNED        2 TIMES\n\n";
  ASSERT_GE(out.listing.size(), message.size());
  EXPECT_EQ(out.listing.substr(out.listing.size() - message.size()), message);
}

TEST(DisplacementFunctions, NoTypesLeaveEverythingAsItWas) {
  const auto out = analyse(kMonoclinic, kP21c, [] {
    test_run().basrep.nsymtype = 0;
    test_run().basrep.trans_first(1, 1) = 77;
    test_run().crrep.trans_store(1) = 5.0;
    const auto chars = test_run().symmi.func_char;
    const auto counts = test_run().symmi.rep_count;
    fortio::flush_all();
    const std::string before = read_text("fort.21");
    call_basrer();
    fortio::flush_all();
    EXPECT_EQ(read_text("fort.21"), before);
    for (int c = 1; c <= kMaxClasses; ++c) {
      EXPECT_EQ(test_run().symmi.func_char(c), chars(c));
      EXPECT_EQ(test_run().symmi.rep_count(c), counts(c));
    }
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().basrep.trans_first(1, 1), 77);
  EXPECT_EQ(test_run().crrep.trans_store(1), 5.0);
}

}  // namespace
