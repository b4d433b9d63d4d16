// tests/vestromal/test_subgroup.cpp — lowering the group to the kernel of a representation,
// merging complex-conjugate pairs, and the coordinate counts per representation.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include "analysis_fixture.hpp"
#include "displacement_checks.hpp"
#include "symmetry/subgroup.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace afix;

struct Group {
  const char* name;
  std::array<double, 6> cell;
  std::vector<std::string> ops;
};

const std::vector<Group> kGroups = {
    {"P-1", {5, 6, 7, 80, 85, 95}, kPm1},      {"P21/c", kMonoclinic, kP21c},  {"P3", kHexagonalCell, kP3},
    {"P4", kTetragonal, kP4},                  {"P4mm", kTetragonal, kP4mm},   {"P213", kCubicCell, kP213},
    {"P6/mmm", kHexagonalCell, kP6mmm},
};

// The operator table, 16 values per operator.
std::vector<std::array<double, 16>> operators() {
  // Each operator's 4×4 table is flattened column by column: value i comes from row i % 4 + 1 and
  // column i / 4 + 1, so i = 5 reads row 2, column 2. Comparing these vectors checks both the
  // operators and their order.
  std::vector<std::array<double, 16>> ops;
  for (int k = 1; k <= test_run().symmi.nsym; ++k) {
    std::array<double, 16> o{};
    for (int i = 0; i < 16; ++i) o[static_cast<std::size_t>(i)] = test_run().symmf.sym_op(i % 4 + 1, i / 4 + 1, k);
    ops.push_back(o);
  }
  return ops;
}

// For each group the analysis is first run once only to learn the full group's representation
// count and order; inside the loop it is rerun for every representation, because the previous
// resymm call lowered the group held in the shared state.
TEST(Subgroup, TheKernelOfEveryRepresentationIsAClosedSubgroup) {
  for (const Group& g : kGroups) {
    auto out = analyse(g.cell, g.ops);
    ASSERT_FALSE(out.stopped) << g.name << out.listing;
    const int nrep = test_run().symmi.nrep;
    const int order = test_run().symmi.nsym;
    for (int n = 1; n <= nrep; ++n) {
      SCOPED_TRACE(std::string(g.name) + " representation " + std::to_string(n));
      out = analyse(g.cell, g.ops);
      const auto before = operators();
      // The kernel by hand: the operators whose character is the dimension, in order.
      std::vector<std::array<double, 16>> kernel;
      for (int k = 1; k <= test_run().symmi.nsym; ++k) {
        // The character is looked up through the operator's class, and both real and imaginary
        // parts must match the dimension within 1e-9. Only an operator that acts as the identity
        // in representation n passes, so the list is the kernel in table order.
        const std::complex<double> chi(test_run().crrep.char_re(test_run().symmi.op_class(k), n), test_run().crrep.char_im(test_run().symmi.op_class(k), n));
        if (std::abs(chi - static_cast<double>(test_run().symmi.rep_dim(n))) < 1e-9) kernel.push_back(before[static_cast<std::size_t>(k - 1)]);
      }
      const bool totally_symmetric = n == test_run().symmi.rep_totsym;
      // resymm lowers the group to the operators of representation n; the shared operator table is
      // then expected to equal the hand-made kernel exactly.
      out = symtest::run_in_scratch("resymm", [n] { vestromal::resymm(test_run(), n); });
      ASSERT_FALSE(out.stopped);
      ASSERT_EQ(operators(), kernel);
      // By Lagrange's theorem a subgroup's order divides the group's. For example, a P4
      // representation with character -1 on the fourfold keeps 2 of the 4 operators.
      EXPECT_EQ(order % test_run().symmi.nsym, 0);
      // For the totally symmetric representation every character equals the dimension, so the
      // kernel is the whole group and nothing is removed.
      if (totally_symmetric) {
        EXPECT_EQ(test_run().symmi.nsym, order);
      }
      // The identity stays first, and a new analysis finds nothing to add.
      const auto kept = operators();
      EXPECT_EQ(kept[0], before[0]);
      out = symtest::run_in_scratch("resymm_defsym", [] { vestromal::defsym(test_run()); });
      ASSERT_FALSE(out.stopped) << out.listing;
      // defsym would lengthen the operator table if products of kept operators were missing, so an
      // unchanged count shows the kernel is closed.
      EXPECT_EQ(test_run().symmi.nsym, static_cast<int>(kept.size()));
    }
  }
}

