// tests/vestromal/test_multipole_file.cpp — the multipole and polarisability file readers: the
// site records of outside programs and VESTROMAL's own, value groups over one record or
// several, comment and indented lines, the copy into the subgroup files, the dialogue, and the
// failures.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "reader_fixture.hpp"
#include "symmetry/multipole_file.hpp"
#include "symmetry/polarisability_file.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace readers;

std::string label10(const std::string& s) {
  std::string l = s;
  l.resize(10, ' ');
  return l;
}

// getpun with default answers on <root>.dma holding `text`.
ReaderRun read_multipoles(const std::string& text, bool reduced = false, std::string* pufile = nullptr) {
  ReaderSetup setup;
  setup.files["s.dma"] = text;
  setup.default_answers = true;
  setup.reduced = reduced;
  setup.keep = {"s.new.dma"};
  std::string name;
  ReaderRun r = run_reader("getpun", setup, [&] { getpun(test_run(), "s", 1, name); });
  if (pufile) *pufile = name;
  return r;
}

// A multipole file the reader refuses, and what it says about it.
struct RefusedFile {
  const char* name;
  std::string text;
  std::string said;
};

// Each of CASES read and refused, saying what the case says followed by ENDING.
void expect_each_refused(const std::vector<RefusedFile>& cases, const std::string& ending = "") {
  for (const RefusedFile& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(read_multipoles(c.text), c.said + ending);
  }
}

const char* const kTwoSites =
    "! two sites\n"
    "O1        0.000000  0.000000  0.117300  Rank 2\n"
    "   -0.330000\n"
    "    0.000000    0.000000    0.123000\n"
    "   -0.450000    0.010000   -0.020000    0.030000   -0.040000\n"
    "H1        0.500000  0.500000  0.000000  Rank 1\n"
    "    0.165000\n"
    "    0.010000   -0.020000    0.030000\n";

TEST(MultipoleFile, SitesOfAnOutsideProgramWithTheirRanksAndValues) {
  const ReaderRun r = read_multipoles(kTwoSites);
  ASSERT_FALSE(r.stopped) << r.output << r.listing;
  ASSERT_EQ(test_run().punc.nsites, 2);
  EXPECT_TRUE(shared::ltrue(test_run().punc.multipoles_read));
  EXPECT_EQ(test_run().punch.site_labels(1), label10("O1"));
  EXPECT_EQ(test_run().punch.site_labels(2), label10("H1"));
  EXPECT_EQ(test_run().punc.ranks(1), 2);
  EXPECT_EQ(test_run().punc.ranks(2), 1);
  const double o[9] = {-0.33, 0, 0, 0.123, -0.45, 0.01, -0.02, 0.03, -0.04};
  for (int q = 1; q <= 9; ++q) EXPECT_DOUBLE_EQ(test_run().punc.components(q, 1), o[q - 1]) << q;
  EXPECT_DOUBLE_EQ(test_run().punc.components(1, 2), 0.165);
  EXPECT_DOUBLE_EQ(test_run().punc.components(4, 2), 0.03);
  EXPECT_DOUBLE_EQ(test_run().punc.components(5, 2), 0.0);  // above the site's rank: not set
  // One echo line per site: (A4,4X,3F16.8,4X,A4,I3).
  EXPECT_NE(r.listing.find("O1            0.00000000      0.00000000      0.11730000    Rank  2\n"), std::string::npos)
      << r.listing;
  EXPECT_NE(r.listing.find("H1            0.50000000      0.50000000      0.00000000    Rank  1\n"), std::string::npos);
}

