// tests/kalmort/bonded_fixture.hpp — a network of free ions held by bond angles and torsions,
// read by the directive loop with its THBO and TORS sections, and the geometry of bonded terms
// computed independently of the program (angles and torsion angles from cross products).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bonded/bonded_sections.hpp"
#include "energy_fixture.hpp"
#include "input/bonded_lists.hpp"
#include "crystal/bond_tables.hpp"
#include "evaluation/energy_terms.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"

namespace bondedtest {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value
using P3 = std::array<double, 3>;

inline constexpr double kCoulomb = 14.3997584;  // e²/4πε₀, eV·Å
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDeg = kPi / 180.0;

inline P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline P3 cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const P3& a) { return std::sqrt(dot(a, a)); }

// Angle between two vectors, from the sine and cosine together (accurate at every angle).
inline double angle_between(const P3& a, const P3& b) { return std::atan2(norm(cross(a, b)), dot(a, b)); }

// Torsion angle of the chain K–I–J–L, 0..π.
inline double torsion_angle(const P3& i, const P3& j, const P3& k, const P3& l) {
  const P3 n1 = cross(sub(i, k), sub(j, i)), n2 = cross(sub(j, i), sub(l, j));
  return angle_between(n1, n2);
}

// Position of atom A translated by T (current cell), lattice units.
inline P3 image(int a, int t1, int t2, int t3) {
  P3 p{};
  for (int c = 0; c < 3; ++c) {
    p[static_cast<std::size_t>(c)] = testsupport::model().atom_records(a).position[static_cast<std::size_t>(c)] +
                                     t1 * testsupport::model().lattice.vectors(c + 1, 1) + t2 * testsupport::model().lattice.vectors(c + 1, 2) +
                                     t3 * testsupport::model().lattice.vectors(c + 1, 3);
  }
  return p;
}

inline std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.12f", v);
  return b;
}

// A 10-column label field.
inline std::string field(const std::string& label) {
  std::string f = label;
  f.resize(10, ' ');
  return f;
}

// An ANGL entry for the centre I and the outer atoms J, K at the given translations.
struct AngleEntry {
  int index;
  int i, j, k;
  std::array<int, 3> ti, tj, tk;
};
inline std::string angl_lines(const AngleEntry& e) {
  std::string s = "ANGL " + std::to_string(e.index) + "\n";
  const int atoms[3] = {e.i, e.j, e.k};
  const std::array<int, 3>* t[3] = {&e.ti, &e.tj, &e.tk};
  for (int q = 0; q < 3; ++q) {
    const P3 p = image(atoms[q], (*t[q])[0], (*t[q])[1], (*t[q])[2]);
    s += field(testsupport::model().atom_records(atoms[q]).label) + " " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + "\n";
  }
  return s;
}

// The network: two AR ions, a KR and a NE ion (free ions) in a triclinic cell, Buckingham and
// Lennard-Jones pairs, a BOHA and a KUMA bond-angle form and two torsion forms (N = 3 and 2).
// With FIX_NE the NE ion is held fixed (label character 5 "F").
inline Crystal network_crystal(bool fix_ne = false) {
  Crystal c;
  c.cell = {{{3.0, 0.0, 0.0}, {0.4, 2.8, 0.0}, {0.3, 0.5, 3.2}}};
  c.sites = {{"AR_1", 0.2, 0.3, 0.4}, {"AR_1", 1.6, 1.1, 0.8}, {"KR_1", 1.0, 2.0, 2.1},
             {fix_ne ? "NE_1F" : "NE_1", 2.2, 0.7, 1.9}};
  c.cutoff = kCutoff;
  c.spli = "";
  c.potentials = single_range_potentials() +
                 "BOHA 1 1.7 100.0\n"
                 "KUMA 2 0.9 2.5 2.0 110.0\n"
                 "TOHA 1 0.35 1 3\n"
                 "TOHA 2 0.2 -1 2\n";
  return c;
}

