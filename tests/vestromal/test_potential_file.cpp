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
  // 201 distinct pairs of types (a pair given twice is refused on its own).
  std::string many;
  for (int p = 1; p <= 201; ++p) {
    many += "BUCK C_ X" + std::string(p < 10 ? "00" : p < 100 ? "0" : "") + std::to_string(p) + "\n 1.0 0.3 2.0 0.0 15.0\nENDS\n";
  }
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
       "\n Error - Invalid format for F variable. Read: 1.0E3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PotentialRun p = read_potentials(c.text);
    EXPECT_TRUE(p.run.stopped);
    EXPECT_EQ(p.run.status, 1);
    EXPECT_NE(p.run.listing.find(c.message), std::string::npos) << p.run.listing;
  }
}

// One pair of potential types given twice: both potentials would go into one block of the
// directive file, and KALMORT adds the potentials of a block over the distances their ranges
// share. Where the ranges overlap the file is refused, naming both lines; potentials over
// successive ranges are one potential in pieces and are kept, in file order.
TEST(PotentialFile, APairGivenTwiceOverOverlappingRangesIsRefused) {
  const std::string other = "BUCK H_ H_\n 100.0 0.25 1.0 0.0 15.0\nENDS\n";
  struct Case {
    const char* name;
    std::string text;
    std::string said;  // empty: read, with the potentials `npot`
    int npot;
  };
  const std::vector<Case> cases = {
      {"the same pair in the same order",
       "BUCK C_ O_\n 3000.0 0.27 20.0 0.0 15.0\nENDS\n" + other + "BUCK C_ O_\n 3100.0 0.27 21.0 0.0 15.0\nENDS\n",
       " Error - potential file pote.dat gives one pair of types twice: line 1 (C_   O_  ) and line 7 (C_   O_  ),\n"
       " over ranges that overlap (0.000 to 15.000 and 0.000 to 15.000 Angstrom): KALMORT would add the two potentials.\n",
       0},
      {"the pair with its types swapped, over part of the range",
       "BUCK C_ O_\n 3000.0 0.27 20.0 0.0 15.0\nENDS\nBUCK O_ C_\n 10.0 0.3 0.0 12.0 20.0\nENDS\n",
       " Error - potential file pote.dat gives one pair of types twice: line 1 (C_   O_  ) and line 4 (O_   C_  ),\n"
       " over ranges that overlap (0.000 to 15.000 and 12.000 to 20.000 Angstrom): KALMORT would add the two potentials.\n",
       0},
      {"damped Buckingham blocks repeated as they stand",
       "DBUC N_ N_\n 1.0 0.3 20.0 2.0 3.0 0.0 15.0\nENDS\nDBUC N_ N_\n 1.0 0.3 20.0 2.0 3.0 0.0 15.0\nENDS\n",
       " Error - potential file pote.dat gives one pair of types twice: line 1 (N_   N_  ) and line 4 (N_   N_  ),\n", 0},
      {"successive ranges are one potential in pieces",
       "BUCK C_ O_\n 3000.0 0.27 0.0 0.0 3.0\nENDS\n" + other + "BUCK O_ C_\n 1000.0 0.3 20.0 3.0 15.0\nENDS\n", "", 3},
      {"the same types in other pairs", "BUCK C_ O_\n 1 .3 2 0 15.0\nENDS\nBUCK C_ C_\n 1 .3 2 0 15.0\nENDS\n"
                                        "BUCK O_ O_\n 1 .3 2 0 15.0\nENDS\n", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PotentialRun p = read_potentials(c.text);
    if (c.said.empty()) {
      ASSERT_FALSE(p.run.stopped) << p.run.listing;
      EXPECT_EQ(test_run().cpot.npot, c.npot);
      continue;
    }
    expect_refused(p.run, c.said);
  }
}

// A number in a spelling the reader does not take (an exponent, NaN, text) is named as written,
// with the file and the line, instead of the value the reader made of its last digits ("1e30"
// read from its end gives 30).
TEST(PotentialFile, ANumberOfAnotherSpellingIsNamedWithItsLine) {
  for (const std::string word : {"1e30", "NaN", "1.0E3", "abc"}) {
    SCOPED_TRACE(word);
    const PotentialRun p = read_potentials("\nBUCK C_ C_\n 1000.0 0.3 " + word + " 0.0 15.0\nENDS\n");
    EXPECT_TRUE(p.run.stopped);
    EXPECT_EQ(p.run.status, 1);
    const std::string said = "\n Error - Invalid format for F variable. Read: " + word +
                             "\n In pote.dat, line 3: a number here is digits with an optional sign and at most one decimal"
                             " point (no exponent)\n\n";
    ASSERT_GE(p.run.listing.size(), said.size());
    EXPECT_EQ(p.run.listing.substr(p.run.listing.size() - said.size()), said);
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
