// tests/vestromal/directive_crystals.hpp — crystals with the files of a whole VESTROMAL run
// (structure, bond table, multipoles, polarisabilities, axis definitions, potentials), the
// answers that lead to the directive file, and a reader of the directive file's sections.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "element_library.hpp"

namespace dcrystals {

struct Crystal {
  const char* name;
  std::string root;
  std::map<std::string, std::string> files;
  std::string input;  // standard input: the run mode and the answers
};

// Four water molecules of P2₁/c and four potassium ions (free ions). Every site but the second
// hydrogen has multipoles and polarisabilities; the definition file asks for induction and
// dispersion damping and gives an anisotropic site; the potential file has potentials for three
// of the six pairs, one with an anisotropic part, and one for a pair the crystal lacks.
inline Crystal water_and_potassium() {
  Crystal c{"P21/c water and potassium", "w", {}, "d\nw.res\n"};
  c.files["w.res"] =
      "TITL water and potassium P21/c\nCELL 0.71073 7.0 8.0 9.0 90 100 90\nZERR 4 0 0 0 0 0 0\nLATT 1\n"
      "SYMM -X, 1/2+Y, 1/2-Z\nSFAC O H K\nO1 1 0.2 0.2 0.2\nH1 2 0.3371 0.2 0.2\nH2 2 0.1658 0.3163 0.2\n"
      "K1 3 0.7 0.6 0.9\nEND\n";
  c.files["w.cutoff"] = "O_ H_ 1.2\n";
  c.files["w.dma"] =
      "! water and potassium: sites in the layout of an outside program\n"
      "O_W2_1____  0.000000  0.000000  0.117300  Rank 2\n   -0.330000\n    0.000000    0.000000    0.123000\n"
      "   -0.450000    0.010000   -0.020000    0.030000   -0.040000\n"
      "H_Wa_1____  1.430000  0.000000 -0.930000  Rank 1\n    0.330000\n    0.010000   -0.020000    0.030000\n"
      "K_01_1____  0.000000  0.000000  0.000000  Rank 0\n    0.000000\n";
  c.files["w.dma.pol"] =
      "! polarisabilities of the same sites\n"
      "  1  O_W2_1____  0.0 0.0 0.1173  Rank 2\n  5.1\n  0.2  5.3\n  0.1  0.3  5.5\n  0.01 0.02 0.03 1.1\n"
      "  0.04 0.05 0.06 0.1 1.2\n  0.07 0.08 0.09 0.2 0.3 1.3\n  0.10 0.11 0.12 0.4 0.5 0.6 1.4\n"
      "  0.13 0.14 0.15 0.7 0.8 0.9 1.0 1.5\n"
      "  2  H_Wa_1____  1.43 0.0 -0.93  Rank 1\n  1.1\n  0.1  1.2\n  0.2  0.3  1.3\n"
      "  3  K_01_1____  0.0 0.0 0.0  Rank 1\n  6.0\n  0.0  6.0\n  0.0  0.0  6.0\n";
  c.files["w.mols"] =
      "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nDIND 2.0\nDDMP 1.5\n"
      "ANIS\nO_W2_1____\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nENDS\n";
  c.files["pote.dat"] =
      "BUCK O_W2 O_W2\n  3832.147  0.277778  25.2870  0.0  15.0\nANIS O_W2 O_W2\n   0   0   1   0   1   0.0123\n"
      "   0   0   0   1   1  -0.0456\nENDS\n"
      "BUCK O_W2 H_Wa\n  400.0  0.25  0.0  0.0  15.0\nENDS\n"
      "BUCK K_01 O_W2\n  2000.0  0.30  10.0  0.0  15.0\nENDS\n"
      "BUCK N_01 N_01\n  1000.0  0.30  10.0  0.0  15.0\nENDS\n";
  return c;
}

// Hydrogen peroxide on a twofold axis (two copies of each atom of the asymmetric unit in each
// molecule, the copy's serial raised by 100). Sites for both copies of both atoms.
inline Crystal peroxide(const char* name, const std::string& structure) {
  Crystal c{name, "p", {}, "d\np.res\n"};
  c.files["p.res"] = structure;
  c.files["p.cutoff"] = "O_ O_ 1.6\nO_ H_ 1.2\n";
  std::string dma = "! peroxide\n", pol = "! peroxide\n";
  int k = 0;
  for (const char* label : {"O_W2_1____", "O_W2_101__", "H_W2_1____", "H_W2_101__"}) {
    const bool oxygen = label[0] == 'O';
    dma += std::string(label) + " 0.0 0.0 0.0 Rank 1\n " + (oxygen ? "-0.4" : "0.4") + "\n 0.01 0.02 0.03\n";
    pol += "  " + std::to_string(++k) + "  " + label + "  0.0 0.0 0.0  Rank 1\n  " + (oxygen ? "5.0" : "1.0") +
           "\n  0.1  5.0\n  0.2  0.3  5.0\n";
  }
  c.files["p.dma"] = dma;
  c.files["p.dma.pol"] = pol;
  c.files["p.mols"] = "MOLS 1\nX LINE O_W2_1____ O_W2_101__ 1\nY PLAN O_W2_1____ O_W2_101__ 1 H_W2_1____ 1\nDIND 1.0\nENDS\n";
  c.files["pote.dat"] = "BUCK O_W2 O_W2\n  3000.0  0.28  20.0  0.0  15.0\nENDS\nBUCK O_W2 H_W2\n  400.0  0.25  0.0  0.0  15.0\nENDS\n";
  return c;
}

// A C2/c crystal whose cell VESTROMAL once got wrong: the molecule on the twofold axis, its
// inverted copy a molecule of image atoms.
inline Crystal peroxide_c2c() {
  return peroxide("C2/c peroxide",
                  "TITL hydrogen peroxide on a twofold axis of C2/c\nCELL 0.71073 9.0 8.0 10.0 90 105 90\n"
                  "ZERR 4 0 0 0 0 0 0\nLATT 7\nSYMM -X, Y, 1/2-Z\nSFAC O H\nO1 1 0.075 0.30 0.30\n"
                  "H1 2 0.11 0.41 0.35\nEND\n");
}

// P2₁2₁2 with the molecule on the twofold axis along z: the cell's atoms of one asymmetric-unit
// atom alternate between the atom and its copy (1, 101, 1, 101), so KALMORT's species order
// differs from the order of the BASI section.
inline Crystal peroxide_p21212() {
  return peroxide("P21212 peroxide",
                  "TITL hydrogen peroxide on a twofold axis of P21212\nCELL 0.71073 9.0 8.0 10.0 90 90 90\n"
                  "ZERR 4 0 0 0 0 0 0\nLATT -1\nSYMM -X, -Y, Z\nSYMM 1/2+X, 1/2-Y, -Z\nSYMM 1/2-X, 1/2+Y, -Z\n"
                  "SFAC O H\nO1 1 0.08 0.02 0.25\nH1 2 0.12 0.13 0.27\nEND\n");
}

// The mass the element library gives the element `symbol` (-1 when it has no such element).
inline double library_mass(const std::string& symbol) {
  for (int i = 1; i <= shared::atom_library::kElementRecords; ++i) {
    const auto& r = shared::atom_library::elem_libr(i);
    if (r.symbol == symbol) return r.mass;
  }
  return -1.0;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// One atom of the BASI or POLZ section with the record after it.
struct AtomEntry {
  std::string label;
  std::array<double, 3> position{};
  int molecule = 0;
  std::string record;  // "DUPL", "LEVEL" (a site's values), "placeholder" ("LEVEL 1", zeros), "LEVEL 0"
  int rank = 0;
  std::vector<double> values;
};

inline std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The atoms of the section that starts after line `first` (a BASI or POLZ line) up to its ENDS.
inline std::vector<AtomEntry> section_atoms(const std::vector<std::string>& lines, const std::string& keyword) {
  std::vector<AtomEntry> out;
  std::size_t k = 0;
  while (k < lines.size() && lines[k] != keyword) ++k;
  const bool polz = keyword == "POLZ";
  for (++k; k < lines.size() && lines[k] != "ENDS";) {
    AtomEntry e;
    const std::string& a = lines[k++];
    e.label = a.substr(0, 15);
    const std::vector<double> v = numbers(a.substr(15));
    e.position = {v.at(0), v.at(1), v.at(2)};
    e.molecule = static_cast<int>(v.at(3));
    const std::string& r = lines.at(k++);
    if (r == "DUPL") {
      e.record = "DUPL";
    } else if (r == "LEVEL 1") {
      e.record = "placeholder";
      e.values = numbers(lines.at(k++));
      const std::vector<double> dipole = numbers(lines.at(k++));
      e.values.insert(e.values.end(), dipole.begin(), dipole.end());
    } else if (r == "LEVEL 0") {
      e.record = "LEVEL 0";
    } else {
      e.record = "LEVEL";
      e.rank = std::stoi(r.substr(6));
      const int rows = polz ? (e.rank >= 1 ? 3 : 0) + (e.rank >= 2 ? 5 : 0)
                            : 1 + (e.rank >= 1) + (e.rank >= 2) + (e.rank >= 3) + 2 * (e.rank >= 4);
      for (int q = 0; q < rows; ++q) {
        const std::vector<double> row = numbers(lines.at(k++));
        e.values.insert(e.values.end(), row.begin(), row.end());
      }
    }
    out.push_back(e);
  }
  return out;
}

// The lines of the directive file from the first line equal to `from` up to, not including,
// the first later line equal to `to`.
inline std::vector<std::string> between(const std::vector<std::string>& lines, const std::string& from,
                                        const std::string& to) {
  std::vector<std::string> out;
  std::size_t k = 0;
  while (k < lines.size() && lines[k] != from) ++k;
  for (++k; k < lines.size() && lines[k] != to; ++k) out.push_back(lines[k]);
  return out;
}

// The exp-6 energy (eV per cell) of the crystal of a directive file: every pair of BASI atoms
// within the cut-off, each pair of one molecule (same molecule, same cell) left out, the pair's
// BUCK term of the POTE section multiplied by the cubic taper between the CUTO cut-off and that
// cut-off plus the SPLI width.
inline double exp6_energy(const std::vector<std::string>& lines) {
  double unit = 0.0, cut = 0.0, taper = 0.0, extension = 0.0;
  std::array<std::array<double, 3>, 3> lattice{};
  std::map<std::string, std::array<double, 3>> buck;  // "T1 T2" -> A, rho, C
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    if (l.rfind("CUTO", 0) == 0) {
      const auto v = numbers(l.substr(4));
      unit = v.at(0);
      cut = v.at(1) * unit;
    } else if (l.rfind("SPLI", 0) == 0) {
      const auto v = numbers(l.substr(4));
      taper = v.at(0);
      extension = v.at(1);
    } else if (l == "LATT") {
      for (int r = 0; r < 3; ++r) {
        const auto v = numbers(lines.at(k + 1 + static_cast<std::size_t>(r)));
        for (int c = 0; c < 3; ++c)
          lattice[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = v.at(static_cast<std::size_t>(c)) * unit;
      }
    } else if (l.rfind("BUCK ", 0) == 0) {
      std::istringstream w(l.substr(5));
      std::string a, b;
      w >> a >> b;
      const auto v = numbers(lines.at(k + 1));
      buck[a + " " + b] = buck[b + " " + a] = {v.at(0), v.at(1), v.at(2)};
    }
  }
  const auto atoms = dcrystals::section_atoms(lines, "BASI");
  const double reach = cut + extension;
  const double r1 = cut, r2 = cut + taper;
  double e = 0.0;
  // Image range: five cells each way hold the cut-off and the spread of whole molecules across
  // the cell for the crystals of these tests (edges of 6 Å and more).
  const int n = 5;
  for (const auto& a : atoms) {
    for (const auto& b : atoms) {
      const auto& p = buck.at(a.label.substr(0, 4) + " " + b.label.substr(0, 4));
      for (int i = -n; i <= n; ++i) {
        for (int j = -n; j <= n; ++j) {
          for (int l = -n; l <= n; ++l) {
            const bool home = i == 0 && j == 0 && l == 0;
            if (home && a.molecule == b.molecule) continue;  // within one molecule (and the atom itself)
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
              const double t = i * lattice[0][static_cast<std::size_t>(c)] +
                               j * lattice[1][static_cast<std::size_t>(c)] +
                               l * lattice[2][static_cast<std::size_t>(c)];
              const double d =
                  (b.position[static_cast<std::size_t>(c)] - a.position[static_cast<std::size_t>(c)]) * unit + t;
              d2 += d * d;
            }
            const double r = std::sqrt(d2);
            if (r > reach) continue;
            double s = 1.0;
            if (r > r2) {
              s = 0.0;
            } else if (r > r1) {
              const double t = (r - r2) / (r1 - r2);
              s = 3 * t * t - 2 * t * t * t;
            }
            e += 0.5 * s * (p[0] * std::exp(-r / p[1]) - p[2] / (d2 * d2 * d2));
          }
        }
      }
    }
  }
  return e;
}

}  // namespace dcrystals
