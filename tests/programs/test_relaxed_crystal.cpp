// What the end-of-run report says of the relaxed crystal, run as a user runs the programs
// (VESTROMAL on a structure of the published corpus, then KALMORT with and without SYMM): one
// crystal gives one figure of merit whatever the route and the order of its atoms; at constant
// pressure the molecules' turns are those of the crystal, with the cell's rigid turn taken out
// (checked against a turn computed here from the structure files alone), and the elastic
// constants are the crystal's; a linear molecule's spin about its own line is no turn; and the
// structure files of a relaxation without SYMM hold the relaxed crystal, which VESTROMAL reads
// back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/polar_turn.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::lines_of;
using testsupport::Mat3;
using testsupport::read_text_file;

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  const auto b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    try {
      std::size_t used = 0;
      const double x = std::stod(w, &used);
      if (used == w.size()) v.push_back(x);
    } catch (const std::exception&) {
    }
  }
  return v;
}

// A directory of its own for one test, named after it and the process.
fs::path scratch(const std::string& tag) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() / ("relaxed_crystal_" + std::string(info->name()) + tag + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The directive file VESTROMAL wrote for ROOT of the corpus in DIR (with fort.20 beside it).
std::string vestromal_directives(const fs::path& dir, const std::string& root) {
  std::string screen;
  EXPECT_EQ(testsupport::run_vestromal_on_corpus(dir, root, screen), 0) << screen;
  return read_text_file(dir / (root + ".dmain"));
}

// TEXT without its lines that are exactly WORD (the SYMM line, NOPR), and with `MAXI n` set to
// MAXI when that is not empty.
std::string edited(const std::string& text, const std::vector<std::string>& drop, const std::string& maxi = "") {
  std::string out;
  for (const std::string& l : lines_of(text)) {
    if (std::find(drop.begin(), drop.end(), trimmed(l)) != drop.end()) continue;
    out += (!maxi.empty() && l.rfind("MAXI", 0) == 0 ? "MAXI " + maxi : l) + "\n";
  }
  return out;
}

struct KalmortRun {
  std::string report;
  std::string summary;
  std::string simple;  // fort.13
  std::string fdat;    // fort.15
  std::string shelx;   // fort.16
};

// KALMORT on DIRECTIVES in DIR (its fort.20 there), the files of the run read back.
KalmortRun kalmort_in(const fs::path& dir, const std::string& directives) {
  for (const char* f : {"fort.12", "fort.13", "fort.15", "fort.16"}) fs::remove(dir / f);
  std::ofstream(dir / "run.dmain") << directives;
  KalmortRun r;
  EXPECT_EQ(testsupport::run_in(dir, KALMORT_BIN, "run.dmain", r.report, dir / "run.stderr"), 0)
      << r.report.substr(r.report.size() > 3000 ? r.report.size() - 3000 : 0);
  r.summary = read_text_file(dir / "fort.12");
  r.simple = read_text_file(dir / "fort.13");
  r.fdat = read_text_file(dir / "fort.15");
  r.shelx = read_text_file(dir / "fort.16");
  return r;
}

double figure_of_merit(const KalmortRun& r) {
  const auto at = r.summary.find("\n F = ");
  return at == std::string::npos ? std::nan("") : std::stod(r.summary.substr(at + 6, 12));
}

double final_energy(const KalmortRun& r) {
  const auto at = r.summary.find("\nFinal Lattice Energy:   ");
  return at == std::string::npos ? std::nan("") : std::stod(r.summary.substr(at + 25, 14));
}

// The angle of every molecule's single equivalent rotation, 0 where none has occurred, in the
// order of the molecules.
std::vector<double> turns_of(const std::string& report) {
  std::vector<double> angles;
  const std::string block = "\nDirection cosines between axes before and after program run for molecule";
  for (auto at = report.find(block); at != std::string::npos; at = report.find(block, at + 1)) {
    const auto next = report.find(block, at + 1);
    const std::string part = report.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const auto turned = part.find("\nEquivalent to a single rotation of ");
    angles.push_back(turned == std::string::npos ? 0.0 : std::stod(part.substr(turned + 36, 10)));
  }
  return angles;
}

// The 6 × 6 stiffness tensor printed last in the report.
std::array<std::array<double, 6>, 6> stiffness_of(const std::string& report) {
  std::array<std::array<double, 6>, 6> c{};
  const auto at = report.rfind(" Elastic stiffness tensor (Cij): GPa");
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return c;
  const auto rows = lines_of(report.substr(at));
  for (int i = 0; i < 6; ++i) {
    const auto v = numbers_in(rows[static_cast<std::size_t>(i + 1)]);
    EXPECT_EQ(v.size(), 6u) << rows[static_cast<std::size_t>(i + 1)];
    for (std::size_t j = 0; j < 6 && j < v.size(); ++j) c[static_cast<std::size_t>(i)][j] = v[j];
  }
  return c;
}

// The simple structure file: the cell constants and, per atom, its element (the species name's
// first two characters) and its fractions.
struct SimpleFile {
  std::array<double, 6> cell{};
  std::vector<std::string> elements;
  std::vector<std::array<double, 3>> fractions;
};
SimpleFile simple_file(const std::string& text) {
  SimpleFile s;
  for (const std::string& l : lines_of(text)) {
    if (l.rfind("CELL", 0) == 0) {
      const auto v = numbers_in(l.substr(4));
      for (std::size_t k = 0; k < 6 && k < v.size(); ++k) s.cell[k] = v[k];
    } else if (l.rfind("ATOM", 0) == 0) {
      s.elements.push_back(l.substr(6, 2));
      const auto v = numbers_in(l.substr(16));
      s.fractions.push_back({v.at(0), v.at(1), v.at(2)});
    }
  }
  return s;
}

// A cell with the constants CELL (Å, degrees) as columns: a along x, b in the xy plane.
Mat3 cell_vectors(const std::array<double, 6>& cell) {
  const double d = M_PI / 180.0;
  const double ca = std::cos(cell[3] * d), cb = std::cos(cell[4] * d), cg = std::cos(cell[5] * d), sg = std::sin(cell[5] * d);
  const double cx = cb, cy = (ca - cb * cg) / sg, cz = std::sqrt(1.0 - cx * cx - cy * cy);
  return {{{cell[0], cell[1] * cg, cell[2] * cx}, {0.0, cell[1] * sg, cell[2] * cy}, {0.0, 0.0, cell[2] * cz}}};
}

std::array<double, 3> times(const Mat3& m, const std::array<double, 3>& v) {
  std::array<double, 3> r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[static_cast<std::size_t>(i)] += m[i][j] * v[static_cast<std::size_t>(j)];
  }
  return r;
}

