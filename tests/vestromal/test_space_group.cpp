// tests/vestromal/test_space_group.cpp — closure, group tables, ordering, generators and the
// listing of the symmetry analysis on hand-worked groups, and its refusals.
#include <cmath>

#include "symmetry/space_group.hpp"
#include "symmetry_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using symtest::identity_op;
using symtest::inversion_op;
using symtest::op;
using symtest::Outcome;
using testsupport::CrystalOp;

// The analysis of operators given in crystal form, in the unit frame (orthonormal = crystal).
Outcome analyse(const std::vector<CrystalOp>& ops, const std::string& name = "defsym") {
  return symtest::run_in_scratch(name, [&] {
    symtest::reset_symmetry_blocks();
    symtest::set_unit_frame();
    testsupport::load_vestromal_operators(ops);
    vestromal::defsym(test_run());
  });
}

const CrystalOp kScrew21 = op({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0.5});  // -x, 1/2+y, 1/2-z
const CrystalOp kGlideC = op({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0.5, 0.5});    // x, 1/2-y, 1/2+z

// Operator k has the given rotation (crystal = orthonormal here) and translation.
void expect_operator(int k, const CrystalOp& o) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(test_run().symmf.sym_op(i, j, k), o.rot[i - 1][j - 1]) << k;
    EXPECT_NEAR(test_run().symmf.sym_op(i, 4, k), o.tran[i - 1], 1e-12) << k;
  }
}

