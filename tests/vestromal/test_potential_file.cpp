// tests/vestromal/test_potential_file.cpp — the potential file reader: Buckingham and damped
// Buckingham blocks with their anisotropic parts, records without words, the file's end inside
// a term list, the limits and the format errors.
#include "reader_fixture.hpp"
#include "symmetry/potential_file.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace readers;

struct PotentialRun {
  ReaderRun run;
  int flag = 0;
};

PotentialRun read_potentials(const std::string& text) {
  ReaderSetup setup;
  setup.files["pote.dat"] = text;
  setup.default_answers = true;
  PotentialRun p;
  p.run = run_reader("getpot", setup, [&] { getpot(test_run(), p.flag); });
  return p;
}

TEST(PotentialFile, BuckinghamBlocksWithAnisotropicParts) {
  const PotentialRun p = read_potentials(
      "BUCK C_W4 C_W4\n  3832.147  0.277778  25.2870  0.0  15.0\nENDS\n"
      "BUCK O_W1 H_W2\n  2000.0 0.2756 20.0 0.0 15.0\n"
      "ANIS O_W1 H_W2\n   0   0   1   0   1   0.0123\n   0   0   0   1   1  -0.0456\nENDS\n");
  ASSERT_FALSE(p.run.stopped) << p.run.listing;
  EXPECT_TRUE(shared::ltrue(p.flag));
  ASSERT_EQ(test_run().cpot.npot, 2);
  EXPECT_EQ(test_run().cpotch.kind, "BUCK");
  EXPECT_EQ(test_run().cpotch.first(1), "C_W4");
  EXPECT_EQ(test_run().cpotch.second(2), "H_W2");
  EXPECT_DOUBLE_EQ(test_run().cpot.values(1, 1), 3832.147);
  EXPECT_DOUBLE_EQ(test_run().cpot.values(5, 1), 15.0);
  EXPECT_FALSE(shared::ltrue(test_run().potani.anisotropic(1)));
  EXPECT_TRUE(shared::ltrue(test_run().potani.anisotropic(2)));
  ASSERT_EQ(test_run().engani.nterms(2), 2);
  EXPECT_EQ(test_run().engani.indices(3, 1, 2), 1);
  EXPECT_EQ(test_run().engani.indices(4, 2, 2), 1);
  EXPECT_DOUBLE_EQ(test_run().potani.coefficient(2, 2), -0.0456);
  EXPECT_EQ(p.run.output, "\n Used \npote.dat\n as potential input file \n");
  EXPECT_EQ(p.run.journal, "Y\npote.dat\n");
}