// P-1 has the identity and the inversion; the representation with characters (1, -1) keeps only
// the identity, leaving one operator, one class and one representation.
TEST(Subgroup, PminusOneByItsOddRepresentationIsP1) {
  analyse({5, 6, 7, 80, 85, 95}, kPm1);
  // rep_with_characters gives 0 when no representation has these characters, which the assertion
  // rules out before 0 could be passed to resymm.
  const int odd = dtest::rep_with_characters({1, -1});
  ASSERT_NE(odd, 0);
  const auto out = symtest::run_in_scratch("p1", [odd] {
    vestromal::resymm(test_run(), odd);
    vestromal::defsym(test_run());
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 1);
  EXPECT_EQ(test_run().symmi.nclass, 1);
  EXPECT_EQ(test_run().symmi.nrep, 1);
}

TEST(Subgroup, P21cByRepresentationTwoIsPc) {
  analyse(kMonoclinic, kP21c);
  // Representation 2 has character -1 on the screw axis and on the inversion (Bu).
  ASSERT_EQ(test_run().symmi.nclass, 4);
  for (int c = 1; c <= 4; ++c) {
    const int g = test_run().symmi.class_first(c);
    // Classes are told apart by trace and determinant sign: identity has trace 3, the glide is
    // improper with trace 1, the inversion is improper with trace -3, and the screw is proper with
    // trace -1.
    const double trace = test_run().symmf.sym_op(1, 1, g) + test_run().symmf.sym_op(2, 2, g) + test_run().symmf.sym_op(3, 3, g);
    const bool glide_or_identity = trace > 2.5 || (test_run().symmf.det_sign(g) < 0 && trace > -2.5);
    EXPECT_EQ(test_run().crrep.char_re(c, 2), glide_or_identity ? 1.0 : -1.0) << "class " << c;
  }
  const auto out = symtest::run_in_scratch("pc", [] {
    vestromal::resymm(test_run(), 2);
    vestromal::defsym(test_run());
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  // The kernel of representation 2 keeps two operators, the identity and the glide.
  ASSERT_EQ(test_run().symmi.nsym, 2);
  // The identity and the c glide x, -y+1/2, z+1/2: y mirrored, moved by half of b and half
  // of c (modulo the lattice).
  for (int i = 1; i <= 3; ++i) {
    // For the identity the loop runs j up to 4, so the translation column must be zero as well as
    // the rotation being the unit matrix.
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(test_run().symmf.sym_op(i, j, 1), i == j ? 1.0 : 0.0, 1e-12);
    // The glide's rotation part must be diag(1, -1, 1); only the mirrored y flips sign.
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(test_run().symmf.sym_op(i, j, 2), i != j ? 0.0 : i == 2 ? -1.0 : 1.0, 1e-12);
  }
  const Vec3 t = {test_run().symmf.sym_op(1, 4, 2), test_run().symmf.sym_op(2, 4, 2), test_run().symmf.sym_op(3, 4, 2)};
  // The translation column is turned into primitive fractional units before comparing. Each
  // difference from (0, 1/2, 1/2) only has to be a whole number, so -1/2 against 1/2 passes with d
  // = -1.
  const Vec3 f = primitive_fractional(t);
  const Vec3 half = {0.0, 0.5, 0.5};
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = f[k] - half[k];
    EXPECT_NEAR(d, std::round(d), 1e-9) << k;
  }
}

// Representation-indexed tables before and after the merge.
struct RepTables {
  int nrep, rep_totsym;
  std::vector<int> dim, kind, lin, quad, rot, count, mat_start;
  std::array<int, 3> lin_rep, rot_rep;
  std::array<int, 6> quad_rep;
  std::vector<double> characters;
  // The snapshot covers all kMaxClasses entries, not only the first nrep, so entries beyond the
  // live representations are compared as well.
  static RepTables take() {
    RepTables t;
    t.nrep = test_run().symmi.nrep;
    t.rep_totsym = test_run().symmi.rep_totsym;
    for (int r = 1; r <= kMaxClasses; ++r) {
      t.dim.push_back(test_run().symmi.rep_dim(r));
      t.kind.push_back(test_run().symmi.rep_kind(r));
      t.lin.push_back(test_run().basxq.lin_fn_count(r));
      t.quad.push_back(test_run().basxq.quad_fn_count(r));
      t.rot.push_back(test_run().basxq.rot_fn_count(r));
      t.count.push_back(test_run().symmi.rep_count(r));
      t.mat_start.push_back(test_run().symmi.rep_mat_start(r));
    }
    for (int k = 1; k <= 3; ++k) t.lin_rep[static_cast<std::size_t>(k - 1)] = test_run().basxq.lin_fn_rep(k);
    for (int k = 1; k <= 3; ++k) t.rot_rep[static_cast<std::size_t>(k - 1)] = test_run().basxq.rot_fn_rep(k);
    for (int k = 1; k <= 6; ++k) t.quad_rep[static_cast<std::size_t>(k - 1)] = test_run().basxq.quad_fn_rep(k);
    // Each character is folded into the single number re + 3·im, so a change in either part alters
    // the stored value.
    for (long k = 1; k <= test_run().crrep.char_re.size(); ++k) t.characters.push_back(test_run().crrep.char_re(k) + 3.0 * test_run().crrep.char_im(k));
    return t;
  }
};

TEST(Subgroup, ComplexPairsMergeIntoRealRepresentationsOfDimensionTwo) {
  for (const Group& g : {Group{"P4", kTetragonal, kP4}, Group{"P6", kHexagonalCell, kP6}, Group{"P3", kHexagonalCell, kP3},
                         Group{"P213", kCubicCell, kP213}, Group{"P4mm", kTetragonal, kP4mm}}) {
    SCOPED_TRACE(g.name);
    analyse(g.cell, g.ops);
    // Made-up displacement tables for two types: entry (t, r) = 1000 t + 10 r + table.
    test_run().basrep.nsymtype = 2;
    for (int t = 1; t <= kMaxBasisTypes; ++t) {
      for (int r = 1; r <= kMaxClasses; ++r) {
        test_run().basrep.trans_first(t, r) = 1000 * t + 10 * r + 1;
        test_run().basrep.trans_count(t, r) = 1000 * t + 10 * r + 2;
        test_run().basrep.rot_first(t, r) = 1000 * t + 10 * r + 3;
        test_run().basrep.rot_count(t, r) = 1000 * t + 10 * r + 4;
      }
    }
    const RepTables old = RepTables::take();
    // Old representation → new number: the second member of a pair joins the first.
    std::vector<int> renumber(static_cast<std::size_t>(old.nrep) + 1);
    std::vector<int> first_of(1);  // new number → old first member
    int pairs = 0;
    for (int r = 1; r <= old.nrep; ++r) {
      first_of.push_back(r);
      const int n = static_cast<int>(first_of.size()) - 1;
      renumber[static_cast<std::size_t>(r)] = n;
      // Kind 2 marks the first member of a conjugate pair. The next representation gets the same
      // new number and is skipped by ++r. If old representations 3 and 4 were a pair, renumber
      // would hold 1, 2, 3, 3.
      if (old.kind[static_cast<std::size_t>(r - 1)] == 2) {
        ++pairs;
        renumber[static_cast<std::size_t>(++r)] = n;
      }
    }
    const auto out = symtest::run_in_scratch("comrep", [] { vestromal::comrep(test_run()); });
    ASSERT_FALSE(out.stopped);
    EXPECT_EQ(test_run().symmi.nrep, old.nrep - pairs);
    EXPECT_EQ(test_run().symmi.nrep, static_cast<int>(first_of.size()) - 1);
    for (int n = 1; n <= test_run().symmi.nrep; ++n) {
      // o is the zero-based index of the old first member that new representation n came from.
      const auto o = static_cast<std::size_t>(first_of[static_cast<std::size_t>(n)] - 1);
      const bool merged = old.kind[o] == 2;
      EXPECT_EQ(test_run().symmi.rep_dim(n), merged ? 2 : old.dim[o]) << n;
      EXPECT_EQ(test_run().symmi.rep_kind(n), old.kind[o]) << n;
      // The linear, quadratic and rotational function counts of a merged pair are doubled, because
      // both members' functions now carry the same number.
      const int factor = merged ? 2 : 1;
      EXPECT_EQ(test_run().basxq.lin_fn_count(n), factor * old.lin[o]) << n;
      EXPECT_EQ(test_run().basxq.quad_fn_count(n), factor * old.quad[o]) << n;
      EXPECT_EQ(test_run().basxq.rot_fn_count(n), factor * old.rot[o]) << n;
      for (int t = 1; t <= 2; ++t) {
        // Merged and unmerged entries alike are expected to hold the table row of the old first
        // member, shifted down to the new number.
        const int base = 1000 * t + 10 * (static_cast<int>(o) + 1);
        EXPECT_EQ(test_run().basrep.trans_first(t, n), base + 1);
        EXPECT_EQ(test_run().basrep.trans_count(t, n), base + 2);
        EXPECT_EQ(test_run().basrep.rot_first(t, n), base + 3);
        EXPECT_EQ(test_run().basrep.rot_count(t, n), base + 4);
      }
    }
    // Types beyond nsymtype are not touched.
    EXPECT_EQ(test_run().basrep.trans_first(3, 2), 3000 + 20 + 1);
    // The pointers from the totally symmetric representation and from each linear, rotational and
    // quadratic function to its representation are renumbered, so a function of a second member
    // now points at the merged one.
    EXPECT_EQ(test_run().symmi.rep_totsym, renumber[static_cast<std::size_t>(old.rep_totsym)]);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(test_run().basxq.lin_fn_rep(k), renumber[static_cast<std::size_t>(old.lin_rep[static_cast<std::size_t>(k - 1)])]);
      EXPECT_EQ(test_run().basxq.rot_fn_rep(k), renumber[static_cast<std::size_t>(old.rot_rep[static_cast<std::size_t>(k - 1)])]);
      EXPECT_LE(test_run().basxq.lin_fn_rep(k), test_run().symmi.nrep);
    }
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(test_run().basxq.quad_fn_rep(k), renumber[static_cast<std::size_t>(old.quad_rep[static_cast<std::size_t>(k - 1)])]);
    }
    // The character table, the occurrence counts and the matrix starts keep their numbering.
    const RepTables now = RepTables::take();
    EXPECT_EQ(now.characters, old.characters);
    EXPECT_EQ(now.count, old.count);
    EXPECT_EQ(now.mat_start, old.mat_start);
    EXPECT_EQ(out.listing, "\n REPRESENTATIONS RENUMBERED, COMPLEX CONJUGATE REPRESENTATIONS DELETED \n\n");
  }
}

