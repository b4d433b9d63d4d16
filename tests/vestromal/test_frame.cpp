// The frame: centring types and lattice classes with their warnings, the orthonormal frame of
// the worked cells, and for random cells of every class the properties that fix the frame
// (metric, orientation, handedness), the reciprocal vectors, the volume and the operators turned
// into rotations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "structure/frame.hpp"
#include "structure_input_fixture.hpp"
#include "support/vestromal_frame.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace stest;
using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

// Converts degrees to radians; the metric test applies it to the cell's angles before `std::cos`.
constexpr double kDeg = 0.017453292519943295;

// The centring table as the readers leave it for a letter and the cell's angles.
void set_cell(const std::array<double, 6>& cell, char letter) {
  // Starts from cleared blocks, so nothing from an earlier case carries over into this cell.
  reset_structure_blocks();
  test_run().lattis.cell = cell;
  test_run().fdat_store.labcsd[0] = letter;
  // An angle counts as oblique when it differs from 90 by more than 1e-6. For example,
  // {10,12,15,90,100,90} gives {false,true,false}, with only beta oblique.
  std::array<bool, 3> oblique{};
  for (std::size_t i = 0; i < 3; ++i) oblique[i] = std::abs(cell[3 + i] - 90.0) > 1e-6;
  // Stores the centring the readers would leave for this letter and these oblique angles; `inlat`
  // later reads it back.
  store_centring(test_run(), centring_choice(letter, oblique));
}

// inlat and orthog on the cell with the given operators (fractional rotation, translation).
Outcome build_frame(const testsupport::ScratchDir& dir, const std::array<double, 6>& cell, char letter,
                    const std::vector<FracOp>& ops = {}) {
  // Must run first because it resets the blocks; everything written below lands in fresh storage.
  set_cell(cell, letter);
  // The operator count comes from the vector. An empty list leaves `nsym` at 0, and the loop
  // writes no operator.
  test_run().symmi.nsym = static_cast<int>(ops.size());
  for (int k = 1; k <= test_run().symmi.nsym; ++k) {
    const FracOp& o = ops[static_cast<std::size_t>(k - 1)];
    for (int i = 1; i <= 3; ++i) {
      // Fills the 1-based 4x4 slot of operator k: the rotation goes into the upper 3x3 and the
      // translation into column 4.
      for (int j = 1; j <= 3; ++j) test_run().symmf.sym_op(i, j, k) = o.r[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
      test_run().symmf.sym_op(i, 4, k) = o.t[static_cast<std::size_t>(i - 1)];
    }
    // Sets the homogeneous corner to 1; the random test later checks that `orthog` leaves it
    // unchanged.
    test_run().symmf.sym_op(4, 4, k) = 1.0;
  }
  // `inlat` comes before `orthog` because `orthog` works on the frame and lattice class that
  // `inlat` sets up.
  return run_stage(dir, "", [] {
    inlat(test_run());
    orthog(test_run(), sym_op_view(test_run().symmf));
  });
}

// Tables are 1-based, so j runs from 1 to 3; the result holds rows 1 to 3 of that column.
std::array<double, 3> column(const FTable<double, 3, 3>& m, int j) { return {m(1, j), m(2, j), m(3, j)}; }
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Expands the 3x3 determinant by cofactors along the first row.
double det(const FTable<double, 3, 3>& m) {
  return m(1, 1) * (m(2, 2) * m(3, 3) - m(2, 3) * m(3, 2)) - m(1, 2) * (m(2, 1) * m(3, 3) - m(2, 3) * m(3, 1)) +
         m(1, 3) * (m(2, 1) * m(3, 2) - m(2, 2) * m(3, 1));
}

// Reports each failing component separately, with its 1-based index after the label.
void expect_vector(const std::array<double, 3>& v, const std::array<double, 3>& expected, double tol, const std::string& what) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], expected[i], tol) << what << " component " << i + 1;
}

