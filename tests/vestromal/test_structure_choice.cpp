// The structure step: root names, the bond-length table, the bond-centre dialogue and the
// custom type file.
#include <gtest/gtest.h>

#include <cstdio>

#include "structure/molecules.hpp"
#include "structure/record_reader.hpp"
#include "program/structure_choice.hpp"
#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

TEST(RootName, StemBeforeTheLastDotOfTheLastPathComponent) {
  const std::string eighty(80, 'r');
  const std::string dotted_eighty = std::string(76, 'r') + ".res";
  struct Case {
    std::string name;
    int length;
  } cases[] = {
      {"stem.ext", 4},
      {"a.b.c", 3},                // several dots: everything before the last
      {"noext", 5},                // no dot: its own root
      {".hidden", 7},              // a leading dot is no extension
      {"run.1/struct", 12},        // a dot in a directory name is no extension
      {"run.1/struct.res", 12},
      {"dir/.res", 8},
      {eighty, 80},                // 80 non-blank characters fill the field and are accepted
      {dotted_eighty, 76},
      {eighty + "overflow", 88},   // a name is taken whole, however long
      {std::string(150, 'p') + ".res", 150},
      {" blank.res", 0},           // a blank first character: no name
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(root_name_length(c.name), c.length);
  }
}

TEST(RootName, DirectiveFileOfAnEightyCharacterNameIsNotCut) {
  Workdir dir("root80");
  const std::string name(80, 'q');
  dir.write_file(name, "TITL q\n");
  Outcome result = run_program("d\n" + name + "\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(take_log().interf_name, name + ".dmain");
}

TEST(BondTable, AtMost2500EntriesInLatticeUnits) {
  Workdir dir("bond2600");
  std::string table;
  char length[16];
  for (int k = 1; k <= 2600; ++k) {
    std::snprintf(length, sizeof length, "%.4f", 1.5 + 0.001 * k);  // 1.5010 .. 4.1000 Å
    table += "Cl H " + std::string(length) + " ignored words\n";
  }
  dir.write_file("cutoff", table);
  Outcome result = run_program("d\ns.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const NeighTables& n = test_run().neigh_tables;
  EXPECT_EQ(n.nbond, 2500);
  EXPECT_EQ(n.bonds(1, 1), "Cl  ");
  EXPECT_EQ(n.bonds(1, 2), "H   ");
  EXPECT_DOUBLE_EQ(n.dbond(1), 0.1501);  // 1.501 Å over c = 10 Å
  EXPECT_DOUBLE_EQ(n.dbond(2500), 0.4);  // 4.0 Å over 10 Å
  EXPECT_DOUBLE_EQ(n.lattice_unit, 10.0);
}

TEST(BondTable, BlankRecordMakesAnEntryThatMatchesNothing) {
  Workdir dir("bond_blank");
  dir.write_file("cutoff", "C C 1.6\n\nO H 1.0\n");
  Outcome result = run_program("d\ns.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const NeighTables& n = test_run().neigh_tables;
  ASSERT_EQ(n.nbond, 3);
  EXPECT_EQ(n.bonds(2, 1), "    ");
  EXPECT_EQ(n.bonds(2, 2), "    ");
  EXPECT_EQ(n.dbond(2), 0.0);
  EXPECT_EQ(n.bonds(3, 1), "O   ");
}

// A default-answer run with the bond-length table `table`: its outcome and listing.
struct TableRun {
  Outcome result;
  std::string listing;
};
TableRun run_with_table(const std::string& name, const std::string& table) {
  Workdir dir(name);
  dir.write_file("cutoff", table);
  TableRun r;
  r.result = run_program("d\ns.res\n");
  r.listing = dir.read_file("fort.21");
  return r;
}

// A code that is no element symbol as the atom labels hold it ("C" for "C_", "c_") joins no
// atoms; the run names each such line on the prompt unit and in the listing, and goes on. A
// blank line and the codes of the library ("C_", "Cl", "D_") pass without a word.
TEST(BondTable, CodesThatMatchNoElementAreNamed) {
  const TableRun run = run_with_table("bond_codes", "C_ C_ 1.70\nC C 1.70\n\nCl H_ 1.30\nc_ O_ 1.50\nO_ H 1.10\nD_ O_ 1.1\nClx Br 2.3\n");
  const Outcome& result = run.result;
  ASSERT_EQ(result.status, 0) << result.out;
  const std::string& listing = run.listing;
  struct Case {
    int line;
    const char* code;
    bool named;
  } cases[] = {{1, "C_", false}, {2, "C ", true}, {4, "Cl", false}, {5, "c_", true},
               {6, "H ", true},  {7, "D_", false}, {8, "Cl", false}};
  int named = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char line[80];
    std::snprintf(line, sizeof line, " Warning - bond-length table, line%5d: \"%s\" is not an element code;", c.line,
                  c.code);
    EXPECT_EQ(result.out.find(line) != std::string::npos, c.named) << result.out;
    EXPECT_EQ(listing.find(line) != std::string::npos, c.named) << listing;
    named += c.named;
  }
  std::size_t warnings = 0;
  for (auto at = listing.find(" Warning - bond-length table"); at != std::string::npos;
       at = listing.find(" Warning - bond-length table", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, static_cast<std::size_t>(named));
  EXPECT_NE(listing.find("           Write two characters: a one-letter symbol followed by _ (C_, H_, O_)"),
            std::string::npos);
  EXPECT_EQ(test_run().neigh_tables.nbond, 8);  // every line is still an entry of the table
}

// An entry without its length was read as 0 Angstrom and joined nothing, without a word; it is
// refused, naming the file and the line. An entry written on one long line is read whole.
TEST(BondTable, AnEntryWithoutItsLengthIsRefusedAndLongLinesAreReadWhole) {
  const TableRun refused = run_with_table("bond_no_length", "C_ C_ 1.70\nC_ H_\n");
  EXPECT_EQ(refused.result.status, 1);
  const std::string said =
      "\n ERROR - line      2 of cutoff gives no bond length: an entry is two element codes and the length in Angstrom"
      " (C_ H_ 1.20)\n";
  EXPECT_NE(refused.result.out.find(said), std::string::npos) << refused.result.out;
  EXPECT_NE(refused.listing.find(said), std::string::npos) << refused.listing;

  const TableRun long_line = run_with_table("bond_long_line", "C_" + std::string(50, ' ') + "H_" + std::string(50, ' ') + "1.25\n");
  ASSERT_EQ(long_line.result.status, 0) << long_line.result.out;
  const NeighTables& n = test_run().neigh_tables;
  ASSERT_EQ(n.nbond, 1);
  EXPECT_EQ(n.bonds(1, 2), "H_  ");
  EXPECT_DOUBLE_EQ(n.dbond(1) * n.lattice_unit, 1.25);
}

// A pair given again corrects the earlier line: the bond search takes the table's last entry for
// a pair, in either order. When the lengths differ, both lines are named on the screen and in
// the listing; a line that repeats a pair with its length changes nothing and passes.
TEST(BondTable, APairGivenAgainIsNamedAndTheLaterLineHolds) {
  const TableRun run = run_with_table("bond_again", "C_ H_ 1.20\nO_ H_ 1.20\nH_ C_ 1.30\nO_ H_ 1.20\nC_ O_ 1.6\nC_ H_ 1.10\n");
  const Outcome& result = run.result;
  ASSERT_EQ(result.status, 0) << result.out;
  const std::string& listing = run.listing;
  const std::string said[] = {
      "\n Warning - bond-length table cutoff: line    3 gives H_ C_ again (1.3000 Angstrom; line    1 gave 1.2000).\n"
      "           The later line holds: remove the one you do not mean.\n",
      "\n Warning - bond-length table cutoff: line    6 gives C_ H_ again (1.1000 Angstrom; line    3 gave 1.3000).\n"
      "           The later line holds: remove the one you do not mean.\n"};
  for (const std::string& s : said) {
    EXPECT_NE(result.out.find(s), std::string::npos) << result.out;
    EXPECT_NE(listing.find(s), std::string::npos) << listing;
  }
  EXPECT_EQ(listing.find("line    4 gives"), std::string::npos);  // O_ H_ repeated as it was
  const NeighTables& n = test_run().neigh_tables;
  ASSERT_EQ(n.nbond, 6);
  EXPECT_EQ(willbond(n.bonds, n.nbond, "C_", "H_"), 6);
  EXPECT_EQ(willbond(n.bonds, n.nbond, "H_", "C_"), 6);
  EXPECT_DOUBLE_EQ(n.dbond(6) * n.lattice_unit, 1.1);
  EXPECT_EQ(willbond(n.bonds, n.nbond, "O_", "H_"), 4);
}

// The bond-centre dialogue on its own, with carbon, hydrogen and oxygen present in that order.
struct CentreRun {
  std::string out;
  std::string journal;
};
CentreRun bond_centres(const std::string& answers) {
  testsupport::ScratchDir dir("getcen");
  testsupport::fresh_vestromal_run();
  test_run().cact.answer_unit = 5;
  test_run().cact.prompt_unit = 6;
  test_run().cact.journal_unit = 22;
  test_run().cact.interactive = shared::kTrue;
  test_run().atom_indices_types.nielem = 3;
  test_run().atom_indices_types.elem_cell(1) = 6;
  test_run().atom_indices_types.elem_cell(2) = 1;
  test_run().atom_indices_types.elem_cell(3) = 8;
  test_run().neigh_tables.midpnt.fill(-7);
  auto cap = testsupport::capture(answers, [] { getcen(test_run(), test_run().neigh_tables.midpnt); });
  EXPECT_FALSE(cap.stopped);
  fortio::flush_all();
  return {cap.output, dir.read_file("fort.22")};
}

TEST(BondCentres, SixPairsOfThreeElementsAndTheEndOfTheList) {
  CentreRun r = bond_centres("Y\n6\n7\n");
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{"Do you wish to insert any bond centre sites (Y/N) ?",
                                      " These are the possible bonds in your data set:", "    1  C_  C_",
                                      "    2  C_  H_", "    3  C_  O_", "    4  H_  H_", "    5  H_  O_",
                                      "    6  O_  O_", "",
                                      " Input the numbers of bonds you wish to have a mid point for, ending with a zero."}));
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(test_run().neigh_tables.midpnt(k), 0) << k;
  EXPECT_EQ(test_run().neigh_tables.midpnt(6), -1);
  EXPECT_EQ(test_run().neigh_tables.midpnt(7), -7);  // beyond the pairs listed nothing is touched
  EXPECT_EQ(r.journal, "Y\n           6\n           7\n");

  r = bond_centres("q\n3\n1\n3\n0\n");  // any answer but N means yes; 0 ends
  EXPECT_EQ(test_run().neigh_tables.midpnt(1), -1);
  EXPECT_EQ(test_run().neigh_tables.midpnt(2), 0);
  EXPECT_EQ(test_run().neigh_tables.midpnt(3), -1);
  EXPECT_EQ(r.journal, "q\n           3\n           1\n           3\n           0\n");

  r = bond_centres("n\n");
  EXPECT_EQ(lines_of(r.out).size(), 1u);
  EXPECT_EQ(test_run().neigh_tables.midpnt(1), -7);
  EXPECT_EQ(r.journal, "n\n");
}

// The custom type file read for `n` asymmetric-unit atoms; returns the listing.
testsupport::Run custom_types(int n, const std::string& name) {
  testsupport::fresh_vestromal_run();
  configure_vestromal_tokenizer();
  test_run().cact.listing_unit = 21;
  test_run().system.n_inequiv = n;
  test_run().neigh_tables.custom.resize(2, kMaxInequivalent);
  auto r = testsupport::capture("", [&] { getcust(test_run(), test_run().neigh_tables.custom, name); });
  fortio::flush_all();
  return r;
}

TEST(CustomTypes, LabelAndTypePerAsymmetricUnitAtom) {
  testsupport::ScratchDir dir("getcust");
  dir.write_file("types.cus", "C1 Cx further words\nH1234567890 Hyz\n\nignored record\n");
  auto r = custom_types(3, "types.cus   ");
  EXPECT_FALSE(r.stopped);
  const CustomTypes& t = test_run().neigh_tables.custom;
  EXPECT_EQ(t(1, 1), "C1     ");
  EXPECT_EQ(t(2, 1), "Cx     ");
  EXPECT_EQ(t(1, 2), "H123456");
  EXPECT_EQ(t(2, 2), "Hy     ");
  EXPECT_EQ(t(1, 3), "       ");  // a blank record leaves both words blank
  EXPECT_EQ(t(2, 3), "       ");
}

TEST(CustomTypes, ShortFileAndReadErrorStopTheRun) {
  testsupport::ScratchDir dir("getcust_short");
  dir.write_file("types.cus", "C1 Cx\nH1 Hy\n");
  auto r = custom_types(3, "types.cus");
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read_file("fort.21"),
            "\n end of file reading custom potential file, expected to read        3\n number in file is        2\n\n");

  fortio::reset_units();
  std::remove("fort.21");
  // Reading this file fails with an input/output error at its first byte.
  r = custom_types(1, "/proc/self/mem");
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read_file("fort.21"), "\n error reading custom potential file, program terminating\n\n");
}

}  // namespace