TEST(Subgroup, PointGroupFourMergesItsPairAndLeavesTheOldLastEntries) {
  analyse(kTetragonal, kP4);
  ASSERT_EQ(test_run().symmi.nrep, 4);
  int first = 0;
  for (int r = 1; r <= 4 && first == 0; ++r)
    if (test_run().symmi.rep_kind(r) == 2) first = r;
  ASSERT_NE(first, 0);
  // This finds which of the three linear functions belongs to the second member (first + 1).
  // Falling back to 3 without checking is why the following assertion is needed.
  const int partner_function = test_run().basxq.lin_fn_rep(1) == first + 1 ? 1 : test_run().basxq.lin_fn_rep(2) == first + 1 ? 2 : 3;
  ASSERT_EQ(test_run().basxq.lin_fn_rep(partner_function), first + 1);
  test_run().basrep.nsymtype = 1;
  // trans_count(1, r) = r makes the shift visible. After the merge only three representations
  // remain, and the old fourth entry is expected to stay 4 rather than being cleared.
  for (int r = 1; r <= 4; ++r) test_run().basrep.trans_count(1, r) = r;
  symtest::run_in_scratch("comrep4", [] { vestromal::comrep(test_run()); });
  EXPECT_EQ(test_run().symmi.nrep, 3);
  EXPECT_EQ(test_run().symmi.rep_dim(first), 2);
  EXPECT_EQ(test_run().symmi.rep_kind(first), 2);
  EXPECT_EQ(test_run().basxq.lin_fn_rep(partner_function), first);
  // The old fourth entry stays where it was behind the three new ones.
  EXPECT_EQ(test_run().basrep.trans_count(1, 4), 4);
}

