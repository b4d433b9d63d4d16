// The driver: the typing questions with their repeats, the custom file dialogue, the symmetry
// reduction loop's bookkeeping, the atom listings and the order of the closing stages.
#include <gtest/gtest.h>

#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

// Answers up to the typing questions in interactive mode (no bond-centre sites).
const std::string kStart = "i\ns.res\n4\nN\n";

// Returns the lines from the first one equal to FIRST (whole-line match) to the end, so each test
// can compare everything the program printed from a given prompt onwards. When no line matches, it
// returns an empty vector, so the later EXPECT_EQ fails with a readable diff instead of indexing
// out of range.
std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& first) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] == first) return std::vector<std::string>(lines.begin() + static_cast<long>(k), lines.end());
  }
  return {};
}

// Each unacceptable answer is followed by the accepted one: "maybe" then "N" to the hydrogen
// question, "x" then "F" to the type question, "?" then "y" to the foreshortening question, and
// "0" ends the subgroup dialogue. Each refusal prints one "Answer must be" line and asks the same
// question again.
TEST(Driver, UnacceptedAnswersAreReadAgainAndOnlyTheAcceptedOneIsJournalled) {
  Workdir dir("repeats");
  Outcome result = run_program(kStart + "maybe\nN\nx\nF\n?\ny\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(after(lines_of(result.out), "Do you want to standardise bond lengths to hydrogen?"),
            (std::vector<std::string>{"Do you want to standardise bond lengths to hydrogen?", "Answer must be (Y/N)",
                                      "Do you want to use [W]illiams, [F]IT or [C]ustom types?",
                                      "Answer must be (Y/N) (or W/F/C)",
                                      "Do you want to foreshorten hydrogen bond lengths for Williams potential?",
                                      "Answer must be (Y/N)",
                                      "Input zero for no symmetry subgroup or n to remove representation n",
                                      "KALMORT input file will be written to s.dmain"}));
  // The first four journal entries are the four answers of kStart, so the slice holds only what
  // followed. Integer answers are journalled right-aligned in a field of twelve, as the final "0"
  // shows.
  const auto journal = dir.lines("fort.22");
  EXPECT_EQ(std::vector<std::string>(journal.begin() + 4, journal.end()),
            (std::vector<std::string>{"N", "F", "y", "           0"}));
  EXPECT_EQ(take_log().looprp_switches, (std::vector<int>{0, 0, -1, 0}));  // FIT types: both switches off
}

TEST(Driver, CustomFileIsAskedAgainUntilItExists) {
  Workdir dir("custom_retry");
  dir.write_file("types.cus", "C1 Cq\nH1 Hq\n");
  // A lambda without captures can reach this variable only because it has static storage. It is
  // read back by the expectation on the custom type below.
  static std::string type_seen;
  // table(2, 2) is the second field of the second custom line ("H1 Hq"). The expectation below
  // shows it arrives blank-padded to seven characters.
  test_run().stages.looprp = molecule_pipeline_stub([](CustomTypes& table) { type_seen = table(2, 2); });
  // "nope.cus" is missing, "x" is not an accepted answer to the finish-or-retry question (the
  // prompt is simply repeated), "r" retries, and "types.cus" exists. The journal keeps only
  // "types.cus" of the three file answers.
  Outcome result = run_program(kStart + "y\nc\nnope.cus\nx\nr\ntypes.cus\nn\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(after(lines_of(result.out), "File name for custom file"),
            (std::vector<std::string>{"File name for custom file", "This file does not exist",
                                      "Do you want to finish or try again (f/r)?",
                                      "Do you want to finish or try again (f/r)?", "File name for custom file",
                                      "Do you want to foreshorten hydrogen bond lengths for Williams potential?",
                                      "Input zero for no symmetry subgroup or n to remove representation n",
                                      "KALMORT input file will be written to s.dmain"}));
  const auto journal = dir.lines("fort.22");
  EXPECT_EQ(std::vector<std::string>(journal.begin() + 4, journal.end()),
            (std::vector<std::string>{"y", "c", "types.cus", "n", "           0"}));
  // These switch values differ from the FIT run above; only the values are checked here.
  EXPECT_EQ(take_log().looprp_switches, (std::vector<int>{-1, 0, 0, -1}));
  EXPECT_EQ(type_seen, "Hq     ");         // the molecule pipeline receives the custom types
  EXPECT_EQ(test_run().neigh_tables.custom.size(), 0);  // and the table is freed at the end of the run
}

