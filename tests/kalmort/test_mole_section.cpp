// The MOLE section: bond cut-offs, the intramolecular pair search across cell faces, the bond
// network, the two-body list with its species-pair slots, the MOLX axis atoms, the Coulomb
// subtraction potentials and every message of the section. The two-body list is checked
// against a bond graph the test builds itself (atom pairs over a box of lattice translations,
// searched breadth-first).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "farray.hpp"
#include "input/coulomb_subtraction.hpp"
#include "input/mole_section.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "math_constants.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using Vec = std::array<double, 3>;
using Cell = std::array<Vec, 3>;  // lattice vector k = cell[k], Å

struct Atom {
  std::string label;  // the 15-character label field; the species is its first 10 characters
  Vec r;              // Cartesian, Å
  int molecule;       // 0: numbered automatically (a free ion)
  double charge = 0.0;
};

std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", v);
  return std::string(b).find_first_of(".e") == std::string::npos ? std::string(b) + ".0" : b;
}

// The directives of a crystal up to MOLE: CUTO with the lattice unit UNIT (Å) and a
// repulsion–dispersion cut-off of 6 lattice units, the lattice, the basis (positions given in
// lattice units = Å / UNIT, one multipole block per species, DUPL after it), and a POTE section
// with a SPEC line for every two-character type and the blocks POTE.
std::string crystal_text(const Cell& cell, const std::vector<Atom>& atoms, const std::string& pote = "",
                         double unit = 1.0, const std::string& cent = "") {
  std::string s = "CUTO " + num(unit) + " 6.0\nLATT\n";
  for (const Vec& v : cell) s += " " + num(v[0] / unit) + " " + num(v[1] / unit) + " " + num(v[2] / unit) + "\n";
  s += "BASI\n";
  std::set<std::string> species, types;
  for (const Atom& a : atoms) {
    std::string f = a.label;
    f.resize(16, ' ');
    s += f + num(a.r[0] / unit) + " " + num(a.r[1] / unit) + " " + num(a.r[2] / unit);
    if (a.molecule > 0) s += " " + std::to_string(a.molecule);
    const std::string sp = f.substr(0, 10);
    s += species.count(sp) ? "\nDUPL\n" : "\nLEVEL 0\n " + num(a.charge) + "\n";
    species.insert(sp);
    types.insert(a.label.substr(0, 2));
  }
  s += cent + "ENDS\nPOTE\nSPEC\n";
  for (const std::string& t : types) s += t + " 0.0 12.0\n";
  return s + "ENDS\n" + pote + "ENDS\n";
}

struct Record {
  int i, t1, t2, t3, j, run, bonds;
  bool operator<(const Record& o) const {
    return std::tie(i, j, t1, t2, t3, bonds) < std::tie(o.i, o.j, o.t1, o.t2, o.t3, o.bonds);
  }
  bool operator==(const Record& o) const { return !(*this < o) && !(o < *this); }
};

// What one MOLE section left: the report, its work tables (candidates and two-body list) and
// the list itself (its length from the last record of the species-pair slots).
struct MoleRun {
  testsupport::Run run;
  FArray<int, 2> l7;
  PairSearchTables tables;
  std::vector<Record> list;
};

// Reads the crystal with the directive loop, then the MOLE section SECTION (the lines after
// the MOLE line, closed by an ENDS line added here) and its end sequence with work tables of CAP
// records at most, as the MOLE directive runs them; the tables stay here.
MoleRun mole(const std::string& crystal, const std::string& section, int cap = 20000) {
  MoleRun m;
  auto setup = testsupport::run_directives(crystal + "STOP\n");
  EXPECT_EQ(setup.status, 0) << setup.output;
  int columns = 0;
  m.tables = PairSearchTables(cap);
  m.run = testsupport::capture(section + "ENDS\n", [&] {
    RunModel& model = testsupport::model();
    const MoleSection read = read_mole_section(model, testsupport::settings(), testsupport::coanis());
    twobin1(model, testsupport::settings(), read, bond_search_reach(model, testsupport::settings()), m.l7, m.tables,
            columns, testsupport::coanis());
  });
  int n = 0;
  const long nspe = testsupport::model().basis_species_count;
  for (long k = 1; k <= nspe * (nspe + 1) / 2; ++k) n = std::max(n, testsupport::model().pair_record_ranges.last(k));
  for (int r = 1; r <= n; ++r) {
    m.list.push_back({m.l7(1, r), m.l7(2, r), m.l7(3, r), m.l7(4, r), m.l7(5, r), m.l7(6, r), m.l7(7, r)});
  }
  return m;
}

const char* const kAxisSetup = "ERROR - Axes set up error,";

// The two-body list was written and the end sequence went on to the axes: without MOLX lines
// the axes have no atoms and the set-up refuses the molecules; with them the section ends.
void expect_reached_geometry(const MoleRun& m, bool molx = false) {
  EXPECT_EQ(m.run.stopped, !molx) << m.run.output;
  EXPECT_EQ(m.run.output.find(kAxisSetup) != std::string::npos, !molx) << m.run.output;
}

std::vector<Record> sorted(std::vector<Record> v) {
  for (Record& r : v) r.run = 0;
  std::sort(v.begin(), v.end());
  return v;
}

// ---------------------------------------------------------------------------------------------
// The bond graph built by the test: two atoms of one molecule (molecule number not 0) are bonded
// across lattice translation T when |r_i − (r_j + T)| is within the cut-off of their
// two-character types; the two-body list holds every (i, j ≥ i, T) joined by 1..NBUR bonds
// (a pair of an atom with itself only at T ≠ 0), with the number of bonds of the shortest path.