// The frame is normalised so that c has length 1. Edges 10, 12 and 15 therefore become 10/15 =
// 2/3, 12/15 = 0.8 and 1 along x, y and z.
TEST(Frame, OrthorhombicCellOfTenTwelveFifteen) {
  testsupport::ScratchDir dir("frame_orthorhombic");
  Outcome out = build_frame(dir, {10, 12, 15, 90, 90, 90}, 'P');
  ASSERT_FALSE(out.stopped) << out.listing;
  // In this cell's classification an orthorhombic P cell is class 5 with centring type 1.
  EXPECT_EQ(test_run().latcen.lattice_class, 5);
  EXPECT_EQ(test_run().latcen.type, 1);
  const std::array<double, 3> diag{2.0 / 3.0, 0.8, 1.0};
  for (int j = 1; j <= 3; ++j) {
    std::array<double, 3> e{};
    e[static_cast<std::size_t>(j - 1)] = diag[static_cast<std::size_t>(j - 1)];
    expect_vector(column(test_run().latice.to_orthonormal, j), e, 1e-15, "M");
    expect_vector(column(test_run().lattis.vectors, j), e, 1e-15, "lattice vector");
    std::array<double, 3> r{};
    // In a diagonal frame each reciprocal vector is the inverse of its edge: 1.5, 1.25 and 1.
    r[static_cast<std::size_t>(j - 1)] = 1.0 / diag[static_cast<std::size_t>(j - 1)];
    expect_vector(column(test_run().lattis.reciprocal, j), r, 1e-14, "reciprocal vector");
  }
  // The volume is the product of the diagonal: 2/3 * 0.8 * 1 = 8/15.
  EXPECT_NEAR(test_run().lattis.volume, 8.0 / 15.0, 1e-15);
  // The print-out: text lines as they stand; each matrix line one vector as three numbers of
  // exponent form in 18 columns, compared by value (the zeros come out as rounding residues).
  const std::vector<std::string> text = {
      "", " LATTICE CENTRING TYPE    P", "", "", " LATTICE CONSTANTS ARE ",
      " A =       0.10000000E+02 B =       0.12000000E+02 C =       0.15000000E+02",
      " ALPHA =   0.90000000E+02 BETA =    0.90000000E+02 GAMMA =   0.90000000E+02", "", "",
      " ORTHOGONAL COORDINATE SYSTEM DEFINED AS FOLLOWS", "",
      " X IS PARALLEL TO A, Z IS PARALLEL TO C, Y IS ORTHOGONAL TO X AND Z",
      " COORDINATES ARE NORMALISED SO THAT 1 LATTICE UNIT EQUALS SPACING ALONG C AXIS", "", "", " LATTICE VECTORS ",
      "#", "#", "#", "", " RECIPROCAL LATTICE VECTORS ", "#", "#", "#", "", " TRANSFORMATION MATRICES ", "#", "#", "#", "",
      "#", "#", "#", ""};
  // There is one row for each "#" line, in print order: the lattice vectors, the reciprocal
  // vectors, then the two transformation matrices. For this diagonal cell those matrices repeat
  // the same two sets.
  const std::vector<std::array<double, 3>> numbers = {
      {2.0 / 3, 0, 0}, {0, 0.8, 0}, {0, 0, 1}, {1.5, 0, 0}, {0, 1.25, 0}, {0, 0, 1},
      {2.0 / 3, 0, 0}, {0, 0.8, 0}, {0, 0, 1}, {1.5, 0, 0}, {0, 1.25, 0}, {0, 0, 1}};
  std::vector<std::string> lines;
  {
    std::istringstream in(out.listing);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // The count must match exactly so that the text lines and the matrix lines pair up by index.
  ASSERT_EQ(lines.size(), text.size()) << out.listing;
  std::size_t row = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != "#") {
      EXPECT_EQ(lines[k], text[k]) << "line " << k + 1;
      continue;
    }
    // A matrix line holds three 18-column fields, 3 * 18 = 54 characters.
    ASSERT_EQ(lines[k].size(), 54u) << lines[k];
    for (std::size_t f = 0; f < 3; ++f) {
      const std::string field = lines[k].substr(18 * f, 18);
      EXPECT_EQ(field.substr(0, 2), "  ");
      // The fourth character from the end must be E, which leaves room for an exponent sign and
      // two digits such as "E+02".
      EXPECT_EQ(field.substr(field.size() - 4, 1), "E") << field;
      EXPECT_NEAR(std::stod(field), numbers[row][f], 5e-9) << field;  // eight significant digits
    }
    ++row;
  }
}

