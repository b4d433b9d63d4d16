// tests/vestromal/test_directive_kalmort.cpp — KALMORT's own readers as the oracle of the
// directive files VESTROMAL writes: each file, cut before its calculation, is read by KALMORT's
// directive loop (in this process, beside the interface file of the same run) to STOP without
// an input error, and the crystal KALMORT builds from it is the structure's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "directive_crystals.hpp"
#include "fortio/units.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "vestromal_process.hpp"

namespace {

using namespace dcrystals;

struct Workspace {
  std::filesystem::path dir;
  explicit Workspace(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / ("vestromal_kalmort_" + name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Workspace() { std::filesystem::remove_all(dir); }
};

struct KalmortRead {
  testsupport::Run run;
  bool input_error = false;
};

// KALMORT's directive loop on `directives`, in `dir` (where the SYMM directive finds fort.20).
KalmortRead read_in_kalmort(const std::filesystem::path& dir, const std::string& directives) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  testsupport::reset_symmetry_tables();
  KalmortRead k;
  k.run = testsupport::run_directives(directives);
  k.input_error = shared::ltrue(testsupport::settings().directive_state.input_error);
  fortio::reset_units();
  std::filesystem::current_path(previous);
  return k;
}

// The directive file up to, not including, the first line equal to `stop_before`, then STOP.
std::string cut_before(const std::vector<std::string>& lines, const std::string& stop_before) {
  std::string text;
  for (const std::string& l : lines) {
    if (l == stop_before) break;
    text += l + "\n";
  }
  return text + "STOP\n";
}

const char* const kUnavailable = "is not available yet in this version of KALMORT";

// No report of an error: KALMORT's messages of input errors all say ERROR or Error.
void expect_no_error_report(const std::string& report) {
  for (const char* word : {"ERROR", "Error", "Warning"}) {
    const std::size_t k = report.find(word);
    EXPECT_EQ(k, std::string::npos) << report.substr(k == std::string::npos ? 0 : (k < 400 ? 0 : k - 400), 800);
  }
}

struct Expected {
  Crystal crystal;
  double cell_volume;  // Å³ of the primitive cell
  std::array<double, 3> edges{};  // lengths of the primitive vectors (Å), or zeros when not a P cell
  int z = 0;                      // formula units of the primitive cell: the file's Z over its lattice points
};

std::vector<Expected> crystals() {
  const double beta = 100.0 * M_PI / 180.0, beta_c = 105.0 * M_PI / 180.0;
  return {
      {water_and_potassium(), 7.0 * 8.0 * 9.0 * std::sin(beta), {7.0, 8.0, 9.0}, 4},
      {peroxide_c2c(), 9.0 * 8.0 * 10.0 * std::sin(beta_c) / 2.0, {}, 2},  // C-centred: half the cell
      {peroxide_p21212(), 9.0 * 8.0 * 10.0, {9.0, 8.0, 10.0}, 4},
  };
}

// BASI, POLZ and POTE: the file up to its MOLE section.
TEST(DirectiveFileInKalmort, BasisPolarisabilitiesAndPotentials) {
  for (const Expected& e : crystals()) {
    const Crystal& c = e.crystal;
    SCOPED_TRACE(c.name);
    Workspace w(c.root + "_basis");
    for (const auto& [file, text] : c.files) std::ofstream(w.dir / file) << text;
    const vprocess::ProgramRun v = vprocess::run_vestromal(w.dir, c.input);
    ASSERT_EQ(v.status, 0) << v.output;
    const std::vector<std::string> lines = lines_of(v.file(c.root + ".dmain"));
    const KalmortRead k = read_in_kalmort(w.dir, cut_before(lines, "MOLE"));
    EXPECT_FALSE(k.run.stopped) << k.run.output;
    EXPECT_FALSE(k.input_error);
    EXPECT_NE(k.run.output.find("STOP directive encountered"), std::string::npos);
    expect_no_error_report(k.run.output);
    // Z: the directive file gives it before SYMM, and it is the Z KALMORT takes from fort.20
    // without it.
    EXPECT_EQ(testsupport::model().molecule_data.z, e.z);
    const auto zval = std::find(lines.begin(), lines.end(), "ZVAL " + std::to_string(e.z));
    ASSERT_NE(zval, lines.end());
    EXPECT_LT(zval, std::find(lines.begin(), lines.end(), "SYMM"));
    std::vector<std::string> without_zval = lines;
    without_zval.erase(without_zval.begin() + (zval - lines.begin()));
    const KalmortRead from_fort20 = read_in_kalmort(w.dir, cut_before(without_zval, "MOLE"));
    EXPECT_FALSE(from_fort20.input_error);
    EXPECT_EQ(testsupport::model().molecule_data.z, e.z);
    read_in_kalmort(w.dir, cut_before(lines, "MOLE"));

    // The basis KALMORT holds: every atom, one species per site type, POLZ for every species.
    const auto basis = section_atoms(lines, "BASI");
    std::vector<std::string> keys;
    for (const AtomEntry& a : basis) {
      if (std::find(keys.begin(), keys.end(), a.label.substr(0, 10)) == keys.end()) keys.push_back(a.label.substr(0, 10));
    }
    EXPECT_EQ(::testsupport::model().basis_atoms, static_cast<int>(basis.size()));
    EXPECT_EQ(testsupport::model().basis_species_count, static_cast<int>(keys.size()));
    EXPECT_TRUE(shared::ltrue(testsupport::model().polarisabilities.induce));
    for (int j = 1; j <= testsupport::model().species_data.species_count; ++j) {
      const std::string name = testsupport::model().species_names.name[static_cast<std::size_t>(j - 1)];
      EXPECT_NEAR(testsupport::model().species_data.mass(j), library_mass(name.substr(0, 2)), 5e-7) << name;
      // The sites' ranks: water's oxygen 2, the other atoms of molecules 1; the free ions are not
      // polarisable, nor are the second hydrogen of water and its image, which have no site.
      const bool none = name[0] == 'K' || name.substr(0, 10) == "H_Wa_2____" || name.substr(0, 10) == "H_WaI6____";
      const int rank = none ? 0 : (c.root == "w" && name[0] == 'O') ? 2 : 1;
      EXPECT_EQ(testsupport::model().polarisabilities.iarank(j), rank) << name;
    }
    // The cell: the primitive vectors in the lattice unit.
    const double u = testsupport::model().lattice.unit;
    EXPECT_NEAR(testsupport::model().lattice.volume * u * u * u, e.cell_volume, 1e-8);
    for (int i = 1; i <= 3 && e.edges[0] > 0; ++i) {
      const double len = std::sqrt(std::pow(testsupport::model().lattice.vectors(1, i), 2) + std::pow(testsupport::model().lattice.vectors(2, i), 2) +
                                   std::pow(testsupport::model().lattice.vectors(3, i), 2));
      EXPECT_NEAR(len * u, e.edges[static_cast<std::size_t>(i - 1)], 1e-10);
    }
  }
}

std::string test_data(const std::string& path) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A damped Buckingham potential file for P-1 carbon monoxide with two potentials for the C-O
// pair over successive ranges (0 to 3 and 3 to 15 Angstrom), given in both label orders: both go
// into the pair's one block in file order, in the seven-value layout; the O-O pair, which the
// file lacks, gets the Buckingham placeholder. KALMORT reads the section and keeps both C-O
// potentials, one range each. (Two over the same range, which KALMORT would add, are refused:
// PotentialFile.APairGivenTwiceOverOverlappingRangesIsRefused.)
TEST(DirectiveFileInKalmort, DampedPotentialsTwoForOnePairAndThePlaceholder) {
  Workspace w("dbuc");
  std::map<std::string, std::string> files = {
      {"co.res", test_data("interface/pbar1.res")},
      {"co.dma", test_data("directive/pbar1_co.dma")},
      {"cutoff", "C_ O_ 1.6\n"},
      {"pote.dat",
       "DBUC O_W1 C_01\n 1000.0 0.3 20.0 2.0 3.0 0.0 3.0\nENDS\n"
       "DBUC C_01 C_01\n 2000.0 0.28 25.0 1.5 2.5 0.0 15.0\nENDS\n"
       "DBUC C_01 O_W1\n 500.0 0.25 10.0 1.0 1.0 3.0 15.0\nENDS\n"}};
  for (const auto& [file, text] : files) std::ofstream(w.dir / file) << text;
  const vprocess::ProgramRun v =
      vprocess::run_vestromal(w.dir, "i\nco.res\n4.0\nN\nN\nW\nN\n0\ny\nco.dma\nN\nY\npote.dat\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::vector<std::string> lines = lines_of(v.file("co.dmain"));
  const std::vector<std::string> expected = {
      "DBUC  C_01    C_01",
      " 2000.000000   0.28000000    25.0000     1.5000     2.5000     0.00    15.00",
      "ENDS",
      "DBUC  O_W1    C_01",
      " 1000.000000   0.30000000    20.0000     2.0000     3.0000     0.00     3.00",
      "DBUC  C_01    O_W1",
      "  500.000000   0.25000000    10.0000     1.0000     1.0000     3.00    15.00",
      "ENDS",
      "BUCK  O_W1    O_W1",
      "0.0  1.0  0.0   0.0  30.0",
      "ENDS",
      "ENDS",
  };
  const std::vector<std::string> pote = between(lines, "POTE", "MOLE");
  ASSERT_GE(pote.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(pote.end() - static_cast<long>(expected.size()), pote.end()), expected);

  const KalmortRead k = read_in_kalmort(w.dir, cut_before(lines, "MOLE"));
  EXPECT_FALSE(k.run.stopped) << k.run.output;
  EXPECT_FALSE(k.input_error);
  EXPECT_NE(k.run.output.find("STOP directive encountered"), std::string::npos);
  expect_no_error_report(k.run.output);
  const std::size_t co = k.run.output.find("POTENTIAL BETWEEN SPECIES C_01 AND O_W1");
  ASSERT_NE(co, std::string::npos) << k.run.output;
  const std::size_t oo = k.run.output.find("POTENTIAL BETWEEN SPECIES O_W1 AND O_W1", co);
  const std::string block = k.run.output.substr(co, oo - co);
  EXPECT_NE(block.find("   0.10000000E+04   0.30000000E+00"), std::string::npos) << block;
  EXPECT_NE(block.find("   0.50000000E+03   0.25000000E+00"), std::string::npos) << block;
}

// The whole file up to its calculation: MOLE with NNCU, MOLX (the inverted molecules' own entry
// in the centrosymmetric crystals), ANIS, and the damping values.
TEST(DirectiveFileInKalmort, MoleculeSection) {
  for (const Expected& e : crystals()) {
    const Crystal& c = e.crystal;
    SCOPED_TRACE(c.name);
    Workspace w(c.root + "_mole");
    for (const auto& [file, text] : c.files) std::ofstream(w.dir / file) << text;
    const vprocess::ProgramRun v = vprocess::run_vestromal(w.dir, c.input);
    ASSERT_EQ(v.status, 0) << v.output;
    const std::vector<std::string> lines = lines_of(v.file(c.root + ".dmain"));
    ASSERT_NE(std::find(lines.begin(), lines.end(), "STAR VARN"), lines.end());
    const KalmortRead k = read_in_kalmort(w.dir, cut_before(lines, "STAR VARN"));
    EXPECT_EQ(k.run.output.find(kUnavailable), std::string::npos) << k.run.output;
    EXPECT_FALSE(k.run.stopped) << k.run.output;
    EXPECT_FALSE(k.input_error);
    EXPECT_NE(k.run.output.find("STOP directive encountered"), std::string::npos);
    expect_no_error_report(k.run.output);
  }
}

}  // namespace