std::vector<Record> bond_graph(const Cell& cell, const std::map<std::string, double>& cutoffs, int nbur,
                               int box = 3) {
  const int n = testsupport::model().basis_atoms;
  const double unit = testsupport::model().lattice.unit;
  auto pos = [&](int a) {
    const auto& p = testsupport::model().atom_records(a).position;
    return Vec{p[0] * unit, p[1] * unit, p[2] * unit};
  };
  auto cutoff = [&](int a, int b) {
    std::string x = testsupport::model().atom_records(a).label.substr(0, 2), y = testsupport::model().atom_records(b).label.substr(0, 2);
    auto f = cutoffs.find(std::min(x, y) + std::max(x, y));
    return f == cutoffs.end() ? -1.0 : f->second;
  };
  using Node = std::tuple<int, int, int, int>;  // atom, T
  std::vector<std::vector<Node>> bonds(static_cast<std::size_t>(n) + 1);
  for (int a = 1; a <= n; ++a) {
    for (int b = 1; b <= n; ++b) {
      if (testsupport::model().atom_records(a).molecule == 0 || testsupport::model().atom_records(a).molecule != testsupport::model().atom_records(b).molecule) continue;
      const double d = cutoff(a, b);
      for (int t1 = -box; t1 <= box; ++t1) {
        for (int t2 = -box; t2 <= box; ++t2) {
          for (int t3 = -box; t3 <= box; ++t3) {
            if (a == b && t1 == 0 && t2 == 0 && t3 == 0) continue;
            double r2 = 0.0;
            for (int c = 0; c < 3; ++c) {
              const double s = pos(a)[c] - pos(b)[c] - t1 * cell[0][c] - t2 * cell[1][c] - t3 * cell[2][c];
              r2 += s * s;
            }
            if (r2 <= d * d) bonds[static_cast<std::size_t>(a)].push_back({b, t1, t2, t3});
          }
        }
      }
    }
  }
  std::vector<Record> out;
  for (int i = 1; i <= n; ++i) {
    std::map<Node, int> dist{{{i, 0, 0, 0}, 0}};
    std::queue<Node> q;
    q.push({i, 0, 0, 0});
    while (!q.empty()) {
      const auto [x, u1, u2, u3] = q.front();
      q.pop();
      const int d = dist[{x, u1, u2, u3}];
      if (d == nbur) continue;
      for (const auto& [y, t1, t2, t3] : bonds[static_cast<std::size_t>(x)]) {
        const Node next{y, u1 + t1, u2 + t2, u3 + t3};
        if (dist.emplace(next, d + 1).second) q.push(next);
      }
    }
    for (const auto& [node, d] : dist) {
      const auto [j, t1, t2, t3] = node;
      if (d == 0 || j < i) continue;
      out.push_back({i, t1, t2, t3, j, 0, d});
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every record of a list keeps its slot's species pair, the slots follow each other in order,
// FIRST/LAST of each slot bound exactly its records, and the first record of each run of one
// first atom carries the run's length (the others 0).
void expect_slots_and_runs(const std::vector<Record>& list) {
  const int nspe = testsupport::model().basis_species_count;
  std::vector<int> species(static_cast<std::size_t>(testsupport::model().basis_atoms) + 1);
  for (int k = 1; k <= nspe; ++k) {
    for (int a = testsupport::model().species_atoms(1, k); a <= testsupport::model().species_atoms(2, k); ++a) {
      species[static_cast<std::size_t>(a)] = k;
    }
  }
  auto slot = [&](int a, int b) { return (a - 1) * nspe - (a - 1) * (a - 2) / 2 + (b - a + 1); };
  std::map<int, std::pair<int, int>> span;  // slot -> first, last record
  int previous_slot = 0;
  for (std::size_t r = 0; r < list.size(); ++r) {
    const int k = slot(species[static_cast<std::size_t>(list[r].i)], species[static_cast<std::size_t>(list[r].j)]);
    EXPECT_GE(k, previous_slot);
    previous_slot = k;
    auto& s = span.try_emplace(k, static_cast<int>(r) + 1, 0).first->second;
    s.second = static_cast<int>(r) + 1;
    if (r > 0 && list[r - 1].i == list[r].i &&
        slot(species[static_cast<std::size_t>(list[r - 1].i)], species[static_cast<std::size_t>(list[r - 1].j)]) == k) {
      EXPECT_EQ(list[r].run, 0) << "record " << r + 1;
    } else {
      std::size_t e = r;
      while (e < list.size() && list[e].i == list[r].i &&
             slot(species[static_cast<std::size_t>(list[e].i)], species[static_cast<std::size_t>(list[e].j)]) == k) {
        ++e;
      }
      EXPECT_EQ(list[r].run, static_cast<int>(e - r)) << "record " << r + 1;
    }
  }
  for (int k = 1; k <= nspe * (nspe + 1) / 2; ++k) {
    const auto f = span.find(k);
    EXPECT_EQ(testsupport::model().pair_record_ranges.first(k), f == span.end() ? 0 : f->second.first) << "slot " << k;
    EXPECT_EQ(testsupport::model().pair_record_ranges.last(k), f == span.end() ? 0 : f->second.second) << "slot " << k;
  }
}

// ---------------------------------------------------------------------------------------------
// Crystals of the oracle tests.

// A triclinic cell holding a branched molecule across the a face (C_1 bonded to C_2, O_1 and
// H_1, C_2 to H_2 and H_3), a five-membered ring of C_3 atoms and a free ion.
const Cell kTriclinic = {{{7.0, 0.0, 0.0}, {1.0, 6.5, 0.0}, {0.8, 1.1, 7.2}}};
std::vector<Atom> branched_and_ring(const std::string& tag = "") {
  auto l = [&](const std::string& species, int k) {
    std::string s = species;
    s.resize(10, ' ');
    return s + tag + std::to_string(k);
  };
  std::vector<Atom> atoms = {
      {l("C_1", 1), {6.60, 3.00, 3.00}, 1},  {l("C_2", 2), {7.95, 3.40, 3.25}, 1},
      {l("O_1", 3), {6.10, 4.15, 2.60}, 1},  {l("H_1", 4), {6.20, 2.10, 2.45}, 1},
      {l("H_1", 5), {8.45, 4.10, 2.60}, 1},  {l("H_1", 6), {8.30, 3.55, 4.25}, 1},
  };
  const double pi = shared::kPi;
  const double radius = 1.45 / (2.0 * std::sin(pi / 5.0));
  for (int k = 0; k < 5; ++k) {
    const double phi = 2.0 * pi * k / 5.0;
    atoms.push_back({l("C_3", 7 + k), {2.5 + radius * std::cos(phi), 1.0 + radius * std::sin(phi), 6.6}, 2});
  }
  atoms.push_back({l("NA", 12), {3.5, 4.5, 1.0}, 0});
  return atoms;
}
const std::map<std::string, double> kOrganicCutoffs = {{"C_C_", 1.7}, {"C_H_", 1.2}, {"C_O_", 1.5}};
const char* const kOrganicSection = "NFXP\nCUTM 6.0\nNNCU\nC_ C_ 1.7\nC_ H_ 1.2\nO_ C_ 1.5\nENDS\n";

// A chain polymer along a: S–N–S–N with two atoms per cell of 3 Å.
const Cell kChainCell = {{{3.0, 0.0, 0.0}, {0.0, 9.0, 0.0}, {0.0, 0.0, 9.0}}};
const std::vector<Atom> kChain = {{"N_1", {1.5, 0.3, 0.2}, 1}, {"S_1", {0.0, 0.0, 0.0}, 1}};
// A chain polymer along a with three atoms per cell: the middle atom's own images one cell
// either way are three bonds away in both directions.
const std::vector<Atom> kChain3 = {{"A_1", {0.0, 0.0, 0.0}, 1}, {"B_1", {1.0, 0.1, 0.0}, 1}, {"C_1", {2.0, 0.0, 0.1}, 1}};

// ---------------------------------------------------------------------------------------------

TEST(MoleSection, HandWorkedCells) {
  struct Case {
    const char* name;
    Cell cell;
    std::vector<Atom> atoms;
    std::string section;
    std::vector<Record> expected;  // sorted, run lengths not compared
  } cases[] = {
      // A diatomic across the a face: its partner one cell back.
      {"diatomic across a face",
       {{{5.0, 0, 0}, {0, 5.0, 0}, {0, 0, 5.0}}},
       {{"A_1", {0.4, 2.0, 2.0}, 1}, {"B_1", {4.4, 2.0, 2.0}, 1}},
       "NFXP\nCUTM 3.0\nNNCU\nA_ B_ 1.2\nENDS\n",
       {{1, -1, 0, 0, 2, 0, 1}}},
      // A–B–C with A–C beyond CUTM: A–C is found by the network, two bonds apart.
      {"chain beyond the search cut-off",
       {{{10.0, 0, 0}, {0, 10.0, 0}, {0, 0, 10.0}}},
       {{"A_1", {1.0, 5.0, 5.0}, 1}, {"B_1", {2.5, 5.0, 5.0}, 1}, {"C_1", {4.0, 5.0, 5.0}, 1}},
       "NFXP\nCUTM 2.0\nNNCU\nA_ B_ 1.6\nB_ C_ 1.6\nENDS\n",
       {{1, 0, 0, 0, 2, 0, 1}, {1, 0, 0, 0, 3, 0, 2}, {2, 0, 0, 0, 3, 0, 1}}},
      // A chain through the crystal: each atom is bonded to two images of the other, and its own
      // images two bonds away are records of the atom with itself.
      {"polymer",
       kChainCell,
       kChain,
       "NFXP\nNBUR 2\nCUTM 5.0\nNNCU\nS_ N_ 1.6\nENDS\n",
       {{1, 0, 0, 0, 2, 0, 1}, {1, 1, 0, 0, 2, 0, 1}, {1, -1, 0, 0, 1, 0, 2}, {1, 1, 0, 0, 1, 0, 2},
        {2, -1, 0, 0, 2, 0, 2}, {2, 1, 0, 0, 2, 0, 2}}},
      // A–B–C–D with NBUR 2: A–D, three bonds apart, has no record.
      {"beyond NBUR",
       {{{12.0, 0, 0}, {0, 12.0, 0}, {0, 0, 12.0}}},
       {{"A_1", {1.0, 5.0, 5.0}, 1}, {"B_1", {2.5, 5.0, 5.0}, 1}, {"C_1", {4.0, 5.0, 5.0}, 1}, {"D_1", {5.5, 5.0, 5.0}, 1}},
       "NFXP\nNBUR 2\nCUTM 6.0\nNNCU\nA_ B_ 1.6\nB_ C_ 1.6\nC_ D_ 1.6\nENDS\n",
       {{1, 0, 0, 0, 2, 0, 1}, {1, 0, 0, 0, 3, 0, 2}, {2, 0, 0, 0, 3, 0, 1}, {2, 0, 0, 0, 4, 0, 2},
        {3, 0, 0, 0, 4, 0, 1}}},
      // The hydrogen species comes first; the line names carbon first. The bond is found.
      {"H before C",
       {{{6.0, 0, 0}, {0, 6.0, 0}, {0, 0, 6.0}}},
       {{"H_1", {5.5, 1.0, 1.0}, 1}, {"C_1", {0.4, 1.0, 1.0}, 1}},
       "NFXP\nCUTM 3.0\nNNCU\nC_ H_ 1.2\nENDS\n",
       {{1, 1, 0, 0, 2, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoleRun m = mole(crystal_text(c.cell, c.atoms), c.section);
    expect_reached_geometry(m);
    EXPECT_EQ(sorted(m.list), sorted(c.expected));
    expect_slots_and_runs(m.list);
  }
}

// A–C of the chain is not a candidate of the search (beyond CUTM): pass 2 appends it after the
// search's candidates, with no separation of its own.
TEST(MoleSection, PairsBeyondTheSearchAreAppendedByTheNetwork) {
  MoleRun m = mole(crystal_text({{{10.0, 0, 0}, {0, 10.0, 0}, {0, 0, 10.0}}},
                                {{"A_1", {1.0, 5.0, 5.0}, 1}, {"B_1", {2.5, 5.0, 5.0}, 1}, {"C_1", {4.0, 5.0, 5.0}, 1}}),
                   "NFXP\nCUTM 2.0\nNNCU\nA_ B_ 1.6\nB_ C_ 1.6\nENDS\n");
  // Search: A–B, then B–C (species pairs in order); then the appended A–C.
  const std::array<int, 6> expected[3] = {{1, 0, 0, 0, 2, 1}, {2, 0, 0, 0, 3, 1}, {1, 0, 0, 0, 3, 2}};
  ASSERT_EQ(m.tables.count, 3);  // nothing more
  for (int r = 1; r <= 3; ++r) {
    for (int w = 1; w <= 6; ++w) {
      EXPECT_EQ(m.tables.candidates(w, r), expected[r - 1][static_cast<std::size_t>(w - 1)]) << r << " " << w;
    }
  }
  EXPECT_NEAR(m.tables.separations(1, 1), -1.5, 1e-12);  // r(A) − r(B)
}

// The list against the bond graph the test builds, for finite molecules (every depth and
// NBUR 1) and for the chain polymer; the list's slots and runs as a regrouping of it.
TEST(MoleSection, TwoBodyListIsTheBondGraph) {
  struct Case {
    const char* name;
    Cell cell;
    std::vector<Atom> atoms;
    std::string section;
    std::map<std::string, double> cutoffs;
    int nbur;
  } cases[] = {
      {"molecules", kTriclinic, branched_and_ring(), kOrganicSection, kOrganicCutoffs, 5000},
      {"molecules, bonds only", kTriclinic, branched_and_ring(), std::string("NBUR 1\n") + kOrganicSection,
       kOrganicCutoffs, 1},
      {"molecules, NBUR 2", kTriclinic, branched_and_ring(), std::string("NBUR 2\n") + kOrganicSection,
       kOrganicCutoffs, 2},
      {"polymer", kChainCell, kChain, "NFXP\nNBUR 4\nCUTM 7.0\nNNCU\nS_ N_ 1.6\nENDS\n", {{"N_S_", 1.6}}, 4},
      // Three atoms per cell: the middle atom's own images one cell either way are three bonds
      // away both ways round (the passes once gave one of them five).
      {"polymer of three atoms", kChainCell, kChain3, "NFXP\nNBUR 4\nCUTM 7.0\nNNCU\nA_ B_ 1.2\nB_ C_ 1.2\nA_ C_ 1.2\nENDS\n",
       {{"A_B_", 1.2}, {"B_C_", 1.2}, {"A_C_", 1.2}}, 4},
      // A triclinic cell smaller than the search cut-off along every axis (a supercell of
      // several cells each way), the chain meeting its own images along a.
      {"polymer, small triclinic cell", {{{3.0, 0.0, 0.0}, {0.9, 4.0, 0.0}, {0.5, 0.7, 4.5}}}, kChain,
       "NFXP\nNBUR 4\nCUTM 7.0\nNNCU\nS_ N_ 1.6\nENDS\n", {{"N_S_", 1.6}}, 4},
      // The branched molecule and the ring in a cell barely larger than the ring, searched far
      // beyond it: many images of each molecule lie within the search cut-off, none bonded.
      {"molecules, far search", kTriclinic, branched_and_ring(), "NFXP\nCUTM 15.0\nNNCU\nC_ C_ 1.7\nC_ H_ 1.2\nO_ C_ 1.5\nENDS\n",
       kOrganicCutoffs, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoleRun m = mole(crystal_text(c.cell, c.atoms), c.section, 400000);
    expect_reached_geometry(m);
    const std::vector<Record> graph = bond_graph(c.cell, c.cutoffs, c.nbur);
    ASSERT_FALSE(graph.empty());
    EXPECT_EQ(sorted(m.list), graph);
    expect_slots_and_runs(m.list);
  }
}

// What the list says about the molecules does not depend on where the cell starts or how the
// atoms of a species are numbered: the multiset of (labels, bond count, distance) stays.
TEST(MoleSection, ListIsUnchangedByLatticeShiftsOriginAndAtomOrder) {
  using Entry = std::tuple<std::string, std::string, int, long>;
  auto entries = [](const MoleRun& m) {
    std::multiset<Entry> out;
    for (const Record& r : m.list) {
      double s2 = 0.0;
      for (int c = 1; c <= 3; ++c) {
        const double s = testsupport::model().atom_records(r.i).position[static_cast<std::size_t>(c - 1)] -
                         testsupport::model().atom_records(r.j).position[static_cast<std::size_t>(c - 1)] - r.t1 * testsupport::model().lattice.vectors(c, 1) -
                         r.t2 * testsupport::model().lattice.vectors(c, 2) - r.t3 * testsupport::model().lattice.vectors(c, 3);
        s2 += s * s;
      }
      const std::string a = testsupport::model().atom_records(r.i).label, b = testsupport::model().atom_records(r.j).label;
      out.insert({std::min(a, b), std::max(a, b), r.bonds, std::lround(std::sqrt(s2) * testsupport::model().lattice.unit * 1e7)});
    }
    return out;
  };
  const std::vector<Atom> atoms = branched_and_ring("000");
  const std::multiset<Entry> reference = entries(mole(crystal_text(kTriclinic, atoms), kOrganicSection));
  ASSERT_EQ(reference.size(), 25u);  // every pair of the six-atom molecule and of the ring

  std::vector<Atom> shifted = atoms;  // every atom one lattice vector a + c further
  for (Atom& a : shifted) {
    for (int c = 0; c < 3; ++c) a.r[c] += kTriclinic[0][c] + kTriclinic[2][c];
  }
  std::vector<Atom> reversed = atoms;  // the atoms of each species in the opposite order
  std::stable_sort(reversed.begin(), reversed.end(),
                   [](const Atom& x, const Atom& y) { return x.label.substr(0, 10) < y.label.substr(0, 10); });
  for (auto b = reversed.begin(); b != reversed.end();) {
    auto e = std::find_if(b, reversed.end(), [&](const Atom& x) { return x.label.substr(0, 10) != b->label.substr(0, 10); });
    std::reverse(b, e);
    b = e;
  }
  const std::string cent = "CENT            0.37 -0.21 0.55\n";
  EXPECT_EQ(entries(mole(crystal_text(kTriclinic, shifted), kOrganicSection)), reference);
  EXPECT_EQ(entries(mole(crystal_text(kTriclinic, reversed), kOrganicSection)), reference);
  EXPECT_EQ(entries(mole(crystal_text(kTriclinic, atoms, "", 1.0, cent), kOrganicSection)), reference);
}

// An atom with hundreds of partners in one species pair: the list is still the bond graph, and
// every run lists its partners in order.
TEST(MoleSection, ManyPartnersGiveTheSameList) {
  const Cell cell = {{{60.0, 0, 0}, {0, 60.0, 0}, {0, 0, 60.0}}};
  std::vector<Atom> atoms = {{"A_1", {10.0 - 1.5, 10.0, 10.0}, 1, 0.0}};
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      for (int z = 0; z < 9; ++z) atoms.push_back({"B_1", {10.0 + 2.0 * x, 10.0 + 2.0 * y, 10.0 + 2.0 * z}, 1});
    }
  }
  MoleRun m = mole(crystal_text(cell, atoms), "NFXP\nNBUR 1\nCUTM 2.5\nNNCU\nB_ B_ 2.1\nA_ B_ 2.1\nENDS\n", 400000);
  expect_reached_geometry(m);
  EXPECT_EQ(sorted(m.list), bond_graph(cell, {{"B_B_", 2.1}, {"A_B_", 2.1}}, 1, 0));
  for (std::size_t r = 1; r < m.list.size(); ++r) {
    if (m.list[r].i == m.list[r - 1].i) {
      EXPECT_GT(m.list[r].j, m.list[r - 1].j);
    }
  }
  expect_slots_and_runs(m.list);
}

// The pair search finds only the 39 bonds of a straight 40-atom chain (CUTM just beyond one
// bond); the network then appends the other 741 pairs, several times more than the tables
// first hold, so they grow while the passes run: every pair of the chain is in the list with
// the number of bonds between its atoms. The cell is more than twice the chain's length, as
// translations are folded to the nearest image.
TEST(MoleSection, TablesGrowWhileTheNetworkAppends) {
  const Cell cell = {{{200.0, 0, 0}, {0, 20.0, 0}, {0, 0, 20.0}}};
  std::vector<Atom> chain;
  for (int k = 0; k < 40; ++k) chain.push_back({"C_1", {5.0 + 1.5 * k, 5.0, 5.0}, 1});
  MoleRun m = mole(crystal_text(cell, chain), "NFXP\nCUTM 1.6\nNNCU\nC_ C_ 1.6\nENDS\n");
  expect_reached_geometry(m);
  EXPECT_EQ(m.tables.count, 40 * 39 / 2);
  ASSERT_EQ(m.list.size(), 780u);
  for (const Record& r : m.list) EXPECT_EQ(r.bonds, std::abs(r.j - r.i)) << r.i << " " << r.j;
  EXPECT_EQ(sorted(m.list), bond_graph(cell, {{"C_C_", 1.6}}, 5000, 0));
  expect_slots_and_runs(m.list);
}

// ---------------------------------------------------------------------------------------------
// The bond network's records as the pair tables hold them (before the two-body list regroups
// them), against shortest paths the test finds itself (Floyd–Warshall over every atom at every
// image of the search's supercell, the bonds of the search as edges), and their order: first
// the pairs within the search cut-off, ascending by species pair, first atom, images and second
// atom; then the pairs appended (beyond the search cut-off, or an atom with its own image) in
// the order depth passes meet them. Pass p joins every bond R, in the table's order, with every
// pair S of p − 1 bonds sharing an atom with it, in the table's order, gluing S onto R at each
// shared atom in turn (S's first atom on R's first, S's second on R's first, S's first on R's
// second, S's second on R's second); the pair of the two ends left is met there (an atom with
// its own image is read from R's end when S's first atom was glued, from S's end otherwise). An
// atom's own image that no join of its pass reads in one direction follows its reading in the
// other.

struct NetworkRecord {
  int i, m[3], j, bonds;
  auto key() const { return std::tie(i, m[0], m[1], m[2], j); }
};

void expect_shortest_paths_in_order(const MoleRun& run, int nbur, double cutm) {
  const PairSearchTables& t = run.tables;
  const int ns[3] = {t.ranges.nsup1, t.ranges.nsup2, t.ranges.nsup3};
  const int nimg = ns[0] * ns[1] * ns[2];
  const int n = testsupport::model().basis_atoms;
  std::vector<NetworkRecord> recs;
  for (int r = 1; r <= t.count; ++r) {
    recs.push_back({t.candidates(1, r), {t.candidates(2, r), t.candidates(3, r), t.candidates(4, r)}, t.candidates(5, r),
                    t.candidates(6, r)});
  }
  auto wrap = [&](int v, int k) { return ((v % ns[k]) + ns[k]) % ns[k]; };
  auto node = [&](int a, const int g[3]) { return (a - 1) * nimg + wrap(g[0], 0) + ns[0] * (wrap(g[1], 1) + ns[1] * wrap(g[2], 2)); };
  const int nodes = n * nimg;
  const int far = 1 << 20;
  std::vector<int> d(static_cast<std::size_t>(nodes) * static_cast<std::size_t>(nodes), far);
  auto at = [&](int u, int v) -> int& { return d[static_cast<std::size_t>(u) * static_cast<std::size_t>(nodes) + static_cast<std::size_t>(v)]; };
  for (int u = 0; u < nodes; ++u) at(u, u) = 0;
  std::vector<NetworkRecord> bonds;
  for (const NetworkRecord& b : recs) {
    if (b.bonds != 1) continue;
    bonds.push_back(b);
    for (int g0 = 0; g0 < ns[0]; ++g0) {
      for (int g1 = 0; g1 < ns[1]; ++g1) {
        for (int g2 = 0; g2 < ns[2]; ++g2) {
          const int g[3] = {g0, g1, g2}, h[3] = {g0 + b.m[0], g1 + b.m[1], g2 + b.m[2]};
          at(node(b.i, g), node(b.j, h)) = at(node(b.j, h), node(b.i, g)) = 1;
        }
      }
    }
  }
  ASSERT_FALSE(bonds.empty());
  for (int k = 0; k < nodes; ++k) {
    for (int u = 0; u < nodes; ++u) {
      if (at(u, k) == far) continue;
      for (int v = 0; v < nodes; ++v) at(u, v) = std::min(at(u, v), at(u, k) + at(k, v));
    }
  }
  // Every pair i ≤ j (not an atom with itself at image 0) within NBUR bonds.
  std::vector<NetworkRecord> expected;
  const int zero[3] = {0, 0, 0};
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      for (int g = 0; g < nimg; ++g) {
        const int m[3] = {g % ns[0], g / ns[0] % ns[1], g / (ns[0] * ns[1])};
        const int b = at(node(i, zero), node(j, m));
        if (b >= 1 && b <= nbur) expected.push_back({i, {m[0], m[1], m[2]}, j, b});
      }
    }
  }
  auto by_key = [](const NetworkRecord& x, const NetworkRecord& y) { return std::tie(x.i, x.m[0], x.m[1], x.m[2], x.j, x.bonds) < std::tie(y.i, y.m[0], y.m[1], y.m[2], y.j, y.bonds); };
  std::vector<NetworkRecord> got = recs;
  std::sort(got.begin(), got.end(), by_key);
  std::sort(expected.begin(), expected.end(), by_key);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(std::tie(got[k].i, got[k].m[0], got[k].m[1], got[k].m[2], got[k].j, got[k].bonds),
              std::tie(expected[k].i, expected[k].m[0], expected[k].m[1], expected[k].m[2], expected[k].j, expected[k].bonds))
        << "pair " << k;
  }

  // The order: the search's pairs (two atoms whose nearest separation at the record's images is
  // within CUTM), then the appended ones.
  std::vector<int> species(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= testsupport::model().basis_species_count; ++k) {
    for (int a = testsupport::model().species_atoms(1, k); a <= testsupport::model().species_atoms(2, k); ++a) {
      species[static_cast<std::size_t>(a)] = k;
    }
  }
  auto searched = [&](const NetworkRecord& q) {
    if (q.i == q.j) return false;
    double best = 1e300;
    for (int k0 = -2; k0 <= 2; ++k0) {
      for (int k1 = -2; k1 <= 2; ++k1) {
        for (int k2 = -2; k2 <= 2; ++k2) {
          const double c[3] = {static_cast<double>(q.m[0] + k0 * ns[0]), static_cast<double>(q.m[1] + k1 * ns[1]),
                               static_cast<double>(q.m[2] + k2 * ns[2])};
          double r2 = 0.0;
          for (int x = 1; x <= 3; ++x) {
            double s = testsupport::model().atom_records(q.i).position[static_cast<std::size_t>(x - 1)] - testsupport::model().atom_records(q.j).position[static_cast<std::size_t>(x - 1)];
            for (int a = 1; a <= 3; ++a) s -= c[a - 1] * testsupport::model().lattice.vectors(x, a);
            r2 += s * s;
          }
          best = std::min(best, r2);
        }
      }
    }
    return std::sqrt(best) * testsupport::model().lattice.unit <= cutm;
  };
  std::size_t first_appended = 0;
  while (first_appended < recs.size() && searched(recs[first_appended])) ++first_appended;
  for (std::size_t k = first_appended; k < recs.size(); ++k) EXPECT_FALSE(searched(recs[k])) << "record " << k + 1;
  auto search_key = [&](const NetworkRecord& q) {
    return std::tuple(species[static_cast<std::size_t>(q.i)], species[static_cast<std::size_t>(q.j)], q.i, q.m[0], q.m[1], q.m[2], q.j);
  };
  for (std::size_t k = 1; k < first_appended; ++k) EXPECT_LT(search_key(recs[k - 1]), search_key(recs[k])) << "record " << k + 1;

  // The appended pairs as the passes meet them.
  std::map<std::tuple<int, int, int, int, int>, const NetworkRecord*> held;
  for (const NetworkRecord& q : recs) held[q.key()] = &q;
  std::set<std::tuple<int, int, int, int, int>> met;
  std::vector<std::tuple<int, int, int, int, int>> order;
  int deepest = 0;
  for (const NetworkRecord& q : recs) deepest = std::max(deepest, q.bonds);
  struct End {
    int atom, g[3];
  };
  for (int p = 2; p <= deepest; ++p) {
    std::vector<std::tuple<int, int, int, int, int>> pass;
    for (const NetworkRecord& r : bonds) {
      for (const NetworkRecord& s : recs) {
        if (s.bonds != p - 1 || s.key() == r.key()) continue;
        const End re[2] = {{r.i, {0, 0, 0}}, {r.j, {r.m[0], r.m[1], r.m[2]}}};
        const End se[2] = {{s.i, {0, 0, 0}}, {s.j, {s.m[0], s.m[1], s.m[2]}}};
        const int glue[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};  // (end of S, end of R)
        for (const auto& [x, y] : glue) {
          if (se[x].atom != re[y].atom) continue;
          End pe = re[1 - y], qe = se[1 - x];
          for (int k = 0; k < 3; ++k) qe.g[k] += re[y].g[k] - se[x].g[k];
          const bool r_first = pe.atom < qe.atom || (pe.atom == qe.atom && x == 0);
          const End& a = r_first ? pe : qe;
          const End& b = r_first ? qe : pe;
          const auto key = std::make_tuple(a.atom, wrap(b.g[0] - a.g[0], 0), wrap(b.g[1] - a.g[1], 1), wrap(b.g[2] - a.g[2], 2), b.atom);
          const auto h = held.find(key);
          if (h == held.end() || h->second->bonds != p || searched(*h->second) || !met.insert(key).second) continue;
          pass.push_back(key);
        }
      }
    }
    for (const NetworkRecord& q : recs) {
      if (q.bonds != p || searched(q) || met.count(q.key())) continue;
      ASSERT_EQ(q.i, q.j) << "a pair of two atoms the passes never meet";
      const auto reverse = std::make_tuple(q.i, wrap(-q.m[0], 0), wrap(-q.m[1], 1), wrap(-q.m[2], 2), q.j);
      const auto f = std::find(pass.begin(), pass.end(), reverse);
      ASSERT_NE(f, pass.end()) << "an atom's own image met in neither direction";
      pass.insert(f + 1, q.key());
      met.insert(q.key());
    }
    order.insert(order.end(), pass.begin(), pass.end());
  }
  ASSERT_EQ(order.size(), recs.size() - first_appended);
  for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(recs[first_appended + k].key(), order[k]) << "appended " << k + 1;
}

// A six-membered carbon ring with a hydrogen, and on the far side a tail carbon carrying a
// hydrogen and a hydroxyl group: seven bonds from the hydroxyl hydrogen to the ring's.
std::vector<Atom> ring_with_tail() {
  const double pi = shared::kPi;
  std::vector<Atom> atoms;
  for (int k = 0; k < 6; ++k) {
    atoms.push_back({"C_R       " + std::to_string(k + 1), {10.0 + 1.4 * std::cos(pi * k / 3.0), 10.0 + 1.4 * std::sin(pi * k / 3.0), 10.0}, 1});
  }
  atoms.push_back({"C_T       7", {12.9, 10.0, 10.0}, 1});
  atoms.push_back({"O_1       8", {13.5, 11.3, 10.0}, 1});
  atoms.push_back({"H_O       9", {14.4, 11.6, 10.0}, 1});
  atoms.push_back({"H_T       10", {13.2, 9.0, 10.3}, 1});
  atoms.push_back({"H_R       11", {7.55, 10.0, 10.0}, 1});
  return atoms;
}
const char* const kRingBonds = "NNCU\nC_ C_ 1.7\nC_ H_ 1.2\nO_ C_ 1.5\nO_ H_ 1.1\nENDS\n";

const char* const kChain3Bonds = "NNCU\nA_ B_ 1.2\nB_ C_ 1.2\nA_ C_ 1.2\nENDS\n";

TEST(MoleSection, NetworkHoldsTheShortestPathsInTheSearchOrder) {
  const Cell box = {{{20.0, 0, 0}, {0, 20.0, 0}, {0, 0, 20.0}}};
  struct Case {
    const char* name;
    Cell cell;
    std::vector<Atom> atoms;
    std::string bonds;
    double cutm;
    int nbur;
  } cases[] = {
      // Depth limits below, at and above the longest shortest path (7); the search cut-off
      // holds only the nearest pairs, so most pairs are appended.
      {"ring with tail, NBUR 3", box, ring_with_tail(), kRingBonds, 2.6, 3},
      {"ring with tail, NBUR 7", box, ring_with_tail(), kRingBonds, 2.6, 7},
      {"ring with tail, NBUR 20", box, ring_with_tail(), kRingBonds, 2.6, 20},
      {"ring with tail, every pair searched", box, ring_with_tail(), kRingBonds, 12.0, 20},
      {"ring with tail, bonds only", box, ring_with_tail(), kRingBonds, 2.6, 1},
      // The branched molecule across the a face and the five-membered ring of a triclinic cell.
      {"branched and ring, NBUR 2", kTriclinic, branched_and_ring(), "NNCU\nC_ C_ 1.7\nC_ H_ 1.2\nO_ C_ 1.5\nENDS\n", 2.0, 2},
      {"branched and ring, NBUR 20", kTriclinic, branched_and_ring(), "NNCU\nC_ C_ 1.7\nC_ H_ 1.2\nO_ C_ 1.5\nENDS\n", 2.0, 20},
      // Polymers: the atoms' own images are appended pairs.
      {"chain of two atoms", kChainCell, kChain, "NNCU\nS_ N_ 1.6\nENDS\n", 7.0, 4},
      {"chain of three atoms", kChainCell, kChain3, kChain3Bonds, 7.0, 5},
      {"chain of three atoms, short search", kChainCell, kChain3, kChain3Bonds, 2.5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoleRun m = mole(crystal_text(c.cell, c.atoms),
                     "NFXP\nNBUR " + std::to_string(c.nbur) + "\nCUTM " + num(c.cutm) + "\n" + c.bonds, 400000);
    expect_reached_geometry(m);
    expect_shortest_paths_in_order(m, c.nbur, c.cutm);
  }
}

TEST(MoleSection, CapacityStops) {
  const Cell cell = {{{20.0, 0, 0}, {0, 20.0, 0}, {0, 0, 20.0}}};
  const std::vector<Atom> chain = {{"A_1", {1.0, 5.0, 5.0}, 1}, {"B_1", {2.5, 5.0, 5.0}, 1},
                                   {"C_1", {4.0, 5.0, 5.0}, 1}, {"D_1", {5.5, 5.0, 5.0}, 1}};
  const std::string bonds = "NNCU\nA_ B_ 1.6\nB_ C_ 1.6\nC_ D_ 1.6\nENDS\n";
  struct Case {
    std::string section;
    int cap;
    std::string message;
  } cases[] = {
      // Every pair within its cut-off: six bonds within CUTM, room for four (one supercell
      // column per atom).
      {"NFXP\nCUTM 5.0\nNNCU\nA_ B_ 1.6\nB_ C_ 1.6\nC_ D_ 1.6\nA_ C_ 3.1\nB_ D_ 3.1\nA_ D_ 4.6\nENDS\n", 4,
       "\n ERROR, INSUFFICIENT MEMORY TO GENERATE NEIGHBOUR LIST, PROGRAM TERMINATING\n MBAR =        4\n"},
      // Three bonds found, the network needs A–C and B–D as well.
      {"NFXP\nCUTM 1.6\n" + bonds, 4,
       "\n ERROR, INSUFFICIENT MEMORY TO GENERATE NEIGHBOUR LIST, PROGRAM TERMINATING\n MOBAR =        4\n"},
      // Two supercell columns needed along each axis, room for one per atom.
      {"NFXP\nCUTM 12.0\n" + bonds, 7, "\n ERROR - INSUFFICIENT MEMORY TO PROCESS MOLECULES\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MoleRun m = mole(crystal_text(cell, chain), c.section, c.cap);
    EXPECT_TRUE(m.run.stopped);
    EXPECT_EQ(m.run.status, 1);
    EXPECT_NE(m.run.output.find(c.message), std::string::npos) << m.run.output;
    EXPECT_EQ(m.run.output.find(kAxisSetup), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// Section input: keywords, cut-off table, messages.

TEST(MoleSection, CutoffTableFillsBothOrdersAndReadsLengthsInAngstrom) {
  // Lattice unit 2 Å. Species C_1, H_1, H_2 (two hydrogen species share the prefix).
  const Cell cell = {{{8.0, 0, 0}, {0, 8.0, 0}, {0, 0, 8.0}}};
  const std::vector<Atom> atoms = {{"C_1", {1.0, 1.0, 1.0}, 1}, {"H_1", {2.0, 1.0, 1.0}, 1}, {"H_2", {1.0, 2.0, 1.0}, 1}};
  MoleRun m = mole(crystal_text(cell, atoms, "", 2.0), "NFXP\n\nCUTM 3.0\n\nNNCU\n\nH_ C_ 1.1\nH_ H_ 1.9\nENDS\nENDS\n");
  expect_reached_geometry(m);
  EXPECT_NEAR(testsupport::model().bond_cutoffs.search_cutoff, 1.5, 1e-12);  // lattice units
  EXPECT_NEAR(testsupport::model().bond_cutoffs.value(1), 0.55 * 0.55, 1e-12);  // (d / L)²
  EXPECT_NEAR(testsupport::model().bond_cutoffs.value(2), 0.95 * 0.95, 1e-12);
  const int expected[3][3] = {{0, 1, 1}, {1, 2, 2}, {1, 2, 2}};
  for (int a = 1; a <= 3; ++a) {
    for (int b = 1; b <= 3; ++b) EXPECT_EQ(testsupport::model().bond_cutoffs.pair(a, b), expected[a - 1][b - 1]) << a << " " << b;
  }
  EXPECT_EQ(m.list.size(), 3u);  // C–H1, C–H2 (1.0 Å), H1–H2 (1.41 Å)
}

TEST(MoleSection, EveryMessageStops) {
  const Cell cell = {{{8.0, 0, 0}, {0, 8.0, 0}, {0, 0, 8.0}}};
  const std::vector<Atom> atoms = {{"C_1", {1.0, 1.0, 1.0}, 1}, {"O_1", {2.1, 1.0, 1.0}, 1}};
  const std::string unidentified = "ERROR: Unidentified keyword whilst processing molecular axes. Keyword read: ";
  const std::string anis = "ERROR: Unidentified keyword whilst processing anisotropic short range potentials. Keyword read: ";
  struct Case {
    std::string section;
    std::string message;
  } cases[] = {
      {"CUTM 3.0\nBOGUS\n", "\n" + unidentified + "BOGU\n\n PROGRAM TERMINATING\n"},
      {"NNCU\nC_ N_ 1.2\n", "\n C_ N_ 1.2\n\n ERROR - IN ABOVE LINE AN INVALID SPECIES LABEL WAS GIVEN ON A MOLECULE CUTOFF DIRECTIVE\n"},
      {"NNCU\nC_ O_ 1.2\nO_ C_ 1.3\n", "\n ERROR - THE CUTOFF BETWEEN THE ABOVE TWO SPECIES IS DUPLICATED\n"},
      {"MOLX 41\n", "\n ERROR - TOO MANY MOLECULE TYPES IN UNIT CELL, MAXIMUM IS       40\n"},
      {"MOLX 1\nW LINE C_1        O_1        1\n", "\n" + unidentified + "W   \n"},
      {"MOLX 1\nX LIME C_1        O_1        1\n", "\n" + unidentified + "LIME\n"},
      // A linear molecule's moments lie along its local z axis: its line on x or y is refused,
      // the LINE marker before or after the axis line.
      {"MOLX 1\nX LINE C_1        O_1        1\nLINE\n",
       "\n ERROR - MOLX molecule type 1 is linear (LINE), but line 2 of standard input gives its line as X LINE:\n"
       " the moments of a linear molecule lie along its local z axis; give the line as Z LINE\n"},
      {"CUTM 3.0\nMOLX 1\nLINE\nY LINE C_1        O_1        1\n",
       "\n ERROR - MOLX molecule type 1 is linear (LINE), but line 4 of standard input gives its line as Y LINE:\n"
       " the moments of a linear molecule lie along its local z axis; give the line as Z LINE\n"},
      {"MOLX 1\nLINE\nX PLAN C_1        O_1        1 O_1        1\n",
       "\n ERROR - MOLX molecule type 1 is linear (LINE), but line 3 of standard input gives its line as X PLAN:\n"
       " the moments of a linear molecule lie along its local z axis; give the line as Z LINE\n"},
      {"ANIS\nC_1\nQ LINE C_1        O_1        1\n", "\n" + anis + "Q   \n\n Program Terminating\n"},
      {"ANIS\nC_1\nX LINX C_1        O_1        1\n", "\n" + anis + "LINX\n"},
      {"ANIS\nC_1\nX LINE C_1        O_1        1\nY PLAN C_1        O_1        1 O_1        1\nC_1\n",
       "\n Error - Duplicate anisotropic short range potentialC_1       \n"},
      // Both axis lines of a site on one axis would leave its third axis undefined.
      {"ANIS\nC_1\nX LINE C_1        O_1        1\nX PLAN C_1        O_1        1 O_1        1\n",
       "\n Error - Anisotropic short range potential C_1       : both axis lines give axis X\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    MoleRun m = mole(crystal_text(cell, atoms), c.section);
    EXPECT_TRUE(m.run.stopped);
    EXPECT_EQ(m.run.status, 1);
    EXPECT_NE(m.run.output.find(c.message), std::string::npos) << m.run.output;
  }
}

// 45 species with different prefixes give 1035 species pairs: the 1001st cut-off line stops.
TEST(MoleSection, AtMostOneThousandBondCutoffs) {
  std::vector<Atom> atoms;
  std::vector<std::string> prefixes;
  for (int k = 0; k < 45; ++k) {
    const std::string p = {static_cast<char>('A' + k / 26), static_cast<char>('A' + k % 26)};
    prefixes.push_back(p);
    atoms.push_back({p + "_1", {0.5 + 0.9 * (k % 5), 0.5 + 0.9 * (k / 5 % 5), 0.5 + 2.0 * (k / 25)}, 1});
  }
  std::string lines = "NFXP\nNNCU\n";
  int n = 0;
  for (std::size_t a = 0; a < prefixes.size() && n < 1001; ++a) {
    for (std::size_t b = a; b < prefixes.size() && n < 1001; ++b, ++n) lines += prefixes[a] + " " + prefixes[b] + " 0.5\n";
  }
  MoleRun m = mole(crystal_text({{{20.0, 0, 0}, {0, 20.0, 0}, {0, 0, 20.0}}}, atoms), lines + "ENDS\nENDS\n");
  EXPECT_EQ(m.run.status, 1);
  EXPECT_NE(m.run.output.find("\n ERROR - MAXIMUM OF     1000 BOND CUTOFFS PERMITTED\n"), std::string::npos);
  EXPECT_EQ(m.run.output.find(kAxisSetup), std::string::npos);
}

TEST(MoleSection, NoBasisAtomsIsRefusedBeforeAnythingIsSized) {
  auto run = testsupport::run_directives("POTE\nENDS\nMOLE\nENDS\nSTOP\n");
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(" ERROR - MOLE needs the basis atoms"), std::string::npos) << run.output;
}

// ---------------------------------------------------------------------------------------------
// MOLX: the atoms of every axis with the translation that brings B (and C) next to A, from
// whichever species comes first.

TEST(MoleSection, AxisAtomsOfBentAndLinearMolecules) {
  const Cell cell = {{{6.0, 0, 0}, {0, 6.0, 0}, {0, 0, 6.0}}};
  // A water molecule across the a and b faces, and a linear O–C–O across the c face.
  auto water = [](bool hydrogen_first) {
    std::vector<Atom> w = {{"O_1", {5.8, 5.7, 2.0}, 1, -0.8}, {"H_1", {0.55, 5.9, 2.0}, 1, 0.4}, {"H_2", {5.6, 0.45, 2.0}, 1, 0.4}};
    if (hydrogen_first) std::rotate(w.begin(), w.begin() + 1, w.end());
    return w;
  };
  const std::string section =
      "NFXP\nCUTM 3.0\nNNCU\nO_ H_ 1.1\nENDS\nMOLX 1\nX LINE O_1        H_1        1\n"
      "Y PLAN O_1        H_1        1 H_2        1\nENDS\n";
  for (bool hydrogen_first : {false, true}) {
    SCOPED_TRACE(hydrogen_first ? "hydrogens first" : "oxygen first");
    MoleRun m = mole(crystal_text(cell, water(hydrogen_first)), section);
    expect_reached_geometry(m, true);
    int o = 0, h1 = 0, h2 = 0;
    for (int a = 1; a <= 3; ++a) {
      const std::string s = testsupport::model().atom_records(a).label.substr(0, 3);
      (s == "O_1" ? o : s == "H_1" ? h1 : h2) = a;
    }
    // The translation that brings atom b next to atom a, found here by trying the neighbours.
    auto next_to = [&](int a, int b) {
      std::array<int, 3> best{};
      double best_r = 1e9;
      for (int t1 = -1; t1 <= 1; ++t1) {
        for (int t2 = -1; t2 <= 1; ++t2) {
          for (int t3 = -1; t3 <= 1; ++t3) {
            double r2 = 0.0;
            const int t[3] = {t1, t2, t3};
            for (int c = 0; c < 3; ++c) {
              const double s = testsupport::model().atom_records(b).position[c] + t[c] * 6.0 - testsupport::model().atom_records(a).position[c];
              r2 += s * s;
            }
            if (r2 < best_r) best_r = r2, best = {t1, t2, t3};
          }
        }
      }
      return best;
    };
    const auto th1 = next_to(o, h1), th2 = next_to(o, h2);
    EXPECT_NE(th1, (std::array<int, 3>{0, 0, 0}));
    // x: line 1, LINE, O → H1.
    const int x[8] = {1, 1, o, h1, 0, th1[0], th1[1], th1[2]};
    for (int w = 1; w <= 8; ++w) EXPECT_EQ(testsupport::model().molecule_axes.axis(1, w, 1), x[w - 1]) << "x word " << w;
    // y: line 2, PLAN, O → H1 and O → H2.
    const int y[11] = {2, 2, o, h1, h2, th1[0], th1[1], th1[2], th2[0], th2[1], th2[2]};
    for (int w = 1; w <= 11; ++w) EXPECT_EQ(testsupport::model().molecule_axes.axis(1, w, 2), y[w - 1]) << "y word " << w;
    for (int w = 1; w <= 11; ++w) EXPECT_EQ(testsupport::model().molecule_axes.axis(1, w, 3), 0);
    EXPECT_EQ(testsupport::model().molecule_frames.axis_type(1), 0);  // not linear
  }

  // Linear CO2, axis z along O1 → C with a LINE line for the type.
  const std::string linear =
      "NFXP\nCUTM 3.0\nNNCU\nC_ O_ 1.3\nENDS\nMOLX 1\nZ LINE O_1        C_1        1\nLINE\nENDS\n";
  for (bool carbon_first : {true, false}) {
    SCOPED_TRACE(carbon_first ? "carbon first" : "oxygen first");
    std::vector<Atom> co2 = {{"C_1", {2.0, 2.0, 0.3}, 1, 0.6}, {"O_1", {2.0, 2.0, 5.14}, 1, -0.3}, {"O_2", {2.0, 2.0, 1.46}, 1, -0.3}};
    if (!carbon_first) std::rotate(co2.begin(), co2.begin() + 1, co2.end());
    MoleRun m = mole(crystal_text(cell, co2), linear);
    expect_reached_geometry(m, true);
    int c = 0, o1 = 0;
    for (int a = 1; a <= 3; ++a) {
      if (testsupport::model().atom_records(a).label.substr(0, 3) == "C_1") c = a;
      if (testsupport::model().atom_records(a).label.substr(0, 3) == "O_1") o1 = a;
    }
    // O1 at z = 5.14 is bonded to C at 0.3 + 6: C lies one cell up from O1.
    const int z[8] = {1, 1, o1, c, 0, 0, 0, 1};
    for (int w = 1; w <= 8; ++w) EXPECT_EQ(testsupport::model().molecule_axes.axis(1, w, 3), z[w - 1]) << "z word " << w;
    EXPECT_EQ(testsupport::model().molecule_frames.axis_type(1), shared::kTrue);
  }
}

// ---------------------------------------------------------------------------------------------
// Coulomb subtraction.

class CoulombSubtraction : public ::testing::Test {
 protected:
  // Species A_1 (+0.5), B_1 (−0.5), C_1 (+0.25), D_1 (−0.25), one atom each (atoms 1..4);
  // lattice unit 2 Å. A–B: one Buckingham range; A–C: two ranges; B–C: a bonded-only term.
  void SetUp() override {
    const Cell cell = {{{10.0, 0, 0}, {0, 10.0, 0}, {0, 0, 10.0}}};
    const std::vector<Atom> atoms = {{"A_1", {1, 1, 1}, 1, 0.5}, {"B_1", {2, 1, 1}, 1, -0.5},
                                     {"C_1", {1, 2, 1}, 1, 0.25}, {"D_1", {1, 1, 2}, 1, -0.25}};
    const std::string pote = "BUCK A_1 B_1\n 1000.0 0.3 0.0 4.0\nENDS\nBUCK A_1 C_1\n 1000.0 0.3 0.0 3.0\n 900.0 0.3 0.0 5.0\nENDS\n"
                             "COUL B_1 C_1 BOND bc\n 1.0 6.0\nENDS\n";
    auto run = testsupport::run_directives(crystal_text(cell, atoms, pote, 2.0) + "STOP\n");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(testsupport::model().pair_potentials.npot, 3);
  }
  // Candidates (atom i, atom j, bond count), images 0.
  testsupport::Run subtract(const std::vector<std::array<int, 3>>& pairs) {
    cand_.resize(6, static_cast<long>(pairs.size()));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const int r = static_cast<int>(k) + 1;
      cand_(1, r) = pairs[k][0];
      cand_(5, r) = pairs[k][1];
      cand_(6, r) = pairs[k][2];
    }
    return testsupport::capture("", [&] { coulomb_subtraction(testsupport::model(), testsupport::settings(), cand_.view(), static_cast<int>(pairs.size()), 3.0); });
  }
  static int head(int a, int b) { return testsupport::model().species_pair_potentials.ident(a, b) % 1000; }
  FArray<int, 2> cand_;
};

TEST_F(CoulombSubtraction, EachCaseOfTheStore) {
  auto run = subtract({{1, 2, 1}, {1, 3, 2}, {2, 3, 1}, {1, 4, 1}, {1, 2, 3}, {3, 4, 0}});
  ASSERT_FALSE(run.stopped) << run.output;
  // A–B (a general head): new head 4 over the Buckingham range, −q_a·q_b, then the Buckingham.
  EXPECT_EQ(head(1, 2), 4);
  EXPECT_EQ(head(2, 1), 4);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 4), 9000);
  EXPECT_NEAR(testsupport::model().pair_potentials.p1(1, 4), 0.25, 1e-12);
  EXPECT_EQ(testsupport::model().pair_potentials.nrange(4), 1);
  EXPECT_DOUBLE_EQ(testsupport::model().pair_potentials.range(1, 4), testsupport::model().pair_potentials.range(1, 1));
  EXPECT_EQ(testsupport::model().pair_potentials.next(4), 1);
  // A–C (two ranges): the head has both ranges, the subtraction in each.
  EXPECT_EQ(head(1, 3), 5);
  EXPECT_EQ(head(3, 1), 5);
  EXPECT_EQ(testsupport::model().pair_potentials.nrange(5), 2);
  for (int s = 1; s <= 2; ++s) {
    EXPECT_EQ(testsupport::model().pair_potentials.itype(s, 5), 9000);
    EXPECT_NEAR(testsupport::model().pair_potentials.p1(s, 5), -0.125, 1e-12);
    EXPECT_DOUBLE_EQ(testsupport::model().pair_potentials.range(s, 5), testsupport::model().pair_potentials.range(s, 2));
  }
  EXPECT_NEAR(testsupport::model().pair_potentials.range(1, 5), 1.5, 1e-12);  // 3 Å in lattice units
  EXPECT_EQ(testsupport::model().pair_potentials.next(5), 2);
  // B–C (the head acts on bonded pairs only): a NONE successor, nothing else.
  EXPECT_EQ(head(2, 3), 3);
  EXPECT_EQ(testsupport::model().pair_potentials.next(3), 6);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 6), 13);
  EXPECT_EQ(testsupport::model().pair_potentials.nrange(6), testsupport::model().pair_potentials.nrange(3));
  // A–D (no potential): subtraction head and a NONE member, the range the search cut-off in Å.
  EXPECT_EQ(head(1, 4), 7);
  EXPECT_EQ(head(4, 1), 7);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 7), 9000);
  EXPECT_NEAR(testsupport::model().pair_potentials.p1(1, 7), 0.125, 1e-12);
  EXPECT_NEAR(testsupport::model().pair_potentials.range(1, 7), 6.0, 1e-12);
  EXPECT_EQ(testsupport::model().pair_potentials.next(7), 8);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 8), 13);
  EXPECT_NEAR(testsupport::model().pair_potentials.range(1, 8), 6.0, 1e-12);
  // The second A–B candidate finds the subtraction in place; C–D is not connected.
  EXPECT_EQ(testsupport::model().pair_potentials.npot, 8);
  EXPECT_EQ(head(3, 4), 0);
  EXPECT_EQ(run.output,
            "\n POTENTIAL FUNCTIONS WILL BE MODIFIED TO REMOVE INTRAMOLECULAR COULOMB TERMS\n COULOMB SUBTRACTED BETWEEN SPECIES \n\n"
            " A_1                B_1       \n A_1                C_1       \n A_1                D_1       \n");
}

