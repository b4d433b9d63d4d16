// minimiser/input/local_axes.cpp — the local axis frame of every molecule from the atoms its
// MOLX definition names, and the frame's quaternion.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "cross.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/molecule_geometry.hpp"
#include "logical.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr double kShortest = 1e-6;       // an axis shorter than this has no direction
constexpr double kHandedness = 1e-5;     // x × y and z must agree to this
constexpr double kQuaternionSpread = 1e-8;

[[noreturn]] void stop_axes() { fortio::stop(fortio::kFatal); }

// Molecule N has no atoms for its axes. When the MOLE section gave no MOLX block at all the
// cause is plain, and the message says so instead of sending the user to the neighbour order.
[[noreturn]] void setup_error(int n, bool molx_given) {
  if (output_on() && !molx_given) {
    fortio::write(6, R"m(/,"ERROR - Axes set up error,",/,"        the MOLE section has no MOLX block, and molecule ",I4,)m"
                     R"m(" needs local axes:",/,"        give a MOLX block with two axis lines (LINE and PLANE) for every",)m"
                     R"m(" molecule type",/,"        (VESTROMAL writes it from a molecular definition file)")m",
                  n);
  } else if (output_on()) {
    fortio::write(6, R"(/,"ERROR - Axes set up error,",/,"        check order of neighbours in MOLX",/,/,)"
                     R"("It may also be an idea to check that your list of",/,"nearest neighbours is correct, i.e. the bit under",/,)"
                     R"("NNCU which defines nearest neighbour cutoffs",/,/,"You may also have given a lone atom a",/,"molecule number")");
  }
  stop_axes();
}

void print_axes(const double r[3][3]) {
  static const char* const kLabel[3] = {"x=> ", "y=> ", "z=> "};
  for (int k = 0; k < 3; ++k) fortio::write(6, "1X,A4,2X,3(F16.6,2X)", kLabel[k], r[0][k], r[1][k], r[2][k]);
}

// Position of atom A moved by the lattice translation T (cells of MODEL's lattice), lattice units.
void position(const RunModel& model, int a, const int t[3], double p[3]) {
  for (int c = 0; c < 3; ++c) {
    p[c] = model.atom_records(a).position[static_cast<std::size_t>(c)];
    for (int k = 0; k < 3; ++k) p[c] += t[k] * model.lattice.vectors(c + 1, k + 1);
  }
}

