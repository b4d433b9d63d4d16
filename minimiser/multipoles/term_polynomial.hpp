// minimiser/multipoles/term_polynomial.hpp — angular polynomials of the multipole interaction
// terms, written the way the physics writes them and expanded to monomials at compile time.
//
// The variables are the six normalised projections of the unit separation vector e on the two
// molecules' local axes and the nine cosines between those axes:
//
//   index 0..2   ax ay az   e · a_k   (site A's axes)       pair variable 2..4
//   index 3..5   bx by bz   e · b_k   (site B's axes)       pair variable 5..7
//   index 6..14  cxx cxy cxz cyx cyy cyz czx czy czz        pair variable 8..16
//                (c_ij = a_i · b_j, A's axis first, row by row: index 6 + 3(i − 1) + (j − 1))
//
// and, for interactions with a site's dipole μ (components along its own axes, only the axial
// one for a linear molecule), the dipole taken along the pair's directions:
//
//   index 15      mua_e     Σ_i μA_i a_i     A's dipole along e          (a projection)
//   index 16..18  mua_b(j)  Σ_i μA_i c_ij    A's dipole along B's axis j (a cosine)
//   index 19      mub_e     Σ_j μB_j b_j     B's dipole along e          (a projection)
//   index 20..22  mub_a(i)  Σ_j μB_j c_ij    B's dipole along A's axis i (a cosine)
//
// A polynomial linear in B's projection b_j and the cosines c_·j, summed over j with μB_j, is
// the same polynomial in mub_e and mub_a(i); its derivatives follow by the chain rule.
//
// A polynomial is built with ordinary arithmetic on these variables and numbers, for example
//
//   using namespace term_engine::vars;
//   constexpr Poly p = 35 * az * az * bz * bz - 5 * (az * az + bz * bz) + 2 * czz * czz
//                      - 20 * az * bz * czz + 1;
//
// and is held as a list of monomials (coefficient, exponent of each of the 15 variables), like
// terms combined. The expansion is exact polynomial algebra, so the derivatives that the
// evaluator takes are those of the form as written: the projections and cosines are independent
// variables and nothing is reduced with |e| = 1 or with the orthonormality of the axes.
#pragma once

#include <array>
#include <cstdint>

namespace kalmort::term_engine {

inline constexpr int kProjections = 6;  // ax ay az bx by bz
inline constexpr int kCosines = 9;      // cxx .. czz
inline constexpr int kVariables = kProjections + kCosines;  // the pair's own variables
inline constexpr int kDipoleA = 15, kDipoleB = 19;            // mua_e, mub_e
inline constexpr int kPolyVariables = kVariables + 8;         // with the dipole variables
inline constexpr int kPolyCapacity = 96;  // monomials of one written polynomial

// Pair-variable number (1..16 of the derivative arrays) of a pair variable v < kVariables.
constexpr int pair_variable(int v) { return v + 2; }
constexpr bool is_dipole_a(int v) { return v >= kDipoleA && v < kDipoleB; }
constexpr bool is_dipole_b(int v) { return v >= kDipoleB && v < kPolyVariables; }
constexpr bool is_projection_a(int v) { return v < 3 || v == kDipoleA; }
constexpr bool is_projection_b(int v) { return (v >= 3 && v < kProjections) || v == kDipoleB; }
constexpr bool is_projection(int v) { return is_projection_a(v) || is_projection_b(v); }
constexpr bool is_cosine(int v) { return v >= kProjections && !is_projection(v); }

// c · Π v_k^e_k.
struct Monomial {
  double c = 0.0;
  std::array<std::uint8_t, kPolyVariables> e{};

  // d of the derivative rule: the number of projection factors, with multiplicity.
  constexpr int projection_degree() const {
    int d = 0;
    for (int k = 0; k < kPolyVariables; ++k)
      if (is_projection(k)) d += e[static_cast<std::size_t>(k)];
    return d;
  }
  constexpr bool same_powers(const Monomial& o) const {
    for (int k = 0; k < kPolyVariables; ++k)
      if (e[static_cast<std::size_t>(k)] != o.e[static_cast<std::size_t>(k)]) return false;
    return true;
  }
};

class Poly {
 public:
  constexpr Poly() = default;
  // A constant, so that numbers mix freely with variables: 1 - 3 * ax * bx.
  constexpr Poly(double c) {  // NOLINT(google-explicit-constructor): written as arithmetic
    if (c != 0.0) add(Monomial{c, {}});
  }