// With c = 8 the edge a becomes 0.5 along x, and b at 120 degrees becomes 0.5 * (cos 120, sin 120)
// = (-0.25, 0.4330...).
TEST(Frame, HexagonalCellAndItsRhombohedralCentring) {
  testsupport::ScratchDir dir("frame_hexagonal");
  Outcome out = build_frame(dir, {4, 4, 8, 90, 90, 120}, 'P');
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().latcen.lattice_class, 8);
  expect_vector(column(test_run().lattis.vectors, 1), {0.5, 0, 0}, 1e-16, "a");
  expect_vector(column(test_run().lattis.vectors, 2), {-0.25, 0.4330127018922193, 0}, 1e-16, "b");
  expect_vector(column(test_run().lattis.vectors, 3), {0, 0, 1}, 0.0, "c");
  EXPECT_NE(out.listing.find(" X IS PARALLEL TO A, Z IS PARALLEL TO C, Y IS ORTHOGONAL TO X AND Z\n"), std::string::npos);

  // The same hexagonal cell with an R letter must raise no warning; its primitive vectors become
  // rhombohedral combinations of a, b and c.
  out = build_frame(dir, {4, 4, 8, 90, 90, 120}, 'R');
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(out.listing.find("WARNING"), std::string::npos);
  // Each row holds the fractional components of one primitive vector, given in terms of a, b and
  // c.
  const std::array<std::array<double, 3>, 3> f{{{2.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, -2.0 / 3, 1.0 / 3}}};
  const std::array<double, 3> a{0.5, 0, 0}, b{-0.25, 0.4330127018922193, 0}, c{0, 0, 1};
  for (int j = 1; j <= 3; ++j) {
    const auto& x = f[static_cast<std::size_t>(j - 1)];
    std::array<double, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) v[i] = x[0] * a[i] + x[1] * b[i] + x[2] * c[i];
    expect_vector(column(test_run().lattis.vectors, j), v, 1e-15, "primitive vector");
  }
  // The conventional volume is 0.5 * 0.5 * sin 120 * 1 = 0.2165...; one third of it is 0.0721688.
  EXPECT_NEAR(test_run().lattis.volume, 0.07216878364870322, 1e-16);  // a third of the conventional cell
}

// Three equal edges with three equal oblique angles form class 7. This class takes the frame with
// x along a* rather than along a.
TEST(Frame, RhombohedralAxesTakeTheGeneralFrame) {
  testsupport::ScratchDir dir("frame_rhombohedral");
  Outcome out = build_frame(dir, {5, 5, 5, 80, 80, 80}, 'P');
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().latcen.lattice_class, 7);
  // Every edge equals c, and c is scaled to 1, so each lattice vector has unit length.
  for (int j = 1; j <= 3; ++j) EXPECT_NEAR(std::sqrt(dot(column(test_run().lattis.vectors, j), column(test_run().lattis.vectors, j))), 1.0, 1e-15);
  EXPECT_NEAR(test_run().latice.to_orthonormal(1, 2), 0.0, 0.0);  // b and c have no component along x = a*
  EXPECT_NE(out.listing.find(" X IS PARALLEL TO RECIPROCAL A, Z IS PARALLEL TO C, Y IS ORTHOGONAL TO X AND Z AND FORMS "
                             "A RIGHT HANDED SET\n"),
            std::string::npos);
}