double length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Which axis each MOLX line defines: K(l) for l = 1, 2, 3 (lines 1 and 2 name atoms; the third
// axis completes the frame). A linear molecule has one line; its other axes follow cyclically.
void line_axes(const RunModel& model, int n, bool linear, int k[3]) {
  for (int l = 1; l <= 3; ++l) {
    k[l - 1] = 0;
    for (int ax = 1; ax <= 3; ++ax) {
      if (model.molecule_axes.axis(n, 1, ax) == l) k[l - 1] = ax;
    }
  }
  if (!linear) {
    const int rest = 6 - (k[0] + k[1] + k[2]);
    for (int l = 0; l < 3; ++l) {
      if (k[l] == 0) k[l] = rest;
    }
    return;
  }
  if (k[0] != 0) {
    k[1] = k[0] % 3 + 1;
    k[2] = (k[0] + 1) % 3 + 1;
  } else if (k[1] != 0) {
    k[2] = k[1] % 3 + 1;
    k[0] = (k[1] + 1) % 3 + 1;
  } else if (k[2] != 0) {
    k[0] = k[2] % 3 + 1;
    k[1] = (k[2] + 1) % 3 + 1;
  }
}

// The frame of molecule N into R (R[i][j]: component i of axis j).
void build_frame(const RunModel& model, int n, double r[3][3], bool molx_given) {
  const bool linear = (model.molecule_frames.axis_type(n) & 1) != 0;
  int k[3];
  line_axes(model, n, linear, k);
  auto word = [&](int ax, int w) { return model.molecule_axes.axis(n, w, ax); };
  if (k[0] < 1 || k[0] > 3 || k[1] < 1 || k[1] > 3) setup_error(n, molx_given);
  const int a1 = word(k[0], 3), b1 = word(k[0], 4);
  const int a2 = word(k[1], 3), b2 = word(k[1], 4), c2 = word(k[1], 5);
  if (a1 == 0 || b1 == 0 || (!linear && (a2 == 0 || b2 == 0 || c2 == 0))) setup_error(n, molx_given);

  const int none[3] = {0, 0, 0};
  const int t1[3] = {word(k[0], 6), word(k[0], 7), word(k[0], 8)};
  double pa1[3], pb1[3], v[3];
  position(model, a1, none, pa1);
  position(model, b1, t1, pb1);
  for (int c = 0; c < 3; ++c) v[c] = pb1[c] - pa1[c];
  const double lv = length(v);
  // Two coinciding atoms give no direction: the definition cannot make a frame.
  if (!(lv >= kShortest)) setup_error(n, molx_given);

  double normal[3];
  int small = 0;
  if (!linear) {
    const int t2[3] = {word(k[1], 6), word(k[1], 7), word(k[1], 8)};
    const int t3[3] = {word(k[1], 9), word(k[1], 10), word(k[1], 11)};
    double pa2[3], pb2[3], pc2[3], u[3], w[3];
    position(model, a2, none, pa2);
    position(model, b2, t2, pb2);
    position(model, c2, t3, pc2);
    for (int c = 0; c < 3; ++c) {
      u[c] = pb2[c] - pa2[c];
      w[c] = pc2[c] - pa2[c];
    }
    shared::cross(u, w, normal, small);
  } else {
    const double a[3] = {model.lattice.vectors(1, 1), model.lattice.vectors(2, 1), model.lattice.vectors(3, 1)};
    shared::cross(v, a, normal, small);
    if (ltrue(small)) {
      const double b[3] = {model.lattice.vectors(1, 2), model.lattice.vectors(2, 2), model.lattice.vectors(3, 2)};
      shared::cross(v, b, normal, small);
    }
  }

  double e1[3], e2[3], e3[3];
  for (int c = 0; c < 3; ++c) e1[c] = v[c] / lv;
  shared::cross(e1, normal, e2, small);
  const double l2 = length(e2);
  if (!(l2 >= kShortest)) {
    if (output_on()) {
      fortio::write(6, R"("ERROR - The axis given, in MOLX directive, ","is normal to the plane given,",/," so molecular axes "," cannot be defined.")");
    }
    stop_axes();
  }
  for (double& c : e2) c /= l2;
  shared::cross(e1, e2, e3, small);
  for (int c = 0; c < 3; ++c) {
    r[c][k[0] - 1] = e1[c];
    r[c][k[1] - 1] = e2[c];
    r[c][k[2] - 1] = e3[c];
  }

  // Right-handed: z must be x × y; a frame built in the other order has z reversed.
  double xy[3];
  const double x[3] = {r[0][0], r[1][0], r[2][0]};
  const double y[3] = {r[0][1], r[1][1], r[2][1]};
  shared::cross(x, y, xy, small);
  for (int c = 0; c < 3; ++c) {
    if (std::fabs(xy[c] - r[c][2]) <= kHandedness) continue;
    r[c][2] = -r[c][2];
    if (std::fabs(xy[c] - r[c][2]) > kHandedness) {
      if (output_on()) {
        fortio::write(6, R"("ERROR - axes set for molecule ",I8,"       could not be formed into a right handed set",/)", n);
        print_axes(r);
      }
      stop_axes();
    }
  }
}

}  // namespace

