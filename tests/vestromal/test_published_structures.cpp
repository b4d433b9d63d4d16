// tests/vestromal/test_published_structures.cpp — whole runs on SHELX files as crystallographers
// publish them (tests/data/structures), against tables made once by an independent program
// (tests/data/gen/structure_table.py: its own reading of the file, its own expansion of the
// symmetry operators, its own periodic bond search): the cell as a set of fractional positions
// modulo the lattice, the number of operators, the molecules and their compositions, Z. Files
// VESTROMAL cannot model are refused with their message and exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "directive_crystals.hpp"
#include "element_library.hpp"
#include "structure/fdat_store.hpp"
#include "vestromal_fixture.hpp"
#include "unit_compositions.hpp"
#include "vestromal_process.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

std::string data_file(const std::string& name) { return vprocess::structure_file(name); }

struct Site {
  std::string element;
  std::array<double, 3> f{};
};

// The generator's table.
struct Expected {
  int nsym = 0;
  int z = 0;
  int units = 0;
  std::vector<std::pair<std::string, int>> unit_kinds;  // composition, atoms; sorted
  std::vector<Site> sites;
};

Expected read_table(const std::string& name) {
  Expected e;
  std::istringstream in(data_file(name));
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string key;
    w >> key;
    if (key == "nsym") w >> e.nsym;
    if (key == "z") w >> e.z;
    if (key == "units") w >> e.units;
    if (key == "unit") {
      std::pair<std::string, int> u;
      w >> u.first >> u.second;
      e.unit_kinds.push_back(u);
    }
    if (key == "atom") {
      Site s;
      w >> s.element >> s.f[0] >> s.f[1] >> s.f[2];
      e.sites.push_back(s);
    }
  }
  return e;
}

struct Runnable {
  const char* file;
  const char* root;
  const char* note = nullptr;  // a note the listing must hold
};

// Interactive answers after the contact distance: no bond-centre sites, positions as the file
// gives them (no standardisation, no foreshortening), Williams types, no subgroup, no multipole,
// definition or potential file.
const char* const kAsRead = "N\nN\nW\nN\n0\nN\nN\nN\n";

class PublishedStructure : public ::testing::TestWithParam<Runnable> {};

TEST_P(PublishedStructure, CellMoleculesAndZAgreeWithTheIndependentExpansion) {
  const Runnable& p = GetParam();
  const Expected want = read_table(std::string(p.root) + ".cell");
  ASSERT_FALSE(want.sites.empty());
  Workdir dir(std::string("published_") + p.root);
  test_run().stages = LaterStages{};
  std::remove("cutoff");
  dir.write_file(p.file, data_file(p.file));
  dir.write_file(std::string(p.root) + ".cutoff", data_file(std::string(p.root) + ".cutoff"));
  Outcome result = run_program(std::string("i\n") + p.file + "\n4.0\n" + kAsRead);
  ASSERT_EQ(result.status, 0) << result.out;

  EXPECT_EQ(test_run().symmi.nsym, want.nsym);
  // Every site of the table is one cell atom of the same element, and no atom is left over.
  ASSERT_EQ(test_run().system.natoms, static_cast<int>(want.sites.size()));
  std::vector<bool> used(want.sites.size(), false);
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    const std::array<double, 3> f = fractional_of(i);
    std::size_t best = want.sites.size();
    double nearest = 1.0;
    for (std::size_t s = 0; s < want.sites.size(); ++s) {
      const double d = lattice_distance(f, want.sites[s].f);
      if (d < nearest) {
        nearest = d;
        best = s;
      }
    }
    ASSERT_LT(nearest, 1.0e-5) << "cell atom " << i << " " << test_run().system.atoms(i).label;
    EXPECT_FALSE(used[best]) << "two cell atoms on one site, atom " << i;
    used[best] = true;
    EXPECT_EQ(symbol_of(test_run().system.atoms(i)), want.sites[best].element) << "cell atom " << i;
  }

  // Molecules and free ions, each by its composition and size.
  std::map<int, std::vector<std::string>> molecules;
  std::vector<std::pair<std::string, int>> units;
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    const Atom& a = test_run().system.atoms(i);
    ASSERT_GE(a.molecule, 0) << "atom " << i;
    if (a.molecule == 0) {
      units.emplace_back(symbol_of(a), 1);
    } else {
      molecules[a.molecule].push_back(symbol_of(a));
    }
  }
  EXPECT_EQ(test_run().neigh_tables.nmol, static_cast<int>(molecules.size()));
  for (const auto& [m, elements] : molecules)
    units.emplace_back(composition(elements), static_cast<int>(elements.size()));
  std::sort(units.begin(), units.end());
  EXPECT_EQ(test_run().neigh_tables.nunit, want.units);
  EXPECT_EQ(units, want.unit_kinds);

  // Z counted from the molecules agrees with the table and with the file's ZERR.
  EXPECT_EQ(test_run().fdat_store.cicsd(kFdatZ), want.z);
  const std::string listing = dir.read_file("fort.21");
  EXPECT_EQ(listing.find("Differs from number counted by neighbours"), std::string::npos);
  EXPECT_EQ(listing.find("has not been read from input FDAT or SHELX file"), std::string::npos);
  if (p.note != nullptr) {
    EXPECT_NE(listing.find(p.note), std::string::npos) << p.note;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PublishedStructure,
    ::testing::Values(Runnable{"sucrose_p1.res", "sucrose_p1"},
                      Runnable{"sigi.ins", "sigi",
                               "\n No LATT instruction: LATT 1 (centrosymmetric, lattice P) is used\n"},
                      Runnable{"ags4.res", "ags4"}, Runnable{"thpp_one_component.ins", "thpp_one_component"}),
    [](const auto& case_info) { return std::string(case_info.param.root); });

}  // namespace

