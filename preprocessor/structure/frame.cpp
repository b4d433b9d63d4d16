// preprocessor/structure/frame.cpp — centring, lattice class, orthonormal frame.
#include "structure/frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cell_symmetry.hpp"
#include "cross.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "math_constants.hpp"
#include "matrix.hpp"
#include "structure/centring.hpp"
#include "structure/fdat_store.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

using shared::kRadiansPerDegree;
constexpr double kSinSixty = 0.8660254037844386;
constexpr double kPivotThreshold = 1.0e-34;

// Lattice classes.
constexpr int kUnclassified = 0;
constexpr int kTriclinic = 1;
constexpr int kMonoclinicA = 2;
constexpr int kMonoclinicB = 3;
constexpr int kMonoclinicC = 4;
constexpr int kOrthorhombic = 5;
constexpr int kTetragonal = 6;
constexpr int kRhombohedral = 7;
constexpr int kHexagonal = 8;
constexpr int kCubic = 9;

// The lattice class of the cell constants a, b, c, alpha, beta, gamma, every comparison
// within the tolerance. Writes the warnings for a tetragonal or hexagonal cell whose unique
// axis is not c.
int lattice_class(VestromalRun& vrun, const std::array<double, 6>& cell, double tol) {
  auto& cact = vrun.cact;
  const double a = cell[0], b = cell[1], c = cell[2];
  const std::array<double, 3> angle{cell[3], cell[4], cell[5]};
  std::array<bool, 3> right{};
  int nright = 0;
  for (int i = 0; i < 3; ++i) {
    right[static_cast<std::size_t>(i)] = std::abs(angle[static_cast<std::size_t>(i)] - 90.0) < tol;
    if (right[static_cast<std::size_t>(i)]) ++nright;
  }
  const bool ab = std::abs(a - b) < tol;
  const bool bc = std::abs(b - c) < tol;
  const bool ca = std::abs(c - a) < tol;
  const int out = cact.listing_unit;

  if (nright == 0) {
    const bool rhombohedral = std::abs(a - b) <= tol && std::abs(a - c) <= tol &&
                              std::abs(angle[0] - angle[1]) <= tol && std::abs(angle[0] - angle[2]) <= tol;
    return rhombohedral ? kRhombohedral : kTriclinic;
  }
  if (nright == 1) return kTriclinic;
  if (nright == 3) {
    const int pairs = (ab ? 1 : 0) + (bc ? 1 : 0) + (ca ? 1 : 0);
    if (pairs == 0) return kOrthorhombic;
    if (pairs == 1) {
      if (ab) return kTetragonal;
      fortio::write(out, R"(" TETRAGONAL LATTICE GIVEN WITH 4 FOLD AXIS NOT C")");
      return kOrthorhombic;
    }
    // Two equal pairs happen only with edges that differ by less than twice the tolerance:
    // equality is taken as transitive and the cell is cubic.
    return kCubic;
  }
  // Two right angles.
  if (ab && std::abs(angle[2] - 120.0) < tol) return kHexagonal;
  const int oblique = !right[0] ? 0 : (!right[1] ? 1 : 2);
  if (std::abs(angle[static_cast<std::size_t>(oblique)] - 120.0) < tol) {
    // A 120-degree angle between equal edges other than a and b is a hexagonal lattice with
    // its six-fold axis along a or b; the general frame serves it.
    if ((oblique == 0 && bc) || (oblique == 1 && ca)) {
      fortio::write(out, R"(" HEXAGONAL LATTICE GIVEN WITH 6 FOLD AXIS NOT C")");
    }
    return kUnclassified;
  }
  return kMonoclinicA + oblique;
}

// The lattice classes a centring type suits.
bool centring_suits(int type, int lattice) {
  switch (type) {
    case 1: return true;                                                        // P
    case 2: return lattice == kMonoclinicB || lattice == kMonoclinicC || lattice == kOrthorhombic;  // A
    case 3: return lattice == kMonoclinicA || lattice == kMonoclinicC || lattice == kOrthorhombic;  // B
    case 4: return lattice == kMonoclinicA || lattice == kMonoclinicB || lattice == kOrthorhombic;  // C
    // A body-centred monoclinic cell (I2/a, the setting of C2/c with the shortest edges) is
    // as valid as a face-centred one: the readers give its primitive translations for either
    // unique axis.
    case 5: return lattice == kMonoclinicA || lattice == kMonoclinicB || lattice == kMonoclinicC ||   // I
                   lattice == kOrthorhombic || lattice == kTetragonal || lattice == kCubic;
    case 6: return lattice == kOrthorhombic || lattice == kTetragonal || lattice == kCubic;         // F
    case 7: return lattice == kHexagonal;                                       // R, hexagonal axes
    default: return false;
  }
}