TEST(SpaceGroup, P1IsTheIdentityAlone) {
  const auto out = analyse({identity_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 1);
  EXPECT_EQ(test_run().symmf.mult_tab(1, 1), 1);
  EXPECT_EQ(test_run().symmi.inverse_op(1), 1);
  EXPECT_EQ(test_run().symmf.det_sign(1), 1);
  EXPECT_EQ(test_run().symmf.gen_flag(1), 1);
  EXPECT_FALSE(shared::ltrue(test_run().symmf.has_inversion));
  EXPECT_EQ(test_run().symmf.inversion_op, 0);
  EXPECT_EQ(test_run().symmi.nclass, 1);
  EXPECT_EQ(test_run().symmi.nrep, 1);
  EXPECT_EQ(test_run().symmi.rep_dim(1), 1);
  EXPECT_EQ(test_run().symmi.rep_totsym, 1);
  EXPECT_EQ(test_run().crrep.char_re(1, 1), 1.0);
  // The character table prints with a single column.
  EXPECT_NE(out.listing.find("\n       NOCLS    1\n\n      MEMCLS    1\n\n NOREP DIMRP\n\n\n"
                             "   1     1   1.000000\n             0.000000\n"),
            std::string::npos)
      << out.listing;
}

TEST(SpaceGroup, PMinus1PutsTheInversionSecondAndTheOddRepresentationFirst) {
  const auto out = analyse({identity_op(), inversion_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 2);
  EXPECT_TRUE(shared::ltrue(test_run().symmf.has_inversion));
  EXPECT_EQ(test_run().symmf.inversion_op, 2);
  EXPECT_EQ(test_run().symmf.gen_flag(1), 1);
  EXPECT_EQ(test_run().symmf.gen_flag(2), 1);
  EXPECT_EQ(test_run().symmf.det_sign(2), -1);
  EXPECT_EQ(test_run().symmi.nclass, 2);
  EXPECT_EQ(test_run().crrep.char_re(1, 1), 1.0);
  EXPECT_EQ(test_run().crrep.char_re(2, 1), -1.0);
  EXPECT_EQ(test_run().crrep.char_re(1, 2), 1.0);
  EXPECT_EQ(test_run().crrep.char_re(2, 2), 1.0);
  EXPECT_EQ(test_run().symmi.rep_totsym, 2);
}

// P2₁/c as a SHELX file gives it (identity, the screw axis and their inversion images): the
// whole listing of the analysis, worked by hand. The representations are Au, Bu, Bg, Ag
// (b unique): y is Au, x and z are Bu; yz and xy are Bg, the squares and xz Ag; Rx and Rz
// are Bg, Ry Ag; each in the order of the basis functions.
TEST(SpaceGroup, P21cListing) {
  const auto out = analyse({identity_op(), kScrew21, inversion_op(), kGlideC});
  ASSERT_FALSE(out.stopped) << out.listing;
  const std::string expected = R"(
 ROTATION MATRICES OF SPACE GROUP ARE
           ORTHOGONAL COORDINATES                            CRYSTAL COORDINATES                CLASS


   1.000000   0.000000   0.000000   0.000000        1.000000   0.000000   0.000000   0.000000       1
   0.000000   1.000000   0.000000   0.000000        0.000000   1.000000   0.000000   0.000000
   0.000000   0.000000   1.000000   0.000000        0.000000   0.000000   1.000000   0.000000

  -1.000000   0.000000   0.000000   0.000000       -1.000000   0.000000   0.000000   0.000000       2
   0.000000   1.000000   0.000000   0.500000        0.000000   1.000000   0.000000   0.500000
   0.000000   0.000000  -1.000000   0.500000        0.000000   0.000000  -1.000000   0.500000

  -1.000000   0.000000   0.000000   0.000000       -1.000000   0.000000   0.000000   0.000000       3
   0.000000  -1.000000   0.000000   0.000000        0.000000  -1.000000   0.000000   0.000000
   0.000000   0.000000  -1.000000   0.000000        0.000000   0.000000  -1.000000   0.000000

   1.000000   0.000000   0.000000   0.000000        1.000000   0.000000   0.000000   0.000000       4
   0.000000  -1.000000   0.000000   0.500000        0.000000  -1.000000   0.000000   0.500000
   0.000000   0.000000   1.000000   0.500000        0.000000   0.000000   1.000000   0.500000


 GROUP MULTIPLICATION TABLE 
           1   2   3   4
   1       1   2   3   4
   2       2   1   4   3
   3       3   4   1   2
   4       4   3   2   1

 CHARACTER TABLE 


       NOCLS    1        2        3        4

      MEMCLS    1        1        1        1

 NOREP DIMRP


   1     1   1.000000 1.000000-1.000000-1.000000
             0.000000 0.000000 0.000000 0.000000

   2     1   1.000000-1.000000-1.000000 1.000000
             0.000000 0.000000 0.000000 0.000000

   3     1   1.000000-1.000000 1.000000-1.000000
             0.000000 0.000000 0.000000 0.000000

   4     1   1.000000 1.000000 1.000000 1.000000
             0.000000 0.000000 0.000000 0.000000

 LINEAR BASIS FUNCTIONS
     X          Y          Z      REP
    0.00000    1.00000    0.00000   1
    1.00000    0.00000    0.00000   2
    0.00000    0.00000    1.00000   2


 QUADRATIC BASIS FUNCTIONS
     XX         YY         ZZ         YZ         XZ         XY     REP
    0.00000    0.00000    0.00000    1.00000    0.00000    0.00000   3
    0.00000    0.00000    0.00000    0.00000    0.00000    1.00000   3
    1.00000    0.00000    0.00000    0.00000    0.00000    0.00000   4
    0.00000    1.00000    0.00000    0.00000    0.00000    0.00000   4
    0.00000    0.00000    1.00000    0.00000    0.00000    0.00000   4
    0.00000    0.00000    0.00000    0.00000    1.00000    0.00000   4


 ROTATION BASIS FUNCTIONS
     X          Y          Z      REP
    1.00000    0.00000    0.00000   3
    0.00000    0.00000    1.00000   3
    0.00000    1.00000    0.00000   4

)";
  EXPECT_EQ(out.listing, expected);
  EXPECT_EQ(test_run().symmf.inversion_op, 3);
  EXPECT_EQ(test_run().symmf.gen_flag(1), 1);
  EXPECT_EQ(test_run().symmf.gen_flag(2), 1);
  EXPECT_EQ(test_run().symmf.gen_flag(3), 1);
  EXPECT_EQ(test_run().symmf.gen_flag(4), -1);
}

// Generators only, the screw axis missing: the closure appends it, and the reordering puts
// the proper operators first and the inversion at nsym/2 + 1.
TEST(SpaceGroup, ClosureFromGeneratorsAndReordering) {
  const auto out = analyse({identity_op(), kGlideC, inversion_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 4);
  expect_operator(1, identity_op());
  expect_operator(2, kScrew21);
  expect_operator(3, inversion_op());
  expect_operator(4, kGlideC);
  EXPECT_EQ(test_run().symmf.inversion_op, 3);
  symtest::check_group_invariants("P21/c from generators");
}

// An inversion centre away from the origin (-x+1/2, -y, -z) is not the pure inversion; the
// improper coset is then led by the first improper operator.
TEST(SpaceGroup, ShiftedInversionCentreIsNotThePureInversion) {
  const CrystalOp shifted = inversion_op({0.5, 0, 0});
  const CrystalOp two_z = op({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
  const CrystalOp glide_a = op({{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0.5, 0, 0});  // x+1/2, y, -z
  auto out = analyse({identity_op(), shifted});
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_FALSE(shared::ltrue(test_run().symmf.has_inversion));
  EXPECT_EQ(test_run().symmf.inversion_op, 0);
  EXPECT_EQ(test_run().symmf.det_sign(2), -1);

  out = analyse({identity_op(), glide_a, two_z, shifted});
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_FALSE(shared::ltrue(test_run().symmf.has_inversion));
  expect_operator(1, identity_op());
  expect_operator(2, two_z);
  expect_operator(3, glide_a);  // g0 = the glide, first improper operator in the input
  expect_operator(4, shifted);  // glide · 2z
  symtest::check_group_invariants("P2/c with the centre at (1/4, 0, 0)");
}

// A repeated input operator (equal after its translation is moved into the home cell) is
// noted and dropped before the closure; so are translations a hair below 0 and below 1.
TEST(SpaceGroup, RepeatedOperatorsAreDroppedWithANote) {
  CrystalOp screw_moved = kScrew21;
  screw_moved.tran = {1.0, -0.5, 2.5};
  CrystalOp glide_low = kGlideC;
  glide_low.tran = {-1e-17, 0.5, 0.5};
  CrystalOp glide_high = kGlideC;
  glide_high.tran = {1.0 - 1e-17, 0.5, 0.5};
  const auto out = analyse({identity_op(), kScrew21, screw_moved, inversion_op(), glide_low, glide_high});
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().symmi.nsym, 4);
  EXPECT_EQ(out.listing.rfind(
                "\n Note - symmetry operator  3 repeats operator  2 and is ignored\n\n"
                "\n Note - symmetry operator  6 repeats operator  5 and is ignored\n\n"
                "\n ROTATION MATRICES",
                0),
            0u)
      << out.listing;
  EXPECT_EQ(test_run().symmf.inversion_op, 3);
  symtest::check_group_invariants("P21/c with repeats");
}

TEST(SpaceGroup, PointGroup4CharactersAndTheSortedTable) {
  const CrystalOp four = op({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}});   // -y, x, z
  const CrystalOp two = op({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});   // -x, -y, z
  const CrystalOp four3 = op({{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});  // y, -x, z
  const auto out = analyse({identity_op(), four, two, four3});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nclass, 4);
  // Classes in operator order: E, 4, 2, 4³. Found: all-plus, then -1 on the fourfold
  // rotations, then (1, i, -1, -i) and (1, -i, -1, i); the all-plus one goes last and the
  // conjugate of the first moves next to it.
  const double expected[4][4][2] = {{{1, 0}, {0, -1}, {-1, 0}, {0, 1}},
                                    {{1, 0}, {0, 1}, {-1, 0}, {0, -1}},
                                    {{1, 0}, {-1, 0}, {1, 0}, {-1, 0}},
                                    {{1, 0}, {1, 0}, {1, 0}, {1, 0}}};
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 4; ++c) {
      EXPECT_NEAR(test_run().crrep.char_re(c, r), expected[r - 1][c - 1][0], 1e-12) << r << "," << c;
      EXPECT_NEAR(test_run().crrep.char_im(c, r), expected[r - 1][c - 1][1], 1e-12) << r << "," << c;
    }
  }
  EXPECT_EQ(test_run().symmi.rep_kind(1), 2);
  EXPECT_EQ(test_run().symmi.rep_kind(2), 2);
  EXPECT_EQ(test_run().symmi.rep_kind(3), 1);
  EXPECT_EQ(test_run().symmi.rep_kind(4), 1);
  EXPECT_EQ(test_run().symmi.rep_totsym, 4);
  // The sorted table: its heading, and representation lines without a blank line before them.
  const auto at = out.listing.find("\n CHARACTER TABLE AFTER SORTING OF COMPLEX REPRESENTATIONS\n\n"
                                   "\n       NOCLS    1        2        3        4\n"
                                   "\n      MEMCLS    1        1        1        1\n"
                                   "\n NOREP DIMRP\n\n   1     1   1.000000");
  ASSERT_NE(at, std::string::npos) << out.listing;
  const auto lines = symtest::split_lines(out.listing.substr(at));
  ASSERT_GE(lines.size(), 19u);
  EXPECT_EQ(lines[12].substr(0, 10), "   2     1");
  EXPECT_EQ(lines[14].substr(0, 10), "   3     1");
  EXPECT_EQ(lines[16], "   4     1   1.000000 1.000000 1.000000 1.000000");
}

// Point group 432 (four-fold axis along c and three-fold along the body diagonal): the
// character table worked by hand, each class known by its size and rotation trace.
TEST(SpaceGroup, CubicGroup432CharacterTable) {
  const CrystalOp four = op({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}});
  const CrystalOp three = op({{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});
  const auto out = analyse({identity_op(), four, three});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 24);
  ASSERT_EQ(test_run().symmi.nclass, 5);
  // Rows A1, A2, E, T1, T2 over the classes E (1, 3), 8C3 (8, 0), 3C2 (3, -1), 6C4 (6, 1),
  // 6C2' (6, -1), given as (size, trace).
  struct Column { int size; int trace; };
  const Column columns[5] = {{1, 3}, {8, 0}, {3, -1}, {6, 1}, {6, -1}};
  const double table[5][5] = {{1, 1, 1, 1, 1}, {1, 1, 1, -1, -1}, {2, -1, 2, 0, 0},
                              {3, 0, -1, 1, -1}, {3, 0, -1, -1, 1}};
  int column_of_class[13] = {};
  for (int c = 1; c <= 5; ++c) {
    const int k = test_run().symmi.class_first(c);
    const int trace = static_cast<int>(std::lround(test_run().symmf.sym_op(1, 1, k) + test_run().symmf.sym_op(2, 2, k) + test_run().symmf.sym_op(3, 3, k)));
    for (int col = 0; col < 5; ++col)
      if (columns[col].size == test_run().symmi.class_size(c) && columns[col].trace == trace) column_of_class[c] = col;
  }
  bool used[5] = {};
  for (int r = 1; r <= 5; ++r) {
    int match = -1;
    for (int row = 0; row < 5 && match < 0; ++row) {
      bool same = !used[row];
      for (int c = 1; c <= 5; ++c) same &= std::abs(test_run().crrep.char_re(c, r) - table[row][column_of_class[c]]) < 1e-9;
      if (same) match = row;
    }
    ASSERT_GE(match, 0) << "representation " << r << " is not in the hand table";
    used[match] = true;
  }
  // Found in the order A1, A2 (signs), E (±1/2 on the class of eight), the two T (0 there,
  // ±1/3 on the classes of three and six); A1 then changes place with the last one.
  const int dims[5] = {3, 1, 2, 3, 1};
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(test_run().symmi.rep_dim(r), dims[r - 1]);
  symtest::check_group_invariants("432");
}

