// preprocessor/symmetry/orthonormalisation.cpp — reduction of a character into irreducible
// representations, and the Gram–Schmidt orthonormalisation of projected functions with the
// optional uniform translations in front.
#include "symmetry/orthonormalisation.hpp"

#include <cmath>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/basis_function_block.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

namespace {

constexpr double kTiny = 1.0e-16;   // components below this are rounding noise and set to 0
constexpr double kNull = 1.0e-6;    // squared norms (and 1 − overlap²) below this count as 0

// Nearest integer, halves away from zero.
int nearest(double x) { return static_cast<int>(x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5)); }

void clear_tiny(FView<double, 2> xr, FView<double, 2> xi, int n, int j) {
  for (int i = 1; i <= n; ++i) {
    if (std::abs(xr(i, j)) < kTiny) xr(i, j) = 0.0;
    if (std::abs(xi(i, j)) < kTiny) xi(i, j) = 0.0;
  }
}

double squared_norm(FView<double, 2> xr, FView<double, 2> xi, int n, int j) {
  double s = 0.0;
  for (int i = 1; i <= n; ++i) s += xr(i, j) * xr(i, j) + xi(i, j) * xi(i, j);
  return s;
}

void copy_column(FView<double, 2> xr, FView<double, 2> xi, int n, int from, int to) {
  for (int i = 1; i <= n; ++i) {
    xr(i, to) = xr(i, from);
    xi(i, to) = xi(i, from);
  }
}

// The uniform translation of all members of a set along linear basis function i of
// representation r, in column t: every block of three holds the function divided by √M, M
// the number of blocks. A complex representation takes the complex function whose real and
// imaginary halves are functions i and i + 1 (each stored √2 times too large).
void put_uniform_translation(VestromalRun& vrun, FView<double, 2> xr, FView<double, 2> xi, int n, int t, int i, int r) {
  auto& basxq = vrun.basxq;
  auto& symmi = vrun.symmi;
  const int members = n / 3;
  double w = 1.0 / std::sqrt(static_cast<double>(members));
  const bool complex = symmi.rep_kind(r) != 1;
  if (complex) w /= std::sqrt(2.0);
  for (int b = 1; b <= members; ++b) {
    for (int a = 1; a <= 3; ++a) {
      xr(3 * (b - 1) + a, t) = w * basxq.lin_fn(a, i);
      if (complex) xi(3 * (b - 1) + a, t) = w * basxq.lin_fn(a, i + 1);
    }
  }
}

}  // namespace

void repcha(VestromalRun& vrun, FView<double, 2> chr) {
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  for (int r = 1; r <= symmi.nrep; ++r) {
    double x = 0.0;
    for (int c = 1; c <= symmi.nclass; ++c) x += symmi.class_size(c) * chr(c, r) * symmi.func_char(c);
    symmi.rep_count(r) = nearest(x / symmi.nsym);
  }
  if (prcntl.functions >= 3) {
    const int lu = cact.listing_unit;
    fortio::ItemList chars;
    for (int c = 1; c <= symmi.nclass; ++c) chars.add(symmi.func_char(c));
    // Each list is framed by blank lines; the closing one is written apart, since a layout
    // ends at its first numeric field without an item.
    fortio::write_items(lu, R"(/," CHARACTER ",12F8.4)", chars.items);
    fortio::write(lu, "");
    fortio::ItemList counts;
    for (int r = 1; r <= symmi.nrep; ++r) counts.add(symmi.rep_count(r));
    fortio::write_items(lu, R"(/," REPS",4X,12I8)", counts.items);
    fortio::write(lu, "");
  }
}

void orteig(VestromalRun& vrun, FView<double, 2> xr, FView<double, 2> xi, int n, int& found, int r, int insert) {
  auto& basxq = vrun.basxq;
  auto& symmi = vrun.symmi;

  // Every column to unit length; a column that is (nearly) null stays as it is and is
  // dropped when its turn comes.
  for (int j = 1; j <= n; ++j) {
    clear_tiny(xr, xi, n, j);
    const double s = squared_norm(xr, xi, n, j);
    if (std::abs(s) < kNull) continue;
    if (s < 0.0) {
      found = 0;
      fatal(vrun.cact, R"(/," ERROR DOTR LT ZERO AT LABEL 980. DOTR =",E16.8)", s);
      fortio::stop(fortio::kFatal);
    }
    const double scale = 1.0 / std::sqrt(s);
    for (int i = 1; i <= n; ++i) {
      xr(i, j) *= scale;
      xi(i, j) *= scale;
    }
  }

  int t = 1;  // column being examined
  int u = n;  // last column of the set (grows as translations push columns back)
  found = 0;
  bool inserting = insert != 0 && basxq.lin_fn_count(r) != 0;
  int search = 0;  // linear basis functions up to here are used
  for (;;) {
    if (inserting) {
      // The next linear basis function of r leads the rest: the column it displaces moves
      // behind the set. Partners of a multi-dimensional representation are passed over, so
      // one translation is inserted per copy of the representation.
      int i = 0;
      for (int k = search + 1; k <= 3 && i == 0; ++k) {
        if (basxq.lin_fn_rep(k) == r) i = k;
      }
      if (i == 0) {
        inserting = false;
      } else {
        ++u;
        copy_column(xr, xi, n, t, u);
        for (int row = 1; row <= n; ++row) {
          xr(row, t) = 0.0;
          xi(row, t) = 0.0;
        }
        put_uniform_translation(vrun, xr, xi, n, t, i, r);
        search = i + symmi.rep_dim(r) - 1;
      }
    }
    if (t > u) break;

    if (std::abs(squared_norm(xr, xi, n, t)) >= kNull) {
      ++found;
      if (found != t) copy_column(xr, xi, n, t, found);
      if (t == u) break;
      // Modified Gram–Schmidt: remove the accepted function A from every later column B
      // (of unit length) and bring B back to unit length; B − (A†B)·A.
      for (int j = t + 1; j <= u; ++j) {
        double cr = 0.0;
        double ci = 0.0;
        for (int i = 1; i <= n; ++i) {
          cr += xr(i, found) * xr(i, j) + xi(i, found) * xi(i, j);
          ci += xr(i, found) * xi(i, j) - xi(i, found) * xr(i, j);
        }
        const double q = 1.0 - cr * cr - ci * ci;
        double scale = 0.0;
        if (std::abs(q) >= kNull) {
          if (q < 0.0) {
            fatal(vrun.cact, R"(/," ERROR SCALE LT ZERO. SCALE =",E16.8)", q);
            fortio::stop(fortio::kFatal);
          }
          scale = std::sqrt(1.0 / q);
        }
        for (int i = 1; i <= n; ++i) {
          const double br = xr(i, j);
          const double bi = xi(i, j);
          xr(i, j) = (br - cr * xr(i, found) + ci * xi(i, found)) * scale;
          xi(i, j) = (bi - cr * xi(i, found) - ci * xr(i, found)) * scale;
        }
        clear_tiny(xr, xi, n, j);
      }
    }
    ++t;
  }
}

}  // namespace vestromal