// Inverts the 3×3 matrix in place; a singular one stops the run with fminv's message.
void invert(FTable<double, 3, 3>& m) {
  std::array<double, 6> work{};
  shared::fminv(m.view2(), 3, 3, FView<double, 1>(work.data(), {6}), 0.0, kPivotThreshold, 0, 0);
}

void print_columns(VestromalRun& vrun, const FTable<double, 3, 3>& m) {
  auto& cact = vrun.cact;
  for (int j = 1; j <= 3; ++j) fortio::write(cact.listing_unit, "3(2X,E16.8)", m(1, j), m(2, j), m(3, j));
}

// Changes of a cell constant below this (relative for an edge, radians for an angle) are the
// rounding of the arithmetic, not of the published constants: the constant is kept as read.
constexpr double kArithmeticNoise = 1.0e-9;

// How far a constant moves: relative for an edge (k < 3), in radians for an angle.
double disagreement(int k, double read, double fitted) {
  return k < 3 ? std::abs(fitted - read) / read : std::abs(fitted - read) * kRadiansPerDegree;
}

// The rotation parts of the structure file's operators (fractional form, as the readers left
// them) as integer matrices; false when one is not an integer matrix (no lattice rotation, which
// the closure of the group reports later).
bool integer_rotations(const VestromalRun& vrun, std::vector<shared::IntegerRotation>& out) {
  const auto& ops = vrun.symmf.sym_op;
  for (int k = 1; k <= vrun.symmi.nsym; ++k) {
    shared::IntegerRotation w{};
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        const double v = ops(i, j, k);
        if (!(std::abs(v - std::round(v)) < 1.0e-6)) return false;
        w[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] = static_cast<int>(std::lround(v));
      }
    }
    out.push_back(w);
  }
  return true;
}

// The cell record of the FDAT store follows a fitted constant, with the decimals it had (one
// fewer when the constant no longer fits the record's six digits).
void store_fitted_constant(VestromalRun& vrun, int k, double value) {
  const int offset = kFdatCellOffset[static_cast<std::size_t>(k)];
  int decimals = std::clamp(vrun.fdat_store.cicsd(kFdatCellDecimals + offset), 0, 9);
  long digits = std::lround(value * std::pow(10.0, decimals));
  while (std::labs(digits) >= 1000000 && decimals > 0) digits = std::lround(value * std::pow(10.0, --decimals));
  vrun.fdat_store.cicsd(kFdatCell + offset) = static_cast<int>(digits);
  vrun.fdat_store.cicsd(kFdatCellDecimals + offset) = decimals;
}

}  // namespace

void fit_cell_to_operators(VestromalRun& vrun) {
  static const char* const kName[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  static const char* const kUnit[6] = {"Angstrom", "Angstrom", "Angstrom", "degrees", "degrees", "degrees"};
  std::vector<shared::IntegerRotation> rotations;
  if (!integer_rotations(vrun, rotations)) return;
  const std::vector<shared::IntegerRotation> group = shared::rotation_group(rotations);
  if (group.empty()) return;
  auto& cell = vrun.lattis.cell;
  const std::array<double, 6> fitted = shared::cell_constants(shared::symmetric_metric(group, shared::cell_metric(cell)));
  // How far each constant moves from the cell as read.
  std::array<double, 6> moved{};
  double worst = 0.0;
  for (int k = 0; k < 6; ++k) {
    const auto i = static_cast<std::size_t>(k);
    moved[i] = disagreement(k, cell[i], fitted[i]);
    worst = std::max(worst, moved[i]);
  }
  if (!(worst > kArithmeticNoise)) return;
  const DialogueUnits& cact = vrun.cact;
  if (!(worst <= shared::kCellRounding)) {
    fatal(cact, R"(/," ERROR - the cell constants of the structure file disagree with its symmetry operators by more",)"
                R"f(/,"         than a rounding (",1P,E8.1," relative, or radians for an angle): the operators keep",)f"
                R"(/,"         a cell with")",
          shared::kCellRounding);
    for (int k = 0; k < 6; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (!(moved[i] > shared::kCellRounding)) continue;
      fatal(cact, R"("         ",A5,F14.6,1X,A8," where the file gives",F14.6)", kName[k], fitted[i], kUnit[k], cell[i]);
    }
    fatal(cact, R"("         Check the cell constants and the symmetry operators (and the lattice type) of the",)"
                R"(/,"         structure file.",/)");
    stop_fatal();
  }
  tell(cact, R"(/," Note - the cell constants are made to agree with the symmetry operators of the structure",)"
             R"(/,"        file (they are rounded in the file); every later step uses the cell so made:")");
  for (int k = 0; k < 6; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!(moved[i] > kArithmeticNoise)) continue;
    tell(cact, R"f("        ",A5,F14.6," becomes",F14.6,1X,A8," (change",1P,E10.2,")")f", kName[k], cell[i], fitted[i],
         kUnit[k], fitted[i] - cell[i]);
    cell[i] = fitted[i];
    store_fitted_constant(vrun, k, fitted[i]);
  }
  tell(cact, "A", "");
}