TEST(Frame, LatticeClassesAndCentringWarnings) {
  const std::string invalid = " WARNING - INVALID CENTRING FOR GIVEN LATTICE\n"
                              " THIS MAY BE DUE TO EQUAL BUT INEQUIVALENT LATTICE CONSTANTS\n\n";
  const std::string tetragonal = " TETRAGONAL LATTICE GIVEN WITH 4 FOLD AXIS NOT C\n";
  const std::string hexagonal = " HEXAGONAL LATTICE GIVEN WITH 6 FOLD AXIS NOT C\n";
  struct Case {
    std::array<double, 6> cell;
    char letter;
    int lattice_class;
    std::string warnings;
  };
  // This is the tolerance the last case works with: edges 0.6e-6 apart count as equal, so 10,
  // 10+0.6e-6 and 10+1.2e-6 form two equal pairs.
  const double e = 1e-6;
  const Case cases[] = {
      {{10, 12, 15, 90, 100, 90}, 'C', 3, ""},
      {{10, 12, 15, 90, 100, 90}, 'A', 3, ""},
      {{10, 12, 15, 90, 100, 90}, 'B', 3, invalid},
      {{10, 12, 15, 100, 90, 90}, 'B', 2, ""},
      {{10, 12, 15, 90, 90, 100}, 'A', 4, ""},
      {{10, 12, 15, 90, 90, 90}, 'B', 5, ""},
      // Body-centred monoclinic cells (I2/a and its settings) are valid for every unique axis;
      // an all-face-centred one is not a monoclinic lattice type.
      {{10.3, 3.5, 20.0, 90, 103, 90}, 'I', 3, ""},
      {{10, 12, 15, 100, 90, 90}, 'I', 2, ""},
      {{10, 12, 15, 90, 90, 100}, 'I', 4, ""},
      {{10, 12, 15, 90, 100, 90}, 'F', 3, invalid},
      {{10, 12, 12, 90, 90, 90}, 'P', 5, tetragonal},
      {{12, 10, 12, 90, 90, 90}, 'I', 5, tetragonal},
      {{10, 10, 12, 90, 90, 90}, 'I', 6, ""},
      {{10, 10, 10, 90, 90, 90}, 'F', 9, ""},
      {{10, 10, 10, 90, 90, 90}, 'R', 9, invalid},
      {{4, 5, 8, 90, 90, 120}, 'P', 0, ""},
      {{4, 5, 8, 90, 90, 120}, 'C', 0, invalid},
      {{5, 4, 4, 120, 90, 90}, 'P', 0, hexagonal},  // six-fold axis along a
      {{4, 5, 4, 90, 120, 90}, 'P', 0, hexagonal},  // along b
      {{5, 5, 8, 90, 90, 120}, 'R', 8, ""},
      {{5, 5, 8, 90, 90, 120}, 'I', 8, invalid},
      {{5, 5, 5, 80, 80, 80}, 'R', 7, invalid},
      {{5, 6, 7, 80, 85, 95}, 'P', 1, ""},
      {{5, 6, 7, 90, 85, 95}, 'P', 1, ""},
      {{10, 12, 15, 90.0000005, 90, 90}, 'P', 5, ""},  // within the tolerance of a right angle
      {{10, 12, 15, 90.000002, 90, 90}, 'P', 2, ""},
      // Edges that differ by less than twice the tolerance make two equal pairs: cubic.
      {{10, 10 + 0.6 * e, 10 + 1.2 * e, 90, 90, 90}, 'P', 9, ""},
  };
  testsupport::ScratchDir dir("frame_classes");
  for (const Case& c : cases) {
    set_cell(c.cell, c.letter);
    // Only `inlat` runs, so the listing ends after the centring warnings.
    Outcome out = run_stage(dir, "", [] { inlat(test_run()); });
    // Builds a label of the letter and the six constants, so a failing case can be identified.
    const std::string where = std::string(1, c.letter) + " " + std::to_string(c.cell[0]) + " " + std::to_string(c.cell[1]) +
                              " " + std::to_string(c.cell[2]) + " " + std::to_string(c.cell[3]) + " " +
                              std::to_string(c.cell[4]) + " " + std::to_string(c.cell[5]);
    ASSERT_FALSE(out.stopped) << where << out.listing;
    EXPECT_EQ(test_run().latcen.lattice_class, c.lattice_class) << where;
    const std::size_t constants_end = out.listing.find("GAMMA =");
    // Skips the newline that ends the GAMMA line and one character after it. Whatever remains must
    // equal the expected warnings exactly; it is empty when the cell is accepted.
    const std::string after = out.listing.substr(out.listing.find('\n', constants_end) + 2);
    EXPECT_EQ(after, c.warnings) << where;
  }
}

