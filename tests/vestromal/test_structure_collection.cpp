// tests/vestromal/test_structure_collection.cpp — the chain from a published structure to a
// relaxed crystal, on the collection of tests/data/structures/collection (made from files of
// Debian data packages by tests/data/gen/collection.py): VESTROMAL in batch mode with the
// committed answers, bond table, potentials and, where the crystal has them, charges and axis
// definitions; then KALMORT on the directive file it wrote. VESTROMAL's cell, operators,
// molecules and Z are held against the generator's independent reference (its own reading and
// expansion of the file, gemmi's and spglib's group, its own bond search); KALMORT must end
// normally with a reported outcome, and the relaxed structure it writes (fort.16) must still
// have the reference's space group: its cell metric kept by every rotation of the group, and
// its asymmetric unit, expanded by the reference operators, giving exactly the reference's
// number of sites (an atom moved off its special position splits into several).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "structure/fdat_store.hpp"
#include "support/process_run.hpp"
#include "vestromal_fixture.hpp"
#include "unit_compositions.hpp"
#include "vestromal_process.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

struct Crystal {
  const char* root;
  bool valid;         // the relaxation must end valid, at a minimum (eigenvalue test passed)
  const char* notice; // a line VESTROMAL's listing must hold, or nullptr
};

const Crystal kCrystals[] = {
    // Quartz with z = 0.6667 for Si on the twofold axis: its copies are merged onto the axis.
    {"quartz", true, " Atom Si1     lies  0.00018 Angstrom from a special position"},
    // Residual-density peaks among the atoms of a solution.
    {"vpo_peaks", false, "     3 residual-density peaks (Q1 to Q3) are not atoms: passed over"},
    // Salts of molecular ions with single-atom ions: carbonate in R-3c, sulfates in Pbnm (Pnma) and P6(3).
    {"calcite", true, nullptr},
    {"barite", true, nullptr},
    {"likso4", true, nullptr},
    // An ion-only crystal of a cubic group, Fm-3m, with no definition file.
    {"halite", true, nullptr},
    // R-3 on rhombohedral axes: the relaxed cell keeps its threefold axis.
    {"sulfur_s6", true, nullptr},
};

std::string collection_file(const std::string& name) { return vprocess::structure_file("collection/" + name); }

using Frac = std::array<double, 3>;

struct Op {
  std::array<std::array<int, 3>, 3> r{};
  Frac t{};
};

// One term of an operator row: "-x", "+y", "1/3", "-1/2"; rows as the generator writes them.
Op parse_op(const std::string& text) {
  Op op;
  std::stringstream rows(text);
  std::string row;
  for (int i = 0; i < 3 && std::getline(rows, row, ','); ++i) {
    std::size_t k = 0;
    while (k < row.size()) {
      double sign = 1.0;
      if (row[k] == '+' || row[k] == '-') sign = row[k++] == '-' ? -1.0 : 1.0;
      if (row[k] == 'x' || row[k] == 'y' || row[k] == 'z') {
        op.r[static_cast<std::size_t>(i)][static_cast<std::size_t>(row[k] - 'x')] = static_cast<int>(sign);
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end < row.size() && row[end] != '+' && row[end] != '-') ++end;
      const std::string number = row.substr(k, end - k);
      const std::size_t slash = number.find('/');
      op.t[static_cast<std::size_t>(i)] +=
          sign * (slash == std::string::npos ? std::stod(number) : std::stod(number.substr(0, slash)) / std::stod(number.substr(slash + 1)));
      k = end;
    }
  }
  return op;
}

struct Reference {
  std::array<double, 6> cell{};
  int points = 0, nsym = 0, z = 0, units = 0;
  std::vector<std::pair<std::string, int>> unit_kinds;  // per conventional cell, sorted
  std::vector<std::pair<std::string, Frac>> sites;
  std::vector<Op> ops;
};

Reference read_reference(const std::string& root) {
  Reference ref;
  std::istringstream in(collection_file(root + ".ref"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "cell") {
      for (double& v : ref.cell) w >> v;
    }
    if (key == "points") w >> ref.points;
    if (key == "nsym") w >> ref.nsym;
    if (key == "z") w >> ref.z;
    if (key == "units") w >> ref.units;
    if (key == "unit") {
      std::pair<std::string, int> u;
      w >> u.first >> u.second;
      ref.unit_kinds.push_back(u);
    }
    if (key == "atom") {
      std::pair<std::string, Frac> s;
      w >> s.first >> s.second[0] >> s.second[1] >> s.second[2];
      ref.sites.push_back(s);
    }
    if (key == "op") {
      std::string t;
      w >> t;
      ref.ops.push_back(parse_op(t));
    }
  }
  return ref;
}