bool axis_quaternion(const double r[3][3], double quaternion[4], double q[4][3]) {
  auto root = [](double x) { return std::sqrt(std::max(x, 0.0)); };
  // Each pair of diagonal elements gives |w| and one |component| from the sum and difference
  // of the 2 × 2 block the rotation axis leaves, and two more from the other block.
  const double p1 = r[1][1] + r[2][2], d1 = r[1][2] - r[2][1], t1 = std::hypot(p1, d1);
  const double m1 = r[1][1] - r[2][2], s1 = r[2][1] + r[1][2], u1 = std::hypot(m1, s1);
  const double p2 = r[0][0] + r[2][2], d2 = r[2][0] - r[0][2], t2 = std::hypot(p2, d2);
  const double m2 = r[2][2] - r[0][0], s2 = r[2][0] + r[0][2], u2 = std::hypot(m2, s2);
  const double p3 = r[0][0] + r[1][1], d3 = r[0][1] - r[1][0], t3 = std::hypot(p3, d3);
  const double m3 = r[0][0] - r[1][1], s3 = r[0][1] + r[1][0], u3 = std::hypot(m3, s3);
  const double set1[4] = {root(p1 + t1), root(t1 - p1), root(m1 + u1), root(u1 - m1)};
  const double set2[4] = {root(p2 + t2), root(u2 - m2), root(t2 - p2), root(m2 + u2)};
  const double set3[4] = {root(p3 + t3), root(m3 + u3), root(u3 - m3), root(t3 - p3)};
  for (int i = 0; i < 4; ++i) {
    q[i][0] = 0.5 * set1[i];
    q[i][1] = 0.5 * set2[i];
    q[i][2] = 0.5 * set3[i];
  }
  const double sigma[3] = {d1 >= 0.0 ? 1.0 : -1.0, d2 >= 0.0 ? 1.0 : -1.0, d3 >= 0.0 ? 1.0 : -1.0};
  // The sign of each vector component against w comes from the antisymmetric part of R, which
  // is 4w times the component. Near a half turn w vanishes and those signs are lost; the
  // symmetric part then gives the components' signs against the largest of them
  // (R_ij + R_ji = 4 q_i q_j), which keeps the quaternion that of R.
  quaternion[0] = q[0][0];
  int largest = 0;
  for (int k = 1; k < 3; ++k) {
    if (q[k + 1][0] > q[largest + 1][0]) largest = k;
  }
  if (q[0][0] >= q[largest + 1][0]) {
    for (int k = 0; k < 3; ++k) quaternion[k + 1] = -sigma[k] * q[k + 1][0];
  } else {
    const double lead = -sigma[largest];
    for (int k = 0; k < 3; ++k) {
      const double pair = k == largest ? 1.0 : (r[largest][k] + r[k][largest] >= 0.0 ? 1.0 : -1.0);
      quaternion[k + 1] = lead * pair * q[k + 1][0];
    }
  }
  // (+ 0.0 keeps a zero component from carrying a sign.)
  for (int k = 1; k < 4; ++k) quaternion[k] += 0.0;
  return !(std::fabs(q[0][0] - q[0][1]) > kQuaternionSpread || std::fabs(q[0][1] - q[0][2]) > kQuaternionSpread ||
           std::fabs(q[0][2] - q[0][0]) > kQuaternionSpread);
}

void axes(RunModel& model, const RunSettings& settings, bool molx_given) {
  const int n_axes = model.molecule_frames.highest_explicit;
  if (model.molecule_counts.molecules > kMaxCentres) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - THE NUMBER OF MOLECULES PLUS FREE IONS",I8,/,/," EXCEEDS THE MAXIMUM PERMITTED",I8,/)",
                    model.molecule_counts.molecules, kMaxCentres);
    }
    stop_axes();
  }
  if (n_axes > kMaxMolecules) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - THE NUMBER OF MOLECULES ",I8,/,/," EXCEEDS THE MAXIMUM PERMITTED",I8,/)", n_axes,
                    kMaxMolecules);
    }
    stop_axes();
  }
  for (int n = 1; n <= n_axes; ++n) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) model.molecule_frames.rotation(i, j, n) = i == j ? 1.0 : 0.0;
    }
  }
  for (int n = 1; n <= n_axes; ++n) {
    double r[3][3];
    build_frame(model, n, r, molx_given);
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) model.molecule_frames.rotation(i, j, n) = r[i - 1][j - 1];
    }
    if (output_on() && settings.print_levels.geom >= 1) {
      fortio::write(6, R"(/,"Local axis set for molecule: ",I4)", n);
      print_axes(r);
      fortio::write_record(6, "");
    }
    double quaternion[4], estimates[4][3];
    if (!axis_quaternion(r, quaternion, estimates)) {
      if (output_on()) {
        std::vector<double> v;
        for (int k = 0; k < 3; ++k) {
          for (int i = 0; i < 4; ++i) v.push_back(estimates[i][k]);
        }
        fortio::write(6, R"(/," ERROR IN AXES. QTEMP = ",/,4(3D16.8,/))", v);
      }
      stop_axes();
    }
    for (int i = 1; i <= 4; ++i) model.molecule_frames.quaternion(i, n) = quaternion[i - 1];
    if (output_on()) {
      fortio::write(6, R"(" QUARTERNION PARAMETERS",/,4D16.8)", quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
    }
  }
}

}  // namespace kalmort