TEST(Frame, CentringLettersOutsideTheTableAndFlatCellsStop) {
  testsupport::ScratchDir dir("frame_errors");
  set_cell({10, 12, 15, 90, 90, 90}, 'P');
  // 'H' is overwritten after `set_cell`, so the stored centring and the letter disagree. `inlat`
  // stops with status 1 and the error line.
  test_run().fdat_store.labcsd[0] = 'H';
  Outcome out = run_stage(dir, "", [] { inlat(test_run()); });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.listing, "\n ERROR - UNRECKOGNISED CENTERING TYPE H\n\n");

  // Edges in one plane: alpha + beta = gamma.
  out = build_frame(dir, {1, 1, 1, 30, 30, 60}, 'P');
  EXPECT_EQ(out.status, 1);
  const bool singular = out.listing.find(" ERROR - SINGULAR MATRIX IN FMINV") != std::string::npos ||
                        out.listing.find("/ ERROR - VOLUME OF UNIT CELL IS ZERO/") != std::string::npos;
  EXPECT_TRUE(singular) << out.listing;
}

TEST(Frame, PrintLevelsBelowZeroLeaveTheFrameUnprinted) {
  testsupport::ScratchDir dir("frame_print");
  set_cell({10, 12, 15, 90, 90, 90}, 'P');
  // At level -1 the constants are still printed, but the orthogonal frame and its matrices are
  // left out.
  test_run().prcntl.lattice = -1;
  Outcome out = run_stage(dir, "", [] {
    inlat(test_run());
    orthog(test_run(), sym_op_view(test_run().symmf));
  });
  EXPECT_EQ(out.listing.find("ORTHOGONAL"), std::string::npos);
  EXPECT_NE(out.listing.find("LATTICE CONSTANTS ARE"), std::string::npos);
  set_cell({10, 12, 15, 90, 90, 90}, 'P');
  // At level -2 `inlat` prints only the centring type line, wrapped in blank lines.
  test_run().prcntl.lattice = -2;
  out = run_stage(dir, "", [] { inlat(test_run()); });
  EXPECT_EQ(out.listing, "\n LATTICE CENTRING TYPE    P\n\n");
}

// A random cell of each lattice class with the rotations of its holohedry in fractional form and
// a centring whose setting suits the class.
struct RandomCell {
  int lattice_class;
  std::array<double, 6> cell;
  char letter;
  std::vector<FracOp> ops;
};

// Without a translation the operator is a pure rotation; the default is the zero vector.
FracOp rot(Mat3 r, std::array<double, 3> t = {}) { return FracOp{r, t}; }