// m-3m has 48 operators: the multiplication table rows wrap after 24 entries. (The analysis
// then goes on to the end: the matrices of m-3m fit the matrix store.)
TEST(SpaceGroup, MultiplicationTableWrapsAfter24Entries) {
  const CrystalOp four = op({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}});
  const CrystalOp three = op({{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});
  const auto out = analyse({identity_op(), four, three, inversion_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 48);
  EXPECT_EQ(test_run().symmf.inversion_op, 25);
  const auto at = out.listing.find(" GROUP MULTIPLICATION TABLE \n");
  ASSERT_NE(at, std::string::npos);
  const auto lines = symtest::split_lines(out.listing.substr(at));
  std::string head1 = "        ", head2 = "        ";
  for (int j = 1; j <= 24; ++j) head1 += (j < 10 ? "   " : "  ") + std::to_string(j);
  for (int j = 25; j <= 48; ++j) head2 += "  " + std::to_string(j);
  EXPECT_EQ(lines[1], head1);
  EXPECT_EQ(lines[2], head2);
  for (int i = 1; i <= 48; ++i) {
    const std::string& first = lines[static_cast<std::size_t>(1 + 2 * i)];
    const std::string& second = lines[static_cast<std::size_t>(2 + 2 * i)];
    ASSERT_EQ(first.size(), 8u + 24 * 4) << i;
    ASSERT_EQ(second.size(), 8u + 24 * 4) << i;
    EXPECT_EQ(std::stoi(first.substr(0, 4)), i);
    EXPECT_EQ(second.substr(0, 8), "        ");
    EXPECT_EQ(std::stoi(first.substr(8 + 23 * 4, 4)), test_run().symmf.mult_tab(i, 24));
    EXPECT_EQ(std::stoi(second.substr(8, 4)), test_run().symmf.mult_tab(i, 25));
    EXPECT_EQ(std::stoi(second.substr(8 + 23 * 4, 4)), test_run().symmf.mult_tab(i, 48));
  }
  EXPECT_EQ(lines[99], "");
  EXPECT_EQ(lines[100], " CHARACTER TABLE ");
}

// After a symmetry reduction the analysis runs again on the blocks as they stand: a second run
// on its own result rebuilds the same tables.
TEST(SpaceGroup, SecondRunOnItsOwnResultGivesTheSameTables) {
  const CrystalOp four = op({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}});
  auto out = analyse({identity_op(), four, inversion_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  const vestromal::SymmetryOperators first_f = test_run().symmf;
  const vestromal::GroupTables first_i = test_run().symmi;
  const auto first_re = test_run().crrep.char_re;
  out = symtest::run_in_scratch("again", [] { vestromal::defsym(test_run()); });
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, first_i.nsym);
  for (int k = 1; k <= test_run().symmi.nsym; ++k) {
    EXPECT_EQ(test_run().symmi.op_class(k), first_i.op_class(k));
    EXPECT_EQ(test_run().symmi.inverse_op(k), first_i.inverse_op(k));
    EXPECT_EQ(test_run().symmf.gen_flag(k), first_f.gen_flag(k));
    for (int l = 1; l <= test_run().symmi.nsym; ++l) EXPECT_EQ(test_run().symmf.mult_tab(k, l), first_f.mult_tab(k, l));
  }
  for (int r = 1; r <= test_run().symmi.nclass; ++r)
    for (int c = 1; c <= test_run().symmi.nclass; ++c) EXPECT_EQ(test_run().crrep.char_re(c, r), first_re(c, r));
}

// A rotation about c by 360°/n in the orthonormal frame, and its powers' closure.
CrystalOp rotation_z(int n) {
  const double a = 2.0 * 3.14159265358979323846 / n;
  return op({{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}});
}

struct FailureCase {
  const char* name;
  std::vector<CrystalOp> ops;
  std::string listing_end;  // the listing ends with this
  std::string errors;       // the standard error text
};

TEST(SpaceGroup, FailuresStopWithTheirMessageAndStatusOne) {
  const CrystalOp shift_a = op({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {1.0 / 7.0, 0, 0});
  const CrystalOp shift_b = op({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 1.0 / 7.0, 0});
  const CrystalOp flatten = op({{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}});
  const FailureCase cases[] = {
      // Translations by a/7 and b/7 close into 49 distinct operators.
      {"49 operators", {identity_op(), shift_a, shift_b},
       " ERROR IN SPACE GROUP SET UP, MORE THAN 48 OPERATORS\n", ""},
      // A projection closes (it is idempotent) but is no rotation of the lattice.
      {"determinant 0", {identity_op(), flatten}, "", "\n ERROR LOCATING INVERSION OPERATORS\n\n"},
      // Five-fold rotations: a group, but not a crystallographic one; no trial family
      // covers five classes.
      {"cyclic group of order 5", {identity_op(), rotation_z(5)},
       "\n ERROR - CHARACTER TABLE INCOMPLETE\n\n", ""},
      // Seven-fold rotations with the inversion: 14 classes.
      {"14 classes", {identity_op(), rotation_z(7), inversion_op()},
       "\n ERROR - MORE THAN 12 SYMMETRY CLASSES\n\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = analyse(c.ops, "failure");
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.status, 1);
    ASSERT_GE(out.listing.size(), c.listing_end.size());
    EXPECT_EQ(out.listing.substr(out.listing.size() - c.listing_end.size()), c.listing_end) << out.listing;
    EXPECT_EQ(out.errors, c.errors);
  }
}

}  // namespace