namespace {

// The files VESTROMAL cannot model: thpp.ins with N3 and C3 sharing one site (an EXYZ pair, its
// disorder resolved) is refused with the coincidence message, whose numbers follow from the file:
// C3 is the 17th atom of the asymmetric unit sorted by element (F F N N N N, then C), N3 the 4th,
// its first cell member the 13th (4 members per general site of P2₁/n); the coordinates are N3's
// position in lattice units (c = 9.7248 Å) in the frame with x along a*, z along c.
TEST(PublishedStructureRefusal, TwoAtomsOfTheAsymmetricUnitOnOneSite) {
  Workdir dir("published_exyz");
  test_run().stages = LaterStages{};
  dir.write_file("thpp_part_resolved.ins", data_file("thpp_part_resolved.ins"));
  dir.write_file("thpp_part_resolved.cutoff", data_file("thpp_one_component.cutoff"));
  Outcome result = run_program("i\nthpp_part_resolved.ins\n4.0\n");
  EXPECT_EQ(result.status, 1);
  const double a = 6.9196, b = 14.5749, c = 9.7248, beta = 90.637 * std::acos(-1.0) / 180.0;
  const double f[3] = {0.22193, 0.43032, 0.12983};
  const double x = f[0] * a * std::sin(beta) / c, y = f[1] * b / c, z = (f[0] * a * std::cos(beta) + f[2] * c) / c;
  char coordinates[64];
  std::snprintf(coordinates, sizeof coordinates, "%12.8f%12.8f%12.8f", x, y, z);
  const std::string listing = dir.read_file("fort.21");
  const std::string message =
      std::string("\n\n ERROR - BASIS ATOM WITH INEQUIVALENT BASIS NUMBER      17 COORDINATES ") + coordinates +
      "\n IS THE SAME AS BASIS ATOM WITH INEQUIVALENT BASIS NUMBER        4 AND EQUIVALENT "
      "BASIS NUMBER       13\n\n";
  EXPECT_NE(listing.find(message), std::string::npos)
      << listing.substr(listing.size() > 2000 ? listing.size() - 2000 : 0);
  EXPECT_EQ(listing.find(" ERROR - "), listing.rfind(" ERROR - ")) << "one coincidence only";
  const std::string end = "\n\n EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS\n\n";
  ASSERT_GE(listing.size(), end.size());
  EXPECT_EQ(listing.substr(listing.size() - end.size()), end);
  EXPECT_FALSE(fortio::file_exists("thpp_part_resolved.dmain"));
}

double distance_angstrom(const Atom& p, const Atom& q) {
  double s = 0.0;
  for (int k = 0; k < 3; ++k) s += (p.position[k] - q.position[k]) * (p.position[k] - q.position[k]);
  return std::sqrt(s) * test_run().lattis.cell[2];
}

// With the default answers the hydrogens are moved along their bonds to the standard lengths:
// every hydroxyl hydrogen of sucrose 0.976 Å from its oxygen, every C–H 1.083 Å; 8 and 14 of them
// per molecule (C12H22O11: eight OH groups).
TEST(PublishedStructureHydrogens, SucroseHydrogensAtTheStandardLengths) {
  Workdir dir("published_sucrose_h");
  test_run().stages = LaterStages{};
  std::remove("cutoff");
  dir.write_file("sucrose_p1.res", data_file("sucrose_p1.res"));
  dir.write_file("sucrose_p1.cutoff", data_file("sucrose_p1.cutoff"));
  Outcome result = run_program("d\nsucrose_p1.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  std::map<std::string, int> counts;
  for (int h = 1; h <= test_run().system.natoms; ++h) {
    const Atom& a = test_run().system.atoms(h);
    if (symbol_of(a) != "H") continue;
    int nearest = 0;
    for (int i = 1; i <= test_run().system.natoms; ++i) {
      if (i == h || test_run().system.atoms(i).molecule != a.molecule || symbol_of(test_run().system.atoms(i)) == "H") continue;
      if (nearest == 0 || distance_angstrom(a, test_run().system.atoms(i)) < distance_angstrom(a, test_run().system.atoms(nearest)))
        nearest = i;
    }
    ASSERT_NE(nearest, 0);
    const std::string x = symbol_of(test_run().system.atoms(nearest));
    EXPECT_NEAR(distance_angstrom(a, test_run().system.atoms(nearest)), x == "O" ? 0.976 : 1.083, 1.0e-9) << a.label;
    ++counts[x + std::to_string(a.molecule)];
  }
  EXPECT_EQ(counts, (std::map<std::string, int>{{"C1", 14}, {"C2", 14}, {"O1", 8}, {"O2", 8}}));
}

}  // namespace

namespace {

// Batch replay: a run with default answers journals them in fort.22; the same run in batch mode
// from that journal, and from the command file committed beside the structure, writes the same
// directive file and interface file, byte for byte.
TEST_P(PublishedStructure, DefaultRunReplayedInBatchWritesTheSameFiles) {
  const Runnable& p = GetParam();
  const std::string root = p.root;
  const std::filesystem::path dir =
      vprocess::directory_with("vestromal_replay_" + root, {p.file, root + ".cutoff", root + ".mols", "pote.dat"});
  const vprocess::ProgramRun first = vprocess::run_vestromal(dir, std::string("d\n") + p.file + "\n");
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string dmain = first.file(root + ".dmain"), interface = first.file("fort.20");
  ASSERT_NE(dmain.find("\nMOLX"), std::string::npos);
  ASSERT_FALSE(interface.empty());
  const std::string journal = first.file("fort.22");
  for (const std::string& commands : {journal, data_file(root + ".fort22")}) {
    std::filesystem::remove(dir / (root + ".dmain"));
    std::filesystem::remove(dir / "fort.20");
    std::ofstream(dir / "fort.22") << commands;
    const vprocess::ProgramRun replay = vprocess::run_vestromal(dir, "x\n");
    EXPECT_EQ(replay.status, 0) << replay.output;
    EXPECT_TRUE(replay.file(root + ".dmain") == dmain) << commands;
    EXPECT_TRUE(replay.file("fort.20") == interface) << commands;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The charge variant of sucrose: a multipole file of rank-0 charges for every site (oxygen
// -0.4 e, hydrogen +0.2 e, carbon 0) reaches every atom of the directive file, so that each
// molecule stays neutral; no atom falls back to the placeholder.
TEST(PublishedStructureCharges, SucroseChargesReachEveryAtom) {
  const std::filesystem::path dir = vprocess::directory_with(
      "vestromal_charges", {"sucrose_p1.res", "sucrose_p1.cutoff", "sucrose_p1.mols", "sucrose_p1.dma", "pote.dat"});
  const vprocess::ProgramRun r = vprocess::run_vestromal(dir, "d\nsucrose_p1.res\n");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<dcrystals::AtomEntry> atoms =
      dcrystals::section_atoms(dcrystals::lines_of(r.file("sucrose_p1.dmain")), "BASI");
  ASSERT_EQ(atoms.size(), 90u);
  std::map<int, double> charge;
  for (const auto& a : atoms) {
    ASSERT_EQ(a.record, "LEVEL") << a.label;
    EXPECT_EQ(a.rank, 0) << a.label;
    ASSERT_EQ(a.values.size(), 1u) << a.label;
    EXPECT_EQ(a.values[0], a.label[0] == 'O' ? -0.4 : a.label[0] == 'H' ? 0.2 : 0.0) << a.label;
    charge[a.molecule] += a.values[0];
  }
  ASSERT_EQ(charge.size(), 2u);
  for (const auto& [m, q] : charge) EXPECT_NEAR(q, 0.0, 1.0e-12) << "molecule " << m;
  std::filesystem::remove_all(dir);
}

}  // namespace