// An upper-case "F" is taken as finish. The run then ends right after the prompt, with exit status
// 1, no later stage and no KALMORT input file.
TEST(Driver, FinishingTheCustomDialogueEndsTheRunWithStatusOne) {
  Workdir dir("custom_finish");
  Outcome result = run_program(kStart + "y\nC\nnope.cus\nF\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines_of(result.out).back(), "Do you want to finish or try again (f/r)?");
  EXPECT_EQ(take_log().calls.back(), "shxtfd");  // nothing after the structure records ran
  EXPECT_FALSE(fortio::file_exists("s.dmain"));
}

// Mode "d" needs only the structure file name. The getax stub raises the induction-damping flag,
// and the expected call order shows getpol running between getax and shxtfd.
TEST(Driver, InductionDampingReadsThePolarisabilities) {
  Workdir dir("getpol");
  // The stub replaces getax wholesale: it logs its call and sets the flag that the driver tests
  // afterwards.
  test_run().stages.getax = [](VestromalRun& vrun, const std::string&, int, int&, BondCounts&, BondNeighbours&, int, int&, double, int, int,
                            const std::string&) {
    stage_log().calls.push_back("getax");
    vrun.polarizabilities.isdind = shared::kTrue;
  };
  Outcome result = run_program("d\ns.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const auto calls = take_log().calls;
  EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
            (std::vector<std::string>{"getax", "getpol", "shxtfd", "interf", "thbip"}));
}

// Two reductions (representations 2 and then 1): the stubs stand for the subgroup analysis
// and the equivalence check, which here keeps every old cell atom as its own species.
std::vector<std::vector<int>> species_seen;

// Input after kStart: "y" standardise, "w" Williams types, "y" foreshorten, then representations 2
// and 1, and "0" to stop reducing.
TEST(Driver, SymmetryReductionLoopKeepsItsTablesConsistent) {
  Workdir dir("reduction");
  species_seen.clear();
  LaterStages& s = test_run().stages;
  s.looprp = molecule_pipeline_stub([] {
    // The value 5 lets the test see whether the driver clears the type count before the
    // equivalence check; baschk_nsymtype must be 0 below.
    test_run().basrep.nsymtype = 5;  // the molecule pipeline regenerates the cell and its types
  });
  // This stub keeps every candidate as a cell atom and as a new asymmetric-unit atom, with records
  // (k, k, 1) and link word 1 set to 100 + k. These are the values that basrlb and the final
  // pointer table are checked against.
  s.baschk = [](VestromalRun& vrun, FView<int, 2>, FView<Atom, 1> cell, FView<Atom, 1> candidates, int, FView<int, 2> species, int,
                FView<int, 2> records, int, FView<int, 2> links, int, FView<Atom, 1> new_unit, int, int,
                int& ncandidates, int& ncell, int& nnew) {
    StageLog& l = stage_log();
    l.calls.push_back("baschk");
    l.baschk_candidates.push_back(ncandidates);
    l.baschk_nsymtype = vrun.basrep.nsymtype;
    // The candidates are the old cell, species by species: first and last cell atom and count
    // of the last species.
    const int last = vrun.atom_indices_types.nspe;
    // First pass {3, 4, 2}: the last species spans cell atoms 3 to 4, two atoms. Second pass {4,
    // 4, 1}: after basrlb gave each atom its own species, the last holds atom 4 alone.
    species_seen.push_back({species(2, last), species(3, last), species(1, last)});
    EXPECT_EQ(candidates(3).label, vrun.system.atoms_old(3).label);
    for (int k = 1; k <= ncandidates; ++k) {
      cell(k) = candidates(k);
      new_unit(k) = candidates(k);
      records(1, k) = k;
      records(2, k) = k;
      records(3, k) = 1;
      links(1, k) = 100 + k;  // the old atom each new cell atom came from
    }
    ncell = ncandidates;
    nnew = ncandidates;
  };
  s.basrlb = [](VestromalRun& vrun, AtomPointer& scratch, int& nspecies) {
    stage_log().calls.push_back("basrlb");
    // The value 103 is the link word 1 that baschk set for atom 3 (100 + 3), so this checks the
    // driver's copy from word 1 into word 2.
    EXPECT_EQ(scratch.cell(2, 3), 103);  // the driver copied word 1 into word 2 before
    // Every inequivalent atom becomes a species of one member, with first and last atom both k.
    // This is what makes the second pass hand over all four atoms again.
    nspecies = vrun.system.n_inequiv;
    for (int k = 1; k <= nspecies; ++k) {
      vrun.atom_indices.atom_pointer.species(1, k) = 1;
      vrun.atom_indices.atom_pointer.species(2, k) = k;
      vrun.atom_indices.atom_pointer.species(3, k) = k;
    }
  };
  Outcome result = run_program(kStart + "y\nw\ny\n2\n1\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const StageLog l = take_log();
  // resymm receives the accepted representations in the order they were typed.
  EXPECT_EQ(l.resymm, (std::vector<int>{2, 1}));
  // After the first reduction every cell atom is a species of its own: the second pass hands
  // the whole cell (4 atoms) to the check as well.
  EXPECT_EQ(l.baschk_candidates, (std::vector<int>{4, 4}));
  EXPECT_EQ(species_seen, (std::vector<std::vector<int>>{{3, 4, 2}, {4, 4, 1}}));
  // The count of 5 set by the looprp stub has been reset to zero by the time baschk runs.
  EXPECT_EQ(l.baschk_nsymtype, 0);
  EXPECT_EQ(l.cktr_calls, 8);
  EXPECT_EQ(l.shxtfd_format, 3);
  // Each reduction runs these five stages in this order, after the first looprp and before the
  // closing stages.
  const std::vector<std::string> pass = {"resymm", "defsym", "baschk", "basrlb", "looprp"};
  std::vector<std::string> expected = {"getshx", "inlat", "orthog", "defsym", "run", "shxtfd", "looprp"};
  expected.insert(expected.end(), pass.begin(), pass.end());
  expected.insert(expected.end(), pass.begin(), pass.end());
  for (const char* c : {"comrep", "setwar", "getpun", "getax", "shxtfd", "interf", "thbip"}) expected.push_back(c);
  EXPECT_EQ(l.calls, expected);
  // After at least one reduction the symmetry-reduced flag is left true.
  EXPECT_TRUE(shared::ltrue(test_run().csymrd));
  EXPECT_EQ(test_run().system.n_inequiv, 4);
  EXPECT_EQ(test_run().system.natoms, 4);
  EXPECT_EQ(test_run().atom_indices_types.nspe, 4);
  for (int i = 1; i <= 4; ++i) {
    // Both pointer words end as the links of the last baschk pass, 100 + i.
    EXPECT_EQ(test_run().atom_indices.atom_pointer.cell(1, i), 100 + i);
    EXPECT_EQ(test_run().atom_indices.atom_pointer.cell(2, i), 100 + i);
  }
  // The cell as first typed survives the reductions.
  EXPECT_EQ(test_run().atom_indices.atom_pointer_original.cell(1, 4), 4);
  EXPECT_EQ(test_run().system.atoms_original(2).label, "C_  I3____3____");
  EXPECT_EQ(after(lines_of(result.out), "Input zero for no symmetry subgroup or n to remove representation n"),
            (std::vector<std::string>{"Input zero for no symmetry subgroup or n to remove representation n",
                                      " Symmetry reduction for representation       2 complete",
                                      " input zero to end symmetry reduction or n to remove new representation n",
                                      " Symmetry reduction for representation       1 complete",
                                      " input zero to end symmetry reduction or n to remove new representation n",
                                      "KALMORT input file will be written to s.dmain"}));
  const auto journal = dir.lines("fort.22");
  EXPECT_EQ(std::vector<std::string>(journal.end() - 3, journal.end()),
            (std::vector<std::string>{"           2", "           1", "           0"}));
}

// "5" is refused at the first prompt, "2" is accepted, "9" is refused at the follow-up prompt, and
// "0" ends the dialogue. Each refusal is framed by blank lines and repeats whichever prompt was
// current.
TEST(Driver, ARepresentationBeyondTheTableIsRefusedAndAskedAgain) {
  Workdir dir("subgroup_range");  // the group stub leaves four representations
  // The equivalence check keeps the small structure as it is.
  test_run().stages.baschk = [](VestromalRun&, FView<int, 2>, FView<Atom, 1>, FView<Atom, 1>, int, FView<int, 2>, int,
                             FView<int, 2> records, int, FView<int, 2>, int, FView<Atom, 1>, int, int, int& ncandidates,
                             int& ncell, int& nnew) {
    // Two candidates are kept as new atoms while the cell keeps four. Each record pairs cell atoms
    // 2k−1 and 2k.
    ncandidates = nnew = 2;
    ncell = 4;
    for (int k = 1; k <= 2; ++k) {
      records(1, k) = 2 * k - 1;
      records(2, k) = 2 * k;
      records(3, k) = 1;
    }
  };
  Outcome result = run_program(kStart + "y\nw\ny\n5\n2\n9\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(after(lines_of(result.out), "Input zero for no symmetry subgroup or n to remove representation n"),
            (std::vector<std::string>{"Input zero for no symmetry subgroup or n to remove representation n", "",
                                      " Representation   5 does not exist; give 1 to  4 or zero", "",
                                      "Input zero for no symmetry subgroup or n to remove representation n",
                                      " Symmetry reduction for representation       2 complete",
                                      " input zero to end symmetry reduction or n to remove new representation n", "",
                                      " Representation   9 does not exist; give 1 to  4 or zero", "",
                                      " input zero to end symmetry reduction or n to remove new representation n",
                                      "KALMORT input file will be written to s.dmain"}));
  // The refused numbers never reach resymm; only 2 does.
  EXPECT_EQ(take_log().resymm, (std::vector<int>{2}));
  // Only the accepted answers reach the journal.
  const auto journal = dir.lines("fort.22");
  EXPECT_EQ(std::vector<std::string>(journal.end() - 2, journal.end()),
            (std::vector<std::string>{"           2", "           0"}));
}

// A representation below zero was taken as zero, ending the reductions, and a batch run's later
// answers then went to the wrong questions; the largest integer filled its field with
// asterisks. Both are refused like a number beyond the table, the number shown in full.
TEST(Driver, ARepresentationBelowZeroOrOfAnyWidthIsRefused) {
  Workdir dir("subgroup_negative");  // the group stub leaves four representations
  // The value 2147483647 is the largest 32-bit int. The refusal line must show it in full, and the
  // output must contain no asterisk at all.
  Outcome result = run_program(kStart + "y\nw\ny\n-1\n2147483647\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(after(lines_of(result.out), "Input zero for no symmetry subgroup or n to remove representation n"),
            (std::vector<std::string>{"Input zero for no symmetry subgroup or n to remove representation n", "",
                                      " Representation  -1 does not exist; give 1 to  4 or zero", "",
                                      "Input zero for no symmetry subgroup or n to remove representation n", "",
                                      " Representation 2147483647 does not exist; give 1 to  4 or zero", "",
                                      "Input zero for no symmetry subgroup or n to remove representation n",
                                      "KALMORT input file will be written to s.dmain"}));
  // Neither refused answer starts a reduction, and "-1" is not taken as zero: the prompt is asked
  // again after it.
  EXPECT_TRUE(take_log().resymm.empty());
  EXPECT_EQ(result.out.find('*'), std::string::npos);
  const auto journal = dir.lines("fort.22");
  // The zero that finally ends the dialogue is still journalled in the twelve-wide field.
  EXPECT_EQ(journal.back(), "           0");
}

TEST(Driver, ListingOfTheAsymmetricUnitAndTheCell) {
  Workdir dir("listing");
  // The molecule pipeline types the cell: the first member of the carbon gets the type suffix
  // "ab" and molecule 3, which the asymmetric unit then carries.
  test_run().stages.looprp = molecule_pipeline_stub([] {
    // The label and molecule number set on cell atom 1 must be copied into the asymmetric unit, as
    // checked below.
    test_run().system.atoms(1).label = "C_ab_1____1____";
    test_run().system.atoms(1).molecule = 3;
    test_run().system.atoms(2).molecule = 3;
    // Two cell atoms and one inequivalent atom give one line in the first table and two in the
    // second.
    test_run().system.natoms = 2;
    test_run().system.n_inequiv = 1;
  });
  // "n" declines foreshortening, so the coordinate block has only the orthonormal and
  // crystallographic rows.
  Outcome result = run_program(kStart + "y\nw\nn\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  // The asymmetric unit takes its label and molecule from the typed cell, not from the structure
  // file.
  EXPECT_EQ(test_run().system.inequiv_atoms_currinput(1).label, "C_ab_1____1____");
  EXPECT_EQ(test_run().system.inequiv_atoms_currinput(1).molecule, 3);
  const auto listing = dir.lines("fort.21");
  const std::vector<std::string> expected = {
      "",
      " Inequivalent basis atoms",
      "",
      "",
      "  atom   atomic       name      input  molecule  invert ",
      " index   number                  name    number    flag ",
      "     1       6  C_ab_1____1____    C1          3       F",
      "",
      "  atom        name                       coordinates",
      " index                                   orthonormal",
      "                                         crystallographic",
      "     1  C_ab_1____1____  0.10000000E+00  0.20000000E+00  0.30000000E+00",
      "                         0.10000000E-01  0.20000000E-01  0.30000000E-01",
      "",
      " Equivalent basis atoms",
      "",
      "",
      "  atom   atomic       name      input  molecule  invert ",
      " index   number                  name    number    flag ",
      "     1       6  C_ab_1____1____    C1          3       F",
      "     2       6  C_  I3____3____    C1          3       T",
      "",
      "  atom        name                       coordinates",
      " index                                   orthonormal",
      "                                         crystallographic",
      "     1  C_ab_1____1____  0.10000000E+00  0.20000000E+00  0.30000000E+00",
      "                         0.10000000E-01  0.20000000E-01  0.30000000E-01",
      "     2  C_  I3____3____  0.20000000E+00  0.40000000E+00  0.60000000E+00",
      "                         0.20000000E-01  0.40000000E-01  0.60000000E-01",
  };
  // This guards the slice below: without it, end() minus the expected size could point before
  // begin().
  ASSERT_GE(listing.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(listing.end() - static_cast<long>(expected.size()), listing.end()), expected);
}

TEST(Driver, ListingWithForeshortenedPositions) {
  Workdir dir("listing_foreshortened");
  // Only atom 1 gets a foreshortened position; the listing must print it between the orthonormal
  // and crystallographic rows.
  test_run().stages.looprp = molecule_pipeline_stub([] {
    test_run().system.atoms(1).foreshortened = {-1.5, 0.0, 12.25};
    test_run().system.natoms = 1;
    test_run().system.n_inequiv = 1;
  });
  // "y" asks for foreshortening, which adds the "foreshortened" heading line and a row per atom.
  Outcome result = run_program(kStart + "y\nw\ny\n0\n");
  ASSERT_EQ(result.status, 0) << result.out;
  const auto listing = dir.lines("fort.21");
  const std::vector<std::string> tail = {
      "",
      "  atom        name                       coordinates",
      " index                                   orthonormal",
      "                                         foreshortened",
      "                                         crystallographic",
      "     1  C_  _1____1____  0.10000000E+00  0.20000000E+00  0.30000000E+00",
      "                        -0.15000000E+01  0.00000000E+00  0.12250000E+02",
      "                         0.10000000E-01  0.20000000E-01  0.30000000E-01",
  };
  // Only the tail of the listing is compared, so any earlier tables in fort.21 do not matter.
  EXPECT_EQ(std::vector<std::string>(listing.end() - static_cast<long>(tail.size()), listing.end()), tail);
  // The asymmetric unit's own foreshortened position starts as its position.
  EXPECT_EQ(test_run().system.inequiv_atoms_currinput(1).foreshortened, test_run().system.inequiv_atoms_currinput(1).position);
}

}  // namespace
