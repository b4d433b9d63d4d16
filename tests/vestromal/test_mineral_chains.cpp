// tests/vestromal/test_mineral_chains.cpp — salts, a cubic ionic crystal, a rhombohedral
// molecular crystal and a subgroup reduction, each from its structure file through VESTROMAL
// (batch mode, the command file beside the structure) and KALMORT's relaxation in
// symmetry-adapted coordinates. The relaxed crystal must keep its space group: an independent
// symmetry finder written here takes every operator of the starting structure (integer
// matrices on the primitive lattice that keep its metric, with the translation that maps the
// atoms onto atoms of the same element) and checks that each still maps the relaxed structure
// (fort.8) onto itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "directive_crystals.hpp"
#include "vestromal_process.hpp"

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;  // m[k] = lattice vector k (Cartesian)

struct Structure {
  Mat vectors{};
  std::vector<std::string> elements;
  std::vector<Vec> fractional;  // along the lattice vectors
};

Vec solve(const Mat& v, const Vec& x) {
  // x = Σ f_k v[k]: Cramer's rule.
  auto det = [](const Vec& a, const Vec& b, const Vec& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  };
  const double d = det(v[0], v[1], v[2]);
  return {det(x, v[1], v[2]) / d, det(v[0], x, v[2]) / d, det(v[0], v[1], x) / d};
}

void add_atom(Structure& s, const std::string& label, const Vec& x) {
  s.elements.push_back(label.substr(0, 2));
  s.fractional.push_back(solve(s.vectors, x));
}

// The starting structure of a directive file: LATT and the BASI atoms (lattice units).
Structure initial_structure(const std::vector<std::string>& lines) {
  Structure s;
  for (std::size_t k = 0; k + 3 < lines.size(); ++k) {
    if (lines[k] != "LATT") continue;
    for (int r = 0; r < 3; ++r) {
      const auto v = dcrystals::numbers(lines[k + 1 + static_cast<std::size_t>(r)]);
      s.vectors[static_cast<std::size_t>(r)] = {v.at(0), v.at(1), v.at(2)};
    }
    break;
  }
  for (const auto& a : dcrystals::section_atoms(lines, "BASI")) add_atom(s, a.label, a.position);
  return s;
}

// The relaxed structure KALMORT writes to fort.8: three lattice vectors, then one line per atom.
Structure final_structure(const std::string& text) {
  const auto lines = dcrystals::lines_of(text);
  Structure s;
  for (int r = 0; r < 3; ++r) {
    const auto v = dcrystals::numbers(lines.at(static_cast<std::size_t>(r)));
    s.vectors[static_cast<std::size_t>(r)] = {v.at(0), v.at(1), v.at(2)};
  }
  for (std::size_t k = 3; k < lines.size(); ++k) {
    if (lines[k].size() < 17) continue;
    const auto v = dcrystals::numbers(lines[k].substr(16));
    add_atom(s, lines[k].substr(1, 15), {v.at(0), v.at(1), v.at(2)});
  }
  return s;
}

