// tests/kalmort/induction_input.hpp — small crystals with polarisable sites as a directive
// file gives them (lattice, basis with multipoles, POLZ, damping), for the induction tests that
// run the program's own lattice sums.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace inductiontest
