// tests/vestromal/displacement_checks.cpp — defining properties of the symmetry-adapted
// displacement functions.
#include "displacement_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "crystal_fixture.hpp"
#include "representation_checks.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/basis_function_block.hpp"
#include "structure/symmetry_blocks.hpp"
#include "support/vestromal_test_run.hpp"

namespace dtest {

using namespace vestromal;

namespace {

// Absolute tolerance shared by the orthonormality checks, the transformation checks and the
// uniform-translation values below.
constexpr double kTol = 1e-10;

// Indices of set k's members run inclusively from row 1 to row 2 of e_cofm_ptr, hence the +1; for
// example, first 5 and last 8 give 4 members.
int members_of(int k) { return test_run().atom_indices.e_cofm_ptr(2, k) - test_run().atom_indices.e_cofm_ptr(1, k) + 1; }

// Reads b only as far as a's length, so both vectors must be equally long; every stored function
// of one type has 3m values, so the callers below meet this.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// The representations whose functions are stored: all but the second member of a
// complex-conjugate pair (pairs are adjacent, the first opens the pair).
std::vector<int> stored_reps() {
  std::vector<int> reps;
  bool second = false;
  // With kinds 1, 2, 1, 1 for representations 1 to 4, r = 2 is kept and arms the skip, so the
  // result is {1, 2, 4}.
  for (int r = 1; r <= test_run().symmi.nrep; ++r) {
    if (second) {
      second = false;
      continue;
    }
    reps.push_back(r);
    // A kind of 2 opens a complex pair, so the representation right after it is skipped on the
    // next pass.
    second = test_run().symmi.rep_kind(r) == 2;
  }
  return reps;
}

}  // namespace

// out[j-1] gets the 1-based index of the member that g takes member j to. It stays 0 when no
// member lies within 1e-6, and if several match, the last one found wins.
std::vector<int> member_images(int k, int g) {
  const int first = test_run().atom_indices.e_cofm_ptr(1, k);
  const int m = members_of(k);
  std::vector<int> out(static_cast<std::size_t>(m), 0);
  for (int j = 1; j <= m; ++j) {
    const xtal::Vec3 y = xtal::image_under(g, test_run().system.centres_of_mass_crys(first + j - 1).position);
    for (int i = 1; i <= m; ++i) {
      if (xtal::periodic_distance(y, test_run().system.centres_of_mass_crys(first + i - 1).position) < 1e-6) {
        out[static_cast<std::size_t>(j - 1)] = i;
      }
    }
    EXPECT_NE(out[static_cast<std::size_t>(j - 1)], 0) << "operator " << g << " takes member " << j << " of set " << k
                                                       << " to no member";
  }
  return out;
}

namespace {

// Taking precomputed images lets callers reuse one member permutation for every function and
// motion under the same operator. Block j of f is turned as a polar vector (Linear) or an axial
// one (Rotation) and written to block images[j]-1. Members with no image (0) are dropped, so their
// target stays zero unless another member lands there.
std::vector<double> act_with(Motion motion, const std::vector<int>& images, int g, const std::vector<double>& f) {
  const auto space = motion == Motion::Translation ? symtest::FunctionSpace::Linear : symtest::FunctionSpace::Rotation;
  std::vector<double> out(f.size(), 0.0);
  for (std::size_t j = 0; j < images.size(); ++j) {
    if (images[j] == 0) continue;
    const std::vector<double> block(f.begin() + static_cast<long>(3 * j), f.begin() + static_cast<long>(3 * j + 3));
    const auto turned = symtest::image(space, g, block);
    for (std::size_t a = 0; a < 3; ++a) out[3 * static_cast<std::size_t>(images[j] - 1) + a] = turned[a];
  }
  return out;
}

}  // namespace

std::vector<double> act(Motion motion, int k, int g, const std::vector<double>& f) {
  // Recomputes the member permutation on every call; the checks below cache it per operator
  // instead.
  return act_with(motion, member_images(k, g), g, f);
}

std::vector<double> stored(Motion motion, int t, int r, int q) {
  const bool tr = motion == Motion::Translation;
  const int n = 3 * test_run().basrep.type_members(t);
  // q is 0-based and each function occupies n = 3m consecutive store positions. For example, with
  // m = 2 (n = 6), a first position of 13 and q = 1, the values are read from positions 19 to 24.
  const int start = (tr ? test_run().basrep.trans_first(t, r) : test_run().basrep.rot_first(t, r)) + q * n;
  std::vector<double> f;
  for (int i = 0; i < n; ++i) f.push_back(tr ? test_run().crrep.trans_store(start + i) : test_run().crrep.rot_store(start + i));
  return f;
}

int stored_count(Motion motion, int t, int r) {
  return motion == Motion::Translation ? test_run().basrep.trans_count(t, r) : test_run().basrep.rot_count(t, r);
}

// Only the real parts are compared, over all nclass classes, so chi needs at least nclass entries.
// The first representation that matches within 1e-9 is returned.
int rep_with_characters(const std::vector<double>& chi) {
  for (int r = 1; r <= test_run().symmi.nrep; ++r) {
    bool match = true;
    for (int c = 1; c <= test_run().symmi.nclass; ++c) match = match && std::abs(test_run().crrep.char_re(c, r) - chi[static_cast<std::size_t>(c - 1)]) < 1e-9;
    if (match) return r;
  }
  return 0;
}

void check_displacement_functions(const std::string& where) {
  SCOPED_TRACE(where);
  const auto reps = stored_reps();
  int trans_total = 0;
  int rot_total = 0;
  // These expected start positions carry across types, so each type's functions must follow the
  // previous type's directly in the store, with no gap between representations either.
  int trans_next = 1;
  int rot_next = 1;
  for (int t = 1; t <= test_run().basrep.nsymtype; ++t) {
    const int m = test_run().basrep.type_members(t);
    const int n = 3 * m;
    for (Motion motion : {Motion::Translation, Motion::Rotation}) {
      SCOPED_TRACE(motion == Motion::Translation ? "translations" : "rotations");
      SCOPED_TRACE("type " + std::to_string(t));
      int& next = motion == Motion::Translation ? trans_next : rot_next;
      // All functions of the type, representation after representation, from the position the
      // previous one ended at.
      std::vector<std::vector<double>> all;
      for (int r = 1; r <= test_run().symmi.nrep; ++r) {
        const int first = motion == Motion::Translation ? test_run().basrep.trans_first(t, r) : test_run().basrep.rot_first(t, r);
        // Fails as soon as a representation's first position does not equal where the previous one
        // ended.
        ASSERT_EQ(first, next) << "representation " << r;
        const bool pair_second = std::find(reps.begin(), reps.end(), r) == reps.end();
        if (pair_second) {
          ASSERT_EQ(stored_count(motion, t, r), 0) << "second of a pair, representation " << r;
        }
        for (int q = 0; q < stored_count(motion, t, r); ++q) all.push_back(stored(motion, t, r, q));
        // Advances even for empty representations; count 0 leaves the position unchanged, which is
        // how the empty second half of a pair sits "just behind" its first.
        next += stored_count(motion, t, r) * n;
      }
      // 3m functions for each type and motion, a full basis of the 3m-dimensional displacement
      // space.
      ASSERT_EQ(static_cast<int>(all.size()), n);
      for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j)
          ASSERT_NEAR(dot(all[i], all[j]), i == j ? 1.0 : 0.0, kTol) << "functions " << i << ", " << j;
      (motion == Motion::Translation ? trans_total : rot_total) += n * n;
    }
  }
  EXPECT_EQ(test_run().basrep.trans_total, trans_total);
  EXPECT_EQ(test_run().basrep.rot_total, rot_total);

