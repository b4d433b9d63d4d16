// tests/vestromal/test_representations.cpp — basis functions and matrices of the irreducible
// representations on hand-worked groups, their print-out, and the runs that must stop.
#include <cmath>
#include <cstdio>
#include <functional>

#include "representation_checks.hpp"
#include "structure/basis_function_block.hpp"
#include "symmetry/representations.hpp"
#include "symmetry/space_group.hpp"
#include "symmetry_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using symtest::FunctionSpace;
using symtest::identity_op;
using symtest::inversion_op;
using symtest::op;
using symtest::Outcome;
using testsupport::CrystalOp;

constexpr std::array<double, 6> kCubic = {7.1, 7.1, 7.1, 90.0, 90.0, 90.0};
constexpr std::array<double, 6> kHexagonal = {7.1, 7.1, 9.7, 90.0, 90.0, 120.0};

const CrystalOp kFourZ = op({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}});       // -y, x, z
const CrystalOp kMirrorX = op({{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});     // -x, y, z
const CrystalOp kMirrorZ = op({{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}});     // x, y, -z
const CrystalOp kTwoY = op({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}});       // -x, y, -z
const CrystalOp kThreeDiag = op({{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});    // z, x, y
const CrystalOp kThreeHex = op({{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}});   // -y, x-y, z
const CrystalOp kSixHex = op({{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}});      // x-y, x, z
const CrystalOp kTwoHexA = op({{{1, -1, 0}, {0, -1, 0}, {0, 0, -1}}});   // x-y, -y, -z
const CrystalOp kTwoHexAB = op({{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}});    // y, x, -z
const CrystalOp kMirrorHex = op({{{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}}});  // -y, -x, z

// The whole analysis of a group given by generators in crystal form, in a cell of its system.
Outcome analyse(const std::array<double, 6>& cell, const std::vector<CrystalOp>& ops,
                const std::function<void()>& before = [] {}) {
  return symtest::run_in_scratch("proprp", [&] {
    symtest::reset_symmetry_blocks();
    test_run().basxq = vestromal::PointGroupFunctions{};
    test_run().crrep.mat_store.fill(0.0);
    before();
    testsupport::set_vestromal_frame(cell, 'P');
    testsupport::load_vestromal_operators(ops);
    vestromal::defsym(test_run());
  });
}

void run_proprp() {
  vestromal::proprp(test_run(), vestromal::sym_op_view(test_run().symmf), vestromal::char_re_view(test_run().crrep), vestromal::char_im_view(test_run().crrep),
                    FView<double, 1>(test_run().crrep.mat_store.data(), {vestromal::kMatStoreSize}),
                    vestromal::kMatStoreSize);
}

// The representation of dimension d whose character at the class of operator g is chi.
int rep_with(int d, int g, double chi) {
  int found = 0;
  for (int r = 1; r <= test_run().symmi.nrep; ++r)
    if (test_run().symmi.rep_dim(r) == d && std::abs(test_run().crrep.char_re(test_run().symmi.op_class(g), r) - chi) < 1e-9) found = r;
  return found;
}

int inversion_number() { return test_run().symmf.inversion_op; }

// Columns of a space that belong to representation r, in order.
std::vector<int> columns_of(FunctionSpace s, int r) {
  std::vector<int> cols;
  for (int k = 1; k <= symtest::space_size(s); ++k)
    if (symtest::stored_rep(s, k) == r) cols.push_back(k);
  return cols;
}

// Stored function k has no component outside the basis functions `rows` (1-based).
bool within(FunctionSpace s, int k, std::initializer_list<int> rows) {
  const auto f = symtest::stored_function(s, k);
  for (int a = 1; a <= symtest::space_size(s); ++a) {
    bool listed = false;
    for (int r : rows) listed |= r == a;
    if (!listed && std::abs(f[static_cast<std::size_t>(a - 1)]) > 1e-12) return false;
  }
  return true;
}

TEST(Representations, P1TakesEveryFunctionAsItIs) {
  const auto out = analyse(kCubic, {identity_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  symtest::check_representations("P1");
  for (FunctionSpace s : {FunctionSpace::Linear, FunctionSpace::Quadratic, FunctionSpace::Rotation}) {
    const int n = symtest::space_size(s);
    for (int k = 1; k <= n; ++k) {
      EXPECT_EQ(symtest::stored_rep(s, k), 1);
      const auto f = symtest::stored_function(s, k);
      for (int a = 1; a <= n; ++a) EXPECT_EQ(f[static_cast<std::size_t>(a - 1)], a == k ? 1.0 : 0.0);
    }
    EXPECT_EQ(symtest::stored_count(s, 1), n);
  }
  EXPECT_EQ(test_run().symmi.mat_used, 0);
}

TEST(Representations, PMinus1OddLinearEvenQuadraticAndRotations) {
  const auto out = analyse(kCubic, {identity_op(), inversion_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  symtest::check_representations("P-1");
  const int expected_rep[3] = {1, 2, 2};  // the odd one first, the totally symmetric last
  const FunctionSpace spaces[3] = {FunctionSpace::Linear, FunctionSpace::Quadratic, FunctionSpace::Rotation};
  for (int s = 0; s < 3; ++s) {
    const int n = symtest::space_size(spaces[s]);
    for (int k = 1; k <= n; ++k) {
      EXPECT_EQ(symtest::stored_rep(spaces[s], k), expected_rep[s]);
      const auto f = symtest::stored_function(spaces[s], k);
      for (int a = 1; a <= n; ++a) EXPECT_EQ(f[static_cast<std::size_t>(a - 1)], a == k ? 1.0 : 0.0);
    }
    EXPECT_EQ(symtest::stored_count(spaces[s], expected_rep[s]), n);
    EXPECT_EQ(symtest::stored_count(spaces[s], 3 - expected_rep[s]), 0);
  }
}

// 4mm: E is spanned by x, y, by xz, yz and by Rx, Ry. Its matrices are those of x, y under
// the rotations; the quadratic and rotation functions follow as partner pairs.
TEST(Representations, FourMmPartners) {
  const auto out = analyse(kCubic, {identity_op(), kFourZ, kMirrorX});
  ASSERT_FALSE(out.stopped) << out.listing;
  symtest::check_representations("4mm");
  const int e = rep_with(2, 1, 2.0);
  ASSERT_NE(e, 0);
  const auto lin = columns_of(FunctionSpace::Linear, e);
  ASSERT_EQ(lin.size(), 2u);
  EXPECT_EQ(lin[1], lin[0] + 1);
  EXPECT_TRUE(within(FunctionSpace::Linear, lin[0], {1, 2}));
  EXPECT_TRUE(within(FunctionSpace::Linear, lin[1], {1, 2}));
  // D(e, f; g) = l_e · R(g) l_f with the linear functions of E.
  EXPECT_EQ(test_run().symmi.rep_mat_start(e), 1);
  EXPECT_EQ(test_run().symmi.mat_used, 8 * 4);
  for (int g = 1; g <= 8; ++g) {
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        const auto la = symtest::stored_function(FunctionSpace::Linear, lin[static_cast<std::size_t>(a)]);
        const auto rb = symtest::image(FunctionSpace::Linear, g,
                                       symtest::stored_function(FunctionSpace::Linear, lin[static_cast<std::size_t>(b)]));
        double dot = 0.0;
        for (int i = 0; i < 3; ++i) dot += la[static_cast<std::size_t>(i)] * rb[static_cast<std::size_t>(i)];
        EXPECT_NEAR(symtest::rep_matrix(e, a + 1, b + 1, g), dot, 1e-12);
      }
    }
  }
  const auto quad = columns_of(FunctionSpace::Quadratic, e);
  ASSERT_EQ(quad.size(), 2u);
  EXPECT_EQ(quad[1], quad[0] + 1);
  EXPECT_TRUE(within(FunctionSpace::Quadratic, quad[0], {4, 5}));
  EXPECT_TRUE(within(FunctionSpace::Quadratic, quad[1], {4, 5}));
  const auto rot = columns_of(FunctionSpace::Rotation, e);
  ASSERT_EQ(rot.size(), 2u);
  EXPECT_EQ(rot[1], rot[0] + 1);
  EXPECT_TRUE(within(FunctionSpace::Rotation, rot[0], {1, 2}));

  // A second run rebuilds the same tables; the store positions of one-dimensional
  // representations are not touched.
  const auto first = test_run().basxq;
  for (int r = 1; r <= test_run().symmi.nrep; ++r)
    if (test_run().symmi.rep_dim(r) == 1) test_run().symmi.rep_mat_start(r) = 777;
  const auto again = symtest::run_in_scratch("proprp again", run_proprp);
  ASSERT_FALSE(again.stopped) << again.listing;
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(test_run().basxq.quad_fn_rep(k), first.quad_fn_rep(k));
    for (int a = 1; a <= 6; ++a) EXPECT_EQ(test_run().basxq.quad_fn(a, k), first.quad_fn(a, k));
  }
  for (int r = 1; r <= test_run().symmi.nrep; ++r) EXPECT_EQ(test_run().symmi.rep_mat_start(r), test_run().symmi.rep_dim(r) == 1 ? 777 : 1);
  EXPECT_EQ(test_run().symmi.mat_used, 32);
}

// Point group 3: (x + iy)-like functions of a complex pair are stored as √2·Re and √2·Im, the
// real part with the first of the pair; z and the two invariant quadratics go to A.
TEST(Representations, PointGroup3ComplexHalves) {
  const auto out = analyse(kHexagonal, {identity_op(), kThreeHex});
  ASSERT_FALSE(out.stopped) << out.listing;
  symtest::check_representations("3");
  ASSERT_EQ(test_run().symmi.nrep, 3);
  ASSERT_EQ(test_run().symmi.rep_kind(1), 2);
  ASSERT_EQ(test_run().symmi.rep_kind(2), 2);
  const int lin_reps[3] = {1, 2, 3};
  const int quad_reps[6] = {1, 2, 1, 2, 3, 3};
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(test_run().basxq.lin_fn_rep(k), lin_reps[k - 1]);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(test_run().basxq.quad_fn_rep(k), quad_reps[k - 1]);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(test_run().basxq.rot_fn_rep(k), lin_reps[k - 1]);
  // Both members of the pair count the complex functions.
  EXPECT_EQ(test_run().basxq.lin_fn_count(1), 1);
  EXPECT_EQ(test_run().basxq.lin_fn_count(2), 1);
  EXPECT_EQ(test_run().basxq.quad_fn_count(1), 2);
  EXPECT_EQ(test_run().basxq.quad_fn_count(2), 2);
  EXPECT_EQ(test_run().basxq.quad_fn_count(3), 2);
  // The halves of the linear pair lie in the plane normal to the three-fold axis, and z is A.
  EXPECT_TRUE(within(FunctionSpace::Linear, 1, {1, 2}));
  EXPECT_TRUE(within(FunctionSpace::Linear, 2, {1, 2}));
  EXPECT_NEAR(std::abs(test_run().basxq.lin_fn(3, 3)), 1.0, 1e-12);
  EXPECT_EQ(test_run().symmi.mat_used, 0);
}

// 6/mmm: E2u has none of the functions; its matrices are a one-dimensional character times
// the matrices of a two-dimensional representation that has linear or quadratic functions.
TEST(Representations, SixOverMmmDirectProduct) {
  const auto out = analyse(kHexagonal, {identity_op(), kSixHex, kTwoHexAB, inversion_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 24);
  symtest::check_representations("6/mmm");
  int without = 0;
  for (int h = 1; h <= test_run().symmi.nrep; ++h) {
    if (test_run().symmi.rep_dim(h) != 2 || test_run().basxq.lin_fn_count(h) + test_run().basxq.quad_fn_count(h) + test_run().basxq.rot_fn_count(h) != 0) continue;
    ASSERT_EQ(without, 0) << "one such representation";
    without = h;
  }
  ASSERT_NE(without, 0);
  bool product = false;
  for (int k = 1; k <= test_run().symmi.nrep && !product; ++k) {
    if (test_run().symmi.rep_dim(k) != 1 || k == test_run().symmi.rep_totsym) continue;
    for (int m = 1; m <= test_run().symmi.nrep && !product; ++m) {
      if (test_run().symmi.rep_dim(m) != 2 || m == without || test_run().basxq.lin_fn_count(m) + test_run().basxq.quad_fn_count(m) == 0) continue;
      bool same = true;
      for (int g = 1; g <= 24; ++g)
        for (int e = 1; e <= 2; ++e)
          for (int f = 1; f <= 2; ++f)
            same &= symtest::rep_matrix(without, e, f, g) ==
                    test_run().crrep.char_re(test_run().symmi.op_class(g), k) * symtest::rep_matrix(m, e, f, g);
      product = same;
    }
  }
  EXPECT_TRUE(product);
  EXPECT_EQ(test_run().symmi.mat_used, 4 * 24 * 4);
}

// -3m: the quadratic space holds Eg twice, as (x²−y², xy) and (xz, yz). The matrices of Eg
// are not built from the first two quadratic functions (one from each pair, which is no
// representation) but as a product with Eu; the quadratic functions come as two partner
// sets, one in each pair.
TEST(Representations, MinusThreeMTwoCopiesOfEg) {
  const auto out = analyse(kHexagonal, {identity_op(), kThreeHex, kTwoHexA, inversion_op()});
  ASSERT_FALSE(out.stopped) << out.listing;
  symtest::check_representations("-3m");
  const int eg = rep_with(2, inversion_number(), 2.0);
  const int eu = rep_with(2, inversion_number(), -2.0);
  ASSERT_NE(eg, 0);
  ASSERT_NE(eu, 0);
  EXPECT_EQ(test_run().basxq.lin_fn_count(eu), 2);
  const auto quad = columns_of(FunctionSpace::Quadratic, eg);
  ASSERT_EQ(quad.size(), 4u);
  EXPECT_EQ(quad[3], quad[0] + 3);
  auto in_pair = [&](int k, bool squares) {
    return squares ? within(FunctionSpace::Quadratic, k, {1, 2, 6}) &&
                         std::abs(symtest::stored_function(FunctionSpace::Quadratic, k)[0] +
                                  symtest::stored_function(FunctionSpace::Quadratic, k)[1]) < 1e-12
                   : within(FunctionSpace::Quadratic, k, {4, 5});
  };
  const bool first_squares = in_pair(quad[0], true);
  EXPECT_TRUE(in_pair(quad[0], first_squares) && in_pair(quad[1], first_squares));
  EXPECT_TRUE(in_pair(quad[2], !first_squares) && in_pair(quad[3], !first_squares));
  // Eg's matrices: ±1 times those of Eu, the sign that of a one-dimensional odd character.
  for (int g = 1; g <= test_run().symmi.nsym; ++g) {
    const double sign = symtest::rep_matrix(eu, 1, 1, g) != 0.0
                            ? symtest::rep_matrix(eg, 1, 1, g) / symtest::rep_matrix(eu, 1, 1, g)
                            : symtest::rep_matrix(eg, 1, 2, g) / symtest::rep_matrix(eu, 1, 2, g);
    EXPECT_EQ(std::abs(sign), 1.0);
    for (int e = 1; e <= 2; ++e)
      for (int f = 1; f <= 2; ++f) EXPECT_EQ(symtest::rep_matrix(eg, e, f, g), sign * symtest::rep_matrix(eu, e, f, g));
  }
  EXPECT_EQ(columns_of(FunctionSpace::Rotation, eg).size(), 2u);
}

// m-3m: the matrices of its six multi-dimensional representations (two of dimension 2, four
// of dimension 3) take 48 × (2·2² + 4·3²) = 2112 elements, and the group's representations are
// complete; nothing is written past the elements in use.
TEST(Representations, MMinus3MMatricesFitTheStore) {
  const double marker = 12345.0;
  const auto out = analyse(kCubic, {identity_op(), kFourZ, kThreeDiag, inversion_op()},
                           [&] { test_run().crrep.mat_store.fill(marker); });
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 48);
  EXPECT_EQ(test_run().symmi.mat_used, 2112);
  symtest::check_representations("m-3m");
  ASSERT_LE(test_run().symmi.mat_used, vestromal::kMatStoreSize);
  EXPECT_NE(test_run().crrep.mat_store(test_run().symmi.mat_used), marker);
  for (int k = test_run().symmi.mat_used + 1; k <= vestromal::kMatStoreSize; ++k) ASSERT_EQ(test_run().crrep.mat_store(k), marker) << k;
}

TEST(Representations, PrintLevels) {
  struct Case {
    int classes, functions;
    bool matrices, tables;
  };
  const Case cases[] = {{2, 2, true, true}, {1, 2, false, true}, {2, 0, true, false}, {0, 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("classes " + std::to_string(c.classes) + ", functions " + std::to_string(c.functions));
    const auto out = analyse(kCubic, {identity_op(), kFourZ, kMirrorX}, [&] {
      test_run().prcntl.classes = c.classes;
      test_run().prcntl.functions = c.functions;
    });
    ASSERT_FALSE(out.stopped) << out.listing;
    EXPECT_EQ(out.listing.find(" IRREDUCIBLE MATRIX REPRESENTATION FOR REPRESENTATION") != std::string::npos, c.matrices);
    EXPECT_EQ(out.listing.find(" LINEAR BASIS FUNCTIONS") != std::string::npos, c.tables);
    EXPECT_EQ(out.listing.find(" QUADRATIC BASIS FUNCTIONS") != std::string::npos, c.tables);
    EXPECT_EQ(out.listing.find(" ROTATION BASIS FUNCTIONS") != std::string::npos, c.tables);
  }
}

// The matrix print-out: four operators side by side, 28 columns each (d values as 1X,F8.5 and
// padding), blocks of four and a last block of the rest, each after an empty line.
TEST(Representations, MatrixPrintOut) {
  struct Case {
    const char* name;
    std::array<double, 6> cell;
    std::vector<CrystalOp> ops;
    int order, dim;
  };
  const Case cases[] = {
      {"4mm", kCubic, {identity_op(), kFourZ, kMirrorX}, 8, 2},
      {"3m", kHexagonal, {identity_op(), kThreeHex, kMirrorHex}, 6, 2},
      {"23", kCubic, {identity_op(), op({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), kThreeDiag}, 12, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = analyse(c.cell, c.ops);
    ASSERT_FALSE(out.stopped) << out.listing;
    ASSERT_EQ(test_run().symmi.nsym, c.order);
    const int r = rep_with(c.dim, 1, c.dim);
    ASSERT_NE(r, 0);
    char heading[80];
    std::snprintf(heading, sizeof heading, "\n IRREDUCIBLE MATRIX REPRESENTATION FOR REPRESENTATION%8d\n\n", r);
    const auto at = out.listing.find(heading);
    ASSERT_NE(at, std::string::npos) << out.listing;
    const auto lines = symtest::split_lines(out.listing.substr(at + 1));
    std::size_t line = 2;
    for (int first = 1; first <= c.order; first += 4) {
      const int count = std::min(4, c.order - first + 1);
      EXPECT_EQ(lines[line++], "");
      for (int e = 1; e <= c.dim; ++e) {
        const std::string& text = lines[line++];
        ASSERT_EQ(text.size(), static_cast<std::size_t>(28 * (count - 1) + 9 * c.dim)) << text;
        for (int k = 0; k < count; ++k) {
          for (int f = 1; f <= c.dim; ++f) {
            const std::string field = text.substr(static_cast<std::size_t>(28 * k + 9 * (f - 1)), 9);
            EXPECT_EQ(field[0], ' ');
            EXPECT_EQ(field[3], '.') << field;
            EXPECT_NEAR(std::stod(field), symtest::rep_matrix(r, e, f, first + k), 5.1e-6) << field;
          }
          if (k + 1 < count) {
            const auto padding = static_cast<std::size_t>(28 - 9 * c.dim);
            EXPECT_EQ(text.substr(static_cast<std::size_t>(28 * k + 9 * c.dim), padding), std::string(padding, ' '));
          }
        }
      }
    }
  }
}

// Runs whose characters do not fit the function spaces (the character table altered after
// an analysis) end with the count messages; none writes past the function tables.
TEST(Representations, InconsistentCharactersStopWithTheCountMessages) {
  struct Case {
    const char* name;
    std::array<double, 6> cell;
    std::vector<CrystalOp> ops;
    std::function<void()> alter;
    std::string listing_end;
  };
  auto zero_rep = [](int r) {
    for (int c = 1; c <= test_run().symmi.nclass; ++c) test_run().crrep.char_re(c, r) = 0.0;
  };
  const Case cases[] = {
      // P-1 with both representations odd: x, y, z twice.
      {"a fourth linear function", kCubic, {identity_op(), inversion_op()},
       [] { test_run().crrep.char_re(2, 2) = -1.0; },
       "\n ERROR -        3 BASIS FUNCTIONS FOUND FOR REPRESENTATION       2 DIMENSION        1 SPANNED        3 TIMES\n\n"},
      // P-1 with both even: the six quadratic functions twice.
      {"a seventh quadratic function", kCubic, {identity_op(), inversion_op()},
       [] { test_run().crrep.char_re(2, 1) = 1.0; },
       "\n ERROR -        6 BASIS FUNCTIONS FOUND FOR REPRESENTATION       2 DIMENSION        1 SPANNED        6 TIMES\n\n"},
      // m (mirror normal to z) with both representations A'': Rx, Ry twice.
      {"a fourth rotation function", kCubic, {identity_op(), kMirrorZ},
       [] { test_run().crrep.char_re(2, 2) = -1.0; },
       "\n ERROR -        2 BASIS FUNCTIONS FOUND FOR REPRESENTATION       2 DIMENSION        1 SPANNED        2 TIMES\n\n"},
      // 2/m (Au, Bu, Bg, Ag) without Bu: only y is found.
      {"linear functions missing", kCubic, {identity_op(), kTwoY, inversion_op()}, [&] { zero_rep(2); },
       "\n ERROR - ONLY     1 LINEAR BASIS FUNCTIONS FOUND\n\n"},
      // 2/m without Bg: the linear table, then only the four Ag functions.
      {"quadratic functions missing", kCubic, {identity_op(), kTwoY, inversion_op()}, [&] { zero_rep(3); },
       "   2\n\n\n ERROR - ONLY     4 QUADRATIC BASIS FUNCTIONS FOUND\n\n"},
      // 6/mmm without its one-dimensional representations: E2u has no partner.
      {"no direct product", kHexagonal, {identity_op(), kSixHex, kTwoHexAB, inversion_op()},
       [&] {
         for (int r = 1; r <= test_run().symmi.nrep; ++r)
           if (test_run().symmi.rep_dim(r) == 1 && r != test_run().symmi.rep_totsym) zero_rep(r);
       },
       "\n ERROR - DIRECT PRODUCT REPRESENTATION NOT FOUND\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first = analyse(c.cell, c.ops);
    ASSERT_FALSE(first.stopped) << first.listing;
    c.alter();
    const auto out = symtest::run_in_scratch("inconsistent", run_proprp);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.status, 1);
    ASSERT_GE(out.listing.size(), c.listing_end.size()) << out.listing;
    EXPECT_EQ(out.listing.substr(out.listing.size() - c.listing_end.size()), c.listing_end) << out.listing;
  }
}

}  // namespace
