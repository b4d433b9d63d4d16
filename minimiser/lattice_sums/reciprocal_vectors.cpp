// minimiser/lattice_sums/reciprocal_vectors.cpp — reciprocal-lattice vectors of the Ewald sum.
#include "lattice_sums/reciprocal_vectors.hpp"

#include "crystal/lattice_block.hpp"
#include "evaluation/sum_constants.hpp"
#include "evaluation/energy_terms.hpp"
#include "math_constants.hpp"

namespace kalmort {
namespace {

// |G|² below this is the origin (4π² × 1e-8): no vector of a real cell is that short.
constexpr double kOriginLimit = 3.9478417604357434e-7;

}  // namespace

long half_space_count(int nr1, int nr2, int nr3) {
  const long box = (2L * nr1 - 1) * (2L * nr2 - 1) * (2L * nr3 - 1);
  return (box - 1) / 2 + 1;
}

void gset(const Crystal& crystal, const SummationRanges& ranges, FView<double, 2> gvec, FView<int, 2> ihkl, FView<double, 2> w1,
          FView<double, 2> w2, int /*mrecip*/, int n1) {
  const CrystalLattice& lattice = crystal.lattice;
  const int n2 = ranges.nr2 - 1;
  const int n3 = ranges.nr3 - 1;
  // The reciprocal vectors with the 2π: B_k = xg[k][0..2].
  double xg[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) xg[k][c] = shared::kTwoPi * lattice.reciprocal(c + 1, k + 1);
  }
  int p = 0;
  auto put = [&](int h, int k, int l, double x, double y, double z) {
    ++p;
    gvec(p, 1) = x;
    gvec(p, 2) = y;
    gvec(p, 3) = z;
    ihkl(p, 1) = h;
    ihkl(p, 2) = k;
    ihkl(p, 3) = l;
  };
  // Layer l = 0: the origin, the h axis, then the rows ±k.
  put(0, 0, 0, 0.0, 0.0, 0.0);
  for (int h = 1; h <= n1; ++h) put(h, 0, 0, h * xg[0][0], h * xg[0][1], h * xg[0][2]);
  for (int k = 1; k <= n2; ++k) {
    const double kx = k * xg[1][0], ky = k * xg[1][1], kz = k * xg[1][2];
    put(0, k, 0, kx, ky, kz);
    for (int h = 1; h <= n1; ++h) {
      const double hx = h * xg[0][0], hy = h * xg[0][1], hz = h * xg[0][2];
      put(h, k, 0, hx + kx, hy + ky, hz + kz);
      put(h, -k, 0, hx - kx, hy - ky, hz - kz);
    }
  }
  // Layers l >= 1, each at +l and -l; h B1 ± l B3 is formed once per layer and reused.
  for (int l = 1; l <= n3; ++l) {
    const double lx = l * xg[2][0], ly = l * xg[2][1], lz = l * xg[2][2];
    put(0, 0, l, lx, ly, lz);
    for (int h = 1; h <= n1; ++h) {
      for (int c = 1; c <= 3; ++c) {
        const double hb = h * xg[0][c - 1];
        const double lb = l * xg[2][c - 1];
        w1(h, c) = hb + lb;
        w2(h, c) = hb - lb;
      }
      put(h, 0, l, w1(h, 1), w1(h, 2), w1(h, 3));
      put(h, 0, -l, w2(h, 1), w2(h, 2), w2(h, 3));
    }
    for (int k = 1; k <= n2; ++k) {
      const double kx = k * xg[1][0], ky = k * xg[1][1], kz = k * xg[1][2];
      put(0, k, l, kx + lx, ky + ly, kz + lz);
      put(0, k, -l, kx - lx, ky - ly, kz - lz);
      for (int h = 1; h <= n1; ++h) {
        put(h, k, l, w1(h, 1) + kx, w1(h, 2) + ky, w1(h, 3) + kz);
        put(h, k, -l, w2(h, 1) + kx, w2(h, 2) + ky, w2(h, 3) + kz);
        put(h, -k, l, w1(h, 1) - kx, w1(h, 2) - ky, w1(h, 3) - kz);
        put(h, -k, -l, w2(h, 1) - kx, w2(h, 2) - ky, w2(h, 3) - kz);
      }
    }
  }
}

