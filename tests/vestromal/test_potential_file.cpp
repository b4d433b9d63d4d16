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

// Two blocks, a plain BUCK and one with two ANIS term records, so the checks compare a block
// without anisotropic parts against one with them; values(1, 1) is A of the first block, 3832.147,
// and values(5, 1) is its fifth number, the range maximum 15.0.
TEST(PotentialFile, BuckinghamBlocksWithAnisotropicParts) {
  const PotentialRun p = read_potentials(
      "BUCK C_W4 C_W4\n  3832.147  0.277778  25.2870  0.0  15.0\nENDS\n"
      "BUCK O_W1 H_W2\n  2000.0 0.2756 20.0 0.0 15.0\n"
      "ANIS O_W1 H_W2\n   0   0   1   0   1   0.0123\n   0   0   0   1   1  -0.0456\nENDS\n");
  ASSERT_FALSE(p.run.stopped) << p.run.listing;
  // getpot sets the flag true once a file has been read; the dialogue test below shows it false
  // when no file is used.
  EXPECT_TRUE(shared::ltrue(p.flag));
  // npot counts the BUCK blocks (two here); the ANIS records add terms to the second potential
  // rather than new potentials.
  ASSERT_EQ(test_run().cpot.npot, 2);
  // kind is checked once for the whole file, since a file holding both BUCK and DBUC is refused in
  // the error cases below.
  EXPECT_EQ(test_run().cpotch.kind, "BUCK");
  EXPECT_EQ(test_run().cpotch.first(1), "C_W4");
  EXPECT_EQ(test_run().cpotch.second(2), "H_W2");
  EXPECT_DOUBLE_EQ(test_run().cpot.values(1, 1), 3832.147);
  EXPECT_DOUBLE_EQ(test_run().cpot.values(5, 1), 15.0);
  EXPECT_FALSE(shared::ltrue(test_run().potani.anisotropic(1)));
  EXPECT_TRUE(shared::ltrue(test_run().potani.anisotropic(2)));
  // Of a term record the first five numbers are indices and the sixth the coefficient: term 1 "0 0
  // 1 0 1" has 1 as its third index, term 2 "0 0 0 1 1" has 1 as its fourth, and term 2's
  // coefficient is -0.0456.
  ASSERT_EQ(test_run().engani.nterms(2), 2);
  EXPECT_EQ(test_run().engani.indices(3, 1, 2), 1);
  EXPECT_EQ(test_run().engani.indices(4, 2, 2), 1);
  EXPECT_DOUBLE_EQ(test_run().potani.coefficient(2, 2), -0.0456);
  // With default answers the dialogue picks pote.dat; the journal keeps the answers given ("Y" and
  // the name), and the output is the note naming the file used.
  EXPECT_EQ(p.run.output, "\n Used \npote.dat\n as potential input file \n");
  EXPECT_EQ(p.run.journal, "Y\npote.dat\n");
}

