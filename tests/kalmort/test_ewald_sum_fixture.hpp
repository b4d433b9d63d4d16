// tests/kalmort/test_ewald_sum_fixture.hpp — what the Ewald-sum tests share: crystals of
// charges and point dipoles read by the directive loop, molecule frames set by hand, a
// placement from molecular variables that turns the dipoles with their molecules, and central
// differences of the energy over every molecular variable.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "crystal/molecule_blocks.hpp"
#include "energy_fixture.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "potentials/species.hpp"
#include "support/kalmort_run.hpp"

namespace ewaldtest {

using namespace kalmort;
using energytest::fixed;
using energytest::rotation;

inline constexpr int kEwaldOnly = 1;        // term mask: the Ewald sum alone
inline constexpr int kEwaldAndShort = 3;    // Ewald and repulsion–dispersion

// A site: label (species = first 10 characters, element = first 2), position in lattice units,
// charge in e and dipole in e × lattice units in the molecule's local axes (x, y, z); molecule
// 0 numbers it automatically (a free ion when it has no dipole).
struct Site {
  std::string label;
  double x, y, z;
  double q = 0.0;
  std::array<double, 3> mu{0.0, 0.0, 0.0};
  int molecule = 0;
};

struct IonCrystal {
  std::array<std::array<double, 3>, 3> cell;  // lattice vector k = cell[k], lattice units
  std::vector<Site> sites;
  double unit = 1.0;         // lattice unit, Å (CUTO)
  double cutoff = 0.6;       // repulsion–dispersion cut-off, lattice units
  double accuracy = 0.0;     // ACCM accuracy when above 0
  double weighting = 0.0;    // ACCM weighting when above 0
  std::string spli;          // an SPLI line, or empty
  std::string potentials;    // POTE blocks after SPEC
};

inline bool has_dipole(const Site& s) { return s.mu[0] != 0.0 || s.mu[1] != 0.0 || s.mu[2] != 0.0; }

// A number with every digit a double holds, in the directive language's form (a decimal point,
// no exponent).
inline std::string exact(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.16f", v);
  return b;
}

inline std::string directives(const IonCrystal& c) {
  std::string s = "CUTO " + fixed(c.unit) + " " + fixed(c.cutoff) + "\n";
  if (c.accuracy > 0.0) {
    char b[96];
    std::snprintf(b, sizeof b, "ACCM %.1f", c.accuracy);
    s += b;
    if (c.weighting > 0.0) s += " " + fixed(c.weighting);
    s += "\n";
  }
  s += "LATT\n";
  for (const auto& v : c.cell) s += exact(v[0]) + " " + exact(v[1]) + " " + exact(v[2]) + "\n";
  s += "BASI\n";
  std::vector<std::string> seen;
  std::vector<std::string> elements;
  // Dipoles are read in e·bohr; SPEC turns them into lattice units.
  const double to_bohr = c.unit / kBohrAngstrom;
  for (const Site& a : c.sites) {
    std::string f = a.label;
    f.resize(16, ' ');
    s += f + exact(a.x) + " " + exact(a.y) + " " + exact(a.z);
    if (a.molecule > 0) s += " " + std::to_string(a.molecule);
    const std::string species = f.substr(0, 10);
    bool repeat = false;
    for (const auto& k : seen) repeat = repeat || k == species;
    if (repeat) {
      s += "\nDUPL\n";
    } else if (has_dipole(a)) {
      char b[200];
      std::snprintf(b, sizeof b, "\nLEVEL 1\n %.16f\n %.16f %.16f %.16f\n", a.q, a.mu[2] * to_bohr,
                    a.mu[0] * to_bohr, a.mu[1] * to_bohr);
      s += b;
    } else {
      s += "\nLEVEL 0\n " + exact(a.q) + "\n";
    }
    seen.push_back(species);
    const std::string el = a.label.substr(0, 2);
    bool known = false;
    for (const auto& e : elements) known = known || e == el;
    if (!known) elements.push_back(el);
  }
  s += "ENDS\n" + c.spli + "POTE\nSPEC\n";
  for (const auto& e : elements) s += e + " 0.0 20.0\n";
  s += "ENDS\n" + c.potentials + "ENDS\nSTOP\n";
  return s;
}

// Rock salt with the cubic edge as lattice unit: the face-centred primitive cell (two ions) or
// the conventional cube (eight), r0 = 0.5.
inline IonCrystal rock_salt(bool conventional, double accuracy, double weighting = 0.0) {
  IonCrystal c;
  c.unit = 5.64;
  c.accuracy = accuracy;
  c.weighting = weighting;
  if (conventional) {
    c.cell = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    for (const auto& p : fcc) c.sites.push_back({"NA_core", p[0], p[1], p[2], 1.0});
    for (const auto& p : fcc) c.sites.push_back({"CL_core", p[0] + 0.5, p[1], p[2], -1.0});
  } else {
    c.cell = {{{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}};
    c.sites = {{"NA_core", 0, 0, 0, 1.0}, {"CL_core", 0.5, 0, 0, -1.0}};
  }
  return c;
}

// A triclinic crystal of five free ions of three kinds, neutral.
inline IonCrystal ionic_crystal(double accuracy) {
  IonCrystal c;
  c.unit = 2.0;
  c.accuracy = accuracy;
  c.cell = {{{3.1, 0.0, 0.0}, {0.4, 2.9, 0.0}, {0.3, 0.6, 3.3}}};
  c.sites = {{"NA_1", 0.3, 0.4, 0.5, 1.0},  {"NA_1", 1.9, 1.7, 2.1, 1.0}, {"CL_1", 1.6, 0.5, 1.2, -1.5},
             {"CL_1", 0.6, 2.2, 2.6, -1.5}, {"MG_1", 2.6, 1.4, 0.3, 1.0}};
  return c;
}

// Two molecules of three sites carrying charges and dipoles, and a free ion; the molecules are
// neutral with the ion's charge balanced by a charged molecule.
inline IonCrystal molecular_crystal(double accuracy) {
  IonCrystal c;
  c.unit = 2.0;
  c.accuracy = accuracy;
  c.cell = {{{3.4, 0.0, 0.0}, {0.5, 3.2, 0.0}, {0.4, 0.7, 3.6}}};
  c.sites = {
      {"OX_1", 0.3, 0.4, 0.5, -0.6, {0.05, -0.08, 0.11}, 1},
      {"HY_1", 0.9, 0.6, 0.3, 0.3, {0.02, 0.04, -0.03}, 1},
      {"HY_2", 0.1, 0.9, 0.8, 0.3, {-0.03, 0.01, 0.05}, 1},
      {"OX_1", 2.1, 2.3, 2.4, -0.6, {}, 2},
      {"HY_1", 2.6, 2.0, 2.8, 0.3, {}, 2},
      {"NI_1", 1.7, 2.9, 2.0, 0.8, {0.04, 0.03, 0.06}, 2},
      {"CL_1", 2.7, 0.9, 1.8, -0.5},
  };
  return c;
}

// The fixture: an IonCrystal read by the directive loop and the arrays of one evaluation.
class EwaldTest : public energytest::EnergyTest {
 protected:
  void load_crystal(const IonCrystal& c, int relaxation_mode = 2) {
    run_ = testsupport::run_directives(directives(c));
    ASSERT_FALSE(run_.stopped) << run_.output;
    ASSERT_EQ(run_.output.find("ERROR"), std::string::npos) << run_.output.substr(0, 3000);
    prepare_first_cycle(relaxation_mode);
    remember_frames();
  }

  // Physical Ewald energy in e²/(4πε₀ L): the totals count every pair twice.
  double physical_energy(int iterm = kEwaldOnly) { return 0.5 * evaluate(0, 2, iterm); }

  // Turned local frames, a different one for every rotating molecule; offsets and local sites
  // follow, so the crystal itself is unchanged apart from the dipole directions.
  void set_frames() {
    for (int m = 1; m <= nrot; ++m) {
      const auto frame = rotation({0.3 + 0.2 * m, -0.5 + 0.1 * m, 0.8 - 0.3 * m});
      for (int r = 1; r <= 3; ++r) {
        for (int k = 1; k <= 3; ++k) testsupport::model().molecule_frames.rotation(r, k, m) = frame[r - 1][k - 1];
      }
    }
    remember_frames();
  }

  void remember_frames() {
    frames_.clear();
    for (int m = 1; m <= nmol; ++m) {
      std::array<std::array<double, 3>, 3> f{};
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) f[r][k] = testsupport::model().molecule_frames.rotation(r + 1, k + 1, m);
      }
      frames_.push_back(f);
    }
  }

