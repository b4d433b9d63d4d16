// tests/kalmort/molecule_fixture.hpp — crystals of rigid molecules built by a MOLE section, as
// the molecule tests describe them (Cartesian sites in Å, molecule numbers, charges, axis
// definitions), and independent oracles: the Ewald energy of point charges summed here, and
// small vector helpers.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "input/bonded_lists.hpp"
#include "support/kalmort_run.hpp"
#include "support/point_charge_ewald.hpp"
#include "program/directive_loop.hpp"

namespace moltest {

using Vec = std::array<double, 3>;
using Cell = std::array<Vec, 3>;  // lattice vector k = cell[k], Å
using Mat = std::array<Vec, 3>;   // m[i][j]: row i, column j

inline constexpr double kCoulomb = 14.3997584;  // e²/4πε₀, eV·Å
inline constexpr double kPi = 3.14159265358979323846;

inline Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
inline Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec apply(const Mat& m, const Vec& v) {
  return {dot(m[0], v), dot(m[1], v), dot(m[2], v)};
}
inline double det(const Mat& m) { return dot(m[0], cross(m[1], m[2])); }

// Rotation by ANGLE (radians) about the unit vector U.
inline Mat axis_angle(const Vec& u, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  return {{{t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
           {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
           {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}}};
}
inline Mat multiply(const Mat& a, const Mat& b) {
  Mat c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline std::string num(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.15f", v);
  return b;
}

struct Site {
  std::string species;  // at most 10 characters; its first four name its potentials
  Vec r;                // Cartesian, Å
  int molecule = 0;     // 0: numbered automatically
  double charge = 0.0;
  int level = 0;        // 1: a dipole (local axes, e·bohr) follows the charge
  Vec dipole{};         // (x, y, z) in the molecule's local axes, e·bohr
};

struct Crystal {
  Cell cell;                  // Å
  std::vector<Site> sites;
  double unit = 1.0;          // lattice unit, Å
  double cutoff = 6.0;        // repulsion–dispersion cut-off, Å
  double accuracy = 0.0;      // ACCM accuracy (0: the default)
  std::string after_basis;    // directives between BASI and POTE (ZVAL, PRIN, ...)
  std::string species_lines;  // SPEC lines
  std::string pote;           // potential blocks
  bool with_mole = true;      // a MOLE section follows POTE
  std::string mole;           // its lines, without MOLE and its ENDS
};

// The directive file up to (not including) STAR: CUTO, ACCM, LATT, BASI (each species' first
// atom carries its multipoles, the others DUPL), POTE, MOLE.
inline std::string directives(const Crystal& c) {
  std::string s = "CUTO " + num(c.unit) + " " + num(c.cutoff / c.unit) + "\n";
  if (c.accuracy > 0.0) {
    char b[64];
    std::snprintf(b, sizeof b, "ACCM %.1f\n", c.accuracy);
    s += b;
  }
  s += "LATT\n";
  for (const Vec& v : c.cell) s += " " + num(v[0] / c.unit) + " " + num(v[1] / c.unit) + " " + num(v[2] / c.unit) + "\n";
  s += "BASI\n";
  std::set<std::string> seen;
  for (const Site& a : c.sites) {
    std::string f = a.species;
    f.resize(16, ' ');
    s += f + num(a.r[0] / c.unit) + " " + num(a.r[1] / c.unit) + " " + num(a.r[2] / c.unit);
    if (a.molecule > 0) s += " " + std::to_string(a.molecule);
    if (seen.count(a.species)) {
      s += "\nDUPL\n";
    } else if (a.level >= 1) {
      s += "\nLEVEL 1\n " + num(a.charge) + "\n " + num(a.dipole[2]) + " " + num(a.dipole[0]) + " " + num(a.dipole[1]) + "\n";
    } else {
      s += "\nLEVEL 0\n " + num(a.charge) + "\n";
    }
    seen.insert(a.species);
  }
  s += "ENDS\n" + c.after_basis + "POTE\nSPEC\n" + c.species_lines + "ENDS\n" + c.pote + "ENDS\n";
  if (c.with_mole) s += "MOLE\n" + c.mole + "ENDS\n";
  return s;
}

// Reads the crystal with the directive loop (up to STOP), then its MOLE section, so that the
// lists the section builds are still held (the loop frees them at STOP).
struct Loaded {
  testsupport::Run crystal, mole;
};
inline Loaded load(const Crystal& c) {
  Crystal without = c;
  without.with_mole = false;
  Loaded l;
  l.crystal = testsupport::run_directives(directives(without) + "STOP\n");
  if (c.with_mole && !l.crystal.stopped) {
    l.mole = testsupport::capture(c.mole + "ENDS\n", [] { kalmort::mole_directive(testsupport::run_context()); });
  }
  return l;
}

// A species name as the 10-character field of a MOLX or ANIS line.
inline std::string field(const std::string& species) {
  std::string f = species;
  f.resize(10, ' ');
  return f;
}

// The Ewald energy (eV per cell) of point charges Q at positions R (Å) in the cell: the
// independent sum of support/point_charge_ewald.hpp (a neutral cell has no background term).
inline double ewald_energy(const Cell& cell, const std::vector<Vec>& r, const std::vector<double>& q) {
  return kCoulomb * testsupport::point_charge_ewald(cell, r, q);
}

}  // namespace moltest