  static constexpr Poly variable(int v) {
    Monomial m{1.0, {}};
    m.e[static_cast<std::size_t>(v)] = 1;
    Poly p;
    p.add(m);
    return p;
  }

  constexpr int size() const { return count_; }
  constexpr const Monomial& operator[](int i) const { return mono_[static_cast<std::size_t>(i)]; }

  // Adds a monomial, combining it with a like one; a coefficient that cancels to 0 is dropped.
  constexpr void add(const Monomial& m) {
    if (m.c == 0.0) return;
    for (int i = 0; i < count_; ++i) {
      Monomial& t = mono_[static_cast<std::size_t>(i)];
      if (t.same_powers(m)) {
        t.c += m.c;
        if (t.c == 0.0) {
          for (int j = i + 1; j < count_; ++j)
            mono_[static_cast<std::size_t>(j - 1)] = mono_[static_cast<std::size_t>(j)];
          --count_;
        }
        return;
      }
    }
    if (count_ == kPolyCapacity) throw "term polynomial has more monomials than kPolyCapacity";
    mono_[static_cast<std::size_t>(count_++)] = m;
  }

  friend constexpr Poly operator+(const Poly& x, const Poly& y) {
    Poly r = x;
    for (int i = 0; i < y.count_; ++i) r.add(y[i]);
    return r;
  }
  friend constexpr Poly operator-(const Poly& x) {
    Poly r;
    for (int i = 0; i < x.count_; ++i) {
      Monomial m = x[i];
      m.c = -m.c;
      r.add(m);
    }
    return r;
  }
  friend constexpr Poly operator-(const Poly& x, const Poly& y) { return x + (-y); }
  friend constexpr Poly operator*(const Poly& x, const Poly& y) {
    Poly r;
    for (int i = 0; i < x.count_; ++i) {
      for (int j = 0; j < y.count_; ++j) {
        Monomial m{x[i].c * y[j].c, {}};
        for (int k = 0; k < kPolyVariables; ++k) {
          const auto kk = static_cast<std::size_t>(k);
          m.e[kk] = static_cast<std::uint8_t>(x[i].e[kk] + y[j].e[kk]);
        }
        r.add(m);
      }
    }
    return r;
  }

 private:
  std::array<Monomial, kPolyCapacity> mono_{};
  int count_ = 0;
};

// The variables by name (1-based helpers for loops over axes: a(k), b(k), c(i, j)).
namespace vars {
inline constexpr Poly ax = Poly::variable(0), ay = Poly::variable(1), az = Poly::variable(2);
inline constexpr Poly bx = Poly::variable(3), by = Poly::variable(4), bz = Poly::variable(5);
inline constexpr Poly cxx = Poly::variable(6), cxy = Poly::variable(7), cxz = Poly::variable(8);
inline constexpr Poly cyx = Poly::variable(9), cyy = Poly::variable(10), cyz = Poly::variable(11);
inline constexpr Poly czx = Poly::variable(12), czy = Poly::variable(13), czz = Poly::variable(14);
constexpr Poly a(int k) { return Poly::variable(k - 1); }
constexpr Poly b(int k) { return Poly::variable(2 + k); }
constexpr Poly c(int i, int j) { return Poly::variable(6 + 3 * (i - 1) + (j - 1)); }
inline constexpr Poly mua_e = Poly::variable(kDipoleA), mub_e = Poly::variable(kDipoleB);
constexpr Poly mua_b(int j) { return Poly::variable(kDipoleA + j); }
constexpr Poly mub_a(int i) { return Poly::variable(kDipoleB + i); }
}  // namespace vars

}  // namespace kalmort::term_engine
