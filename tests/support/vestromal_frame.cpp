// tests/support/vestromal_frame.cpp — the orthonormal frame of a cell for the symmetry tests.
#include "vestromal_frame.hpp"

#include <cmath>
#include <stdexcept>

#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "support/vestromal_test_run.hpp"

namespace testsupport {

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

// Inverse by the adjugate: r[i][j] is the cofactor of m[j][i] over the determinant, and the cyclic
// indices (j+1)%3 and (j+2)%3 carry the cofactor's sign. The matrix must be non-singular.
Mat3 inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
    }
  }
  return r;
}

// Reads back the conventional-to-orthonormal matrix that set_vestromal_frame stored in the run's
// latice table (indices from 1).
Mat3 current_m() {
  Mat3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = test_run().latice.to_orthonormal(i + 1, j + 1);
  return m;
}

}  // namespace

// The returned vectors are the primitive cell's edges as columns. For example, 'I' with j=1 gives
// (-½,½,½). Any other letter throws. A j outside 1..3 gives zero for 'P' and the third vector for
// the other letters.
std::array<double, 3> centring_vector(char centring, int j) {
  static const double third = 1.0 / 3.0;
  switch (centring) {
    case 'P': return {j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0, j == 3 ? 1.0 : 0.0};
    case 'A': return j == 1 ? std::array<double, 3>{1, 0, 0}
                   : j == 2 ? std::array<double, 3>{0, 1, 0} : std::array<double, 3>{0, 0.5, 0.5};
    case 'B': return j == 1 ? std::array<double, 3>{1, 0, 0}
                   : j == 2 ? std::array<double, 3>{0, 1, 0} : std::array<double, 3>{0.5, 0, 0.5};
    case 'C': return j == 1 ? std::array<double, 3>{0.5, 0.5, 0}
                   : j == 2 ? std::array<double, 3>{0, 1, 0} : std::array<double, 3>{0, 0, 1};
    case 'I': return j == 1 ? std::array<double, 3>{-0.5, 0.5, 0.5}
                   : j == 2 ? std::array<double, 3>{0.5, -0.5, 0.5}
                            : std::array<double, 3>{0.5, 0.5, -0.5};
    case 'F': return j == 1 ? std::array<double, 3>{0, 0.5, 0.5}
                   : j == 2 ? std::array<double, 3>{0.5, 0, 0.5} : std::array<double, 3>{0.5, 0.5, 0};
    case 'R': return j == 1 ? std::array<double, 3>{2 * third, third, third}
                   : j == 2 ? std::array<double, 3>{-third, third, third}
                            : std::array<double, 3>{-third, -2 * third, third};
    default: throw std::invalid_argument("centring letter");
  }
}

// Every length is scaled by u = 1/c, so column c of M is always (0,0,1). The tolerance 1e-6
// decides between the hexagonal and the general frame.
void set_vestromal_frame(const std::array<double, 6>& cell, char centring) {
  const double deg = 0.017453292519943295;
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * deg), cb = std::cos(cell[4] * deg),
               cg = std::cos(cell[5] * deg), sa = std::sin(cell[3] * deg);
  const double u = 1.0 / c;
  test_run().lattis.cell = cell;
  const double tol = 1e-6;
  const bool hexagonal = std::abs(a - b) < tol && std::abs(cell[3] - 90) < tol &&
                         std::abs(cell[4] - 90) < tol && std::abs(cell[5] - 120) < tol;
  Mat3 m{};  // columns a, b, c
  if (hexagonal) {
    // The columns are a = (a/c,0,0), b = (-½a/c, (√3/2)a/c, 0) and c. For a=7 and c=9 that gives
    // (0.778,0,0), (-0.389,0.674,0) and (0,0,1).
    m = {{{a * u, -0.5 * a * u, 0.0}, {0.0, 0.8660254037844386 * a * u, 0.0}, {0.0, 0.0, 1.0}}};
  } else {
    const Mat3 g = {{{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca},
                     {a * c * cb, b * c * ca, c * c}}};
    // a* is the square root of the first diagonal entry of the inverse metric, and 1/a* is a's
    // component along a*. For an orthogonal cell 7×8×9 this gives a* = 1/7, and M = diag(7/9, 8/9,
    // 1).
    const double astar = std::sqrt(inverse(g)[0][0]);
    m = {{{u / astar, 0.0, 0.0},
          {a * u * (cg - ca * cb) / sa, b * u * sa, 0.0},
          {a * u * cb, b * u * ca, 1.0}}};
  }
  // to_fractional holds M⁻¹, so applying it to an orthonormal vector gives conventional fractions.
  const Mat3 minv = inverse(m);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      test_run().latice.to_orthonormal(i + 1, j + 1) = m[i][j];
      test_run().latice.to_fractional(i + 1, j + 1) = minv[i][j];
    }
  }
  Mat3 v{};  // [component][vector]
  for (int j = 0; j < 3; ++j) {
    const auto f = centring_vector(centring, j + 1);
    for (int i = 0; i < 3; ++i) {
      // Primitive vector j is M times its centring fraction. For 'P', v equals M.
      v[i][j] = m[i][0] * f[0] + m[i][1] * f[1] + m[i][2] * f[2];
      test_run().lattis.vectors(i + 1, j + 1) = v[i][j];
    }
  }
  // Reciprocal vectors: the rows of the inverse of the matrix of lattice vectors.
  const Mat3 vinv = inverse(v);
  // reciprocal(·,k) is row k of v⁻¹, so its dot product with vectors(·,j) is 1 when k=j and 0
  // otherwise.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) test_run().lattis.reciprocal(i + 1, k + 1) = vinv[k][i];
  // The volume is |det v| in units of c³, so it is the primitive cell's volume: for example ¼ of
  // the conventional cell for 'F' and ½ for 'I'.
  test_run().lattis.volume = std::abs(v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) -
                           v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                           v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]));
}

// The 4×4 result is column-major: out[j*4+i] is row i, column j. The translation fills column 4
// (indices 12–14), and out[15]=1 completes the homogeneous last row (0,0,0,1).
std::array<double, 16> orthonormal_operator(const CrystalOp& op) {
  const Mat3 m = current_m();
  const Mat3 minv = inverse(m);
  std::array<double, 16> out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) s += m[i][k] * op.rot[k][l] * minv[l][j];
      out[static_cast<std::size_t>(j * 4 + i)] = s;
    }
    double t = 0.0;
    for (int k = 0; k < 3; ++k) t += m[i][k] * op.tran[k];
    out[static_cast<std::size_t>(12 + i)] = t;
  }
  out[15] = 1.0;
  return out;
}

void load_vestromal_operators(const std::vector<CrystalOp>& ops) {
  // Clearing the table first leaves every slot past the new count at zero.
  test_run().symmf.sym_op.fill(0.0);
  int k = 0;
  for (const auto& op : ops) {
    ++k;
    const auto o = orthonormal_operator(op);
    // This undoes the column-major order, so sym_op(r,c,k) is row r, column c of operator k.
    // Operators are numbered from 1 in input order.
    for (int c = 1; c <= 4; ++c)
      for (int r = 1; r <= 4; ++r) test_run().symmf.sym_op(r, c, k) = o[static_cast<std::size_t>((c - 1) * 4 + r - 1)];
  }
  // nsym is the number of operators loaded; an empty list gives 0.
  test_run().symmi.nsym = k;
}

}  // namespace testsupport