  // The transformations, on every set of equivalent centres (sets of one type share its
  // functions).
  for (int k = test_run().atom_indices.in_cofm_ptr(2, 1); k <= test_run().atom_indices.in_cofm_ptr(3, 1); ++k) {
    const int t = test_run().atom_indices.e_cofm_ptr(3, k);
    ASSERT_EQ(members_of(k), test_run().basrep.type_members(t));
    // Indexed directly by operator number 1..nsym, with slot 0 unused. It is computed once per set
    // and shared by both motions and all representations.
    std::vector<std::vector<int>> images(static_cast<std::size_t>(test_run().symmi.nsym) + 1);
    for (int g = 1; g <= test_run().symmi.nsym; ++g) images[static_cast<std::size_t>(g)] = member_images(k, g);
    for (Motion motion : {Motion::Translation, Motion::Rotation}) {
      SCOPED_TRACE(motion == Motion::Translation ? "translations" : "rotations");
      SCOPED_TRACE("centre set " + std::to_string(k));
      for (int r : reps) {
        const int count = stored_count(motion, t, r);
        const int d = test_run().symmi.rep_dim(r);
        const bool pair = test_run().symmi.rep_kind(r) == 2;
        // A pair's functions are checked two at a time (its real and imaginary halves), whatever
        // rep_dim says; otherwise they are checked in sets of d partners.
        const int set = pair ? 2 : d;
        ASSERT_EQ(count % set, 0) << "representation " << r;
        for (int q = 0; q < count; q += set) {
          for (int g = 1; g <= test_run().symmi.nsym; ++g) {
            const int c = test_run().symmi.op_class(g);
            if (pair) {
              const auto a = stored(motion, t, r, q);
              const auto b = stored(motion, t, r, q + 1);
              const auto ta = act_with(motion, images[static_cast<std::size_t>(g)], g, a);
              const auto tb = act_with(motion, images[static_cast<std::size_t>(g)], g, b);
              const std::complex<double> chi(test_run().crrep.char_re(c, r), test_run().crrep.char_im(c, r));
              for (std::size_t i = 0; i < a.size(); ++i) {
                const std::complex<double> lhs(ta[i], tb[i]);
                // Treats a + ib as one complex function and requires T(g)(a + ib) = χ(g)(a + ib),
                // using the complex character of g's class.
                ASSERT_NEAR(std::abs(lhs - chi * std::complex<double>(a[i], b[i])), 0.0, kTol)
                    << "representation " << r << " function " << q << " operator " << g;
              }
              continue;
            }
            for (int f = 1; f <= d; ++f) {
              const auto image = act_with(motion, images[static_cast<std::size_t>(g)], g, stored(motion, t, r, q + f - 1));
              std::vector<double> expected(image.size(), 0.0);
              for (int e = 1; e <= d; ++e) {
                // For d = 1 the matrix is just the character. Otherwise expected = Σ_e D_ef(g)
                // f_e, built from column f of the representation matrix for partner f.
                const double coef = d == 1 ? test_run().crrep.char_re(c, r) : symtest::rep_matrix(r, e, f, g);
                const auto fe = stored(motion, t, r, q + e - 1);
                for (std::size_t i = 0; i < fe.size(); ++i) expected[i] += coef * fe[i];
              }
              for (std::size_t i = 0; i < image.size(); ++i)
                ASSERT_NEAR(image[i], expected[i], kTol)
                    << "representation " << r << " set from " << q << " partner " << f << " operator " << g;
            }
          }
        }
      }
    }
  }