// The reader table: each file gives the same labels, ranks and charges as the plain two-site
// file, or the stated difference.
TEST(MultipoleFile, RecordsClassifiedAsTheReaderDoes) {
  struct Case {
    const char* name;
    std::string text;
    int nsites;
    std::vector<std::string> labels;
    std::vector<int> ranks;
    std::vector<double> charges;
  };
  const std::vector<Case> cases = {
      {"'rank' in lower case is no site record", "O1 0.0 0.0 0.0 rank 0\n -0.5\nH1 0.0 0.0 0.0 Rank 0\n 0.5\n", 1,
       {"H1"}, {0}, {0.5}},
      {"Rank and Limit on one line is a Rank record", "O1 0.0 0.0 0.0 Rank 0 Limit 3\n -0.5\n", 1, {"O1"}, {0}, {-0.5}},
      {"values over several lines read as on one",
       "O1 0 0 0 Rank 2\n -0.33\n 0.0\n 0.0 0.123\n -0.45 0.01\n -0.02\n 0.03 -0.04\n", 1, {"O1"}, {2}, {-0.33}},
      {"rank 0 reads the charge line only", "N1 0 0 0 Rank 0\n 0.7\nnot a value line\nC1 0 0 0 Rank 0\n -0.7\n", 2,
       {"N1", "C1"}, {0, 0}, {0.7, -0.7}},
      {"a line of values after a comment line is the comment's",
       "N1 0 0 0 Rank 0\n 0.7\n! the next site\n 1.0 2.0\nC1 0 0 0 Rank 0\n\n -0.7\n", 2, {"N1", "C1"}, {0, 0},
       {0.7, -0.7}},
      {"a site record whose fields cannot be read is a comment",
       "O1 x = 0.0 0.0 0.0 Rank 0\n -0.5\nH1 0 0 0 Rank 0\n 0.25\n", 1, {"H1"}, {0}, {0.25}},
      {"values in E and D forms, commas and a repeat count", "S1,1.0,2.0,3.0,Rank,1\n -1.5D-1\n 2*0.5E0 , 1.0\n", 1,
       {"S1"}, {1}, {-0.15}},
      {"values of ranks above 4 are read against the rank and not kept",
       "Cl 0 0 0 Rank 5\n -0.1\n 0 0 0\n 0 0 0 0 0\n 0 0 0 0 0 0 0\n 0 0 0 0 0 0 0 0 0\n    1 2 3 4 5 6 7 8 9 10 11\n"
       "Br 0 0 0 Rank 0\n -0.2\n",
       2, {"Cl", "Br"}, {5, 0}, {-0.1, -0.2}},
      {"a label longer than ten characters keeps its first ten", "Carbon_atom_12 0 0 0 Rank 0\n 0.1\n", 1,
       {"Carbon_ato"}, {0}, {0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReaderRun r = read_multipoles(c.text);
    ASSERT_FALSE(r.stopped) << r.output << r.listing;
    ASSERT_EQ(test_run().punc.nsites, c.nsites);
    for (int i = 1; i <= c.nsites; ++i) {
      EXPECT_EQ(test_run().punch.site_labels(i), label10(c.labels[static_cast<std::size_t>(i - 1)]));
      EXPECT_EQ(test_run().punc.ranks(i), c.ranks[static_cast<std::size_t>(i - 1)]);
      EXPECT_DOUBLE_EQ(test_run().punc.components(1, i), c.charges[static_cast<std::size_t>(i - 1)]);
    }
  }
}

TEST(MultipoleFile, ValuesOverSeveralLinesEqualValuesOnOne) {
  read_multipoles("O1 0 0 0 Rank 4\n 1\n 2 3 4\n 5 6 7 8 9\n 10 11 12 13 14 15 16\n 17 18 19 20 21 22 23 24 25\n");
  std::vector<double> one(25), several(25);
  for (int q = 1; q <= 25; ++q) one[static_cast<std::size_t>(q - 1)] = test_run().punc.components(q, 1);
  read_multipoles("O1 0 0 0 Rank 4\n 1\n 2\n 3\n 4\n 5 6\n 7 8 9\n 10 11 12 13 14 15\n 16\n 17 18 19 20 21 22 23\n 24 25\n");
  for (int q = 1; q <= 25; ++q) several[static_cast<std::size_t>(q - 1)] = test_run().punc.components(q, 1);
  for (int q = 1; q <= 25; ++q) EXPECT_EQ(one[static_cast<std::size_t>(q - 1)], q);
  EXPECT_EQ(several, one);
}

// VESTROMAL's own site records: the label in its columns 10-19, a blank inside it included.
TEST(MultipoleFile, LimitRecordsKeepTheLabelOfTheirColumns) {
  const std::string text =
      "\n    1    C_  _1____        0.100000    0.200000    0.300000    Next  2    Limit  1\n"
      "     0.250000\n     0.100000    -0.200000     0.300000 \n"
      "\n    2    O_W1I3____        1.000000    2.000000    3.000000    Next  0    Limit  0\n"
      "    -0.250000\n";
  const ReaderRun r = read_multipoles(text);
  ASSERT_FALSE(r.stopped) << r.output;
  ASSERT_EQ(test_run().punc.nsites, 2);
  EXPECT_EQ(test_run().punch.site_labels(1), "C_  _1____");
  EXPECT_EQ(test_run().punch.site_labels(2), "O_W1I3____");
  EXPECT_EQ(test_run().punc.ranks(1), 1);
  EXPECT_DOUBLE_EQ(test_run().punc.components(3, 1), -0.2);
  EXPECT_DOUBLE_EQ(test_run().punc.components(1, 2), -0.25);
  // Echo: (I5,4X,A10,8X,3F12.6,4X,A4,I3,4X,A5,I3).
  EXPECT_NE(r.listing.find("    1    C_  _1____            0.100000    0.200000    0.300000    Next  2    Limit  1\n"),
            std::string::npos)
      << r.listing;
}

TEST(MultipoleFile, AfterAReductionCommentLinesStartTheSubgroupFile) {
  const std::string text =
      "Multipoles from an outside program\n"
      "    indented lines are skipped\n"
      "O1 x = 0.0 0.0 0.0 Rank 0\n"  // unreadable: a comment
      "O1 0.0 0.0 0.0 Rank 0\n"
      " -0.5\n"
      "End of file\n";
  const ReaderRun r = read_multipoles(text, true);
  ASSERT_FALSE(r.stopped);
  EXPECT_EQ(test_run().punc.nsites, 1);
  const auto lines = lines_of(r.files.at("s.new.dma"));
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_EQ(l.size(), 192u);
  EXPECT_EQ(lines[0].substr(0, 34), "Multipoles from an outside program");
  EXPECT_EQ(lines[1].substr(0, 25), "O1 x = 0.0 0.0 0.0 Rank 0");
  EXPECT_EQ(lines[2].substr(0, 11), "End of file");
  // Without a reduction nothing is written.
  EXPECT_EQ(read_multipoles(text).files.at("s.new.dma"), "");
}

TEST(MultipoleFile, FailuresInsideValueGroupsEndTheRun) {
  const ReaderRun r = read_multipoles("O1 0 0 0 Rank");
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.substr(r.output.find("\n Error")), std::string("\n Error - unable to read file s.dma : end of file\n\n"));
}

// A word that is no number on a line of values (text among the values, a comment after them)
// is refused with the file, the line as written, the site and the group it should belong to,
// and what a line of values holds.
TEST(MultipoleFile, AWordAmongTheValuesIsNamedWithItsLine) {
  expect_each_refused({
      {"a letter among the values", "O1 0 0 0 Rank 1\n -0.5\n 0.1 x 0.3\n",
       "\n Error - multipole file s.dma, line 3 should hold values of the dipole of site O1 (rank 1), but holds a word that"
       " is no number (Bad real number in item 2 of list input):\n  0.1 x 0.3\n"
       " A line of values holds numbers only.\n\n"},
      {"a comment after the values", "O1 0 0 0 Rank 1\n -0.5 ! the charge\n 0.1 0.2 0.3\n",
       "\n Error - multipole file s.dma, line 2 should hold values of the charge of site O1 (rank 1), but holds a word that"
       " is no number (Bad real number in item 2 of list input):\n  -0.5 ! the charge\n"
       " A comment takes a line of its own, starting with !.\n\n"},
  });
}

// A file without a single site record runs as a crystal without charges: one warning per atom
// and the energy of another crystal. It is refused, naming the file, as the polarisability file
// is.
TEST(MultipoleFile, AFileWithoutASiteRecordIsRefused) {
  const std::string advice =
      " Give the sites' multipoles, or run without a multipole file (the atoms then get zero charges\n and dipoles).\n\n";
  expect_each_refused({
      {"an empty file", "", "\n Error - multipole file s.dma is empty.\n" + advice},
      {"rank in lower case", "O1 0.0 0.0 0.0 rank 0\n -0.5\n",
       "\n Error - multipole file s.dma holds no site record in its 2 lines (a line with the label, x, y, z, a word and"
       " Rank r).\n" + advice},
      {"the potential file under the name", "BUCK O_W1 O_W1\n  2000.0 0.25 10.0 0.0 15.0\nENDS\n",
       "\n Error - multipole file s.dma holds no site record in its 3 lines (a line with the label, x, y, z, a word and"
       " Rank r).\n" + advice},
  });
  // A file that holds one site is read.
  const ReaderRun r = read_multipoles("! one site\nO1 0.0 0.0 0.0 Rank 0\n -0.5\n");
  EXPECT_FALSE(r.stopped) << r.output;
  EXPECT_EQ(test_run().punc.nsites, 1);
}

// Each rank of a site from lines of its own: a line repeated, lost or longer than its group,
// or a rank that does not match the lines after it, would shift values into other components
// (or drop them) without a word. Every such file is refused, naming the file, the line and the
// site; the message goes to the screen and the listing.
TEST(MultipoleFile, ValueLinesAreReadAgainstTheRank) {
  const std::string q = " 0.6 0.0 0.0 0.0 0.0\n";  // a quadrupole along the bond of Cl2
  const std::vector<RefusedFile> cases = {
      {"the charge line written twice", "! Cl2\nCl01_1____ 0 0 0 Rank 2\n 0.0\n 0.0\n 0.0 0.0 0.0\n" + q,
       " Error - multipole file s.dma, line 5 holds 3 values, but the dipole of site Cl01_1____ (rank 2) has 2 of its 3 "
       "left\n"},
      {"rank 2 written as rank 0", "! Cl2\nCl01_1____ 0 0 0 Rank 0\n 0.0\n 0.0 0.0 0.0\n" + q,
       " Error - multipole file s.dma, line 4 holds values after the last group of site Cl01_1____ (rank 0):\n"},
      {"a charge line with more values", "N1 0 0 0 Rank 0\n 0.7 0.1 0.2\n",
       " Error - multipole file s.dma, line 2 holds 3 values, but the charge of site N1 (rank 0) takes 1\n"},
      {"the dipole line lost", "O1 0 0 0 Rank 2\n -0.5\n" + q + "H1 0 0 0 Rank 0\n 0.5\n",
       " Error - multipole file s.dma, line 3 holds 5 values, but the dipole of site O1 (rank 2) takes 3\n"},
      {"an indented line of values after a blank line", "O1 0 0 0 Rank 0\n -0.5\n\n     0.1 0.2 0.3\n",
       " Error - multipole file s.dma, line 4 holds values after the last group of site O1 (rank 0):\n"},
      {"a rank 5 group one value short",
       "Cl 0 0 0 Rank 5\n -0.1\n 0 0 0\n 0 0 0 0 0\n 0 0 0 0 0 0 0\n 0 0 0 0 0 0 0 0 0\n 1 2 3 4 5 6 7 8 9 10\n 1 2\n",
       " Error - multipole file s.dma, line 8 holds 2 values, but the rank 5 moment of site Cl (rank 5) has 1 of its 11 "
       "left\n"},
      {"a negative rank", "O1 0 0 0 Rank -1\n -0.5\n",
       " Error - multipole file s.dma, line 2 holds values after the last group of site O1 (rank -1):\n"},
  };
  expect_each_refused(cases);
}

// A group cut short, by the file's end or by a line that holds no values (the next site record,
// a word of text), names the site, its group, the line that ends it and what follows: read on,
// the values would be taken from the next site's lines.
TEST(MultipoleFile, AGroupCutShortNamesTheSiteAndTheLine) {
  const std::vector<RefusedFile> cases = {
      {"the last line of a site one value short, the next site after it",
       "! two sites\nO1 0 0 0 Rank 1\n -0.5\n 0.1 0.2\nH1 0 0 0 Rank 0\n 0.5\n",
       "\n Error - multipole file s.dma, line 4 ends the dipole of site O1 (rank 1) with 2 of its 3 values;\n"
       " line 5 is the next site record.\n"},
      {"a line of text in the values", "O1 0 0 0 Rank 1\n -0.5\n 0.1 0.2\nthe dipole ends here\n",
       "\n Error - multipole file s.dma, line 3 ends the dipole of site O1 (rank 1) with 2 of its 3 values;\n"
       " line 4 holds no values.\n"},
      {"the last line of the file one value short",
       "O1 0 0 0 Rank 2\n -0.5\n 0.1 0.2 0.3\n 0.1 0.2 0.3 0.4\n",
       "\n Error - multipole file s.dma, line 4 ends the quadrupole of site O1 (rank 2) with 4 of its 5 values;\n"
       " the file ends there.\n"},
      {"a group over two lines, short", "O1 0 0 0 Rank 2\n -0.5\n 0.1 0.2 0.3\n 0.1 0.2\n 0.3\n",
       "\n Error - multipole file s.dma, line 5 ends the quadrupole of site O1 (rank 2) with 3 of its 5 values;\n"
       " the file ends there.\n"},
      {"the file ends after the site record", "O1 0 0 0 Rank 1\n",
       "\n Error - multipole file s.dma ends before the charge of site O1 (rank 1).\n"},
      {"the charge missing before the next site", "O1 0 0 0 Rank 0\nH1 0 0 0 Rank 0\n 0.5\n",
       "\n Error - multipole file s.dma, line 2 should hold the charge of site O1 (rank 0), but is the next site record.\n"},
  };
  // Each message ends with the layout of the groups and what to do.
  expect_each_refused(cases, " (values per rank, each rank from a line of its own: charge 1, dipole 3, quadrupole 5, "
                             "octupole 7, hexadecapole 9)\n Give the missing values, or correct the site's rank.\n\n");
}

// Lines starting with "!" are comments, among a site's value lines too; the values read are
// those of the same file without the comment lines.
TEST(MultipoleFile, CommentLinesAmongValueLines) {
  const std::string with = "! water\nO1 0 0 0 Rank 2\n! the charge\n -0.66\n   ! the dipole, over two lines\n 0.1\n"
                           "! its last two\n 0.2 0.3\n! the quadrupole\n 1 2 3 4 5\nH1 0 0 0 Rank 0\n!\n 0.33\n";
  std::string without;
  for (const std::string& l : lines_of(with)) {
    if (l.find('!') == std::string::npos) without += l + "\n";
  }
  const ReaderRun r = read_multipoles(with);
  ASSERT_FALSE(r.stopped) << r.output;
  ASSERT_EQ(test_run().punc.nsites, 2);
  // The nine components of the first site and the charge of the second, as read.
  auto components = [] {
    std::vector<double> v;
    for (int q = 1; q <= 9; ++q) v.push_back(test_run().punc.components(q, 1));
    v.push_back(test_run().punc.components(1, 2));
    return v;
  };
  const std::vector<double> read_with = components();
  EXPECT_EQ(read_with, (std::vector<double>{-0.66, 0.1, 0.2, 0.3, 1, 2, 3, 4, 5, 0.33}));
  read_multipoles(without);
  EXPECT_EQ(components(), read_with);
}

// A label given to two sites (a correction appended to the file, a site pasted twice) is
// refused, naming both lines: the directive file would take one copy and drop the other
// without a word.
TEST(MultipoleFile, ASiteGivenTwiceIsRefusedNamingBothLines) {
  const std::vector<RefusedFile> cases = {
      {"a correction appended", "O1 0 0 0 Rank 0\n -0.5\nH1 0 0 0 Rank 0\n 0.25\n! corrected\nO1 0 0 0 Rank 0\n -0.6\n",
       "\n Error - multipole file s.dma gives site O1 twice, on line 1 and line 6.\n"},
      {"the same copy twice", "O1 0 0 0 Rank 0\n -0.5\nO1 0 0 0 Rank 0\n -0.5\n",
       "\n Error - multipole file s.dma gives site O1 twice, on line 1 and line 3.\n"},
      {"a Rank and a Limit record of one label",
       "C_W4_1____ 0 0 0 Rank 0\n 0.1\n\n    1    C_W4_1____        0.100000    0.200000    0.300000    Next  0    Limit  0\n"
       "     0.250000\n",
       "\n Error - multipole file s.dma gives site C_W4_1____ twice, on line 1 and line 4.\n"},
  };
  expect_each_refused(cases);
  // Labels are their first ten characters: labels that differ there are two sites, labels that
  // differ only after them are one.
  EXPECT_FALSE(read_multipoles("C_W4_1____A 0 0 0 Rank 0\n 0.1\nC_W4_2____A 0 0 0 Rank 0\n 0.1\n").stopped);
  EXPECT_EQ(test_run().punc.nsites, 2);
  EXPECT_TRUE(read_multipoles("Carbon_ato1 0 0 0 Rank 0\n 0.1\nCarbon_ato2 0 0 0 Rank 0\n 0.1\n").stopped);
}

TEST(MultipoleFile, MoreThanTenThousandSitesAreRefused) {
  std::string text;
  for (int i = 1; i <= 10001; ++i) text += "X" + std::to_string(i) + " 0 0 0 Rank 0\n 0.0\n";
  const ReaderRun r = read_multipoles(text);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.listing.find("\n Error - multipole file holds more sites than VESTROMAL takes (10000)\n"), std::string::npos);
}