void vclip(FView<double, 1> x, int incx, FView<double, 1> y, int incy, FView<int, 1> idx, int incidx,
           int n, double lo, double hi, int& count) {
  count = 0;
  for (int i = 1; i <= n; ++i) {
    const double v = x(1 + static_cast<long>(i - 1) * incx);
    if (lo < v && v <= hi) {
      ++count;
      y(1 + static_cast<long>(count - 1) * incy) = v;
      idx(1 + static_cast<long>(count - 1) * incidx) = i;
    }
  }
}

void gcut(const SummationRanges& ranges, FView<double, 2> gvec, FView<int, 2> ilay, FView<int, 1> irow, FView<double, 1> gsq,
          FView<double, 1> gsqk, FView<int, 1> ipos, int mrecip, int nrows, int& ng, int& nhk,
          double gcut2) {
  const int nr3 = ranges.nr3;
  // 1, 2. |G|² of every generated vector and the ones inside the sphere.
  for (int i = 1; i <= mrecip; ++i) {
    const double x = gvec(i, 1), y = gvec(i, 2), z = gvec(i, 3);
    gsq(i) = x * x + y * y + z * z;
  }
  vclip(gsq, 1, gsqk, 1, ipos, 1, mrecip, kOriginLimit, gcut2, ng);

  // 3. Clear the tables.
  for (int r = 1; r <= nrows - 1; ++r) irow(r) = 0;
  for (int l = 1; l <= nr3; ++l) {
    for (int r = 1; r <= nrows; ++r) ilay(r, l) = 0;
  }

  // 4. One walk through the generation order: position p, pointer q into IPOS.
  int q = 1;
  int p = 0;
  auto kept = [&](int position) {
    if (q <= ng && ipos(q) == position) {
      ++q;
      return true;
    }
    return false;
  };
  // Layer 1: the origin (row 1, never kept), then one entry per row.
  p = 1;
  kept(p);
  for (int r = 2; r <= nrows - 1; ++r) {
    ++p;
    if (kept(p)) {
      ilay(r, 1) = 1;
      irow(r) = 1;
      ++ilay(nrows, 1);
    }
  }
  // Layers 2..nr3: (0, 0, l) of row 1, then +l and -l of every other row.
  for (int l = 2; l <= nr3; ++l) {
    ++p;
    if (kept(p)) {
      ilay(1, l) = 1;
      irow(1) = 1;
      ++ilay(nrows, l);
    }
    for (int r = 2; r <= nrows - 1; ++r) {
      for (int sign = 1; sign <= 2; ++sign) {
        ++p;
        if (kept(p)) {
          ilay(r, l) += sign;
          irow(r) = 1;
          ++ilay(nrows, l);
        }
      }
    }
  }

  // 5. Row factors per atom: one for row (0, 0), a cosine and a sine for every other used row.
  nhk = nrows >= 2 ? irow(1) : 0;
  for (int r = 2; r <= nrows - 1; ++r) nhk += 2 * irow(r);
}

void gcomp(FView<double, 2> gvec, FView<double, 2> gcmp, FView<int, 2> ihkl, FView<int, 2> ihklc,
           FView<int, 1> ipos, int /*mrecip*/, int ng) {
  for (int c = 1; c <= 3; ++c) {
    for (int g = 1; g <= ng; ++g) {
      gcmp(g, c) = gvec(ipos(g), c);
      ihklc(g, c) = ihkl(ipos(g), c);
    }
  }
}

}  // namespace kalmort
