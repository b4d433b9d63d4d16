// minimiser/relaxation/cell_turn.cpp — polar decomposition of the cell's deformation and the
// quantities turned back into the crystal's frame.
#include "relaxation/cell_turn.hpp"

#include <algorithm>
#include <cmath>

namespace kalmort {
namespace {

using Table = FTable<double, 3, 3>;

// Cofactor matrix of A (column j = the cross product of the other two columns, in cyclic
// order) and its determinant: A⁻ᵀ = cof(A)/det(A).
double cofactors(const Table& a, Table& cof) {
  for (int j = 1; j <= 3; ++j) {
    const int p = j % 3 + 1;
    const int q = p % 3 + 1;
    cof(1, j) = a(2, p) * a(3, q) - a(3, p) * a(2, q);
    cof(2, j) = a(3, p) * a(1, q) - a(1, p) * a(3, q);
    cof(3, j) = a(1, p) * a(2, q) - a(2, p) * a(1, q);
  }
  return a(1, 1) * cof(1, 1) + a(2, 1) * cof(2, 1) + a(3, 1) * cof(3, 1);
}

// The Voigt index of the tensor index pair (i, j), 1-based: xx 1, yy 2, zz 3, yz 4, zx 5, xy 6.
int voigt_index(int i, int j) {
  if (i == j) return i;
  return 9 - i - j;  // (2,3) 4, (1,3) 5, (1,2) 6
}

}  // namespace

Table cell_turn(const Table& s0, const Table& s1) {
  // F = S1·S0⁻¹, with S0⁻¹ = cof(S0)ᵀ/det(S0).
  Table unit;
  for (int i = 1; i <= 3; ++i) unit(i, i) = 1.0;
  Table cof;
  const double det0 = cofactors(s0, cof);
  if (!(std::fabs(det0) > 0.0)) return unit;  // no starting cell recorded
  Table x;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      double v = 0.0;
      for (int k = 1; k <= 3; ++k) v += s1(i, k) * cof(j, k);
      x(i, j) = v / det0;
    }
  }
  // Newton's iteration for the orthogonal factor, X ← (X + X⁻ᵀ)/2: it converges quadratically
  // to R from any matrix of positive determinant, in a few steps from a cell that deformed by
  // a few per cent.
  for (int iteration = 0; iteration < 100; ++iteration) {
    const double det = cofactors(x, cof);
    if (!(det > 0.0)) return unit;  // a cell turned inside out is no deformation of a crystal
    double change = 0.0;
    for (int k = 1; k <= 9; ++k) {
      const double next = 0.5 * (x(k) + cof(k) / det);
      change = std::max(change, std::fabs(next - x(k)));
      x(k) = next;
    }
    if (change < 1e-15) break;
  }
  return x;
}

double turn_angle(const Table& r) {
  const double w[3] = {r(3, 2) - r(2, 3), r(1, 3) - r(3, 1), r(2, 1) - r(1, 2)};
  const double s = 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  const double c = 0.5 * (r(1, 1) + r(2, 2) + r(3, 3) - 1.0);
  return std::atan2(s, c) * 57.29577951308232;
}

Table turned_back(const Table& r, const Table& a) {
  Table b;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) b(i, j) = r(1, i) * a(1, j) + r(2, i) * a(2, j) + r(3, i) * a(3, j);
  }
  return b;
}

void stiffness_turned_back(const Table& r, FTable<double, 6, 6>& c) {
  // C'_IJ = Σ R_pi R_qj R_rk R_sl C_(pq)(rs) for I = (ij), J = (kl): the turn applied to each
  // index pair, M(I, P) = R_pi R_qj for P = (pq) summed over both orders of p and q.
  FTable<double, 6, 6> m;
  for (int i = 1; i <= 3; ++i) {
    for (int j = i; j <= 3; ++j) {
      for (int p = 1; p <= 3; ++p) {
        for (int q = 1; q <= 3; ++q) m(voigt_index(i, j), voigt_index(p, q)) += r(p, i) * r(q, j);
      }
    }
  }
  FTable<double, 6, 6> turned;
  for (int a = 1; a <= 6; ++a) {
    for (int b = 1; b <= 6; ++b) {
      double v = 0.0;
      for (int p = 1; p <= 6; ++p) {
        for (int q = 1; q <= 6; ++q) v += m(a, p) * m(b, q) * c(p, q);
      }
      turned(a, b) = v;
    }
  }
  c = turned;
}

}  // namespace kalmort