TEST(MultipoleFile, DefaultAnswersUseTheRootNameOrNoFile) {
  std::string pufile;
  ReaderRun r = read_multipoles(kTwoSites, false, &pufile);
  EXPECT_EQ(pufile, "s.dma");
  EXPECT_EQ(r.output, "\n Used \ns.dma\n as dma file \n");
  EXPECT_EQ(r.journal, "Y\ns.dma\n");

  ReaderSetup none;
  none.default_answers = true;
  r = run_reader("getpun_none", none, [&] { getpun(test_run(), "s", 1, pufile); });
  EXPECT_FALSE(r.stopped);
  EXPECT_FALSE(shared::ltrue(test_run().punc.multipoles_read));
  EXPECT_EQ(pufile, "s.dma");  // the default name, though no such file exists
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.journal, "N\n");
}

TEST(MultipoleFile, DialogueAsksAgainAfterAMissingFile) {
  ReaderSetup setup;
  setup.files["m.dma"] = kTwoSites;
  // y; a missing name; an answer that is neither f nor r asks again; r; the right name.
  setup.answers = "y\nnone.dma\nx\nr\nm.dma\n";
  std::string pufile;
  ReaderRun r = run_reader("getpun_dialogue", setup, [&] { getpun(test_run(), "s", 1, pufile); });
  ASSERT_FALSE(r.stopped) << r.output;
  EXPECT_EQ(pufile, "m.dma");
  EXPECT_EQ(test_run().punc.nsites, 2);
  EXPECT_EQ(r.output,
            "Do you have a dma file yet (y/n)\nFile name for dma file\nThis file does not exist\n"
            "Do you want to finish or try again (f/r)?\nDo you want to finish or try again (f/r)?\n"
            "File name for dma file\n");
  EXPECT_EQ(r.journal, "y\nm.dma\n");

  setup.answers = "y\nnone.dma\nF\n";
  r = run_reader("getpun_finish", setup, [&] { getpun(test_run(), "s", 1, pufile); });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);

  setup.answers = "n\n";
  r = run_reader("getpun_no", setup, [&] { getpun(test_run(), "s", 1, pufile); });
  EXPECT_FALSE(r.stopped);
  EXPECT_FALSE(shared::ltrue(test_run().punc.multipoles_read));
  EXPECT_EQ(r.journal, "n\n");
}