double length(const Vec& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Distance in lattice units between fractional positions modulo the lattice (nearest image of
// the difference reduced into [-1/2, 1/2), good for the small tolerances used here).
double gap(const Structure& s, const Vec& p, const Vec& q) {
  Vec x{};
  for (int k = 0; k < 3; ++k) {
    const double d = p[k] - q[k] - std::round(p[k] - q[k]);
    for (int i = 0; i < 3; ++i) x[i] += d * s.vectors[static_cast<std::size_t>(k)][i];
  }
  return length(x);
}

using IntMat = std::array<std::array<int, 3>, 3>;

Vec apply(const IntMat& w, const Vec& f) {
  Vec y{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) y[i] += w[i][j] * f[j];
  return y;
}

// Whether the rotation part w (on fractional coordinates) maps the structure onto itself with
// some translation, every atom within `tolerance` (lattice units) of an atom of its element.
bool maps_onto_itself(const Structure& s, const IntMat& w, double tolerance) {
  const Vec first = apply(w, s.fractional[0]);
  for (std::size_t j = 0; j < s.fractional.size(); ++j) {
    if (s.elements[j] != s.elements[0]) continue;
    Vec t{};
    for (int k = 0; k < 3; ++k) t[k] = s.fractional[j][k] - first[k];
    bool all = true;
    for (std::size_t i = 0; i < s.fractional.size() && all; ++i) {
      Vec y = apply(w, s.fractional[i]);
      for (int k = 0; k < 3; ++k) y[k] += t[k];
      bool found = false;
      for (std::size_t q = 0; q < s.fractional.size() && !found; ++q) {
        found = s.elements[q] == s.elements[i] && gap(s, y, s.fractional[q]) < tolerance;
      }
      all = found;
    }
    if (all) return true;
  }
  return false;
}

// The rotation parts of the space group of a structure: integer matrices with entries -1, 0, 1
// that keep the metric of the lattice and map the atoms onto themselves.
std::vector<IntMat> point_operations(const Structure& s, double tolerance) {
  std::vector<IntMat> out;
  double g[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g[i][j] = dot(s.vectors[static_cast<std::size_t>(i)], s.vectors[static_cast<std::size_t>(j)]);
  const double scale = g[0][0] + g[1][1] + g[2][2];
  for (int code = 0; code < 19683; ++code) {
    IntMat w{};
    int c = code;
    for (auto& row : w)
      for (int& v : row) {
        v = c % 3 - 1;
        c /= 3;
      }
    // W^T G W = G: the images of the lattice vectors have the same lengths and angles.
    bool metric = true;
    for (int i = 0; i < 3 && metric; ++i)
      for (int j = 0; j < 3 && metric; ++j) {
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) v += w[k][i] * g[k][l] * w[l][j];
        metric = std::abs(v - g[i][j]) < 1e-7 * scale;
      }
    if (metric && maps_onto_itself(s, w, tolerance)) out.push_back(w);
  }
  return out;
}

using vprocess::printed_values;
using vprocess::tail_of;

// The lattice vectors of KALMORT's report after " Final lattice vectors are" (15 decimals).
Mat final_vectors(const std::string& output) {
  const std::size_t at = output.rfind(" Final lattice vectors are");
  EXPECT_NE(at, std::string::npos);
  const auto lines = dcrystals::lines_of(output.substr(at));
  Mat m{};
  for (int r = 0; r < 3; ++r) {
    const auto v = dcrystals::numbers(lines.at(static_cast<std::size_t>(r) + 1));
    m[static_cast<std::size_t>(r)] = {v.at(0), v.at(1), v.at(2)};
  }
  return m;
}

struct Chain {
  const char* name;
  const char* root;
  std::vector<std::string> files;
  int order;                 // operators of the starting structure's space group modulo the lattice
  std::string answers = "";  // a command file of its own (else <root>.fort22)
  bool reduced = false;      // relaxed in a subgroup: only the subgroup need stay
};

struct ChainRun {
  vprocess::ProgramRun vestromal;
  vprocess::ProgramRun kalmort;
};

ChainRun run_chain(const Chain& c) {
  const std::filesystem::path dir = vprocess::directory_with(std::string("chain_") + c.name, c.files);
  std::ofstream(dir / "fort.22") << (c.answers.empty() ? vprocess::structure_file(std::string(c.root) + ".fort22") : c.answers);
  ChainRun r;
  r.vestromal = vprocess::run_vestromal(dir, "x\n");
  r.kalmort = vprocess::run_in(dir, KALMORT_BIN, std::string(c.root) + ".dmain");
  return r;
}

const std::vector<std::string> kAgs4 = {"ags4.res", "ags4.cutoff", "ags4.mols", "pote.dat"};

std::vector<Chain> chains() {
  return {
      // P-4: AsF6⁻ on the -4 axis, two thiocyanogen dimers, Ag⁺ a free ion.
      {"ags4", "ags4", kAgs4, 4},
      // The same salt reduced to P1 by removing representation 2, with the shipped axis file.
      {"ags4_reduced", "ags4", kAgs4, 4,
       "ags4.res\nags4.cutoff\n  4.0000\nN\nY\nY\nY\n           2\n           0\nN\nY\nags4.mols\nN\nY\npote.dat\n",
       true},
      // R-3c calcite (hexagonal axes): carbonate ions and Ca²⁺, charges and potentials.
      {"calcite", "calcite", {"calcite.res", "calcite.cutoff", "calcite.mols", "calcite.dma", "calcite.pote"}, 12},
      // Fm-3m rock salt: ions only, an axis file without molecules.
      {"rocksalt", "rocksalt", {"rocksalt.res", "rocksalt.cutoff", "rocksalt.mols", "rocksalt.dma", "rocksalt.pote"}, 48},
      // R-3 cyclohexasulfur, hexagonal and rhombohedral axes.
      {"s6_hexagonal", "s6_hexagonal", {"s6_hexagonal.res", "s6_hexagonal.cutoff", "s6_hexagonal.mols", "pote.dat"}, 6},
      {"s6_rhombohedral", "s6_rhombohedral",
       {"s6_rhombohedral.res", "s6_rhombohedral.cutoff", "s6_rhombohedral.mols", "pote.dat"}, 6},
  };
}

class MineralChain : public ::testing::TestWithParam<Chain> {};

TEST_P(MineralChain, RelaxesInSymmetryAdaptedCoordinatesAndKeepsItsSpaceGroup) {
  const Chain& c = GetParam();
  const ChainRun r = run_chain(c);
  ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
  const vprocess::ProgramRun& k = r.kalmort;
  ASSERT_EQ(k.status, 0) << tail_of(k.output);
  EXPECT_NE(k.output.find(" Symmetry Adapted"), std::string::npos);
  EXPECT_NE(k.output.find("VALID MINIMISATION"), std::string::npos) << tail_of(k.output);
  EXPECT_EQ(k.output.find("ERROR"), std::string::npos) << tail_of(k.output);
  const std::vector<double> total = printed_values(k.output, " Total lattice energy....................=");
  ASSERT_GE(total.size(), 2u);
  EXPECT_LT(total.back(), total.front());

  const Structure start = initial_structure(dcrystals::lines_of(k.file(std::string(c.root) + ".dmain")));
  const Structure end = final_structure(k.file("fort.8"));
  ASSERT_EQ(end.fractional.size(), start.fractional.size());
  const std::vector<IntMat> group = point_operations(start, 1e-8);
  ASSERT_EQ(static_cast<int>(group.size()), c.order);
  // The relaxed structure has moved (the cell at least) and keeps every operation.
  double moved = 0.0;
  for (int q = 0; q < 3; ++q) moved += length(end.vectors[q]) - length(start.vectors[q]);
  EXPECT_GT(std::abs(moved), 1e-4);
  if (!c.reduced) {
    for (const IntMat& w : group) EXPECT_TRUE(maps_onto_itself(end, w, 1e-6)) << c.name;
  }
  std::filesystem::remove_all(k.dir);
}

INSTANTIATE_TEST_SUITE_P(Crystals, MineralChain, ::testing::ValuesIn(chains()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A free ion has no axes: its multipole record is a charge alone (a rank-0 site), from the
// multipole file when one is given (Ca²⁺ of calcite, Na⁺ of rock salt), zero otherwise (Ag⁺ of
// the silver salt, whose molecules keep the placeholder charge and dipole).
TEST(MineralChainFreeIons, FreeIonsCarryTheirChargeAlone) {
  struct Case {
    Chain chain;
    std::string ion;
    double charge;
  };
  const std::vector<Chain> all = chains();
  const Case cases[] = {{all[0], "Ag", 0.0}, {all[2], "Ca", 2.0}, {all[3], "Na", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain.name);
    const ChainRun r = run_chain(c.chain);
    ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
    int ions = 0;
    for (const auto& a : dcrystals::section_atoms(dcrystals::lines_of(r.vestromal.file(std::string(c.chain.root) + ".dmain")), "BASI")) {
      if (a.molecule != 0) {
        EXPECT_NE(a.label.substr(0, 2), c.ion);
        continue;
      }
      ++ions;
      if (a.record == "DUPL") continue;
      EXPECT_EQ(a.record, "LEVEL") << a.label;
      EXPECT_EQ(a.rank, 0) << a.label;
      ASSERT_EQ(a.values.size(), 1u) << a.label;
      if (a.label.substr(0, 2) == c.ion) {
        EXPECT_EQ(a.values[0], c.charge) << a.label;
      }
    }
    EXPECT_GT(ions, 0);
    EXPECT_EQ(r.kalmort.status, 0) << tail_of(r.kalmort.output);
    std::filesystem::remove_all(r.kalmort.dir);
  }
}

// A multipole file that gives a free ion a dipole: the directive file carries its charge alone,
// and the listing says that the moments above the charge were left out.
TEST(MineralChainFreeIons, MomentsAboveTheChargeOfAFreeIonAreNamedAndLeftOut) {
  Chain c = chains()[3];
  const std::filesystem::path dir = vprocess::directory_with("chain_ion_dipole", c.files);
  std::ofstream(dir / "rocksalt.dma") << "! a dipole on the sodium site\n"
                                         "Na01_1____  0.000000  0.000000  0.000000  Rank 1\n"
                                         "   1.000000\n   0.100000   0.000000   0.000000\n"
                                         "Cl01_1____  0.000000  0.000000  0.000000  Rank 0\n  -1.000000\n";
  std::ofstream(dir / "fort.22") << vprocess::structure_file("rocksalt.fort22");
  const vprocess::ProgramRun v = vprocess::run_vestromal(dir, "x\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::string listing = v.file("fort.21");
  EXPECT_NE(listing.find("\n Note - atom Na01_1____1____ is a free ion: only the charge of its multipole site is written\n"),
            std::string::npos);
  EXPECT_EQ(listing.find("Note - atom Cl01"), std::string::npos);
  for (const auto& a : dcrystals::section_atoms(dcrystals::lines_of(v.file("rocksalt.dmain")), "BASI")) {
    if (a.record == "DUPL") continue;
    EXPECT_EQ(a.rank, 0) << a.label;
    EXPECT_EQ(a.values, std::vector<double>{a.label[0] == 'N' ? 1.0 : -1.0}) << a.label;
  }
  std::filesystem::remove_all(dir);
}

// Charges rounded as people write them: the multipole file gives Na 1.000000 and Cl -0.999996,
// which leaves 4e-6 e on every formula unit. VESTROMAL says so on the screen and in the listing,
// with the sum over the cell it writes (half its ions are Cl) and per ion; KALMORT warns of the
// residual and relaxes the cell as a neutral one. The formal charges leave no word.
TEST(MineralChainFreeIons, ChargesThatDoNotSumToZeroAreSaidWithTheirResidual) {
  struct Case {
    const char* name;
    const char* chlorine;
    double residual_per_formula_unit;
  };
  const Case cases[] = {{"rounded", "  -0.999996", 4.0e-6}, {"formal", "  -1.000000", 0.0}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Chain c = chains()[3];
    const std::filesystem::path dir = vprocess::directory_with(std::string("chain_residual_") + cs.name, c.files);
    std::ofstream(dir / "rocksalt.dma") << "! rounded charges\n"
                                           "Na01_1____  0.000000  0.000000  0.000000  Rank 0\n   1.000000\n"
                                           "Cl01_1____  0.000000  0.000000  0.000000  Rank 0\n"
                                        << cs.chlorine << "\n";
    std::ofstream(dir / "fort.22") << vprocess::structure_file("rocksalt.fort22");
    const vprocess::ProgramRun v = vprocess::run_vestromal(dir, "x\n");
    ASSERT_EQ(v.status, 0) << v.output;
    int ions = 0;
    for (const auto& a : dcrystals::section_atoms(dcrystals::lines_of(v.file("rocksalt.dmain")), "BASI")) {
      (void)a;
      ++ions;
    }
    ASSERT_GT(ions, 0);
    const char* said = " Warning - the charges written to the directive file sum to";
    for (const std::string& text : {v.output, v.file("fort.21")}) {
      const std::size_t at = text.find(said);
      ASSERT_EQ(at != std::string::npos, cs.residual_per_formula_unit > 0.0) << text;
      if (at == std::string::npos) continue;
      double per_cell = 0.0;
      double per_ion = 0.0;
      const std::string rest = text.substr(at + std::string(said).size(), 80);
      ASSERT_EQ(std::sscanf(rest.c_str(), "%lf e per cell (%lf e per molecule", &per_cell, &per_ion), 2) << rest;
      EXPECT_NEAR(per_cell, ions / 2 * cs.residual_per_formula_unit, 1e-12);
      EXPECT_NEAR(per_ion, cs.residual_per_formula_unit / 2, 1e-9);
    }
    const vprocess::ProgramRun k = vprocess::run_in(dir, KALMORT_BIN, "rocksalt.dmain");
    EXPECT_EQ(k.status, 0) << tail_of(k.output);
    EXPECT_NE(k.output.find("VALID MINIMISATION"), std::string::npos) << tail_of(k.output);
    EXPECT_EQ(k.output.find(" Warning - the charges of the unit cell sum to") != std::string::npos,
              cs.residual_per_formula_unit > 0.0)
        << tail_of(k.output);
    std::filesystem::remove_all(dir);
  }
}

// S6 in the rhombohedral setting of R-3: the relaxed cell is still rhombohedral (a = b = c,
// alpha = beta = gamma, to rounding), and the crystal reaches the energy of the same crystal
// relaxed in the hexagonal setting. (The two settings' starting energies already differ by
// about 5e-6 eV, from the cut-offs, which count in units of each file's own cell edge c.)
TEST(MineralChainRhombohedral, SettingsKeepTheCellAndReachOneEnergy) {
  const std::vector<Chain> all = chains();
  const ChainRun hex = run_chain(all[4]);
  const ChainRun rho = run_chain(all[5]);
  ASSERT_EQ(hex.kalmort.status, 0) << tail_of(hex.kalmort.output);
  ASSERT_EQ(rho.kalmort.status, 0) << tail_of(rho.kalmort.output);
  const Mat v = final_vectors(rho.kalmort.output);
  const double a = length(v[0]), b = length(v[1]), c = length(v[2]);
  EXPECT_NEAR(b / a, 1.0, 1e-9);
  EXPECT_NEAR(c / a, 1.0, 1e-9);
  const double alpha = dot(v[1], v[2]) / (b * c), beta = dot(v[0], v[2]) / (a * c), gamma = dot(v[0], v[1]) / (a * b);
  EXPECT_NEAR(beta, alpha, 1e-9);
  EXPECT_NEAR(gamma, alpha, 1e-9);
  // The hexagonal cell of the same lattice: a_R = √(3a_H² + c_H²)/3 (lattice units of each file
  // differ, so compare in Å through the final SHELX cells).
  const auto cell_of = [](const std::string& shelx) {
    for (const auto& line : dcrystals::lines_of(shelx)) {
      if (line.rfind("CELL", 0) == 0) return dcrystals::numbers(line.substr(8));
    }
    return std::vector<double>{};
  };
  const auto hc = cell_of(hex.kalmort.file("fort.16"));
  const auto rc = cell_of(rho.kalmort.file("fort.16"));
  ASSERT_EQ(hc.size(), 6u);
  ASSERT_EQ(rc.size(), 6u);
  EXPECT_NEAR(std::sqrt(3.0 * hc[0] * hc[0] + hc[2] * hc[2]) / 3.0, rc[0], 2e-4);  // four decimals printed
  const double eh = printed_values(hex.kalmort.output, " Total lattice energy....................=").back();
  const double er = printed_values(rho.kalmort.output, " Total lattice energy....................=").back();
  EXPECT_NEAR(er, eh, 2e-5);
  std::filesystem::remove_all(hex.kalmort.dir);
  std::filesystem::remove_all(rho.kalmort.dir);
}

// After a reduction to P1 the side file of the axis definitions and the MOLX block name every
// molecule type, each definition with three different atoms, so that KALMORT can find them.
TEST(MineralChainSubgroup, ReducedAxisDefinitionsNameEveryMoleculeWithDistinctAtoms) {
  const ChainRun r = run_chain(chains()[1]);
  ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
  const std::string side = r.vestromal.file("ags4.new.mols");
  const auto lines = dcrystals::lines_of(side);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "MOLX   3");  // AsF6 and the two dimers, no longer equivalent in P1
  int planes = 0;
  for (const auto& l : lines) {
    if (l.rfind("Y PLANE", 0) != 0) continue;
    ++planes;
    std::istringstream in(l.substr(8));
    std::string p1, p2, p3;
    int n1 = 0, n2 = 0;
    in >> p1 >> p2 >> n1 >> p3 >> n2;
    EXPECT_NE(p1, p2) << l;
    EXPECT_NE(p2, p3) << l;
    EXPECT_NE(p1, p3) << l;
  }
  EXPECT_EQ(planes, 3);
  const std::string dmain = r.vestromal.file("ags4.dmain");
  EXPECT_NE(dmain.find(side.substr(0, side.size() - 5)), std::string::npos) << "the MOLX block of the directive file";
  EXPECT_EQ(r.kalmort.status, 0) << tail_of(r.kalmort.output);
  std::filesystem::remove_all(r.kalmort.dir);
}

}  // namespace