// The number of atoms of every molecule, from the report's final atom tables.
std::vector<int> atoms_per_molecule(const std::string& report) {
  std::vector<int> counts;
  const std::string table = "\nFinal crystalographic positions of atoms for molecule";
  for (auto at = report.find(table); at != std::string::npos; at = report.find(table, at + 1)) {
    const auto rows = lines_of(report.substr(at + 1));
    int n = 0;
    for (std::size_t k = 4; k < rows.size() && !trimmed(rows[k]).empty(); ++k) ++n;
    counts.push_back(n);
  }
  return counts;
}

// The turn of every molecule with three atoms or more against the crystal, from the structure
// files alone: the final structure in the frame of the starting one with the rigid turn of its
// cell taken out (r' = Rᵀ·S1·f, R of the polar decomposition of S1·S0⁻¹), and each molecule's
// rotation from a frame built on two of its bonds before and after.
std::vector<double> turns_from_files(const SimpleFile& start, const SimpleFile& end, const std::vector<int>& counts) {
  const Mat3 s0 = cell_vectors(start.cell);
  const Mat3 s1 = cell_vectors(end.cell);
  const Mat3 back = testsupport::mat_mul(testsupport::transposed(testsupport::polar_rotation(s0, s1)), s1);
  std::vector<double> angles;
  std::size_t first = 0;
  for (int n : counts) {
    if (n >= 3) {
      auto frame = [&](const Mat3& s, const std::vector<std::array<double, 3>>& f) {
        const auto r0 = times(s, f[first]), r1 = times(s, f[first + 1]), r2 = times(s, f[first + 2]);
        std::array<double, 3> u{}, v{};
        for (std::size_t i = 0; i < 3; ++i) {
          u[i] = r1[i] - r0[i];
          v[i] = r2[i] - r0[i];
        }
        auto unit = [](std::array<double, 3> x) {
          const double l = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
          for (double& c : x) c /= l;
          return x;
        };
        auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
          return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        const auto e1 = unit(u), e3 = unit(cross(u, v)), e2 = cross(e3, e1);
        return Mat3{{{e1[0], e2[0], e3[0]}, {e1[1], e2[1], e3[1]}, {e1[2], e2[2], e3[2]}}};
      };
      const Mat3 q = testsupport::mat_mul(frame(back, end.fractions), testsupport::transposed(frame(s0, start.fractions)));
      angles.push_back(std::acos(std::clamp(0.5 * (q[0][0] + q[1][1] + q[2][2] - 1.0), -1.0, 1.0)) * 180.0 / M_PI);
    }
    first += static_cast<std::size_t>(n);
  }
  return angles;
}