// The structure KALMORT wrote to fort.16: its cell and its asymmetric unit.
struct Relaxed {
  std::array<double, 6> cell{};
  std::vector<std::pair<int, Frac>> atoms;  // SFAC number, fractional position
};

Relaxed read_fort16(const std::string& text) {
  Relaxed r;
  std::istringstream in(text);
  bool atoms = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "CELL") {
      double lambda = 0.0;
      w >> lambda;
      for (double& v : r.cell) w >> v;
    } else if (key == "SFAC") {
      atoms = true;
    } else if (key == "END") {
      break;
    } else if (atoms) {
      std::pair<int, Frac> a;
      w >> a.first >> a.second[0] >> a.second[1] >> a.second[2];
      if (w) r.atoms.push_back(a);
    }
  }
  return r;
}

using Mat = std::array<std::array<double, 3>, 3>;

Mat metric(const std::array<double, 6>& c) {
  const double d = std::acos(-1.0) / 180.0;
  const double ca = std::cos(c[3] * d), cb = std::cos(c[4] * d), cg = std::cos(c[5] * d);
  return Mat{{{c[0] * c[0], c[0] * c[1] * cg, c[0] * c[2] * cb},
              {c[0] * c[1] * cg, c[1] * c[1], c[1] * c[2] * ca},
              {c[0] * c[2] * cb, c[1] * c[2] * ca, c[2] * c[2]}}};
}

// The relaxed structure keeps the reference group: every rotation R keeps the metric
// (RᵀGR = G), and the asymmetric unit expanded by the operators fills exactly the reference's
// number of sites (copies within 1e-3 of an edge being one site).
void expect_group_kept(const Relaxed& r, const Reference& ref) {
  ASSERT_FALSE(r.atoms.empty());
  const Mat g = metric(r.cell);
  for (const Op& op : ref.ops) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double v = 0.0;
        for (int k = 0; k < 3; ++k) {
          for (int l = 0; l < 3; ++l) v += op.r[k][i] * g[k][l] * op.r[l][j];
        }
        EXPECT_NEAR(v, g[i][j], 1e-6 * (g[0][0] + g[1][1] + g[2][2])) << "metric element " << i + 1 << j + 1;
      }
    }
  }
  std::vector<Frac> sites;
  for (const auto& [sfac, f] : r.atoms) {
    for (const Op& op : ref.ops) {
      Frac y{};
      for (int i = 0; i < 3; ++i) {
        y[i] = op.t[i];
        for (int j = 0; j < 3; ++j) y[i] += op.r[i][j] * f[j];
      }
      bool seen = false;
      for (const Frac& s : sites) seen = seen || lattice_distance(s, y) < 1e-3;
      if (!seen) sites.push_back(y);
    }
  }
  EXPECT_EQ(sites.size(), ref.sites.size()) << "sites of the relaxed cell expanded by the reference group";
}

class StructureCollection : public ::testing::TestWithParam<Crystal> {};

