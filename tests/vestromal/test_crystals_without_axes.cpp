// tests/vestromal/test_crystals_without_axes.cpp — which crystals need a molecular definition
// file. A crystal of single ions has no molecule to turn, so its directive file holds the
// calculation without one; a crystal of molecules without one gets a directive file that stops
// after its MOLE section, and both programs say what is missing: VESTROMAL on the screen at the
// end of its run, naming the file it needs, and KALMORT naming the missing MOLX block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process_run.hpp"
#include "vestromal_process.hpp"

namespace {

std::string kalmort(const std::filesystem::path& dir, const std::string& dmain, int& status) {
  std::string report;
  status = testsupport::run_in(dir, KALMORT_BIN, dmain, report);
  return report;
}

// Quartz (Si⁴⁺ and O²⁻ as free ions with the BKS charges and potential) in a default-answer
// run without quartz.mols: the directive file ends with the relaxation and KALMORT completes it.
TEST(CrystalsWithoutAxes, IonsAloneNeedNoDefinitionFile) {
  const std::filesystem::path dir = vprocess::directory_with("no_axes_ions", {});
  for (const char* name : {"quartz.res", "quartz.cutoff", "quartz.dma"}) {
    std::ofstream(dir / name) << vprocess::structure_file(std::string("collection/") + name);
  }
  std::ofstream(dir / "pote.dat") << vprocess::structure_file("collection/quartz.pote");
  const vprocess::ProgramRun v = vprocess::run_vestromal(dir, "d\nquartz.res\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::string dmain = v.file("quartz.dmain");
  EXPECT_EQ(dmain.find("\nMOLX"), std::string::npos);
  const std::string tail = "\nENDS\nENDS\nSTAR VARN\nCONP\nNOPR\nMAXI 1000\nMAXD 0.5\nSTAR\nSTOP\n";
  ASSERT_GE(dmain.size(), tail.size());
  EXPECT_EQ(dmain.substr(dmain.size() - tail.size()), tail);
  EXPECT_EQ(v.output.find("holds no calculation"), std::string::npos);
  int status = -1;
  const std::string report = kalmort(dir, "quartz.dmain", status);
  EXPECT_EQ(status, 0) << report.substr(report.size() > 3000 ? report.size() - 3000 : 0);
  EXPECT_NE(report.find("      VALID MINIMISATION"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The silver salt of tests/data/structures (one Ag⁺, one AsF₆⁻ and two thiocyanogen dimers per
// cell: three molecules) in a default-answer run without ags4.mols.
TEST(CrystalsWithoutAxes, MoleculesWithoutDefinitionFileAreNamedByBothPrograms) {
  const std::filesystem::path dir = vprocess::directory_with("no_axes_molecules", {"ags4.res", "ags4.cutoff", "pote.dat"});
  const vprocess::ProgramRun v = vprocess::run_vestromal(dir, "d\nags4.res\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::string notice =
      "\n The directive file ags4.dmain holds no calculation: its    3 molecules need local axes.\n"
      " Give a molecular definition file (ags4.mols) naming the atoms of each molecule's axes, and run VESTROMAL again\n\n";
  EXPECT_NE(v.output.find(notice), std::string::npos) << v.output;
  EXPECT_NE(v.file("fort.21").find(notice), std::string::npos);
  const std::string dmain = v.file("ags4.dmain");
  EXPECT_EQ(dmain.find("STAR"), std::string::npos);

  int status = -1;
  const std::string report = kalmort(dir, "ags4.dmain", status);
  EXPECT_EQ(status, 1);
  const std::string message =
      "ERROR - Axes set up error,\n        the MOLE section has no MOLX block, and molecule    1 needs local axes:\n";
  EXPECT_NE(report.find(message), std::string::npos) << report.substr(report.size() > 2000 ? report.size() - 2000 : 0);
  EXPECT_EQ(report.find("check order of neighbours"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