// ---------------------------------------------------------------------------------------------

// Corundum relaxed with SYMM, without it, and without it with its site types listed in reverse
// order (an oxide ion instead of an aluminium ion is then the one the relaxation keeps in
// place): the same minimum, and one F. The crystal as a whole ends shifted by a different
// amount on each route.
TEST(RelaxedCrystal, OneFigureOfMeritWhateverTheRouteAndTheOrderOfTheAtoms) {
  const fs::path dir = scratch("");
  const std::string symm = vestromal_directives(dir, "corundum");
  const std::string plain = edited(symm, {"SYMM"});
  // The BASI entries (a label line and its multipole lines), and the site types in reverse
  // order: a type is an entry with its moments and the entries after it that repeat them (DUPL).
  const auto lines = lines_of(plain);
  std::size_t basi = 0, ends = 0;
  while (basi < lines.size() && trimmed(lines[basi]) != "BASI") ++basi;
  ends = basi + 1;
  while (ends < lines.size() && trimmed(lines[ends]) != "ENDS") ++ends;
  ASSERT_LT(ends, lines.size());
  std::vector<std::string> entries;
  for (std::size_t k = basi + 1; k < ends; ++k) {
    const std::string w = trimmed(lines[k]);
    const bool label = !w.empty() && std::isalpha(static_cast<unsigned char>(w[0])) && w.rfind("LEVEL", 0) != 0 && w != "DUPL";
    if (label || entries.empty()) entries.emplace_back();
    entries.back() += lines[k] + "\n";
  }
  ASSERT_EQ(entries.size(), 10u);
  std::vector<std::string> types;
  for (const std::string& e : entries) {
    if (e.find("\nDUPL\n") == std::string::npos || types.empty()) types.emplace_back();
    types.back() += e;
  }
  ASSERT_EQ(types.size(), 4u);
  std::string reversed;
  for (std::size_t k = 0; k <= basi; ++k) reversed += lines[k] + "\n";
  for (auto t = types.rbegin(); t != types.rend(); ++t) reversed += *t;
  for (std::size_t k = ends; k < lines.size(); ++k) reversed += lines[k] + "\n";

  const KalmortRun a = kalmort_in(dir, symm), b = kalmort_in(dir, plain), c = kalmort_in(dir, reversed);
  EXPECT_NEAR(final_energy(b), final_energy(a), 1e-4);
  EXPECT_NEAR(final_energy(c), final_energy(a), 1e-4);
  EXPECT_GT(figure_of_merit(a), 1.0);
  EXPECT_NEAR(figure_of_merit(b), figure_of_merit(a), 1e-5);
  EXPECT_NEAR(figure_of_merit(c), figure_of_merit(a), 1e-5);
  fs::remove_all(dir);
}