TEST_P(StructureCollection, PublishedStructureToRelaxedCrystal) {
  const Crystal& c = GetParam();
  const std::string root = c.root;
  const Reference ref = read_reference(root);
  ASSERT_GT(ref.points, 0);
  ASSERT_FALSE(ref.sites.empty());
  ASSERT_FALSE(ref.ops.empty());

  Workdir dir("collection_" + root);
  test_run().stages = LaterStages{};
  for (const char* ext : {".res", ".cutoff", ".pote", ".mols", ".dma"}) {
    const std::string text = collection_file(root + ext);
    if (!text.empty()) dir.write_file(root + ext, text);
  }
  dir.write_file("fort.22", collection_file(root + ".fort22"));
  const Outcome v = run_program("x\n");
  ASSERT_EQ(v.status, 0) << v.out;

  // The conventional cell, the operators per lattice point, and the primitive cell: every site of the reference's
  // conventional cell that this primitive cell holds, each once, with its element.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(test_run().lattis.cell[k], ref.cell[k], 1e-6) << "cell constant " << k + 1;
  EXPECT_EQ(test_run().symmi.nsym, ref.nsym);
  ASSERT_EQ(test_run().system.natoms * ref.points, static_cast<int>(ref.sites.size()));
  std::vector<int> uses(ref.sites.size(), 0);
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    const Atom& a = test_run().system.atoms(i);
    const Frac f = fractional_of(i);
    std::size_t best = ref.sites.size();
    double nearest = 1.0;
    for (std::size_t s = 0; s < ref.sites.size(); ++s) {
      const double d = lattice_distance(f, ref.sites[s].second);
      if (d < nearest) {
        nearest = d;
        best = s;
      }
    }
    ASSERT_LT(nearest, 1e-4) << "cell atom " << i << " " << a.label;
    EXPECT_EQ(symbol_of(a), ref.sites[best].first) << a.label;
    ++uses[best];
  }
  for (int u : uses) EXPECT_LE(u, 1);

  // Molecules and free ions of the primitive cell, each kind 1/points as many as in the
  // conventional cell.
  std::map<int, std::vector<std::string>> molecules;
  std::vector<std::pair<std::string, int>> units;
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    const Atom& a = test_run().system.atoms(i);
    if (a.molecule == 0) {
      units.emplace_back(symbol_of(a), 1);
    } else {
      molecules[a.molecule].push_back(symbol_of(a));
    }
  }
  for (const auto& [m, elements] : molecules) units.emplace_back(composition(elements), static_cast<int>(elements.size()));
  std::sort(units.begin(), units.end());
  std::vector<std::pair<std::string, int>> want;
  for (std::size_t k = 0; k < ref.unit_kinds.size(); k += static_cast<std::size_t>(ref.points)) want.push_back(ref.unit_kinds[k]);
  EXPECT_EQ(units, want);
  EXPECT_EQ(test_run().neigh_tables.nunit * ref.points, ref.units);

  // Z as VESTROMAL counts it: the file's value when they agree, else the count it reports.
  const std::string listing = dir.read_file("fort.21");
  int z = test_run().fdat_store.cicsd(kFdatZ);
  const std::string differs = " Differs from number counted by neighbours = ";
  if (const std::size_t k = listing.find(differs); k != std::string::npos) z = std::stoi(listing.substr(k + differs.size(), 8));
  EXPECT_EQ(z, ref.z);
  if (c.notice != nullptr) {
    EXPECT_NE(listing.find(c.notice), std::string::npos) << c.notice;
  }
  EXPECT_EQ(v.out.find("Warning - no potential"), std::string::npos) << v.out;

  // KALMORT on the directive file.
  std::string report;
  const int status = testsupport::run_in(std::filesystem::current_path(), KALMORT_BIN, root + ".dmain", report);
  // A relaxation that goes astray may move atoms further than a report field holds: the run
  // then ends with the failure status and says so; every other run ends with status 0.
  const bool overflowed = report.find(" ERROR - a number too large for its field was written as asterisks to ") != std::string::npos;
  ASSERT_EQ(status, !c.valid && overflowed ? 1 : 0) << report.substr(report.size() > 3000 ? report.size() - 3000 : 0);
  // The outcome as the summary file states it: converged on displacements or on gradients, or
  // one of the invalid endings (negative curvature, atoms too close, too many cycles).
  const std::string summary = dir.read_file("fort.12");
  const std::size_t outcome = summary.find("minimisation - ");
  ASSERT_NE(outcome, std::string::npos) << "no reported outcome\n" << summary;
  const std::size_t line_start = summary.rfind('\n', outcome) + 1;
  const std::string verdict = summary.substr(line_start, summary.find('\n', outcome) - line_start);
  if (c.valid) {
    EXPECT_EQ(verdict.rfind(" Valid minimisation - converged on ", 0), 0U) << verdict;
    EXPECT_NE(report.find("      VALID MINIMISATION"), std::string::npos);
    // A symmetric saddle point converges as well; the eigenvalue test tells it from a minimum.
    EXPECT_NE(summary.find(" Minimum passed eigenvalue test"), std::string::npos) << summary.substr(0, 600);
  }
  expect_group_kept(read_fort16(dir.read_file("fort.16")), ref);
}

INSTANTIATE_TEST_SUITE_P(Collection, StructureCollection, ::testing::ValuesIn(kCrystals),
                         [](const auto& case_info) { return std::string(case_info.param.root); });

}  // namespace
