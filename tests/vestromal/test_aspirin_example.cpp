// tests/vestromal/test_aspirin_example.cpp — the README's main example as a user runs it: in a
// copy of examples/aspirin, vestromal in batch mode with the answers of its fort.22, then
// kalmort on the directive file it wrote. The relaxed cell is compared with the experimental
// cell read here from the structure file itself: the volume within 5 %, every edge within 3 %
// (the published exp-6 model is expected to hold the crystal that close; rigid molecules, no
// thermal expansion).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/text_edit.hpp"
#include "vestromal_process.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::replaced;

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// a, b, c, alpha, beta, gamma of the CELL instruction (after the wavelength).
std::array<double, 6> shelx_cell(const std::string& ins) {
  std::istringstream in(ins.substr(ins.find("\nCELL ") + 6));
  double wavelength = 0.0;
  std::array<double, 6> cell{};
  in >> wavelength;
  for (double& v : cell) in >> v;
  return cell;
}

double volume(const std::array<double, 6>& p) {
  const double d = M_PI / 180.0;
  const double ca = std::cos(p[3] * d), cb = std::cos(p[4] * d), cg = std::cos(p[5] * d);
  return p[0] * p[1] * p[2] * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

// The six values of the summary file's "Final" cell row.
std::array<double, 6> final_cell(const std::string& summary) {
  const std::size_t at = summary.find("     Final => ");
  std::istringstream in(summary.substr(at + 14));
  std::array<double, 6> cell{};
  for (double& v : cell) in >> v;
  return cell;
}

// A fresh directory named after `name` and this process, holding a copy of examples/aspirin.
fs::path aspirin_copy(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& f : fs::directory_iterator(fs::path(EXAMPLES_DIR) / "aspirin")) fs::copy(f.path(), dir / f.path().filename());
  return dir;
}

TEST(AspirinExample, RelaxedCellStaysCloseToExperiment) {
  const fs::path dir = aspirin_copy("aspirin_example");

  const auto v = vprocess::run_vestromal(dir, "x\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::string listing = text_of(dir / "fort.21");
  EXPECT_EQ(listing.find("Warning - bond-length table"), std::string::npos);
  const auto k = vprocess::run_in(dir, KALMORT_BIN, "aspirin.dmain");
  ASSERT_EQ(k.status, 0) << vprocess::tail_of(k.output);
  EXPECT_EQ(k.output.find("ERROR"), std::string::npos);

  const std::string summary = text_of(dir / "fort.12");
  EXPECT_NE(summary.find(" Valid minimisation - converged on"), std::string::npos) << summary;
  const std::array<double, 6> start = shelx_cell(text_of(dir / "aspirin.ins"));
  const std::array<double, 6> relaxed = final_cell(summary);
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    EXPECT_LT(std::fabs(relaxed[e] / start[e] - 1.0), 0.03) << relaxed[e] << " against " << start[e];
  }
  // The monoclinic cell stays monoclinic: alpha and gamma are symmetry-fixed.
  EXPECT_NEAR(relaxed[3], 90.0, 1e-3);
  EXPECT_NEAR(relaxed[5], 90.0, 1e-3);
  EXPECT_LT(std::fabs(volume(relaxed) / volume(start) - 1.0), 0.05);
  // Four molecules of C9H8O4 (180.16 g/mol) in the cell: the density the summary prints.
  const double density = 4.0 * 180.159 / 0.602214076 / volume(relaxed);
  const std::size_t row = summary.find("Final  ", summary.find("Cell Volume"));
  std::istringstream in(summary.substr(row + 14));
  double printed_volume = 0.0, printed_density = 0.0;
  in >> printed_volume >> printed_density;
  EXPECT_NEAR(printed_volume, volume(relaxed), 0.01 * volume(relaxed));
  EXPECT_NEAR(printed_density, density, 2e-3 * density);
  fs::remove_all(dir);
}