// P21/c has only real representations: comrep leaves the tables as they were but still writes its
// line to the listing. With prcntl.functions set to 0 the line is not written.
TEST(Subgroup, WithoutComplexPairsNothingChangesButTheLineIsWritten) {
  analyse(kMonoclinic, kP21c);
  const RepTables old = RepTables::take();
  auto out = symtest::run_in_scratch("comrep_real", [] { vestromal::comrep(test_run()); });
  const RepTables now = RepTables::take();
  EXPECT_EQ(now.nrep, old.nrep);
  EXPECT_EQ(now.dim, old.dim);
  EXPECT_EQ(now.lin, old.lin);
  EXPECT_EQ(now.quad_rep, old.quad_rep);
  EXPECT_EQ(out.listing, "\n REPRESENTATIONS RENUMBERED, COMPLEX CONJUGATE REPRESENTATIONS DELETED \n\n");
  test_run().prcntl.functions = 0;
  out = symtest::run_in_scratch("comrep_quiet", [] { vestromal::comrep(test_run()); });
  EXPECT_EQ(out.listing, "");
}

// The crystal through the analysis and the pipeline, then merged and counted.
symtest::Outcome counted(const Crystal& c) {
  // If the pipeline stops, its outcome is returned as is. Otherwise comrep runs before setwar, so
  // the counts are made per merged representation.
  auto out = build(c, 1);
  if (out.stopped) return out;
  return symtest::run_in_scratch("setwar", [] {
    vestromal::comrep(test_run());
    vestromal::setwar(test_run(), test_run().neigh_tables.nmol);
  });
}