TEST_F(CoulombSubtraction, PotentialNumbersRunOut) {
  // From 998: the first pair without potential takes 999 and 1000, the second stops.
  testsupport::model().pair_potentials.npot = 998;
  auto run = subtract({{1, 4, 1}, {2, 4, 1}});
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(head(1, 4), 999);
  EXPECT_EQ(testsupport::model().pair_potentials.itype(1, 1000), 13);
  EXPECT_NE(run.output.find("\n ERROR - MAXIMUM OF     1000 POTENTIALS EXCEEDED IN SUBROUTINE TWOBIN\n"), std::string::npos);
  // A new head may not be number 1000 (the species-pair table would read it as no potential).
  for (const std::array<int, 3>& pair : {std::array<int, 3>{1, 4, 1}, std::array<int, 3>{1, 2, 1}}) {
    SetUp();
    testsupport::model().pair_potentials.npot = 999;
    const int before = head(pair[0], pair[1]);
    run = subtract({pair});
    EXPECT_TRUE(run.stopped);
    EXPECT_NE(run.output.find("POTENTIALS EXCEEDED"), std::string::npos);
    EXPECT_EQ(head(pair[0], pair[1]), before);
  }
}

// With NFXP the store stays as the POTE section left it.
TEST(MoleSection, NfxpLeavesThePotentialStore) {
  const Cell cell = {{{8.0, 0, 0}, {0, 8.0, 0}, {0, 0, 8.0}}};
  const std::vector<Atom> atoms = {{"C_1", {1.0, 1.0, 1.0}, 1, 0.2}, {"O_1", {2.1, 1.0, 1.0}, 1, -0.2}};
  const std::string pote = "BUCK C_1 O_1\n 1000.0 0.3 0.0 4.0\nENDS\n";
  for (bool nfxp : {true, false}) {
    MoleRun m = mole(crystal_text(cell, atoms, pote), std::string(nfxp ? "NFXP\n" : "") + "NNCU\nC_ O_ 1.2\nENDS\n");
    expect_reached_geometry(m);
    EXPECT_EQ(testsupport::model().pair_potentials.npot, nfxp ? 1 : 2);
    EXPECT_EQ(testsupport::model().species_pair_potentials.ident(1, 2) % 1000, nfxp ? 1 : 2);
    EXPECT_EQ(m.run.output.find("COULOMB SUBTRACTED") == std::string::npos, nfxp);
  }
}