// ---------------------------------------------------------------------------------------------
// Polarisabilities.

// getpol after getpun, both with default answers; the polarisability file is <root>.dma.pol.
ReaderRun read_polarisabilities(const std::string& dma, const std::string& pol, bool reduced = false,
                                const std::string& dma_name = "s.dma") {
  ReaderSetup setup;
  setup.files[dma_name] = dma;
  if (!pol.empty()) setup.files[dma_name + ".pol"] = pol;
  setup.answers = "y\n" + dma_name + "\n";
  setup.reduced = reduced;
  setup.keep = {"s.new.pol"};
  return run_reader("getpol", setup, [&] {
    std::string pufile;
    getpun(test_run(), "s", 1, pufile);
    getpol(test_run(), pufile);
  });
}

const char* const kOneSiteDma = "O1 0 0 0 Rank 0\n -0.5\nH1 0 0 0 Rank 0\n 0.25\n";

// The closing lines of two refusals of the polarisability file.
const std::string kSameOrder =
    " The polarisability file gives the multipole file's sites, in the same order and with the same labels.\n\n";
const std::string kNoSites =
    " The molecular definition file asks for induction damping (DIND): give the sites' polarisabilities,\n"
    " or remove DIND.\n\n";


// Value k of a site's polarisabilities (the lower-triangle rows of its matrix): its own number
// plus `offset`, the diagonal ones raised by 1000, so that every value tells its place and the
// matrix is positive definite (diagonally dominant).
double polarisability(int k, int offset = 0) {
  bool diagonal = false;
  for (int i = 1; i <= 8; ++i) diagonal = diagonal || k == i * (i + 1) / 2;
  return offset + k + (diagonal ? 1000 : 0);
}