// Zabuyelite (Li2CO3, C2/c: two carbonate ions in the primitive cell, equivalent by symmetry)
// relaxed at constant pressure with and without SYMM: each route turns the cell as a whole, by
// its own amount. Both print one turn for the two carbonates, equal on both routes and to the
// turn computed here from the structure files with the cell's rigid turn taken out; the elastic
// constants agree and have no component that the monoclinic group (twofold axis along y)
// forbids; F is one number.
TEST(RelaxedCrystal, MonoclinicCrystalAtConstantPressureOnBothRoutes) {
  const fs::path dir = scratch("");
  const std::string symm = edited(vestromal_directives(dir, "zabuyelite"), {"NOPR"});
  ASSERT_NE(symm.find("\nCONP\n"), std::string::npos);
  const SimpleFile start = simple_file(kalmort_in(dir, edited(symm, {"SYMM"}, "0")).simple);
  std::vector<std::vector<double>> turns;
  std::vector<std::array<std::array<double, 6>, 6>> constants;
  std::vector<double> merit;
  for (const std::string& directives : {symm, edited(symm, {"SYMM"})}) {
    const KalmortRun r = kalmort_in(dir, directives);
    EXPECT_NE(r.summary.find(" Valid minimisation"), std::string::npos) << r.summary;
    EXPECT_NE(r.report.find("\n The cell turned as a whole by "), std::string::npos);
    turns.push_back(turns_of(r.report));
    ASSERT_EQ(turns.back().size(), 2u) << r.report;
    const std::vector<double> own = turns_from_files(start, simple_file(r.simple), atoms_per_molecule(r.report));
    ASSERT_EQ(own.size(), 2u);
    for (std::size_t m = 0; m < 2; ++m) {
      EXPECT_GT(own[m], 0.5);
      EXPECT_NEAR(turns.back()[m], own[m], 2e-3) << "molecule " << m + 1;
    }
    EXPECT_NEAR(turns.back()[1], turns.back()[0], 2e-5);
    constants.push_back(stiffness_of(r.report));
    merit.push_back(figure_of_merit(r));
  }
  for (std::size_t m = 0; m < 2; ++m) EXPECT_NEAR(turns[1][m], turns[0][m], 1e-4);
  EXPECT_NEAR(merit[1], merit[0], 1e-3);
  const std::array<std::array<int, 2>, 8> forbidden = {{{1, 4}, {1, 6}, {2, 4}, {2, 6}, {3, 4}, {3, 6}, {4, 5}, {5, 6}}};
  for (const auto& c : constants) {
    for (const auto& [i, j] : forbidden) EXPECT_NEAR(c[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)], 0.0, 2e-4) << "C" << i << j;
  }
  EXPECT_GT(std::fabs(constants[0][0][4]), 1.0);  // C15, which the group allows
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(constants[1][i][j], constants[0][i][j], 1e-3) << "C" << i + 1 << j + 1;
  }
  fs::remove_all(dir);
}

