// tests/vestromal/test_input_files_fit.cpp — multipole and potential files that do not fit the
// crystal are never passed over in silence. A multipole site whose label no atom carries (a
// mistyped label) would leave its atom without moments and the cell charged: the run is refused,
// naming every such site. A pair of potential types the potential file does not cover gets a
// placeholder with neither repulsion nor dispersion: every such pair is named on the screen and
// in the listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vestromal_process.hpp"

namespace {

std::string replaced_once(std::string text, const std::string& from, const std::string& to) {
  const std::size_t k = text.find(from);
  if (k != std::string::npos) text.replace(k, from.size(), to);
  return text;
}

TEST(InputFilesFit, AMultipoleSiteThatMatchesNoAtomIsRefusedByName) {
  const std::filesystem::path dir = vprocess::directory_with(
      "fit_multipoles", {"sucrose_p1.res", "sucrose_p1.cutoff", "sucrose_p1.mols", "pote.dat"});
  struct Case {
    const char* name;
    std::string dma;
    std::string message;  // "" when the file fits
  } cases[] = {
      {"the file as made", vprocess::structure_file("sucrose_p1.dma"), ""},
      {"one label mistyped",
       replaced_once(vprocess::structure_file("sucrose_p1.dma"), "O_W2_2____", "O_W2_X____"),
       "\n Error -     1 sites of the multipole file sucrose_p1.dma match no atom of the crystal:\n"
       "   O_W2_X____\n"
       " A site carries the label of its atom, characters 1 to 10 of the labels listed above\n\n"},
      {"two sites of another typing scheme",
       replaced_once(replaced_once(vprocess::structure_file("sucrose_p1.dma"), "O_W2_2____", "O_01_2____"), "H_W1_10___",
                     "H_01_10___"),
       "\n Error -     2 sites of the multipole file sucrose_p1.dma match no atom of the crystal:\n"
       "   O_01_2____   H_01_10___\n"
       " A site carries the label of its atom, characters 1 to 10 of the labels listed above\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "sucrose_p1.dmain");
    std::filesystem::remove(dir / "fort.22");  // each run's own journal, none kept from the last
    std::ofstream(dir / "sucrose_p1.dma") << c.dma;
    const vprocess::ProgramRun r = vprocess::run_vestromal(dir, "d\nsucrose_p1.res\n");
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.file("sucrose_p1.dmain").find("\nSTOP\n"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    const std::string listing = r.file("fort.21");
    ASSERT_GE(listing.size(), c.message.size());
    EXPECT_EQ(listing.substr(listing.size() - c.message.size()), c.message);
    ASSERT_GE(r.output.size(), c.message.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - c.message.size()), c.message);
    EXPECT_FALSE(std::filesystem::exists(dir / "sucrose_p1.dmain"));
  }
  std::filesystem::remove_all(dir);
}

// One water molecule: potential types O_W2 and H_Wa, in that order, so the pairs are O_W2-O_W2,
// O_W2-H_Wa and H_Wa-H_Wa.
TEST(InputFilesFit, EveryPairOfPotentialTypesWithoutAPotentialIsNamed) {
  const std::filesystem::path dir = vprocess::directory_with("fit_potentials", {});
  std::ofstream(dir / "w.res") << "TITL w\nCELL 0.7 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT -1\nSFAC O H\n"
                                  "O1 1 0.2 0.2 0.2\nH1 2 0.296 0.2 0.2\nH2 2 0.176 0.293 0.2\nEND\n";
  std::ofstream(dir / "w.cutoff") << "O_ H_ 1.2\n";
  std::ofstream(dir / "w.mols") << "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nENDS\n";
  const std::string oo = "BUCK O_W2 O_W2\n 1000.0 0.3 10.0 0.0 15.0\nENDS\n";
  const std::string oh = "BUCK O_W2 H_Wa\n 500.0 0.3 5.0 0.0 15.0\nENDS\n";
  const std::string hh = "BUCK H_Wa H_Wa\n 100.0 0.3 1.0 0.0 15.0\nENDS\n";
  const std::string after =
      " holds placeholder blocks for them, with no repulsion and no dispersion:\n";
  const std::string fill = " Fill them in (or give a potential file that has them) before relaxing the crystal\n\n";
  struct Case {
    const char* name;
    const char* file;  // nullptr: no potential file at all
    std::string text;
    std::string named;  // "" when every pair has a potential
    int pairs;          // placeholder blocks in the directive file
  } cases[] = {
      {"every pair given", "pote.dat", oo + oh + hh, "", 0},
      {"the pair with hydrogen missing", "pote.dat", oo + hh,
       "\n Warning - no potential for    1 pairs of potential types: the directive file w.dmain\n" + after +
           "   O_W2 H_Wa\n" + fill, 1},
      {"only O-O given", "pote.dat", oo,
       "\n Warning - no potential for    2 pairs of potential types: the directive file w.dmain\n" + after +
           "   O_W2 H_Wa   H_Wa H_Wa\n" + fill, 2},
      {"no potential file", nullptr, "",
       "\n Warning - no potential for    3 pairs of potential types: the directive file w.dmain\n" + after +
           "   O_W2 O_W2   O_W2 H_Wa   H_Wa H_Wa\n" + fill, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "pote.dat");
    if (c.file != nullptr) std::ofstream(dir / c.file) << c.text;
    const vprocess::ProgramRun r = vprocess::run_vestromal(dir, "d\nw.res\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string listing = r.file("fort.21");
    if (c.named.empty()) {
      EXPECT_EQ(listing.find("no potential for"), std::string::npos);
      EXPECT_EQ(r.output.find("no potential for"), std::string::npos);
    } else {
      EXPECT_NE(listing.find(c.named), std::string::npos) << listing.substr(listing.size() > 1500 ? listing.size() - 1500 : 0);
      EXPECT_NE(r.output.find(c.named), std::string::npos) << r.output;
    }
    // The directive file holds one placeholder block per named pair.
    const std::string dmain = r.file("w.dmain");
    int placeholders = 0;
    for (std::size_t k = dmain.find("0.0  1.0  0.0   0.0  30.0"); k != std::string::npos;
         k = dmain.find("0.0  1.0  0.0   0.0  30.0", k + 1)) {
      ++placeholders;
    }
    EXPECT_EQ(placeholders, c.pairs);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