// Force constants of the network in eV, Å and radians.
struct NetworkConstants {
  double boha_k = 1.7, boha_theta0 = 100.0 * kDeg;
  double kuma_k = 0.9, kuma_rm = 2.5, kuma_gr = 2.0, kuma_theta0 = 110.0 * kDeg;
  double k4[3] = {0.0, 0.35, 0.2};
  double s[3] = {0.0, 1.0, -1.0};
  int n[3] = {0, 3, 2};
};

class BondedNetworkTest : public EnergyTest {
 protected:
  // Reads the crystal, then the THBO and TORS sections (built from the crystal as read), and
  // keeps their lists for the evaluations.
  void load_network(bool fix_ne, int relaxation_mode, const std::vector<AngleEntry>& angles,
                    const std::string& torsions) {
    load(network_crystal(fix_ne), relaxation_mode);
    testsupport::settings().cutoffs.angle_tolerance = kPi;  // every initial angle is accepted
    std::string thbo;
    for (const AngleEntry& e : angles) thbo += angl_lines(e);
    thbo += "ENDS\n";
    sections_ = testsupport::capture(thbo, [] { kalmort::thbo_section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
    ASSERT_FALSE(sections_.stopped) << sections_.output;
    // The TORA labels name the NE ion by its label in the crystal read (held: "NE_1F"); each
    // label field starts at its own word.
    std::string tora = torsions;
    for (auto at = tora.find("NE_1"); fix_ne && at != std::string::npos; at = tora.find("NE_1", at + 5)) tora.insert(at + 4, "F");
    auto tors = testsupport::capture(tora + "ENDS\n", [] { kalmort::tors_section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
    ASSERT_FALSE(tors.stopped) << tors.output;
    sections_.output += tors.output;
    ASSERT_EQ(sections_.output.find("ERROR"), std::string::npos) << sections_.output;
    list3 = testsupport::bonded_lists().threebody;
    list4 = testsupport::bonded_lists().torsion;
  }

  // Bond-angle and torsion energies of the lists at the present structure, in eV, from the
  // geometry alone.
  double angle_energy_ev() const {
    double e = 0.0;
    const double unit = kUnit;
    for (int i = 1; i <= ::testsupport::model().basis_atoms; ++i) {
      if (testsupport::model().bond_angle_constants.ifirst(i) == 0) continue;
      for (int r = testsupport::model().bond_angle_constants.ifirst(i); r <= testsupport::model().bond_angle_constants.ilast(i); ++r) {
        const P3 pi = image(i, 0, 0, 0);
        const P3 pj = image(list3(1, r), list3(4, r), list3(5, r), list3(6, r));
        const P3 pk = image(list3(2, r), list3(7, r), list3(8, r), list3(9, r));
        const double th = angle_between(sub(pj, pi), sub(pk, pi));
        if (list3(3, r) == 1) {
          e += 0.5 * k_.boha_k * (th - k_.boha_theta0) * (th - k_.boha_theta0);
        } else {
          auto f = [&](double r_lu) { return 1.0 / (1.0 + std::exp(k_.kuma_gr * (k_.kuma_rm - r_lu * unit))); };
          e += k_.kuma_k * (1.0 - std::cos(2.0 * (th - k_.kuma_theta0))) * f(norm(sub(pj, pi))) * f(norm(sub(pk, pi)));
        }
      }
    }
    return e;
  }
  double torsion_energy_ev() const {
    double e = 0.0;
    for (int r = 1; r <= testsupport::model().torsion_records; ++r) {
      const int idx = list4(14, r);
      const P3 pi = image(list4(1, r), 0, 0, 0);
      const P3 pj = image(list4(2, r), list4(5, r), list4(6, r), list4(7, r));
      const P3 pk = image(list4(3, r), list4(8, r), list4(9, r), list4(10, r));
      const P3 pl = image(list4(4, r), list4(11, r), list4(12, r), list4(13, r));
      e += k_.k4[idx] * (1.0 - k_.s[idx] * std::cos(k_.n[idx] * torsion_angle(pi, pj, pk, pl)));
    }
    return e;
  }

  NetworkConstants k_;
  testsupport::Run sections_;
};

}  // namespace bondedtest