// Inputs the reader must accept; each case checks how many potentials it makes, the term count of
// the last one and the last parameter, which sits at position 5 for BUCK and 7 for DBUC.
TEST(PotentialFile, BehaviourOfTheReader) {
  struct Case {
    const char* name;
    std::string text;
    int npot;
    int nterms_of_last;
    double last_value;  // the last parameter of the last potential
  };
  // "A second ANIS part" is expected to end with one term, not three, because the second part
  // starts the term list again; cases 2 and 7 are read again after the loop for closer checks.
  const std::vector<Case> cases = {
      {"damped Buckingham reads seven values", "DBUC C_ C_\n 1.0 0.3 20.0 2.0 3.0 0.0 15.0\nENDS\n", 1, 0, 15.0},
      {"records without words are passed over", "\nBUCK C_ H_\n\n 1.0 0.3 2.0 0.0 12.0\n\nENDS\n\n", 1, 0, 12.0},
      {"a second ANIS part starts its terms again",
       "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ C_\n 0 0 0 0 0 0.1\n 0 0 1 0 1 0.2\nANIS C_ C_\n 0 0 2 0 2 0.3\nENDS\n", 1,
       1, 15.0},
      {"the file may end among the terms of its last block",
       "BUCK C_ C_\n 1 .3 2 0 14.0\nANIS C_ C_\n 0 0 0 0 0 0.1", 1, 1, 14.0},
      {"comment lines and comments after the words",
       "! Williams' potentials\nBUCK C_ H_ ! carbon-hydrogen\n   ! the values\n 1.0 0.3 2.0 0.0 12.0 !A rho C\nENDS!\n", 1, 0,
       12.0},
      {"KALMORT's own form without the range minimum", "BUCK C_ C_\n 1.0 0.3 2.0 13.0\nENDS\n", 1, 0, 13.0},
      {"a damped Buckingham line without the range minimum", "DBUC C_ C_\n 1.0 0.3 20.0 2.0 3.0 11.0\nENDS\n", 1, 0, 11.0},
      {"a line far longer than 80 characters",
       "BUCK C_ C_\n" + std::string(60, ' ') + "1000.000000000000 0.300000000000 20.000000000000 0.000000000000 "
       "14.500000000000\nENDS\n", 1, 0, 14.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // test_run() is shared, so each case reads its text into it afresh and the checks read
    // whatever the last read left there.
    const PotentialRun p = read_potentials(c.text);
    ASSERT_FALSE(p.run.stopped) << p.run.listing;
    ASSERT_EQ(test_run().cpot.npot, c.npot);
    EXPECT_EQ(test_run().engani.nterms(c.npot), c.nterms_of_last);
    // Twelve decimals read as digits times a power of 0.1 come within rounding of the value.
    EXPECT_NEAR(test_run().cpot.values(test_run().cpotch.kind == "BUCK" ? 5 : 7, c.npot), c.last_value, 1e-12);
  }
  // The second ANIS part replaced the terms of the first.
  read_potentials(cases[2].text);
  // After reading case 2 again, term 1 of potential 1 is the second part's record "0 0 2 0 2 0.3",
  // with 2 as its third index and 0.3 as its coefficient, instead of the first part's 0.1.
  EXPECT_EQ(test_run().engani.indices(3, 1, 1), 2);
  EXPECT_DOUBLE_EQ(test_run().potani.coefficient(1, 1), 0.3);
  // Without its minimum the range starts at 0, and every other value stands where it would.
  read_potentials("DBUC C_ C_\n 1.0 0.3 20.0 2.0 3.0 11.0\nENDS\n");
  // Six numbers for a DBUC fill positions 1 to 5 and 7, and position 6, the range minimum, is 0:
  // for example 11.0 lands in position 7 and not in 6.
  const double dbuc[7] = {1.0, 0.3, 20.0, 2.0, 3.0, 0.0, 11.0};
  for (int k = 1; k <= 7; ++k) EXPECT_DOUBLE_EQ(test_run().cpot.values(k, 1), dbuc[k - 1]) << k;
  // The long line's values are all there.
  read_potentials(cases[7].text);
  // The values line starts after 60 spaces, so A and C are checked too, not only the last number;
  // A is allowed 1e-9 because 1000 with twelve decimals gathers more rounding than 20.
  EXPECT_NEAR(test_run().cpot.values(1, 1), 1000.0, 1e-9);
  EXPECT_NEAR(test_run().cpot.values(3, 1), 20.0, 1e-12);
}

// Every case must stop the run with status 1; the message is looked for as a substring, so some
// expected texts are only the start of a longer report.
TEST(PotentialFile, ErrorsEndTheRunWithTheirMessage) {
  // 201 distinct pairs of types (a pair given twice is refused on its own).
  std::string many;
  for (int p = 1; p <= 201; ++p) {
    many += "BUCK C_ X" + std::string(p < 10 ? "00" : p < 100 ? "0" : "") + std::to_string(p) + "\n 1.0 0.3 2.0 0.0 15.0\nENDS\n";
  }
  // Six term records after one ANIS, one more than the limit of 5 that the message prints.
  std::string six = "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ C_\n";
  for (int t = 1; t <= 6; ++t) six += " 0 0 0 0 0 0.1\n";
  // One pair in eleven successive ranges of one angstrom each.
  std::string eleven;
  for (int r = 0; r < 11; ++r) {
    eleven += "BUCK C_ O_\n 1.0 0.3 2.0 " + std::to_string(r) + ".0 " + std::to_string(r + 1) + ".0\nENDS\n";
  }
  struct Case {
    const char* name;
    std::string text;
    // The message is searched for in the listing, not in the screen output.
    std::string message;  // on the listing
  };
  // Each refusal names the file and the line, and what was expected there.
  const std::vector<Case> cases = {
      {"mixed kinds", "BUCK C_ C_\n 1 .3 2 0 15.0\nENDS\nDBUC C_ H_\n 1 .3 2 1 1 0 15.0\nENDS\n",
       "\nERROR: Cannot mix potential types\n pote.dat, line 4: DBUC after the BUCK blocks begun on line 1\n"},
      {"an unknown keyword", "LENN C_ C_\n 1 .3 2 0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 1: expected BUCK or DBUC and two type labels, found \"LENN\"\n"},
      {"a keyword in lower case", "! rock salt\nbuck C_ C_\n 1 .3 2 0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: expected BUCK or DBUC and two type labels, found \"buck\"\n"},
      {"the 201st potential", many, "\n Error - too many potentials in input file\n pote.dat, line 601: potential 201;"},
      {"ANIS with other labels", "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ H_\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 3: ANIS names other types than its block BUCK C_ C_ "
       "begun on line 1"},
      {"an indented term record is read as a keyword", "BUCK C_ C_\n 1 .3 2 0 15.0\nANIS C_ C_\n     0 0 0 0 0 0.1\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 4: expected ENDS (or ANIS) to end the block"},
      {"a block without ENDS", "BUCK C_ C_\n 1 .3 2 0 15.0\nBUCK C_ H_\n 1 .3 2 0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 3: expected ENDS (or ANIS) to end the block BUCK C_ C_ "
       "begun on line 1, found \"BUCK\"\n"},
      {"the file ends without ENDS", "BUCK C_ C_\n 1 .3 2 0 15.0\n",
       "\n Potential input file format error\n pote.dat, line 2: the file ends without the ENDS of the block BUCK C_ C_ "
       "begun on line 1\n"},
      {"the file ends before the values", "BUCK C_ C_\n",
       "\n Potential input file format error\n pote.dat, line 1: the file ends before the values line of BUCK C_ C_ "
       "(line 1)\n"},
      {"a line of text for the values", "BUCK C_ C_\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: expected the values of BUCK C_ C_ (line 1), found "
       "\"ENDS\"\n"},
      {"one type label", "BUCK C_\n 1 .3 2 0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 1: BUCK without its two type labels\n"},
      {"a word after the labels", "BUCK C_ C_ BOND\n 1 .3 2 0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 1: BUCK C_ C_ followed by \"BOND\"\n"},
      {"three values", "BUCK C_ C_\n 1.0 0.3 2.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: the values of BUCK C_ C_ (line 1) are 3 numbers, where"
       " BUCK takes 5 (A, rho, C, the range minimum and maximum)\n or 4 (the same without the range minimum: a range from"
       " 0).\n"},
      {"six values", "BUCK C_ C_\n 1.0 0.3 2.0 0.0 5.0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: the values of BUCK C_ C_ (line 1) are 6 numbers,"},
      {"five values for a damped Buckingham", "DBUC C_ C_\n 1.0 0.3 2.0 0.0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: the values of DBUC C_ C_ (line 1) are 5 numbers, where"
       " DBUC takes 7 (A, rho, C, D, E, the range minimum and maximum)\n"},
      {"rho zero", "BUCK C_ C_\n 1.0 0. 2.0 0.0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: the rho of BUCK C_ C_ (line 1) must be above zero, not"
       " 0.\n"},
      {"rho below zero", "DBUC C_ C_\n 1.0 -0.3 20.0 2.0 3.0 0.0 11.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: the rho of DBUC C_ C_ (line 1) must be above zero,"
       " not -0.3\n"},
      {"the four values of a minimum without maximum", "BUCK C_ C_\n 1.0 0.3 2.0 0.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 2: the range of BUCK C_ C_ (line 1) is 0.000 to 0.000"
       " Angstrom; its minimum must lie from 0 up to below its maximum\n"},
      {"a minimum above the maximum", "BUCK C_ C_\n 1.0 0.3 2.0 15.0 0.0\nENDS\n",
       "pote.dat, line 2: the range of BUCK C_ C_ (line 1) is 15.000 to 0.000 Angstrom;"},
      {"a minimum below zero", "BUCK C_ C_\n 1.0 0.3 2.0 -1.0 15.0\nENDS\n",
       "pote.dat, line 2: the range of BUCK C_ C_ (line 1) is -1.000 to 15.000 Angstrom;"},
      {"the outer range first",
       "BUCK C_ O_\n 10.0 0.3 0.0 5.0 15.0\nENDS\nBUCK C_ O_\n 3000.0 0.27 20.0 0.0 5.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 1: the first potential of BUCK C_ O_ has the range 5.000"
       " to 15.000 Angstrom, which does not start at 0\n A pair's potentials are taken in file order as successive ranges:"},
      {"a gap between the ranges",
       "BUCK C_ O_\n 3000.0 0.27 20.0 0.0 5.0\nENDS\nBUCK O_ C_\n 10.0 0.3 0.0 6.0 15.0\nENDS\n",
       "\n Potential input file format error\n pote.dat, line 4: the range of BUCK O_ C_, 6.000 to 15.000 Angstrom, does"
       " not start where the range of line 1 (0.000 to 5.000 Angstrom) ends\n"},
      {"eleven ranges of one pair", eleven,
       "\n Potential input file format error\n pote.dat, line 31: the potential of BUCK C_ O_ is in 11 ranges;"
       " KALMORT takes at most 10 for a pair\n"},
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
    // An empty text marks a file that must be read; otherwise it is the refusal text expected.
    std::string said;  // empty: read, with the potentials `npot`
    int npot;
  };
  // The accepted cases count three potentials: two pieces of C_ O_ (0 to 3 and 3 to 15, the second
  // with its types swapped) plus H_ H_, or three different pairs sharing types.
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
    // Refused cases are handed to expect_refused from the reader fixture with the expected text.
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
    // The listing must end with exactly this text; the size check comes first so that substr is
    // never given a start past the end of a shorter listing.
    ASSERT_GE(p.run.listing.size(), said.size());
    EXPECT_EQ(p.run.listing.substr(p.run.listing.size() - said.size()), said);
  }
}

// Three dialogues in a row reuse setup and flag; flag starts true so the first run shows getpot
// clearing it when no file is given.
TEST(PotentialFile, DialogueWithoutAFile) {
  ReaderSetup setup;
  setup.default_answers = true;
  int flag = shared::kTrue;
  ReaderRun r = run_reader("getpot_none", setup, [&] { getpot(test_run(), flag); });
  EXPECT_FALSE(shared::ltrue(flag));
  EXPECT_EQ(r.journal, "N\n");

  // The answers are "Y", a name with no file behind it, "r" to try again, then my.pot; the output
  // shows the refusal and the second prompt, while the journal keeps only "Y" and the name finally
  // accepted.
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

  // A lower-case "n" also declines the file, turning flag false again after the previous run left
  // it true.
  setup.answers = "n\n";
  r = run_reader("getpot_no", setup, [&] { getpot(test_run(), flag); });
  EXPECT_FALSE(shared::ltrue(flag));
}

}  // namespace