  // A polar representation: its first translations are the uniform translations of all
  // members along its linear basis functions, in their order (a complex pair's halves, a
  // multi-dimensional representation's partners).
  for (int t = 1; t <= test_run().basrep.nsymtype; ++t) {
    const int m = test_run().basrep.type_members(t);
    for (int r : reps) {
      std::vector<int> linear;
      for (int i = 1; i <= 3; ++i) {
        // Collects the linear basis functions belonging to r, and for a complex pair also those
        // belonging to its second half r+1, in basis-function order.
        const int h = test_run().basxq.lin_fn_rep(i);
        if (h == r || (test_run().symmi.rep_kind(r) == 2 && h == r + 1)) linear.push_back(i);
      }
      // The uniform translations must fit within r's translation functions, since they must come
      // first.
      ASSERT_LE(static_cast<int>(linear.size()), test_run().basrep.trans_count(t, r)) << "type " << t << " representation " << r;
      for (std::size_t q = 0; q < linear.size(); ++q) {
        const auto f = stored(Motion::Translation, t, r, static_cast<int>(q));
        for (int j = 0; j < m; ++j)
          for (int a = 1; a <= 3; ++a)
            ASSERT_NEAR(f[static_cast<std::size_t>(3 * j + a - 1)], test_run().basxq.lin_fn(a, linear[q]) / std::sqrt(m), kTol)
                << "type " << t << " representation " << r << " uniform translation " << q;
      }
    }
  }
}

}  // namespace dtest