// Values `from` to `to` of a site, on one line.
std::string values(int from, int to, int offset = 0) {
  std::string s;
  for (int k = from; k <= to; ++k) s += " " + std::to_string(polarisability(k, offset));
  return s + "\n";
}

TEST(PolarisabilityFile, SitesOfRankOneAndTwo) {
  const std::string pol = "! polarisabilities\n"
                          "  1  O1  0.0 0.0 0.0  Rank 2.0\n" + values(1, 6) + values(7, 20) + values(21, 36) +
                          "  2  H1  0.5 0.5 0.5  RANK 1\n" + values(1, 6, 100);
  const ReaderRun r = read_polarisabilities(kOneSiteDma, pol);
  ASSERT_FALSE(r.stopped) << r.output << r.listing;
  EXPECT_TRUE(shared::ltrue(test_run().punc.polarisabilities_read));
  ASSERT_EQ(test_run().punc.npol_sites, 2);
  EXPECT_EQ(test_run().punch.pol_labels(1), label10("O1"));
  for (int k = 1; k <= 36; ++k) EXPECT_EQ(test_run().punc.polarisabilities(k, 1), polarisability(k));
  EXPECT_EQ(test_run().punc.polarisabilities(37, 1), 2.0);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(test_run().punc.polarisabilities(k, 2), polarisability(k, 100));
  for (int k = 7; k <= 36; ++k) EXPECT_EQ(test_run().punc.polarisabilities(k, 2), 0.0);  // rank 1 reads six values
  EXPECT_NE(r.listing.find("O1            0.00000000      0.00000000      0.00000000    Rank  2\n"), std::string::npos);
  EXPECT_NE(r.listing.find("H1            0.50000000      0.50000000      0.50000000    RANK  1\n"), std::string::npos);
}

