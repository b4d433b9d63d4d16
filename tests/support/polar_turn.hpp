// tests/support/polar_turn.hpp — the rigid turn of a deformed cell and tensors in a turned frame,
// computed here by another way than the program's: the rotation of the polar decomposition
// F = R·U from the eigenvectors of FᵀF (Jacobi rotations), and a stiffness tensor turned as a
// full four-index tensor.
#pragma once

#include <array>
#include <cmath>
#include <utility>

namespace testsupport {

using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

inline Mat3 mat_mul(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

inline Mat3 transposed(const Mat3& a) {
  Mat3 t{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  }
  return t;
}

// The inverse of A by Gauss–Jordan elimination with partial pivoting.
inline Mat3 inverse(Mat3 a) {
  Mat3 b{};
  for (int i = 0; i < 3; ++i) b[i][i] = 1.0;
  for (int c = 0; c < 3; ++c) {
    int p = c;
    for (int r = c + 1; r < 3; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    }
    std::swap(a[c], a[p]);
    std::swap(b[c], b[p]);
    const double d = a[c][c];
    for (int j = 0; j < 3; ++j) {
      a[c][j] /= d;
      b[c][j] /= d;
    }
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int j = 0; j < 3; ++j) {
        a[r][j] -= f * a[c][j];
        b[r][j] -= f * b[c][j];
      }
    }
  }
  return b;
}

// Eigenvalues W and eigenvectors (columns of V) of a symmetric A, by cyclic Jacobi rotations.
inline void symmetric_eigen(Mat3 a, std::array<double, 3>& w, Mat3& v) {
  v = Mat3{};
  for (int i = 0; i < 3; ++i) v[i][i] = 1.0;
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    if (off < 1e-30) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = 0.5 * std::atan2(2.0 * a[p][q], a[q][q] - a[p][p]);
        const double c = std::cos(theta), s = std::sin(theta);
        for (int k = 0; k < 3; ++k) {  // A ← A·J
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // A ← Jᵀ·A
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  for (int i = 0; i < 3; ++i) w[static_cast<std::size_t>(i)] = a[i][i];
}

// R of F = S1·S0⁻¹ = R·U (S0, S1 with the cell vectors as columns): R = F·U⁻¹, U⁻¹ from the
// eigenvalues and eigenvectors of FᵀF.
inline Mat3 polar_rotation(const Mat3& s0, const Mat3& s1) {
  const Mat3 f = mat_mul(s1, inverse(s0));
  std::array<double, 3> w{};
  Mat3 v{};
  symmetric_eigen(mat_mul(transposed(f), f), w, v);
  Mat3 u_inverse{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) u_inverse[i][j] += v[i][k] * v[j][k] / std::sqrt(w[static_cast<std::size_t>(k)]);
    }
  }
  return mat_mul(f, u_inverse);
}

// The cell vectors of the run's lattice (lattice units), as columns.
template <typename Vectors>
Mat3 columns_of(const Vectors& vectors) {
  Mat3 s{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) s[i][j] = vectors(i + 1, j + 1);
  }
  return s;
}

// A stiffness tensor (Voigt order xx yy zz yz zx xy, C_IJ = C_ijkl; a 6 × 6 table indexed from
// 1) re-expressed in the axes whose directions are the columns of Q (in the frame C is given
// in): C'_ijkl = Σ Q_pi Q_qj Q_rk Q_sl C_pqrs.
template <typename Table>
Table stiffness_in_axes(const Table& c, const Mat3& q) {
  const int pair[3][3] = {{1, 6, 5}, {6, 2, 4}, {5, 4, 3}};
  double full[3][3][3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) full[i][j][k][l] = c(pair[i][j], pair[k][l]);
  Table out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
          double v = 0.0;
          for (int p = 0; p < 3; ++p)
            for (int q2 = 0; q2 < 3; ++q2)
              for (int r = 0; r < 3; ++r)
                for (int s = 0; s < 3; ++s) v += q[p][i] * q[q2][j] * q[r][k] * q[s][l] * full[p][q2][r][s];
          out(pair[i][j], pair[k][l]) = v;
        }
      }
    }
  }
  return out;
}

}  // namespace testsupport