TEST(Subgroup, CoordinateCountsAddUpToTheCrystalsDegreesOfFreedom) {
  const std::vector<Crystal> crystals = {
      {"P21/c water", kMonoclinic, 'P', kP21c, {}, {kWater, {0.2, 0.2, 0.2}}},
      {"P21/c carbon dioxide", kMonoclinic, 'P', kP21c, {}, {kHalfCarbonDioxide, {0, 0, 0}}},
      {"P-1 water and ions", {6, 7, 8, 80, 85, 95}, 'P', kPm1, {{"NA1", "Na", {0.5, 0.5, 0.5}}, {"CL1", "Cl", {0.6, 0.1, 0.9}}},
       {kWater, {0.2, 0.3, 0.1}}},
      {"P3 ions", kHexagonalCell, 'P', kP3, {{"NA1", "Na", {0.3, 0.1, 0.2}}, {"CL1", "Cl", {1.0 / 3, 2.0 / 3, 0.4}}}},
      {"P4 water", {9, 9, 7, 90, 90, 90}, 'P', kP4, {}, {kWater, {0.3, 0.1, 0.2}}},
      {"P4mm ions", kTetragonal, 'P', kP4mm, {{"NA1", "Na", {0.3, 0.1, 0.2}}, {"K1", "K_", {0.25, 0, 0.7}}}},
      {"P213 ions", kCubicCell, 'P', kP213, {{"NA1", "Na", {0.3, 0.1, 0.2}}, {"CL1", "Cl", {0.15, 0.15, 0.15}}}},
  };
  for (const Crystal& c : crystals) {
    SCOPED_TRACE(c.name);
    const auto out = counted(c);
    ASSERT_FALSE(out.stopped) << out.listing;
    int trans = 0, rot = 0, bulk = 0, largest = 0;
    for (int n = 1; n <= test_run().symmi.nrep; ++n) {
      const ProjectionRecord& p = test_run().bassym.projection(n);
      const int d = test_run().symmi.rep_dim(n);
      // Within a representation's projected functions, translations take indices 1 to first_rot -
      // 1, rotations follow, and the bulk (strain) functions start after all of them.
      EXPECT_EQ(p.n_transrot, p.first_rot - 1 + p.n_rot);
      EXPECT_EQ(p.first_bulk, p.n_transrot + 1);
      EXPECT_EQ(p.n_all, p.n_transrot + p.n_bulk);
      // Weighted by dimension, the counts must give 3 translations per unit, 3 rotations per
      // molecule and 6 strain components in total.
      trans += (p.first_rot - 1) * d;
      rot += p.n_rot * d;
      bulk += p.n_bulk * d;
      // rep_kind acts as a factor: a merged pair (kind 2) doubles its function count. In the P3
      // ion case 2 × 5 gives the largest dimension 10 and the size 100.
      largest = std::max(largest, test_run().symmi.rep_kind(n) * p.n_all);
    }
    EXPECT_EQ(trans, 3 * test_run().neigh_tables.nunit);
    EXPECT_EQ(rot, 3 * test_run().neigh_tables.nmol);
    EXPECT_EQ(bulk, 6);
    EXPECT_EQ(test_run().bassym.max_proj_dim, largest);
    EXPECT_EQ(test_run().bassym.max_proj_size, largest * largest);
  }
}