TEST(PolarisabilityFile, CommentsIndentedLinesAndFewerSites) {
  // "!" comes before "Rank"; lower case "rank" is a site record; an indented line is skipped.
  const std::string pol = "! Rank of this file: 1\n    indented\n  1  O1  0.0 0.0 0.0  rank 1\n" + values(1, 6) +
                          "trailing comment\n";
  const ReaderRun r = read_polarisabilities(kOneSiteDma, pol, true);
  ASSERT_FALSE(r.stopped) << r.output;
  EXPECT_EQ(test_run().punc.npol_sites, 1);  // fewer than the two multipole sites
  const auto lines = lines_of(r.files.at("s.new.pol"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 22), "! Rank of this file: 1");
  EXPECT_EQ(lines[0].size(), 192u);
  EXPECT_EQ(lines[1].substr(0, 16), "trailing comment");
}

// An empty polarisability file (no line at all) is refused as one without sites.
TEST(PolarisabilityFile, AnEmptyFileIsRefused) {
  ReaderSetup setup;
  setup.files["s.dma"] = kOneSiteDma;
  setup.files["s.dma.pol"] = "";
  setup.answers = "y\ns.dma\n";
  const ReaderRun r = run_reader("getpol_empty", setup, [&] {
    std::string pufile;
    getpun(test_run(), "s", 1, pufile);
    getpol(test_run(), pufile);
  });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  const std::string said = "\n Error - polarisability file s.dma.pol is empty.\n" + kNoSites;
  ASSERT_GE(r.output.size(), said.size());
  EXPECT_EQ(r.output.substr(r.output.size() - said.size()), said);
}

// The polarisability file's sites must be the multipole file's: without a multipole file the
// first polarisability site has no multipole site, which is said as such (a multipole file
// without sites is refused on its own).
TEST(PolarisabilityFile, SitesWithoutAMultipoleFileToMatch) {
  const std::string pol = "  1  O1  0 0 0  Rank 1\n" + values(1, 6);
  ReaderRun r = read_polarisabilities("! no sites yet\n", pol);
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.output.find("\n Error - multipole file s.dma holds no site record in its 1 lines"), std::string::npos)
      << r.output;

  // No multipole file read (answer N): the polarisability file under the default name.
  ReaderSetup setup;
  setup.files["s.dma.pol"] = pol;
  setup.answers = "n\n";
  r = run_reader("getpol_no_dma", setup, [&] {
    std::string pufile;
    getpun(test_run(), "s", 1, pufile);
    getpol(test_run(), "s.dma");
  });
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.output.find("\n Error - polarisability file s.dma.pol, line 1: site O1 has no multipole site, as no multipole"
                          " file was read.\n"),
            std::string::npos)
      << r.output;
}

