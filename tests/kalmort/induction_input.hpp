// tests/kalmort/induction_input.hpp — small crystals with polarisable sites as a directive
// file gives them (lattice, basis with multipoles, POLZ, damping), for the induction tests that
// run the program's own lattice sums.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "molecule_fixture.hpp"

namespace inductiontest {

using V3 = std::array<double, 3>;

inline std::string num(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.12f", v);
  return b;
}

// ---------------------------------------------------------------------------------------------
// Crystals as the directive file gives them (lattice units throughout).

struct Atom {
  std::string label;             // the species is the first 10 characters
  V3 r;                          // Cartesian, lattice units
  int molecule = 0;              // 0: numbered automatically (a free ion when it has a charge only)
  std::vector<double> set;       // multipole set, rank l in e·bohr^l: 1, 4, 9, 16 or 25 values
  std::array<double, 6> alpha{}; // polarisability, bohr³: zz, xz, xx, yz, yx, yy (local z, x, y)
};

struct Input {
  std::array<V3, 3> cell;   // lattice vector k = cell[k], lattice units
  double unit = 1.2;        // lattice unit, Å
  std::vector<Atom> atoms;  // species by species
  double rdma = 0.0;        // multipole cut-off, lattice units
  std::string settings;     // directives after BASI (SPLI, ...)
  std::string species;      // SPEC lines
  std::string mole;         // MOLE section lines (without MOLE and its ENDS); empty: none
  std::string after_polz;   // DIND lines
  double cutoff = 3.0;      // repulsion–dispersion cut-off (CUTO), lattice units
  std::string potentials;   // POTE blocks after SPEC (BUCK ... ENDS)
};

inline bool polarisable(const Atom& a) {
  for (double x : a.alpha)
    if (x != 0.0) return true;
  return false;
}

inline int level_of(const std::vector<double>& set) {
  switch (set.size()) {
    case 1: return 0;
    case 4: return 1;
    case 9: return 2;
    case 16: return 3;
    default: return 4;
  }
}

inline std::string label_field(const std::string& label) {
  std::string f = label;
  f.resize(16, ' ');
  return f;
}

inline std::string directives(const Input& in) {
  std::string s = "CUTO " + num(in.unit) + " " + num(in.cutoff) + "\nACCM 1000000000000.0\nLATT\n";
  for (const V3& v : in.cell) s += " " + num(v[0]) + " " + num(v[1]) + " " + num(v[2]) + "\n";
  s += "BASI\n";
  static const int per_line[6] = {1, 3, 5, 7, 7, 2};
  std::vector<std::string> seen;
  auto first_of_species = [&](const Atom& a) {
    for (const auto& k : seen)
      if (k == a.label.substr(0, 10)) return false;
    seen.push_back(a.label.substr(0, 10));
    return true;
  };
  std::vector<bool> first;
  for (const Atom& a : in.atoms) {
    first.push_back(first_of_species(a));
    s += label_field(a.label) + num(a.r[0]) + " " + num(a.r[1]) + " " + num(a.r[2]);
    if (a.molecule > 0) s += " " + std::to_string(a.molecule);
    s += "\n";
    if (!first.back()) {
      s += "DUPL\n";
      continue;
    }
    const int l = level_of(a.set);
    s += "LEVEL " + std::to_string(l) + "\n";
    std::size_t k = 0;
    for (int line = 0; line < 6 && k < a.set.size(); ++line) {
      for (int v = 0; v < per_line[line]; ++v) s += " " + num(a.set[k++]);
      s += "\n";
    }
  }
  s += "ENDS\nZVAL 1\n";
  if (in.rdma > 0.0) s += "RDMA " + num(in.rdma) + "\n";
  s += in.settings + "POTE\nSPEC\n" + in.species + "ENDS\n" + in.potentials + "ENDS\nPOLZ\n";
  for (std::size_t i = 0; i < in.atoms.size(); ++i) {
    const Atom& a = in.atoms[i];
    s += label_field(a.label) + num(a.r[0]) + " " + num(a.r[1]) + " " + num(a.r[2]) + "\n";
    if (!first[i]) {
      s += "DUPL\n";
    } else if (!polarisable(a)) {
      s += "LEVEL 0\n";
    } else {
      const auto& p = a.alpha;
      s += "LEVEL 1\n " + num(p[0]) + "\n " + num(p[1]) + " " + num(p[2]) + "\n " + num(p[3]) + " " + num(p[4]) + " " +
           num(p[5]) + "\n";
    }
  }
  return s + "ENDS\n" + in.after_polz;
}

// Two CO₂-like linear molecules in a P2₁/c cell (Z = 2; a 5.4, b 4.8, c 5.2 Å, β 98°, lattice
// unit 1 Å): the first centred on the origin along U, the second its image under the twofold
// screw along b (fractional x, y, z → −x, y + ½, ½ − z, in Cartesian axes with b along y and a,
// c in the xz plane: (X, Y, Z) → (−X, Y, −Z) + (b + c)/2), each O–C 1.16 Å. Charges C +0.8972,
// O −0.4486 e, every atom polarisable: AXIAL bohr³ along the line, TRANSVERSE across it. SHARED:
// one label set, as VESTROMAL writes symmetry-equivalent atoms (the screw is a proper
// operation); otherwise each molecule has labels of its own. BEND (radians) turns both oxygens
// about the carbon towards the same side of the line (the molecules are then bent, their axes
// from a plane, and stay images of each other). TURN turns molecule 1 alone about AXIS through
// its carbon (per-molecule labels then, the screw being lost). LEVEL 0: charges only; LEVEL 4:
// axial moments to the hexadecapole as well (the oxygens inversion images of each other about
// the carbon), the pair sum reaching RDMA. SPLI 2.0 4.0.
struct Co2 {
  int level = 0;
  double rdma = 0.0;
  bool shared = true;
  double axial = 9.0, transverse = 9.0;
  double bend = 0.0;
  double turn = 0.0;
  V3 axis{1.0, 0.0, 0.0};
};

// The molecules' sites, C, O1, O2 of molecule 1 then of molecule 2 (Å).
inline std::array<V3, 6> co2_sites(const Co2& o, std::array<V3, 3>& cell) {
  using moltest::add, moltest::cross, moltest::norm, moltest::scale;
  const double beta = 98.0 * 3.14159265358979323846 / 180.0;
  cell = {V3{5.4, 0.0, 0.0}, V3{0.0, 4.8, 0.0}, V3{5.2 * std::cos(beta), 0.0, 5.2 * std::sin(beta)}};
  const V3 u = scale(V3{0.6, 0.5, 0.62}, 1.0 / norm(V3{0.6, 0.5, 0.62}));
  const V3 w = scale(cross(u, V3{0.0, 0.0, 1.0}), 1.0 / norm(cross(u, V3{0.0, 0.0, 1.0})));  // across the line
  const double d = 1.16;
  const V3 o1 = add(scale(u, d * std::cos(o.bend)), scale(w, d * std::sin(o.bend)));
  const V3 o2 = add(scale(u, -d * std::cos(o.bend)), scale(w, d * std::sin(o.bend)));
  std::array<V3, 3> first{V3{0.0, 0.0, 0.0}, o1, o2};
  const V3 t = add(scale(cell[1], 0.5), scale(cell[2], 0.5));
  std::array<V3, 6> r{};
  for (std::size_t k = 0; k < 3; ++k) {
    r[k + 3] = add(V3{-first[k][0], first[k][1], -first[k][2]}, t);
  }
  if (o.turn != 0.0) {
    const moltest::Mat turn = moltest::axis_angle(scale(o.axis, 1.0 / norm(o.axis)), o.turn);
    for (V3& x : first) x = moltest::apply(turn, x);
  }
  for (std::size_t k = 0; k < 3; ++k) r[k] = first[k];
  return r;
}

inline Input co2_crystal(const Co2& o) {
  Input in;
  in.unit = 1.0;
  in.cutoff = 4.0;
  const std::array<V3, 6> r = co2_sites(o, in.cell);
  const std::array<double, 6> alpha{o.axial, 0.0, o.transverse, 0.0, 0.0, o.transverse};
  // Axial components only: Q00, Q10, Q20, Q30, Q40 (positions 1, 2, 5, 10, 17), along the local
  // z axis from the carbon to the first oxygen.
  auto set = [&o](double q0, double q1, double q2, double q3, double q4) {
    if (o.level == 0) return std::vector<double>{q0};
    std::vector<double> s(25, 0.0);
    s[0] = q0, s[1] = q1, s[4] = q2, s[9] = q3, s[16] = q4;
    return s;
  };
  const std::vector<double> sets[3] = {set(0.8972, 0.0, -0.62, 0.0, 0.21), set(-0.4486, 0.12, 0.31, 0.05, -0.1),
                                       set(-0.4486, -0.12, 0.31, -0.05, -0.1)};
  const char* labels[2][3] = {{"C_F1_1____", "O_F1_1____", "O_F2_1____"}, {"C_F1_2____", "O_F1_2____", "O_F2_2____"}};
  const bool shared = o.shared && o.turn == 0.0;
  if (shared) {  // species by species
    for (std::size_t k = 0; k < 3; ++k) {
      in.atoms.push_back({labels[0][k], r[k], 1, sets[k], alpha});
      in.atoms.push_back({labels[0][k], r[k + 3], 2, {}, {}});
    }
  } else {
    for (std::size_t m = 0; m < 2; ++m) {
      for (std::size_t k = 0; k < 3; ++k) in.atoms.push_back({labels[m][k], r[3 * m + k], static_cast<int>(m) + 1, sets[k], alpha});
    }
  }
  in.settings = "SPLI 2.0 4.0\n";
  in.rdma = o.rdma;
  in.species = "C_ 0.0 12.011\nO_ 0.0 15.999\n";
  auto axes = [&](int m) {
    const std::string c = labels[m - 1][0], o1 = labels[m - 1][1], o2 = labels[m - 1][2];
    return "Z LINE " + c + " " + o1 + " 1\n" + (o.bend == 0.0 ? std::string("LINE\n") : "X PLAN " + c + " " + o1 + " 1 " + o2 + " 1\n");
  };
  in.mole = "CUTM 3.0\nNNCU\nC_ O_ 1.3\nENDS\n" + std::string(shared ? "MOLX 1\n" : "MOLX 2\n") + axes(1) + (shared ? "" : axes(2)) + "ENDS\n";
  return in;
}

}  // namespace inductiontest
