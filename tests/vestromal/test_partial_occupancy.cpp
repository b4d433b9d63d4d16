// tests/vestromal/test_partial_occupancy.cpp — atoms a SHELX file gives with an occupancy below 1
// are named, with their occupancy, on the screen and in the listing: the lattice model takes
// each as a whole atom.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vestromal_process.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kHeading =
    " Warning - atoms of the structure file with an occupancy below 1; each is taken as a whole atom:\n";

// Sulfur atoms in P-1 (the inversion through the origin), far apart, each with its site
// occupation factor written in one of SHELX's forms: 10m + p, p held fixed for m = 1, p·fv(m)
// for m > 1, p·(fv(-m) - 1) for m < -1, the refined value itself for m = 0. On the inversion
// centres (0,0,0) and (1/2,1/2,1/2) the factor is the occupancy over the site's order, 2.
TEST(PartialOccupancy, EachAtomBelowOneIsNamedWithItsOccupancy) {
  const fs::path dir = vprocess::directory_with("occupancy", {});
  std::ofstream(dir / "s.res") << "TITL t\nCELL 0.7 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT 1\n"
                                  "FVAR 1.2 0.3\nSFAC S\n"
                                  "S1 1 0.1 0.1 0.1 10.5 0.05\n"      // fixed 0.5
                                  "S2 1 0.3 0.3 0.3 21.0 0.05\n"      // fv(2) = 0.3
                                  "S3 1 0.3 0.3 0.6 -21.0 0.05\n"     // 1 - fv(2) = 0.7
                                  "S4 1 0.0 0.0 0.0 10.25 0.05\n"     // 0.25 on a site of order 2
                                  "S5 1 0.5 0.5 0.5 10.5 0.05\n"      // 0.5 on a site of order 2: whole
                                  "S6 1 0.1 0.6 0.1 1.0 0.05\n"       // refined to 1: whole
                                  "S7 1 0.1 0.6 0.6 0.45\n"           // refined to 0.45
                                  "S8 1 0.6 0.6 0.1 31.0\n"           // fv(3), which FVAR lacks
                                  "S9 1 0.6 0.1 0.1\n"                // none written: SHELX's 11, whole
                                  "S10 1 0.6 0.1 0.6 11.00000 0.05\n" // whole
                                  "S11 1 0.1 0.1 0.6 10.33330 0.05\n" // a third as published files round it
                                  "END\n";
  std::ofstream(dir / "cutoff") << "S_ S_ 1.0\n";
  const vprocess::ProgramRun r = vprocess::run_vestromal(dir, "d\ns.res\n");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string expected = kHeading +
                               "   S1       occupancy  0.5000\n"
                               "   S2       occupancy  0.3000\n"
                               "   S3       occupancy  0.7000\n"
                               "   S4       occupancy  0.5000\n"
                               "   S7       occupancy  0.4500\n"
                               "   S8       site occupation 31.00000: FVAR gives no free variable 3\n"
                               "   S11      occupancy  0.3333\n"
                               " A whole atom stands on every such site. If that is not the crystal meant, give an ordered\n"
                               " structure (one component of a disorder, every site full or empty) and run again.\n";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  EXPECT_NE(r.file("fort.21").find(expected), std::string::npos);
  // Taken as whole atoms all the same: eleven atoms in the asymmetric unit, the directive file
  // written.
  EXPECT_NE(r.file("s.dmain").find("\nBASI\n"), std::string::npos);
  fs::remove_all(dir);
}

// Files of whole atoms say nothing: rock salt as SHELX writes it (every atom on a site of order
// 48, its factor 10.02083 = 1/48), and the same file with the factors 11 that hand-written files
// give every atom.
TEST(PartialOccupancy, WholeAtomsOnSpecialPositionsSayNothing) {
  for (const bool hand_written : {false, true}) {
    SCOPED_TRACE(hand_written ? "factors 11" : "factors 1/48");
    const fs::path dir = vprocess::directory_with("occupancy_whole", {"rocksalt.res", "rocksalt.cutoff"});
    if (hand_written) {
      std::string text = vprocess::structure_file("rocksalt.res");
      for (std::size_t k = text.find("10.02083"); k != std::string::npos; k = text.find("10.02083")) text.replace(k, 8, "11.00000");
      std::ofstream(dir / "rocksalt.res") << text;
    }
    const vprocess::ProgramRun r = vprocess::run_vestromal(dir, "d\nrocksalt.res\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("occupancy"), std::string::npos) << r.output;
    EXPECT_EQ(r.file("fort.21").find("occupancy"), std::string::npos);
    fs::remove_all(dir);
  }
}

// A site occupation factor that names no occupancy and no free variable a file can hold (a
// million or more, up to the largest reals), or that is no number at all (NaN, an infinity as
// programs print them), stops the run with a message naming the atom, its line and the factor;
// just below the limit it is an ordinary factor that names a missing free variable.
TEST(PartialOccupancy, FactorsThatMeanNothingAreRefused) {
  struct Case {
    const char* factor;
    bool refused;
  };
  const Case cases[] = {{"1e30", true},  {"-1e308", true},   {"1e21", true}, {"1000000", true}, {"NaN", true},
                        {"Inf", true},   {"-Infinity", true}, {"999990.5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    const fs::path dir = vprocess::directory_with("occupancy_meaningless", {});
    std::ofstream(dir / "s.res") << "TITL t\nCELL 0.7 10 10 10 90 90 90\nZERR 2 0 0 0 0 0 0\nLATT 1\nSFAC S\n"
                                    "S1 1 0.1 0.1 0.1 11.0 0.05\n"
                                    "S2 1 0.3 0.3 0.3 " << c.factor << " 0.05\n"
                                    "END\n";
    std::ofstream(dir / "cutoff") << "S_ S_ 1.0\n";
    const vprocess::ProgramRun r = vprocess::run_vestromal(dir, "d\ns.res\n");
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.output.find(std::string(" Error - atom S2 (line 7 of s.res) has the site occupation factor ") + c.factor +
                              ", which is no occupancy.\n"),
                std::string::npos)
          << r.output;
      EXPECT_FALSE(fs::exists(dir / "s.dmain"));
    } else {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("FVAR gives no free variable 99999"), std::string::npos) << r.output;
    }
    fs::remove_all(dir);
  }
}

}  // namespace