// The layout the user's guide shows (docs/vestromal.md: site lines as in the multipole file,
// without a serial number) reads as the layout with serial numbers does; the example of the
// guide itself is read, and gives the values it shows.
TEST(PolarisabilityFile, TheGuidesLayoutWithoutSerialNumbers) {
  std::ifstream in(std::filesystem::path(EXAMPLES_DIR).parent_path() / "docs" / "vestromal.md");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string guide = text.str();
  const std::size_t section = guide.find("### Polarisability file");
  ASSERT_NE(section, std::string::npos);
  // The example: the first block of lines indented by four blanks in the section.
  std::string example;
  const std::vector<std::string> lines = lines_of(guide.substr(section));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind("    ", 0) == 0) {
      example += lines[k].substr(4) + "\n";
    } else if (!example.empty()) {
      break;
    }
  }
  ASSERT_FALSE(example.empty());
  const std::string dma = "O_W2_1____ 0 0 0 Rank 0\n -0.66\nH_Wa_1____ 0 0 0 Rank 0\n 0.33\n";
  ReaderRun r = read_polarisabilities(dma, example);
  ASSERT_FALSE(r.stopped) << r.output << example;
  ASSERT_EQ(test_run().punc.npol_sites, 2);
  // The guide's values: isotropic, 5 bohr^3 on the oxygen, 1 on the hydrogen.
  const double oxygen[6] = {5, 0, 5, 0, 0, 5};
  const double hydrogen[6] = {1, 0, 1, 0, 0, 1};
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(test_run().punc.polarisabilities(k, 1), oxygen[k - 1]) << k;
    EXPECT_EQ(test_run().punc.polarisabilities(k, 2), hydrogen[k - 1]) << k;
  }
  EXPECT_EQ(test_run().punc.polarisabilities(37, 1), 1.0);
  EXPECT_NE(r.listing.find("H_Wa          1.42999995      0.00000000      1.11000001    Rank  1\n"), std::string::npos)
      << r.listing;

  // The same sites with serial numbers, and the two layouts mixed, read the same values.
  std::vector<double> guide_values;
  for (int a = 1; a <= 2; ++a) {
    for (int k = 1; k <= 37; ++k) guide_values.push_back(test_run().punc.polarisabilities(k, a));
  }
  for (const std::string& serials : {std::string("1  "), std::string("+1 ")}) {
    std::string numbered;
    int site = 0;
    for (const std::string& l : lines_of(example)) {
      numbered += (l.find("Rank") != std::string::npos && ++site == 1 ? serials : std::string()) + l + "\n";
    }
    r = read_polarisabilities(dma, numbered);
    ASSERT_FALSE(r.stopped) << r.output << numbered;
    std::vector<double> read;
    for (int a = 1; a <= 2; ++a) {
      for (int k = 1; k <= 37; ++k) read.push_back(test_run().punc.polarisabilities(k, a));
    }
    EXPECT_EQ(read, guide_values) << numbered;
  }
}

TEST(PolarisabilityFile, TheNameIsTheWholeMultipoleFileNameWithPol) {
  const std::string name = "a_rather_long_multipole_file.dma";
  const ReaderRun r = read_polarisabilities(kOneSiteDma, "  1  O1  0 0 0  Rank 1\n" + values(1, 6), false, name);
  ASSERT_FALSE(r.stopped) << r.output;
  EXPECT_EQ(test_run().punc.npol_sites, 1);
}

TEST(PolarisabilityFile, MoreThanTenThousandSitesAreRefused) {
  std::string dma, pol;
  for (int i = 1; i <= 10000; ++i) dma += "X" + std::to_string(i) + " 0 0 0 Rank 0\n 0.0\n";
  for (int i = 1; i <= 10001; ++i) pol += std::to_string(i) + " X" + std::to_string(i) + " 0 0 0 Rank 0\n";
  const ReaderRun r = read_polarisabilities(dma, pol);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(test_run().punc.nsites, 10000);
  EXPECT_NE(r.listing.find("\n Error - polarisability file holds more sites than VESTROMAL takes (10000)\n"),
            std::string::npos)
      << r.listing.substr(r.listing.size() > 300 ? r.listing.size() - 300 : 0);
}