// The directive file edited after VESTROMAL wrote it, its lattice vectors 25 % longer while
// fort.20 and the molecules stay: the screw axis of P2(1)/c now takes the molecules half of the
// old b edge along, which is no lattice translation of the new cell, so the crystal lacks the
// symmetry the tables relax in and the calculation is refused, naming the first site. (The
// directive file as written passes: the test above.)
TEST(AspirinExample, LatticeVectorsEditedAfterVestromalAreRefused) {
  const fs::path dir = aspirin_copy("aspirin_scaled");
  ASSERT_EQ(vprocess::run_vestromal(dir, "x\n").status, 0);
  std::istringstream in(text_of(dir / "aspirin.dmain"));
  std::ostringstream out;
  int vectors = -1;  // lines of LATT still to scale
  for (std::string line; std::getline(in, line);) {
    if (vectors > 0) {
      std::istringstream w(line);
      char scaled[96];
      double x = 0.0, y = 0.0, z = 0.0;
      w >> x >> y >> z;
      std::snprintf(scaled, sizeof scaled, "%19.13f%19.13f%19.13f", 1.25 * x, 1.25 * y, 1.25 * z);
      line = scaled;
    }
    --vectors;
    if (line == "LATT") vectors = 3;
    out << line << "\n";
  }
  std::ofstream(dir / "aspirin.dmain") << out.str();
  const auto k = vprocess::run_in(dir, KALMORT_BIN, "aspirin.dmain");
  EXPECT_EQ(k.status, 1);
  EXPECT_NE(k.output.find("\n ERROR - fort.20 belongs to another structure: its operator 2 maps basis atom 1 ("),
            std::string::npos)
      << vprocess::tail_of(k.output);
  EXPECT_EQ(k.output.find("Total lattice energy"), std::string::npos);  // nothing evaluated
  EXPECT_FALSE(fs::exists(dir / "fort.12") && !text_of(dir / "fort.12").empty());
  fs::remove_all(dir);
}

// The listing of the asymmetric unit in fort.21 gives each atom at the place the directive file
// gives it (read there from BASI, lattice units): every hydrogen at its standard bond length, and
// beside it its foreshortened place, 0.1 Angstrom nearer its bonded atom, which BASI writes under
// EXTN 0.1; the other atoms at one place, twice.
TEST(AspirinExample, TheAsymmetricUnitIsListedAtItsPlacesInTheDirectiveFile) {
  const fs::path dir = aspirin_copy("aspirin_listing");
  ASSERT_EQ(vprocess::run_vestromal(dir, "x\n").status, 0);
  const std::string directives = text_of(dir / "aspirin.dmain");
  ASSERT_NE(directives.find("\nEXTN 0.1\n"), std::string::npos);
  const double c = shelx_cell(text_of(dir / "aspirin.ins"))[2];  // the lattice unit, Angstrom
  const std::string listing = text_of(dir / "fort.21");
  const std::size_t from = listing.find(" Inequivalent basis atoms");
  const std::size_t to = listing.find(" Equivalent basis atoms");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::istringstream in(listing.substr(from, to - from));
  std::string line;
  while (std::getline(in, line) && line.find("crystallographic") == std::string::npos) {
  }
  int atoms = 0;
  int hydrogens = 0;
  for (std::string fore; std::getline(in, line) && std::getline(in, fore);) {
    std::string cryst;
    std::getline(in, cryst);
    std::istringstream first(line);
    int index = 0;
    std::string label;
    std::array<double, 3> place{}, foreshortened{};
    if (!(first >> index >> label >> place[0] >> place[1] >> place[2])) break;
    std::istringstream second(fore);
    second >> foreshortened[0] >> foreshortened[1] >> foreshortened[2];
    SCOPED_TRACE(label);
    ++atoms;
    const std::size_t at = directives.find("\n" + label + " ");
    ASSERT_NE(at, std::string::npos);
    std::istringstream basi(directives.substr(at + 1 + label.size(), 80));
    std::array<double, 3> written{};
    basi >> written[0] >> written[1] >> written[2];
    double shift = 0.0;
    for (std::size_t k = 0; k < 3; ++k) shift += (place[k] - foreshortened[k]) * (place[k] - foreshortened[k]);
    shift = std::sqrt(shift) * c;
    const bool hydrogen = label.compare(0, 2, "H_") == 0;
    hydrogens += hydrogen ? 1 : 0;
    EXPECT_NEAR(shift, hydrogen ? 0.1 : 0.0, 1.0e-5);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(hydrogen ? foreshortened[k] : place[k], written[k], 2.0e-8);
  }
  EXPECT_EQ(atoms, 21);  // C9 H8 O4
  EXPECT_EQ(hydrogens, 8);
  fs::remove_all(dir);
}

