// tests/vestromal/test_diverging_multipoles.cpp — a multipole far beyond an atom's, as a user
// may type it by mistake: in a copy of examples/sucrose, a dipole of 1000 atomic units on one
// hydrogen (an atom's are below one). VESTROMAL writes the crystal; KALMORT's relaxation then
// has no minimum ahead (the lattice energy falls by orders of magnitude from cycle to cycle).
// It must stop with an ERROR line once the energy is beyond any crystal's, within a few cycles
// of the fall, instead of running its 1000 cycles with the energy printed as asterisks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vestromal_process.hpp"

namespace {

namespace fs = std::filesystem;

// The multipole file with the site LABEL given a dipole (X, 0, 0) beside its charge.
std::string with_dipole(const std::string& dma, const std::string& label, const std::string& x) {
  std::istringstream in(dma);
  std::string out;
  bool next_is_charge = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(label, 0) == 0) {
      line.replace(line.find("Rank 0"), 6, "Rank 1");
      next_is_charge = true;
      out += line + "\n";
      continue;
    }
    out += line + "\n";
    if (next_is_charge) {
      out += "  " + x + "  0.000000  0.000000\n";
      next_is_charge = false;
    }
  }
  return out;
}

TEST(DivergingMultipoles, RelaxationStopsWhenItsEnergyLeavesEveryCrystalBehind) {
  const fs::path dir = fs::temp_directory_path() / ("diverging_multipoles_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& f : fs::directory_iterator(fs::path(EXAMPLES_DIR) / "sucrose")) fs::copy(f.path(), dir / f.path().filename());
  const std::string dma = vprocess::ProgramRun{"", 0, dir}.file("sucrose_p1.dma");
  ASSERT_NE(dma.find("H_W2_1____"), std::string::npos);
  std::ofstream(dir / "sucrose_p1.dma") << with_dipole(dma, "H_W2_1____", "1000.000000");

  std::ofstream(dir / "mode.txt") << "x\n";
  const auto v = vprocess::run_in(dir, VESTROMAL_BIN, "mode.txt");
  ASSERT_EQ(v.status, 0) << v.output;
  const auto k = vprocess::run_in(dir, KALMORT_BIN, "sucrose_p1.dmain");
  const std::string tail = k.output.substr(k.output.size() > 3000 ? k.output.size() - 3000 : 0);
  EXPECT_EQ(k.status, 1) << tail;
  const std::string mark = " ERROR - the relaxation diverges: at cycle";
  const std::size_t at = k.output.find(mark);
  ASSERT_NE(at, std::string::npos) << tail;
  const int cycle = std::atoi(k.output.c_str() + at + mark.size());
  EXPECT_GE(cycle, 1);
  EXPECT_LT(cycle, 100) << "the relaxation ran on long after it diverged";
  EXPECT_EQ(k.output.find("****"), std::string::npos) << "an energy printed as asterisks";
  EXPECT_EQ(k.output.find("Number of iterations"), std::string::npos) << "the relaxation did not stop there";
  EXPECT_FALSE(fs::exists(dir / "fort.12")) << "a summary of a structure that means nothing";
  fs::remove_all(dir);
}

}  // namespace