// The polarisability file is read against its layout as the multipole file is, and a matrix
// with a negative eigenvalue (beyond the rounding of its written values) is refused: the
// induced moments of such a site would run away. Matrices as a multipole analysis writes them,
// a singular one rounded to four decimals and a site without polarisability included, pass.
TEST(PolarisabilityFile, ValueLinesAndMatricesThatCannotBeAPolarisability) {
  const std::string dma = "O1 0 0 0 Rank 0\n -0.5\n";
  const std::string site = "  1  O1  0 0 0  Rank 1\n";
  const std::string block = " 4.0\n 0.0 4.0\n 0.0 0.0 4.0\n";  // an isotropic dipole polarisability
  struct Case {
    const char* name;
    std::string pol;
    std::string said;  // empty: accepted
  };
  std::string rank2 = "  1  O1  0 0 0  Rank 2\n" + block;
  // Rows 4 to 8 of the 8 x 8 matrix: no dipole-quadrupole coupling, the quadrupole block
  // diagonal with one negative value.
  for (int row = 4; row <= 8; ++row) {
    for (int col = 1; col <= row; ++col) rank2 += col == row ? (row == 6 ? " -2.0" : " 9.0") : " 0.0";
    rank2 += "\n";
  }
  const std::vector<Case> cases = {
      {"one value line repeated", site + " 4.0\n 4.0\n 0.0 4.0\n 0.0 0.0 4.0\n",
       " Error - polarisability file s.dma.pol, line 5 holds 3 values, but the dipole block of site O1 (rank 1) has 2 of "
       "its 6 left\n"},
      {"a value line after the last rank", site + block + " 0.0 0.0 4.0\n",
       " Error - polarisability file s.dma.pol, line 5 holds values after the last group of site O1 (rank 1):\n"},
      {"an off-diagonal value larger than the diagonal", site + " 4.0\n 5.0 4.0\n 0.0 0.0 4.0\n",
       " Error - polarisability file s.dma.pol, line 1: the polarisabilities of site O1 (rank 1)\n"
       " are not positive semi-definite; the eigenvalues of their matrix are\n"
       "      -1.0000      4.0000      9.0000\n"},
      {"a negative quadrupole polarisability", rank2,
       " Error - polarisability file s.dma.pol, line 1: the polarisabilities of site O1 (rank 2)\n"
       " are not positive semi-definite; the eigenvalues of their matrix are\n"
       "      -2.0000      4.0000      4.0000      4.0000      9.0000      9.0000      9.0000      9.0000\n"},
      {"an isotropic polarisability", site + block, ""},
      {"a matrix of rank one rounded to four decimals", site + " 1.0\n 0.6667 0.4444\n 0.0 0.0 0.0\n", ""},
      {"a site without polarisability", site + " 0.0\n 0.0 0.0\n 0.0 0.0 0.0\n", ""},
      {"values over lines that end where the group ends", site + " 4.0 0.0\n 4.0 0.0 0.0 4.0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReaderRun r = read_polarisabilities(dma, c.pol);
    if (c.said.empty()) {
      EXPECT_FALSE(r.stopped) << r.output;
      EXPECT_EQ(test_run().punc.npol_sites, 1);
      continue;
    }
    expect_refused(r, c.said);
  }
}

TEST(PolarisabilityFile, Failures) {
  struct Case {
    const char* name;
    std::string pol;
    std::string expected;  // the end of the standard output, or of the report
  };
  const std::vector<Case> cases = {
      {"missing file", "",
       "\n Atomic Polarizabilities file must have same name as\n Charges file with .pol appended\n"
       " (the molecular definition file asks for induction damping, DIND): there is no file s.dma.pol\n\n"},
      {"label mismatch", "  1  H1  0 0 0  Rank 1\n" + values(1, 6),
       "Error: pol atom label        1 is not consistent with dma label.\n"
       " Polarisability file s.dma.pol, line 1: site 1 is H1, but site 1 of the multipole file s.dma is O1.\n" +
           kSameOrder},
      {"more sites than the multipole file",
       "  1  O1  0 0 0  Rank 0\n  2  H1  0 0 0  Rank 0\n  3  C1  0 0 0  Rank 0\n",
       "\n Error - polarisability file s.dma.pol, line 3: site 3 (C1) is beyond the 2 sites of the multipole file s.dma.\n" +
           kSameOrder},
      {"a site given twice", "  1  O1  0 0 0  Rank 0\n! again\n  2  O1  0 0 0  Rank 0\n",
       "\n Error - polarisability file s.dma.pol gives site O1 twice, on line 1 and line 3.\n"
       " A label takes one site: keep the copy you mean and remove the other with its value lines.\n\n"},
      {"an unreadable site record", "  1  O1  x 0 0  Rank 1\n",
       "\n Error - unable to read file s.dma.pol : Bad real number in item 3 of list input, on line 1\n\n"},
      // The next site record, with its serial number in front, cuts the group short.
      {"a short rank 2 block before the next site", "  1  O1  0 0 0  Rank 2\n" + values(1, 6) + values(7, 20) +
                                                        "  2  H1  0 0 0  Rank 0\n",
       "\n Error - polarisability file s.dma.pol, line 3 ends the rank 2 rows of site O1 (rank 2) with 14 of its 30 values;\n"
       " line 4 is the next site record.\n"
       " (values per rank, each rank from a line of its own: rank 1 the 6 of the dipole block, rank 2 30 more)\n"
       " Give the missing values, or correct the site's rank.\n\n"},
      {"a short value group", "  1  O1  0 0 0  Rank 2\n" + values(1, 6) + values(7, 20),
       "\n Error - polarisability file s.dma.pol, line 3 ends the rank 2 rows of site O1 (rank 2) with 14 of its 30 values;\n"
       " the file ends there.\n"
       " (values per rank, each rank from a line of its own: rank 1 the 6 of the dipole block, rank 2 30 more)\n"
       " Give the missing values, or correct the site's rank.\n\n"},
      {"a blank line alone", "\n",
       "\n Error - polarisability file s.dma.pol holds no site record in its 1 lines (a line with the label, x, y, z and Rank r).\n" +
           kNoSites},
      {"some other file under the name", "TITL water\nCELL 0.7 10 10 10 90 90 90\nEND\n",
       "\n Error - polarisability file s.dma.pol holds no site record in its 3 lines (a line with the label, x, y, z and Rank r).\n" +
           kNoSites},
      {"comments only", "! polarisabilities to come\n",
       "\n Error - polarisability file s.dma.pol holds no site record in its 1 lines (a line with the label, x, y, z and Rank r).\n" +
           kNoSites},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReaderRun r = read_polarisabilities(kOneSiteDma, c.pol);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.output.size(), c.expected.size());
    EXPECT_EQ(r.output.substr(r.output.size() - c.expected.size()), c.expected);
  }
}

}  // namespace