void check_cell_constants(VestromalRun& vrun, const std::string& where) {
  const auto& cell = vrun.lattis.cell;
  static constexpr const char* kEdge[3] = {"a", "b", "c"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (cell[i] > 0.0) continue;
    fatal(vrun.cact, R"(/," Error - ",A,": the cell edge ",A," is ",F0.4," Angstrom; a cell edge is a positive length.",/,)"
                     R"(" Give the cell constants a b c alpha beta gamma (Angstrom, degrees) of the structure.",/)",
          where, kEdge[i], cell[i]);
    stop_fatal();
  }
  // The squared volume of the cell of unit edges: positive exactly when the three angles span
  // a cell.
  double cosines[3];
  bool in_range = true;
  for (std::size_t i = 0; i < 3; ++i) {
    in_range = in_range && cell[3 + i] > 0.0 && cell[3 + i] < 180.0;
    cosines[i] = std::cos(cell[3 + i] * kRadiansPerDegree);
  }
  const double volume2 = 1.0 - cosines[0] * cosines[0] - cosines[1] * cosines[1] - cosines[2] * cosines[2] +
                         2.0 * cosines[0] * cosines[1] * cosines[2];
  if (in_range && volume2 > 0.0) return;
  fatal(vrun.cact, R"(/," Error - ",A,": the cell angles alpha, beta, gamma =",3(1X,F0.4)," degrees",/,)"
                   R"(" make no cell: each lies between 0 and 180 degrees and is less than the sum of the other two,",/,)"
                   R"(" and the three sum to less than 360.",/,)"
                   R"(" Give the cell constants a b c alpha beta gamma (Angstrom, degrees) of the structure.",/)",
        where, cell[3], cell[4], cell[5]);
  stop_fatal();
}

void inlat(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  auto& clatt = vrun.clatt;
  auto& fdat_store = vrun.fdat_store;
  auto& latcen = vrun.latcen;
  auto& lattis = vrun.lattis;
  auto& prcntl = vrun.prcntl;
  const int out = cact.listing_unit;
  const char letter = fdat_store.labcsd[0];
  const int type = centring_type(letter);
  if (type == 0) {
    fatal(vrun.cact, R"(/," ERROR - UNRECKOGNISED CENTERING TYPE ",A1,/)", std::string(1, letter));
    fortio::stop(fortio::kFatal);
  }
  latcen.type = type;
  fortio::write(out, R"(/," LATTICE CENTRING TYPE ",A4,/)", std::string(1, letter));

  fit_cell_to_operators(vrun);
  const auto& cell = lattis.cell;
  if (prcntl.lattice >= -1) {
    fortio::write(out,
                  R"(/," LATTICE CONSTANTS ARE ",/," A = ",4X,E16.8," B = ",4X,E16.8," C = ",4X,E16.8,/,)"
                  R"(" ALPHA = ",E16.8," BETA =  ",E16.8," GAMMA = ",E16.8,/)",
                  cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  }

  latcen.lattice_class = lattice_class(vrun, cell, lattis.tolerance);
  if (!centring_suits(type, latcen.lattice_class)) {
    fortio::write(out, R"(" WARNING - INVALID CENTRING FOR GIVEN LATTICE",/,)"
                       R"(" THIS MAY BE DUE TO EQUAL BUT INEQUIVALENT LATTICE CONSTANTS",/)");
  }

  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) latcen.matrix(i, j) = clatt.matrices(i, j, type) / 6.0;
  }
}