  // The placement of the stage with the dipoles turned with their molecules: axes R(θ)·R0.
  void place_all(const std::vector<double>& x) {
    place(x);
    prmrst(testsupport::model(), testsupport::settings());  // the volume-dependent Ewald constant follows the cell, as the stage's step does
    for (int m = 1; m <= nrot; ++m) {
      const int b = 3 * nmol + 3 * (m - 1);
      const auto rot = rotation({x[static_cast<std::size_t>(b)], x[static_cast<std::size_t>(b + 1)], x[static_cast<std::size_t>(b + 2)]});
      const auto& f0 = frames_[static_cast<std::size_t>(m - 1)];
      for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
          double v = 0.0;
          for (int c = 0; c < 3; ++c) v += rot[r][c] * f0[c][k];
          testsupport::model().molecule_frames.rotation(r + 1, k + 1, m) = v;
        }
      }
    }
  }

  double energy_at_all(const std::vector<double>& x, int mode, int iterm) {
    place_all(x);
    return evaluate(0, mode, iterm);
  }

  double step_of(int v) const { return v > nm ? 1.5e-3 : 1e-3; }

  // dE/dx_v (five points).
  double first_difference(int v, int mode, int iterm) {
    const double h = step_of(v);
    auto at = [&](double s) {
      auto x = zero();
      x[static_cast<std::size_t>(v - 1)] = s;
      return energy_at_all(x, mode, iterm);
    };
    const double d = (-at(2 * h) + 8 * at(h) - 8 * at(-h) + at(-2 * h)) / (12 * h);
    place_all(zero());
    return d;
  }

  // d²E/dx_v dx_w (fourth order in the step on both the diagonal and off it).
  double second_difference(int v, int w, int mode, int iterm) {
    const double hv = step_of(v);
    const double hw = step_of(w);
    auto at = [&](double sv, double sw) {
      auto x = zero();
      x[static_cast<std::size_t>(v - 1)] += sv;
      x[static_cast<std::size_t>(w - 1)] += sw;
      return energy_at_all(x, mode, iterm);
    };
    double d = 0.0;
    if (v == w) {
      d = (-at(2 * hv, 0) + 16 * at(hv, 0) - 30 * at(0, 0) + 16 * at(-hv, 0) - at(-2 * hv, 0)) / (12 * hv * hv);
    } else {
      auto mixed = [&](double a, double b) { return (at(a, b) - at(a, -b) - at(-a, b) + at(-a, -b)) / (4 * a * b); };
      d = (4.0 * mixed(hv, hw) - mixed(2 * hv, 2 * hw)) / 3.0;
    }
    place_all(zero());
    return d;
  }

  std::vector<std::array<std::array<double, 3>, 3>> frames_;

 protected:
  // The tables of a reciprocal sum called by itself (the driver's come from its workspace).
  std::unique_ptr<kalmort::ReciprocalWorkspace> reciprocal_ = std::make_unique<kalmort::ReciprocalWorkspace>();
};

}  // namespace ewaldtest