// The directive file edited after VESTROMAL wrote it so that the sites keep their places and
// types but not their charges: the two carbonyl-side oxygens of the mirror-image molecules
// (species O_W2I22 and O_W2I23, -0.4771 e and -0.4252 e) exchange their charges, each molecule
// stays neutral, and the inversion no longer maps the charge density onto itself. The
// symmetry-adapted coordinates converge, but torques outside them remain, far above the
// tolerance of a symmetric crystal: the minimisation is invalid and the run ends with status 1.
// (The directive file as written ends valid: the first test.)
TEST(AspirinExample, ChargesEditedOffTheSymmetryEndAsAnInvalidMinimisation) {
  const fs::path dir = aspirin_copy("aspirin_charges");
  ASSERT_EQ(vprocess::run_vestromal(dir, "x\n").status, 0);
  std::string dmain = text_of(dir / "aspirin.dmain");
  const std::size_t first = dmain.find("-0.477100", dmain.find("O_W2I22___"));
  const std::size_t second = dmain.find("-0.425200", dmain.find("O_W2I23___"));
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  dmain.replace(first, 9, "-0.425200");
  dmain.replace(second, 9, "-0.477100");
  std::ofstream(dir / "aspirin.dmain") << dmain;
  const auto k = vprocess::run_in(dir, KALMORT_BIN, "aspirin.dmain");
  EXPECT_EQ(k.status, 1);
  EXPECT_NE(k.output.find("\n ERROR - the relaxation converged in its symmetry-adapted coordinates, but not in the full\n"),
            std::string::npos)
      << vprocess::tail_of(k.output);
  const std::string summary = text_of(dir / "fort.12");
  EXPECT_NE(summary.find(" Invalid minimisation - full gradient not converged"), std::string::npos) << summary;
  EXPECT_EQ(summary.find(" Valid minimisation"), std::string::npos);
  fs::remove_all(dir);
}

// The directive file edited after VESTROMAL wrote it so that molecules 2 and 3 exchange their
// numbers (every atom line of the one names the other): the crystal is the same and has every
// operator of the tables, but the tables of fort.20 go by molecule number, and their symmetric
// functions would move molecule 3 as the image of molecule 1 that molecule 2 is. With SYMM the
// calculation is refused before anything is evaluated, saying that the atoms are listed in
// another order than fort.20's; without SYMM the molecules' numbers change nothing, and the
// energy of the starting structure is the one of the file as written.
TEST(AspirinExample, MoleculesNumberedInAnotherOrderThanFort20AreRefused) {
  const fs::path dir = aspirin_copy("aspirin_order");
  ASSERT_EQ(vprocess::run_vestromal(dir, "x\n").status, 0);
  const std::string written = text_of(dir / "aspirin.dmain");
  // The molecule number ends every atom line of BASI.
  std::istringstream in(written);
  std::ostringstream out;
  bool basis = false;
  int exchanged = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "BASI") basis = true;
    if (line == "ENDS") basis = false;
    const std::size_t last = line.find_last_not_of(' ');
    if (basis && line.size() > 15 && last != std::string::npos && last >= 1 && line[last - 1] == ' ' &&
        (line[last] == '2' || line[last] == '3')) {
      line[last] = line[last] == '2' ? '3' : '2';
      ++exchanged;
    }
    out << line << "\n";
  }
  ASSERT_EQ(exchanged, 2 * 21);  // the 21 atoms of each of the two molecules
  const std::string swapped = out.str();

  std::ofstream(dir / "aspirin.dmain") << swapped;
  const auto k = vprocess::run_in(dir, KALMORT_BIN, "aspirin.dmain");
  EXPECT_EQ(k.status, 1);
  EXPECT_NE(k.output.find("\n ERROR - the directive file lists the atoms of the crystal in another order than fort.20's:\n"
                          "         its operator "),
            std::string::npos)
      << vprocess::tail_of(k.output);
  EXPECT_EQ(k.output.find("Total lattice energy"), std::string::npos);  // nothing evaluated

  // Without SYMM, evaluated alone.
  auto evaluated = [&](const std::string& text) {
    std::ofstream(dir / "aspirin.dmain") << replaced(replaced(text, "SYMM\n", ""), "MAXI 1000\n", "MAXI 0\n");
    const auto r = vprocess::run_in(dir, KALMORT_BIN, "aspirin.dmain");
    EXPECT_EQ(r.status, 0) << vprocess::tail_of(r.output);
    const std::string summary = text_of(dir / "fort.12");
    const std::size_t at = summary.find("Final Lattice Energy:");
    return at == std::string::npos ? std::string() : summary.substr(at, summary.find('\n', at) - at);
  };
  const std::string as_written = evaluated(written);
  EXPECT_FALSE(as_written.empty());
  EXPECT_EQ(evaluated(swapped), as_written);
  fs::remove_all(dir);
}

}  // namespace