RandomCell random_cell(int cls, std::mt19937& g) {
  // Edges are drawn from 3 to 25 and angles from 62 to 118 degrees.
  std::uniform_real_distribution<double> edge(3.0, 25.0), angle(62.0, 118.0);
  // Oblique angles are redrawn until they are at least 2 degrees from 90 and 120, so that they are
  // never taken as right or hexagonal angles.
  auto oblique = [&] {
    double x;
    do x = angle(g);
    while (std::abs(x - 90.0) < 2.0 || std::abs(x - 120.0) < 2.0);
    return x;
  };
  const double a = edge(g), b = edge(g), c = edge(g);
  // The inversion carries a nonzero translation, so the check that translations become M t does
  // not pass trivially.
  const FracOp inversion = rot({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0.5, 0.25, 0.125});
  switch (cls) {
    case 1: return {1, {a, b, c, oblique(), oblique(), oblique()}, 'P', {inversion}};
    // Each case pairs its unique axis with a letter that is valid for that class: alpha with B,
    // beta with C, gamma with P.
    case 2: return {2, {a, b, c, oblique(), 90, 90}, 'B', {inversion, rot({{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}})}};
    case 3: return {3, {a, b, c, 90, oblique(), 90}, 'C', {inversion, rot({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0})}};
    case 4: return {4, {a, b, c, 90, 90, oblique()}, 'P', {inversion, rot({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}})}};
    case 5:
      return {5, {a, b, c, 90, 90, 90}, 'F',
              {rot({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), rot({{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}})}};
    case 6: return {6, {a, a, c, 90, 90, 90}, 'I', {rot({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0.5, 0.25})}};
    case 7: {
      const double al = oblique();
      return {7, {a, a, a, al, al, al}, 'P', {rot({{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}), inversion}};
    }
    // The six-fold rotation with a sixth of c as translation serves the hexagonal class; its R
    // letter gives the rhombohedral primitive vectors.
    case 8: return {8, {a, a, c, 90, 90, 120}, 'R', {rot({{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0, 1.0 / 6.0})}};
    default:
      return {9, {a, a, a, 90, 90, 90}, 'I',
              {rot({{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}), rot({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}), inversion}};
  }
}

TEST(Frame, RandomCellsOfEveryClassGiveAnOrthonormalFrameOfTheirMetric) {
  // A fixed seed makes the 6 trials of 9 classes, 54 cells in all, the same on every run.
  std::mt19937 g(20240527);
  testsupport::ScratchDir dir("frame_random");
  for (int trial = 0; trial < 6; ++trial) {
    for (int cls = 1; cls <= 9; ++cls) {
      const RandomCell rc = random_cell(cls, g);
      const std::string where = "class " + std::to_string(cls) + " trial " + std::to_string(trial);
      Outcome out = build_frame(dir, rc.cell, rc.letter, rc.ops);
      ASSERT_FALSE(out.stopped) << where << out.listing;
      EXPECT_EQ(test_run().latcen.lattice_class, rc.lattice_class) << where;
      EXPECT_EQ(out.listing.find("WARNING"), std::string::npos) << where;

      // M'M is the metric tensor in units of c squared.
      const auto& cell = rc.cell;
      // The metric entries are products of edges and cosines: G(i,j) = a_i * a_j * cos of the
      // angle between edges i and j.
      const double cosines[3] = {std::cos(cell[3] * kDeg), std::cos(cell[4] * kDeg), std::cos(cell[5] * kDeg)};
      const Mat3 metric = {{{cell[0] * cell[0], cell[0] * cell[1] * cosines[2], cell[0] * cell[2] * cosines[1]},
                            {cell[0] * cell[1] * cosines[2], cell[1] * cell[1], cell[1] * cell[2] * cosines[0]},
                            {cell[0] * cell[2] * cosines[1], cell[1] * cell[2] * cosines[0], cell[2] * cell[2]}}};
      const auto& m = test_run().latice.to_orthonormal;
      for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
          // The frame is scaled so that c = 1, so M'M equals G / c^2. For example, a = 10 and c =
          // 15 give 100/225 = (2/3)^2.
          EXPECT_NEAR(dot(column(m, i), column(m, j)), metric[i - 1][j - 1] / (cell[2] * cell[2]), 1e-12) << where;
          double mn = 0.0;
          // The product M N must be the identity, which shows that `to_fractional` inverts
          // `to_orthonormal`.
          for (int l = 1; l <= 3; ++l) mn += m(i, l) * test_run().latice.to_fractional(l, j);
          EXPECT_NEAR(mn, i == j ? 1.0 : 0.0, 1e-12) << where;
        }
      }
      // Orientation: c along z with length 1; x along a for the hexagonal cell, else b and c in
      // the yz plane (x along a*); a right-handed set.
      expect_vector(column(m, 3), {0, 0, 1}, 0.0, where + " c");
      // The hexagonal class puts x along a, so a has no y component. Every other class puts x
      // along a*, so b has no x component.
      if (cls == 8) {
        EXPECT_EQ(m(2, 1), 0.0) << where;
      } else {
        EXPECT_EQ(m(1, 2), 0.0) << where;
      }
      // A positive determinant makes the frame right-handed.
      EXPECT_GT(det(m), 0.0) << where;

      // The primitive vectors of the centring, their reciprocal vectors and the volume.
      for (int j = 1; j <= 3; ++j) {
        // Holds the fractional components of the j-th primitive vector of the centring;
        // multiplying by M gives its Cartesian form.
        const auto f = testsupport::centring_vector(rc.letter, j);
        std::array<double, 3> v{};
        for (int i = 1; i <= 3; ++i) v[static_cast<std::size_t>(i - 1)] = m(i, 1) * f[0] + m(i, 2) * f[1] + m(i, 3) * f[2];
        expect_vector(column(test_run().lattis.vectors, j), v, 1e-13, where + " primitive vector");
        for (int k = 1; k <= 3; ++k) {
          // Lattice and reciprocal vectors must be dual: their dot product is 1 when j equals k
          // and 0 otherwise.
          EXPECT_NEAR(dot(column(test_run().lattis.vectors, j), column(test_run().lattis.reciprocal, k)), j == k ? 1.0 : 0.0, 1e-12) << where;
        }
      }
      // The tolerance is relative, because the volume scales with the cube of the edge ratios.
      EXPECT_NEAR(test_run().lattis.volume, std::abs(det(test_run().lattis.vectors)), 1e-12 * test_run().lattis.volume) << where;

      // Operators of the lattice become orthogonal matrices of determinant +1 or -1, their
      // translations M t.
      for (int k = 1; k <= test_run().symmi.nsym; ++k) {
        FTable<double, 3, 3> r;
        for (int i = 1; i <= 3; ++i) {
          for (int j = 1; j <= 3; ++j) r(i, j) = test_run().symmf.sym_op(i, j, k);
        }
        for (int i = 1; i <= 3; ++i) {
          // Orthonormal columns mean `orthog` has turned each fractional rotation into a true
          // rotation or reflection.
          for (int j = 1; j <= 3; ++j) EXPECT_NEAR(dot(column(r, i), column(r, j)), i == j ? 1.0 : 0.0, 1e-12) << where;
        }
        // Proper rotations have determinant +1; the inversion and its products have -1.
        EXPECT_NEAR(std::abs(det(r)), 1.0, 1e-12) << where;
        const auto& t = rc.ops[static_cast<std::size_t>(k - 1)].t;
        for (int i = 1; i <= 3; ++i) {
          // The orthonormal translation must equal M t. For the inversion, t = (0.5, 0.25, 0.125)
          // is mapped through the cell's M.
          EXPECT_NEAR(test_run().symmf.sym_op(i, 4, k), m(i, 1) * t[0] + m(i, 2) * t[1] + m(i, 3) * t[2], 1e-14) << where;
        }
        EXPECT_EQ(test_run().symmf.sym_op(4, 4, k), 1.0);
      }
    }
  }
}

}  // namespace
