// tests/vestromal/test_sucrose_chain.cpp — from the published sucrose structure to a relaxed
// crystal, as a user runs it: vestromal with default answers on the structure, its bond table,
// axis definitions, rank-0 charges and the generic exp-6 potential, then kalmort on the
// directive file it wrote. The first repulsion–dispersion energy KALMORT computes is checked
// against an exp-6 sum written here over the atoms of the BASI section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "directive_crystals.hpp"
#include "fortio/units.hpp"
#include "evaluation/energy_terms.hpp"
#include "support/kalmort_run.hpp"
#include "vestromal_process.hpp"

namespace {

using vprocess::printed_values;
using vprocess::tail_of;

// The repulsion–dispersion energy (eV per cell) of the starting structure of a directive file,
// to full precision: KALMORT's directive loop runs the file in this process, in `dir` (where SYMM
// finds fort.20), with MAXI 0, so that the relaxation stops where it starts and the energy terms
// its stage's last evaluation records are those of the starting structure.
struct StartingEnergy {
  testsupport::Run run;
  double repulsion_dispersion = 0.0;
};
StartingEnergy starting_energy(const std::filesystem::path& dir, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += (l.rfind("MAXI", 0) == 0 ? std::string("MAXI 0") : l) + "\n";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  StartingEnergy e;
  e.run = testsupport::run_directives(text);
  fortio::reset_units();
  std::filesystem::current_path(previous);
  // KALMORT holds energies in units of (e²/4πε₀)/(2L), L the lattice unit, with e²/4πε₀ taken as
  // 14.3997584 eV·Å, the value its potential reader divides the eV·Å^n coefficients by.
  const kalmort::EvaluationRecord& record = testsupport::stage().workspace->record;
  e.repulsion_dispersion = record.dngs.repulsion_dispersion * 14.3997584 / (2.0 * testsupport::model().lattice.unit);
  return e;
}

// What a listing says of the symmetry: the group multiplication table, then for every basis
// atom type its symmetry type and number of members.
std::vector<std::string> symmetry_tables(const std::string& listing) {
  const std::vector<std::string> lines = dcrystals::lines_of(listing);
  std::vector<std::string> out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] == " GROUP MULTIPLICATION TABLE ") {
      for (std::size_t q = k; q < lines.size() && !lines[q].empty(); ++q) out.push_back(lines[q]);
    }
    if (lines[k].rfind(" BASIS ATOM TYPE ", 0) == 0 && k + 4 < lines.size()) {
      const auto v = dcrystals::numbers(lines[k + 4]);
      out.push_back(std::to_string(static_cast<int>(v.at(1))) + " " + std::to_string(static_cast<int>(v.at(2))));
    }
  }
  return out;
}

TEST(SucroseChain, FromThePublishedFileToARelaxedCrystal) {
  const std::filesystem::path dir = vprocess::directory_with(
      "sucrose_chain", {"sucrose_p1.res", "sucrose_p1.cutoff", "sucrose_p1.mols", "sucrose_p1.dma", "pote.dat"});
  const vprocess::ProgramRun v = vprocess::run_vestromal(dir, "d\nsucrose_p1.res\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::string listing = v.file("fort.21");
  EXPECT_NE(listing.find("Number of asymmetric units  in primitive cell   1\n"), std::string::npos);

  const vprocess::ProgramRun k = vprocess::run_in(dir, KALMORT_BIN, "sucrose_p1.dmain");
  vprocess::expect_converged_relaxation(k);
  if (HasFatalFailure()) return;

  // The first repulsion–dispersion energy, as printed and to full precision.
  const std::vector<double> repulsion = printed_values(k.output, " Total isotropic repulsion-dispersion....=");
  ASSERT_GE(repulsion.size(), 2u);
  const std::vector<std::string> directives = dcrystals::lines_of(v.file("sucrose_p1.dmain"));
  const double expected = dcrystals::exp6_energy(directives);
  // E16.8 keeps eight digits of the mantissa 0.d1..d8 × 10^e: the print is within half a unit
  // of the last of them.
  const double last_digit = std::pow(10.0, std::floor(std::log10(std::abs(expected))) + 1.0 - 8.0);
  EXPECT_NEAR(repulsion.front(), expected, 0.5 * last_digit * (1.0 + 1.0e-6));
  const StartingEnergy start = starting_energy(dir, directives);
  ASSERT_FALSE(start.run.stopped) << tail_of(start.run.output);
  EXPECT_EQ(printed_values(start.run.output, " Total isotropic repulsion-dispersion....=").front(), repulsion.front());
  EXPECT_NEAR(start.repulsion_dispersion, expected, 1.0e-10 * std::abs(expected));

  // KALMORT's relaxed structure as a SHELX file (fort.16) reads back into VESTROMAL with the
  // same group and symmetry types, and the same two molecules of 45 atoms.
  std::filesystem::copy_file(dir / "fort.16", dir / "relaxed.res");
  std::filesystem::copy_file(dir / "sucrose_p1.cutoff", dir / "relaxed.cutoff");
  const vprocess::ProgramRun back = vprocess::run_vestromal(dir, "i\nrelaxed.res\n4.0\nN\nN\nW\nN\n0\nN\nN\nN\n");
  ASSERT_EQ(back.status, 0) << back.output;
  const std::vector<std::string> tables = symmetry_tables(listing);
  EXPECT_EQ(tables.size(), 93u);  // three lines of the one-operator table, 90 atom types
  EXPECT_EQ(symmetry_tables(back.file("fort.21")), tables);
  std::map<int, int> members;
  for (const auto& a : dcrystals::section_atoms(dcrystals::lines_of(back.file("relaxed.dmain")), "BASI"))
    ++members[a.molecule];
  EXPECT_EQ(members, (std::map<int, int>{{1, 45}, {2, 45}}));
  std::filesystem::remove_all(dir);
}

// The example directory as shipped: a batch run from its command file writes the directive
// file of both molecules, every atom with its charge, and KALMORT relaxes that crystal (Ewald
// charge sums beside the exp-6 potential) to a minimum below its starting energy.
TEST(SucroseChain, TheExampleDirectoryRunsInBatch) {
  const std::filesystem::path dir = vprocess::directory_with("sucrose_example", {});
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(EXAMPLES_DIR) / "sucrose")) {
    std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
  }
  const vprocess::ProgramRun v = vprocess::run_vestromal(dir, "x\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::vector<std::string> lines = dcrystals::lines_of(v.file("sucrose_p1.dmain"));
  std::map<int, int> members;
  for (const auto& a : dcrystals::section_atoms(lines, "BASI")) {
    EXPECT_EQ(a.record, "LEVEL") << a.label;
    ++members[a.molecule];
  }
  EXPECT_EQ(members, (std::map<int, int>{{1, 45}, {2, 45}}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "MOLX   2"), lines.end());
  EXPECT_EQ(lines.back(), "STOP");

  const vprocess::ProgramRun k = vprocess::run_in(dir, KALMORT_BIN, "sucrose_p1.dmain");
  vprocess::expect_converged_relaxation(k);
  const std::vector<double> charges = printed_values(k.output, " Inter-molecular charge-charge energy....=");
  ASSERT_GE(charges.size(), 1u);
  EXPECT_NE(charges.front(), 0.0);  // the charges were read
  std::filesystem::remove_all(dir);
}

}  // namespace