TEST(PotentialFile, BehaviourOfTheReader) {
  struct Case {
    const char* name;
    std::string text;
    int npot;
    int nterms_of_last;
    double last_value;  // the last parameter of the last potential
  };
  const std::vector<Case> cases = {
      {"damped Buckingham reads seven values", "DBUC C_ C_\n 1.0 0.3 20.0 2.0 3.0 0.0 15.0\nENDS\n", 1, 0, 15.0},
      {"records without words are passed over", "\nBUCK C_ H_\n\n 1.0 0.3 2.0 0.0 12.0\n\nENDS\n\n", 1, 0, 12.0},
      {"a second ANIS part starts its terms again",
       "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ C_\n 0 0 0 0 0 0.1\n 0 0 1 0 1 0.2\nANIS C_ C_\n 0 0 2 0 2 0.3\nENDS\n", 1,
       1, 15.0},
      {"the file may end among the terms of its last block",
       "BUCK C_ C_\n 1 .3 2 0 14.0\nANIS C_ C_\n 0 0 0 0 0 0.1", 1, 1, 14.0},
      {"missing values read as zero", "BUCK C_ C_\n 1.0 0.3\nENDS\n", 1, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PotentialRun p = read_potentials(c.text);
    ASSERT_FALSE(p.run.stopped) << p.run.listing;
    ASSERT_EQ(test_run().cpot.npot, c.npot);
    EXPECT_EQ(test_run().engani.nterms(c.npot), c.nterms_of_last);
    EXPECT_DOUBLE_EQ(test_run().cpot.values(test_run().cpotch.kind == "BUCK" ? 5 : 7, c.npot), c.last_value);
  }
  // The second ANIS part replaced the terms of the first.
  read_potentials(cases[2].text);
  EXPECT_EQ(test_run().engani.indices(3, 1, 1), 2);
  EXPECT_DOUBLE_EQ(test_run().potani.coefficient(1, 1), 0.3);
}

TEST(PotentialFile, ErrorsEndTheRunWithTheirMessage) {
  std::string many;
  for (int p = 1; p <= 201; ++p) many += "BUCK C_ C_\n 1.0 0.3 2.0 0.0 15.0\nENDS\n";
  std::string six = "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ C_\n";
  for (int t = 1; t <= 6; ++t) six += " 0 0 0 0 0 0.1\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // on the listing
  };
  const std::vector<Case> cases = {
      {"mixed kinds", "BUCK C_ C_\n 1 .3 2 0 15.0\nENDS\nDBUC C_ H_\n 1 .3 2 1 1 0 15.0\nENDS\n",
       "\nERROR: Cannot mix potential types\n\n"},
      {"an unknown keyword", "LENN C_ C_\n 1 .3 2 0 15.0\nENDS\n", "\n Potential input file format error\n\n"},
      {"the 201st potential", many, "\n Error - too many potentials in input file\n\n"},
      {"ANIS with other labels", "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ H_\nENDS\n",
       "\n Potential input file format error\n\n"},
      {"an indented term record is read as a keyword", "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ C_\n     0 0 0 0 0 0.1\nENDS\n",
       "\n Potential input file format error\n\n"},
      {"a block without ENDS", "BUCK C_ C_\n 1 .3 2 0 15.0\nBUCK C_ H_\n 1 .3 2 0 15.0\nENDS\n",
       "\n Potential input file format error\n\n"},
      {"the file ends before the values", "BUCK C_ C_\n", "\n Potential input file format error\n\n"},
      {"a sixth anisotropic term", six,
       "\n Error - potential file holds more anisotropic terms per potential than VESTROMAL takes (    5)\n\n"},
      {"an exponent stops the real reader", "BUCK C_ C_\n 1.0E3 .3 2 0 15.0\nENDS\n",
       "\n Error - Invalid format for F variable. Read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PotentialRun p = read_potentials(c.text);
    EXPECT_TRUE(p.run.stopped);
    EXPECT_EQ(p.run.status, 1);
    EXPECT_NE(p.run.listing.find(c.message), std::string::npos) << p.run.listing;
  }
}

TEST(PotentialFile, DialogueWithoutAFile) {
  ReaderSetup setup;
  setup.default_answers = true;
  int flag = shared::kTrue;
  ReaderRun r = run_reader("getpot_none", setup, [&] { getpot(test_run(), flag); });
  EXPECT_FALSE(shared::ltrue(flag));
  EXPECT_EQ(r.journal, "N\n");

  setup.default_answers = false;
  setup.files["my.pot"] = "BUCK C_ C_\n 1 .3 2 0 15.0\nENDS\n";
  setup.answers = "Y\nnone\nr\nmy.pot\n";
  r = run_reader("getpot_asked", setup, [&] { getpot(test_run(), flag); });
  EXPECT_TRUE(shared::ltrue(flag));
  EXPECT_EQ(test_run().cpot.npot, 1);
  EXPECT_EQ(r.output,
            "Do you have an intermolecular potential input file?\nEnter filename for intermolecular potential input file.\n"
            "This file does not exist\nDo you want to finish or try again (f/r)?\n"
            "Enter filename for intermolecular potential input file.\n");
  EXPECT_EQ(r.journal, "Y\nmy.pot\n");

  setup.answers = "n\n";
  r = run_reader("getpot_no", setup, [&] { getpot(test_run(), flag); });
  EXPECT_FALSE(shared::ltrue(flag));
}

}  // namespace