// Linear molecules on the threefold axes of Pa-3 (an acetylene-like crystal with generic
// charges and potentials): relaxed with SYMM, whose coordinates may turn a molecule about its
// own line, and without it, the report counts no turn about the line, and F is one number.
TEST(RelaxedCrystal, LinearMoleculesOnThreefoldAxesOnBothRoutes) {
  const fs::path dir = scratch("");
  std::ofstream(dir / "linear.res") << "TITL linear molecules on threefold axes, Pa-3\n"
                                       "CELL 0.71073 6.10 6.10 6.10 90.0 90.0 90.0\nLATT 1\n"
                                       "SYMM -X+1/2,-Y,Z+1/2\nSYMM -X,Y+1/2,-Z+1/2\nSYMM -X+1/2,Y+1/2,Z\nSYMM -Y,-Z,-X\n"
                                       "SYMM -Y+1/2,-Z,X+1/2\nSYMM -Y,Z+1/2,-X+1/2\nSYMM -Y+1/2,Z+1/2,X\nSYMM -Z,-X,-Y\n"
                                       "SYMM -Z+1/2,-X,Y+1/2\nSYMM -Z,X+1/2,-Y+1/2\nSYMM -Z+1/2,X+1/2,Y\nSFAC C H\n"
                                       "C1     1   0.056000   0.056000   0.056000  11.00000 0.05000\n"
                                       "H1     2   0.152000   0.152000   0.152000  11.00000 0.05000\nEND\n";
  std::ofstream(dir / "linear.cutoff") << "C_ C_ 1.70\nC_ H_ 1.20\n";
  std::ofstream(dir / "linear.dma") << "C_W2_1____  0.000000  0.000000  0.000000  Rank 0\n  -0.050000\n"
                                       "C_W2I3____  0.000000  0.000000  0.000000  Rank 0\n  -0.050000\n"
                                       "H_W1_1____  0.000000  0.000000  0.000000  Rank 0\n  0.050000\n"
                                       "H_W1I3____  0.000000  0.000000  0.000000  Rank 0\n  0.050000\n";
  std::ofstream(dir / "linear.mols") << "MOLS 1\nZ LINE C_W2_1____ C_W2I3____ 1\nLINE\nENDS\n";
  std::ofstream(dir / "pote.dat") << "BUCK C_W2 C_W2\n  3832.129347  0.27777778  25.286832  0.0  15.0\nENDS\n"
                                     "BUCK C_W2 H_W1\n  689.533538  0.27252914  5.978944  0.0  15.0\nENDS\n"
                                     "BUCK H_W1 H_W1\n  124.071099  0.26737968  1.413691  0.0  15.0\nENDS\n";
  std::ofstream(dir / "fort.22") << "linear.res\nlinear.cutoff\n4.0000\nN\nY\nY\nY\n0\nY\nlinear.dma\nY\nlinear.mols\nN\nY\npote.dat\n";
  std::ofstream(dir / "batch.txt") << "x\n";
  std::string screen;
  ASSERT_EQ(testsupport::run_in(dir, VESTROMAL_BIN, "batch.txt", screen), 0) << screen;
  const std::string symm = read_text_file(dir / "linear.dmain");
  ASSERT_NE(symm.find("\nSYMM\n"), std::string::npos);
  ASSERT_NE(symm.find("\nLINE\n"), std::string::npos);
  const KalmortRun a = kalmort_in(dir, symm), b = kalmort_in(dir, edited(symm, {"SYMM"}));
  EXPECT_NEAR(final_energy(b), final_energy(a), 1e-4);
  for (const KalmortRun* r : {&a, &b}) {
    const auto turns = turns_of(r->report);
    ASSERT_EQ(turns.size(), 4u);
    for (double t : turns) EXPECT_LT(t, 1e-3);
  }
  EXPECT_LT(figure_of_merit(a), 10.0);
  EXPECT_NEAR(figure_of_merit(b), figure_of_merit(a), 1e-4);
  fs::remove_all(dir);
}

