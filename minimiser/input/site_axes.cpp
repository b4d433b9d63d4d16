// minimiser/input/site_axes.cpp — the axis frame of every site with an anisotropic repulsion
// potential, from the neighbouring atoms its ANIS definition names.
#include <cmath>
#include <cstdlib>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "cross.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/molecule_geometry.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

enum Kind { kLine = 1, kPlane = 2, kBisectInternal = 3, kBisectExternal = 4 };

[[noreturn]] void axis_error(const char* what) {
  if (output_on()) fortio::write(6, R"(/," Error in anisotropic axis setup",/,A,/)", what);
  fortio::stop(fortio::kFatal);
}

// Some candidate of the pair search joins atoms X and Y (either order) with BONDS bonds.
bool joined(FView<int, 2> candidates, int count, int x, int y, int bonds) {
  if (x == 0 || y == 0) return false;
  for (int r = 1; r <= count; ++r) {
    const int i = candidates(1, r), j = candidates(5, r);
    if (((i == x && j == y) || (i == y && j == x)) && candidates(6, r) == bonds) return true;
  }
  return false;
}

// Site at list position Q relative to its molecule's centre; zero for no position.
void at(const RunModel& model, int q, double p[3]) {
  for (int c = 0; c < 3; ++c) p[c] = q > 0 ? model.molecule_data.relative_position(c + 1, q) : 0.0;
}

double length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

void anisotropic_site_axes(const RunModel& model, const RunSettings& settings, FView<int, 2> candidates, int count, const MoleculeAxisDefinitions& defs,
                           AnisotropyAxes& coanis) {
  if (output_on() && settings.print_levels.mole >= 1) {
    fortio::write(6, R"(/," Anisotropic short range potential axes"," in global axis system",/,/,)"
                     R"fmt(2X,"Index",8X,"Type",19X,"x(global)",7X,"y(global)",7X,"z(global)",/)fmt");
  }
  const double tolerance = std::pow(model.lattice.volume, 0.333333333333) * 1e-6;
  for (int k = 1; k <= model.basis_atoms; ++k) {
    if (coanis.site_flag(k) != 1) continue;
    // 1. The atoms of the site's molecule that play each part (the last of a species wins).
    int pos[2][3] = {{0, 0, 0}, {0, 0, 0}};  // list positions of A, B, C on lines 1 and 2
    const int j1 = defs.kaniax(1, k), j2 = defs.kaniax(3, k);
    const int m = model.atom_records(k).molecule;
    if (m >= 1 && m <= model.molecule_counts.molecules) {
      for (int q = model.molecule_lists.start(m) + 1; q <= model.molecule_lists.start(m + 1); ++q) {
        const int s = std::abs(model.atom_species.species(model.molecule_lists.list(q)));
        for (int b = 1; b <= 2; ++b) {
          for (int part = 1; part <= 3; ++part) {
            if (s == defs.ianiax(part, b, k)) pos[b - 1][part - 1] = q;
          }
        }
      }
    }
    // 2. Each named pair must be joined with its bond count.
    auto atom = [&](int q) { return q > 0 ? model.molecule_lists.list(q) : 0; };
    for (int b = 1; b <= 2; ++b) {
      const int* p = pos[b - 1];
      bool ok = joined(candidates, count, atom(p[0]), atom(p[1]), defs.janiax(2 * b - 1, k));
      if (ok && defs.kaniax(2 * b, k) != kLine) ok = joined(candidates, count, atom(p[0]), atom(p[2]), defs.janiax(2 * b, k));
      if (!ok) axis_error(" Connectivity of atoms incorrect");
    }
    // 3. First axis: along a bond, or along the bisector of two bonds (inwards or outwards).
    double a[3], b[3], c[3], v[3];
    at(model, pos[0][0], a);
    at(model, pos[0][1], b);
    at(model, pos[0][2], c);
    switch (defs.kaniax(2, k)) {
      case kLine:
        for (int i = 0; i < 3; ++i) v[i] = b[i] - a[i];
        break;
      case kBisectInternal:
        for (int i = 0; i < 3; ++i) v[i] = b[i] + c[i] - 2.0 * a[i];
        break;
      case kBisectExternal:
        for (int i = 0; i < 3; ++i) v[i] = 2.0 * a[i] - b[i] - c[i];
        break;
      default:
        axis_error(" First axis must be line or bisect");
    }
    const double lv = length(v);
    if (!(lv >= tolerance)) axis_error(" Bisecting collinear vectors");
    double e1[3], e2[3], e3[3];
    for (int i = 0; i < 3; ++i) e1[i] = v[i] / lv;
    // 4. Second axis: in the plane of three atoms, normal to the first.
    if (defs.kaniax(4, k) != kPlane) axis_error(" Second axis must be plane");
    at(model, pos[1][0], a);
    at(model, pos[1][1], b);
    at(model, pos[1][2], c);
    double u[3], w[3], normal[3];
    for (int i = 0; i < 3; ++i) {
      u[i] = b[i] - a[i];
      w[i] = c[i] - a[i];
    }
    int small = 0;
    shared::cross(u, w, normal, small);
    shared::cross(normal, e1, e2, small);
    const double l2 = length(e2);
    if (!(l2 >= tolerance)) axis_error(" Vectors in plane are collinear");
    for (double& x : e2) x /= l2;
    // 5. Third axis: e1 × e2 when the letters run in cyclic order (x, y), (y, z), (z, x), else
    // its opposite, so that the frame is right-handed like every molecular frame.
    shared::cross(e1, e2, e3, small);
    const int j3 = 6 - j1 - j2;
    if (j2 != j1 % 3 + 1) {
      for (double& x : e3) x = -x;
    }
    for (int i = 1; i <= 3; ++i) {
      coanis.axes(i, j1, k) = e1[i - 1];
      coanis.axes(i, j2, k) = e2[i - 1];
      coanis.axes(i, j3, k) = e3[i - 1];
    }
    if (output_on() && settings.print_levels.mole >= 1) {
      fortio::write(6, R"fmt(I8,8X,A15,4X,"x(axis)",3E16.8,/,28X,"y(axis)",3E16.8,/,28X,"z(axis)",3E16.8)fmt", k,
                    model.atom_records(k).label, coanis.axes(1, 1, k), coanis.axes(2, 1, k), coanis.axes(3, 1, k),
                    coanis.axes(1, 2, k), coanis.axes(2, 2, k), coanis.axes(3, 2, k), coanis.axes(1, 3, k),
                    coanis.axes(2, 3, k), coanis.axes(3, 3, k));
    }
  }
}

}  // namespace kalmort