void orthog(VestromalRun& vrun, FView<double, 3> ops) {
  auto& cact = vrun.cact;
  auto& latcen = vrun.latcen;
  auto& latice = vrun.latice;
  auto& lattis = vrun.lattis;
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  const auto& cell = lattis.cell;
  const double a = cell[0], b = cell[1], c = cell[2];
  const double cos_alpha = std::cos(cell[3] * kRadiansPerDegree);
  const double cos_beta = std::cos(cell[4] * kRadiansPerDegree);
  const double cos_gamma = std::cos(cell[5] * kRadiansPerDegree);
  const double sin_alpha = std::sin(cell[3] * kRadiansPerDegree);
  const double u = 1.0 / c;  // lattice units per Å

  // The reciprocal edge a* from the inverse metric tensor of the conventional cell.
  FTable<double, 3, 3> metric;
  metric(1, 1) = a * a;
  metric(2, 2) = b * b;
  metric(3, 3) = c * c;
  metric(1, 2) = metric(2, 1) = a * b * cos_gamma;
  metric(1, 3) = metric(3, 1) = a * c * cos_beta;
  metric(2, 3) = metric(3, 2) = b * c * cos_alpha;
  invert(metric);
  const double astar = std::sqrt(metric(1, 1));

  // M: columns the conventional edges in the frame.
  FTable<double, 3, 3>& m = latice.to_orthonormal;
  m.fill(0.0);
  if (latcen.lattice_class == kHexagonal) {
    m(1, 1) = a * u;
    m(1, 2) = -0.5 * a * u;
    m(2, 2) = kSinSixty * a * u;
  } else {
    m(1, 1) = u / astar;
    m(2, 1) = a * u * (cos_gamma - cos_alpha * cos_beta) / sin_alpha;
    m(3, 1) = a * u * cos_beta;
    m(2, 2) = b * u * sin_alpha;
    m(3, 2) = b * u * cos_alpha;
  }
  m(3, 3) = 1.0;

  // The primitive translations of the centred lattice in the frame.
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) {
      double s = 0.0;
      for (int l = 1; l <= 3; ++l) s += m(i, l) * latcen.matrix(l, j);
      lattis.vectors(i, j) = s;
    }
  }

  FTable<double, 3, 3>& minv = latice.to_fractional;
  minv = m;
  invert(minv);

  // Operators from fractional to orthonormal form: R -> M R M⁻¹, t -> M t.
  for (int k = 1; k <= symmi.nsym; ++k) {
    double rm[3][3];  // R M⁻¹
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        double s = 0.0;
        for (int l = 1; l <= 3; ++l) s += ops(i, l, k) * minv(l, j);
        rm[i - 1][j - 1] = s;
      }
    }
    double t[3];
    for (int i = 1; i <= 3; ++i) t[i - 1] = ops(i, 4, k);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        double s = 0.0;
        for (int l = 1; l <= 3; ++l) s += m(i, l) * rm[l - 1][j - 1];
        ops(i, j, k) = s;
      }
      double s = 0.0;
      for (int l = 1; l <= 3; ++l) s += m(i, l) * t[l - 1];
      ops(i, 4, k) = s;
    }
  }

  rcplat(vrun);

  if (prcntl.lattice >= 0) {
    const int out = cact.listing_unit;
    const int cls = latcen.lattice_class;
    fortio::write(out, R"(/," ORTHOGONAL COORDINATE SYSTEM DEFINED AS FOLLOWS",/)");
    if (cls < kOrthorhombic || cls == kRhombohedral) {
      fortio::write(out, R"(" X IS PARALLEL TO RECIPROCAL A, Z IS PARALLEL TO ",)"
                         R"("C, Y IS ORTHOGONAL TO X AND Z AND FORMS A RIGHT HANDED SET")");
    } else {
      fortio::write(out, R"(" X IS PARALLEL TO A, Z IS PARALLEL TO C, Y IS ","ORTHOGONAL TO X AND Z")");
    }
    fortio::write(out, R"(" COORDINATES ARE NORMALISED SO THAT 1 LATTICE UNIT ","EQUALS SPACING ALONG C AXIS",/)");
    fortio::write(out, R"(/," LATTICE VECTORS ")");
    print_columns(vrun, lattis.vectors);
    fortio::write(out, R"(/," RECIPROCAL LATTICE VECTORS ")");
    print_columns(vrun, lattis.reciprocal);
    fortio::write(out, R"(/," TRANSFORMATION MATRICES ")");
    print_columns(vrun, m);
    fortio::write(out, "A", "");
    print_columns(vrun, minv);
    fortio::write(out, "A", "");
  }
}

void rcplat(VestromalRun& vrun) {
  auto& lattis = vrun.lattis;
  const auto& v = lattis.vectors;
  const double a1[3] = {v(1, 1), v(2, 1), v(3, 1)};
  const double a2[3] = {v(1, 2), v(2, 2), v(3, 2)};
  const double a3[3] = {v(1, 3), v(2, 3), v(3, 3)};
  double c23[3], c31[3], c12[3];
  int parallel = 0;
  shared::cross(a2, a3, c23, parallel);
  shared::cross(a3, a1, c31, parallel);
  shared::cross(a1, a2, c12, parallel);
  const double volume = a1[0] * c23[0] + a1[1] * c23[1] + a1[2] * c23[2];
  if (!(std::abs(volume) > lattis.tolerance)) {
    fatal(vrun.cact, R"("/ ERROR - VOLUME OF UNIT CELL IS ZERO/")");
    fortio::stop(fortio::kFatal);
  }
  for (int i = 1; i <= 3; ++i) {
    lattis.reciprocal(i, 1) = c23[i - 1] / volume;
    lattis.reciprocal(i, 2) = c31[i - 1] / volume;
    lattis.reciprocal(i, 3) = c12[i - 1] / volume;
  }
  lattis.volume = std::abs(volume);
}

}  // namespace vestromal