// A relaxation without SYMM writes the relaxed crystal to fort.16 and fort.15 (the primitive
// cell, P1, every atom under its element), and VESTROMAL, reading either back, finds that
// crystal: the same cell and the same atoms at the same fractions.
TEST(RelaxedCrystal, StructureFilesOfAPlainRunReadBackByVestromal) {
  const fs::path dir = scratch("");
  const std::string plain = edited(vestromal_directives(dir, "zabuyelite"), {"SYMM"});
  const KalmortRun r = kalmort_in(dir, plain);
  const SimpleFile relaxed = simple_file(r.simple);
  ASSERT_EQ(relaxed.elements.size(), 12u);
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"relaxed.res", r.shelx}, {"relaxed.fdat", r.fdat}}) {
    SCOPED_TRACE(name);
    const fs::path back = dir / ("back_" + name);
    fs::create_directories(back);
    std::ofstream(back / name) << text;
    fs::copy_file(dir / "zabuyelite.cutoff", back / "zabuyelite.cutoff");
    std::ofstream(back / "fort.22") << name << "\nzabuyelite.cutoff\n4.0000\nN\nN\nW\nN\n0\nN\nN\nN\n";
    std::ofstream(back / "batch.txt") << "x\n";
    std::string screen;
    ASSERT_EQ(testsupport::run_in(back, VESTROMAL_BIN, "batch.txt", screen), 0) << screen;
    const auto lines = lines_of(read_text_file(back / "relaxed.dmain"));
    double unit = 0.0;
    Mat3 latt{};  // rows: the cell vectors, lattice units
    std::vector<std::string> elements;
    std::vector<std::array<double, 3>> positions;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string w = trimmed(lines[k]);
      if (w.rfind("CUTO", 0) == 0) unit = numbers_in(w.substr(4)).at(0);
      if (w == "LATT") {
        for (int i = 0; i < 3; ++i) {
          const auto v = numbers_in(lines.at(k + 1 + static_cast<std::size_t>(i)));
          for (int j = 0; j < 3; ++j) latt[i][j] = v.at(static_cast<std::size_t>(j));
        }
      }
      if (w == "BASI") {
        for (std::size_t j = k + 1; j < lines.size() && trimmed(lines[j]) != "ENDS"; ++j) {
          const std::string a = trimmed(lines[j]);
          if (a.empty() || !std::isalpha(static_cast<unsigned char>(a[0])) || a.rfind("LEVEL", 0) == 0 || a == "DUPL") continue;
          elements.push_back(a.substr(0, 2));
          const auto v = numbers_in(a.substr(15));
          positions.push_back({v.at(0), v.at(1), v.at(2)});
        }
      }
    }
    ASSERT_GT(unit, 0.0);
    // The cell: edges and angles of the LATT vectors against fort.13's.
    std::array<double, 6> cell{};
    for (int i = 0; i < 3; ++i) cell[static_cast<std::size_t>(i)] = unit * std::sqrt(latt[i][0] * latt[i][0] + latt[i][1] * latt[i][1] + latt[i][2] * latt[i][2]);
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      const double dot = unit * unit * (latt[j][0] * latt[k][0] + latt[j][1] * latt[k][1] + latt[j][2] * latt[k][2]);
      cell[static_cast<std::size_t>(3 + i)] = std::acos(dot / (cell[static_cast<std::size_t>(j)] * cell[static_cast<std::size_t>(k)])) * 180.0 / M_PI;
    }
    // fort.16 gives four decimals, fort.15 six significant digits.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(cell[i], relaxed.cell[i], 6e-5 + 5e-6 * relaxed.cell[i]) << i;
    // Every relaxed atom is an atom read back, of its element, at its fractions (less whole cells).
    ASSERT_EQ(elements.size(), relaxed.elements.size());
    const Mat3 to_fractions = testsupport::inverse(testsupport::transposed(latt));
    std::vector<bool> used(elements.size(), false);
    for (std::size_t a = 0; a < relaxed.elements.size(); ++a) {
      bool found = false;
      for (std::size_t b = 0; b < elements.size() && !found; ++b) {
        if (used[b] || elements[b] != relaxed.elements[a]) continue;
        const auto f = times(to_fractions, positions[b]);
        double off = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
          const double d = f[i] - relaxed.fractions[a][i];
          off = std::max(off, std::fabs(d - std::round(d)));
        }
        if (off < 2e-5) found = used[b] = true;
      }
      EXPECT_TRUE(found) << "atom " << a + 1 << " " << relaxed.elements[a];
    }
  }
  fs::remove_all(dir);
}

}  // namespace