// ---------------------------------------------------------------------------------------------

// The higher-multipole reach grows by the largest intramolecular distance: by half of it with
// the taper (and a report), else the window's end is the cut-off plus all of it.
TEST(MoleSection, MultipoleReachFromTheLargestIntramolecularDistance) {
  testsupport::reset_kalmort();
  testsupport::model().lattice.unit = 2.0;
  for (bool taper : {true, false}) {
    testsupport::settings().cutoffs.taper = taper ? shared::kTrue : shared::kFalse;
    testsupport::model().molecule_pairs.multipole_cutoff = 5.0;
    testsupport::model().molecule_pairs.taper_start = 5.5;
    testsupport::model().molecule_pairs.taper_end = 6.0;
    auto run = testsupport::capture("", [] { multipole_reach(testsupport::model(), testsupport::settings(), 3.0); });
    if (taper) {
      EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.multipole_cutoff, 5.75);
      EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.taper_end, 6.0);
      EXPECT_EQ(run.output,
                "\n Maximum intramolecular distance =   0.30000000E+01 Angstroms\n"
                " Multipole tables are set up out to   0.11500000E+02 Angstroms\n"
                " Multipoles are calculated out to   0.11000000E+02 Angstroms\n"
                " Splines are added out to   0.12000000E+02 Angstroms\n\n");
    } else {
      EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.multipole_cutoff, 5.0);
      EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.taper_end, 6.5);
      EXPECT_EQ(run.output, "");
    }
  }
}

}  // namespace