TEST(Subgroup, IonsAloneDoNotRotateAndAMergedPairCountsTwice) {
  // One ion in P3 (three members): A has 3 translations and the strains zz, xx + yy; the
  // merged E has 6 translations (3 per row) and the strains (xx - yy, xy), (xz, yz): per row
  // 3 + 2 = 5 coordinates, counted twice for the pair.
  const auto out = counted({"P3 ion", kHexagonalCell, 'P', kP3, {{"NA1", "Na", {0.3, 0.1, 0.2}}}});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().neigh_tables.nmol, 0);
  ASSERT_EQ(test_run().symmi.nrep, 2);
  for (int n = 1; n <= 2; ++n) {
    const ProjectionRecord& p = test_run().bassym.projection(n);
    EXPECT_EQ(p.n_rot, 0);
    // first_rot = 4 means three translations come first; with no rotation and two strains n_all is
    // 3 + 0 + 2 = 5.
    EXPECT_EQ(p.first_rot, 4);
    EXPECT_EQ(p.n_bulk, 2);
    EXPECT_EQ(p.n_all, 5);
  }
  EXPECT_EQ(test_run().bassym.max_proj_dim, 10);
  EXPECT_EQ(test_run().bassym.max_proj_size, 100);
}

TEST(Subgroup, CountTableOfFourWaterMoleculesInP21c) {
  reset_all();
  // reset_all clears the shared run state so that this table is built from scratch.
  auto out = build({"water", kMonoclinic, 'P', kP21c, {}, {kWater, {0.2, 0.2, 0.2}}}, 1);
  ASSERT_FALSE(out.stopped);
  out = symtest::run_in_scratch("setwar_table", [] {
    vestromal::comrep(test_run());
    vestromal::setwar(test_run(), test_run().neigh_tables.nmol);
  });
  // Every representation: three translations and three rotations; the strains 4Ag + 2Bg;
  // the polar functions y (Au) and x, z (Bu).
  struct Row {
    // The four characters are listed at E, 2₁, -1 and c, indexed by the kind worked out below.
    std::array<double, 4> chi;  // at E, 2₁, -1, c
    int bulk, linear;
  };
  const Row rows[4] = {{{1, 1, 1, 1}, 4, 0}, {{1, -1, 1, -1}, 2, 0}, {{1, 1, -1, -1}, 0, 1}, {{1, -1, -1, 1}, 0, 2}};
  std::string expected =
      "\n"
      " REP       INDEX OF                   NUMBER OF PROJECTED FUNCTIONS          NUMBER OF BASIS FUNCTIONS\n"
      "      1ST ROT     1ST BULK      TRANS+ROT  ROT   ONLY  BULK ONLY        ALL          LINEAR  QUADRATIC\n";
  std::vector<std::string> lines(4);
  for (const Row& row : rows) {
    // Class order of the table: the characters at each class's first operator.
    std::vector<double> chi;
    for (int c = 1; c <= test_run().symmi.nclass; ++c) {
      const int g = test_run().symmi.class_first(c);
      const double trace = test_run().symmf.sym_op(1, 1, g) + test_run().symmf.sym_op(2, 2, g) + test_run().symmf.sym_op(3, 3, g);
      // Kind 0 is the identity (trace 3), 2 the inversion (trace -3), 1 the proper screw and 3 the
      // improper glide; this places each row's characters in the table's class order.
      const int kind = trace > 2.5 ? 0 : trace < -2.5 ? 2 : test_run().symmf.det_sign(g) > 0 ? 1 : 3;
      chi.push_back(row.chi[static_cast<std::size_t>(kind)]);
    }
    // The row is matched to its representation number, and its line is stored at position n - 1 so
    // that the expected rows come out in representation order.
    const int n = dtest::rep_with_characters(chi);
    ASSERT_NE(n, 0);
    char line[160];
    // The columns are: first rotation 4 (after three translations), first bulk 7, 6 translations
    // plus rotations, 3 rotations, the bulk count, all = 6 + bulk, the linear count, and quadratic
    // equal to bulk. For Ag this gives 4 strains and 10 functions in all.
    std::snprintf(line, sizeof line, " %3d %10d %10d      %10d %10d %10d %10d      %10d %10d\n", n, 4, 7, 6, 3, row.bulk,
                  6 + row.bulk, row.linear, row.bulk);
    lines[static_cast<std::size_t>(n - 1)] = line;
  }
  for (const auto& l : lines) expected += l;
  // 100 is 10², from Ag's 10 functions, the most of any representation here.
  expected += "\n MAXIMUM PROJECTED ARRAY SIZE =      100\n\n";
  // The block only has to appear somewhere in the listing, so other text around it is allowed.
  EXPECT_NE(out.listing.find(expected), std::string::npos) << out.listing;
}

}  // namespace
