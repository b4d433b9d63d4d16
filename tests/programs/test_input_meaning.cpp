// KALMORT's input means what it says, run as a user runs it on the shipped examples: a potential
// block without its parameter line, a molecule number in another spelling and a multipole cut-off
// no table can hold are refused with their messages; the type lines of one block add up; a second
// calculation after RESE runs as the documentation describes it; a directive file cut short says
// where.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

using testsupport::example_text;
using testsupport::number_after;
using testsupport::ProgramRun;
using testsupport::run_program;

// The line number (from 1) of the first line of TEXT that starts with START.
int line_of(const std::string& text, const std::string& start) {
  const auto at = text.find("\n" + start);
  EXPECT_NE(at, std::string::npos) << start;
  int line = 1;
  for (std::size_t k = 0; k <= at && at != std::string::npos; ++k) line += text[k] == '\n' ? 1 : 0;
  return line;
}

const char* const kTotal = " Total lattice energy....................=";

// Rock salt with a Buckingham potential, relaxed: the parameter line of its NA-CL block deleted,
// the pair would take the CL-CL block's parameters (the next potential number) and the run
// would end as a valid minimisation of another crystal. The block is refused, naming its line,
// and no calculation runs.
TEST(InputMeaning, APotentialBlockWithoutItsParameterLineIsRefused) {
  const std::string example = example_text("rocksalt/rocksalt_relax.dmain");
  const std::string cut = replaced(example, "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\n", "BUCK NA_c CL_c\n");
  const int line = line_of(cut, "BUCK NA_c CL_c");
  auto r = run_program(cut, {}, {"fort.12"});
  EXPECT_EQ(r.status, 1);
  char message[200];
  std::snprintf(message, sizeof message,
                "\n ERROR - THE BUCK POTENTIAL BETWEEN NA_c AND CL_c ON LINE%7d OF standard input HAS NO PARAMETER"
                " LINE\n",
                line);
  EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("VALID MINIMISATION"), std::string::npos);
  EXPECT_EQ(r.files.at("fort.12"), "") << "no result of a calculation";
}

// Several type lines of one block add up in their common range: two BUCK lines of A/2 give the
// lattice energy of one of A (A·exp(-r/ρ) is linear in A), a NONE line beside the BUCK line adds
// nothing, and the pair given again in a second block is refused.
TEST(InputMeaning, TheTypeLinesOfOneBlockAddUp) {
  const std::string example =
      replaced(example_text("rocksalt/rocksalt_relax.dmain"), "MAXI 50", "MAXI 0");
  const std::string block = "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\n";
  const ProgramRun one = run_program(example, {}, {}, "one");
  ASSERT_EQ(one.status, 0) << one.output;
  const double energy = number_after(one.output, kTotal);
  ASSERT_NE(energy, 0.0);
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"halves", "BUCK NA_c CL_c\n 627.0 0.3078 0.0 11.28\nBUCK NA_c CL_c\n 627.0 0.3078 0.0 11.28\nENDS\n"},
      {"with none", "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nNONE NA_c CL_c\n 11.28\nENDS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = run_program(replaced(example, block, c.block), {}, {}, c.name);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NEAR(number_after(r.output, kTotal), energy, 1e-7 * std::abs(energy));
  }
  // The same pair in a second block.
  const ProgramRun twice = run_program(replaced(example, block, block + block), {}, {}, "twice");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.output.find(" ERROR - THE POTENTIAL BETWEEN THE ABOVE TWO SPECIES IS DUPLICATED"), std::string::npos)
      << twice.output;
  EXPECT_EQ(twice.output.find("Commencing with VARNO"), std::string::npos);
}

// Dry ice: the molecule number of an oxygen written otherwise than as an integer would leave the
// atom out of its molecule (the relaxation ended at +2342.89 kJ/mol with exit 0). It is refused,
// naming the atom and its line, and no calculation runs; the integer the example gives runs.
TEST(InputMeaning, AMoleculeNumberInAnotherSpellingIsRefused) {
  const std::string example = example_text("co2/co2_relax.dmain");
  const std::string atom_line = "O_F1_1____2___      0.117954    0.117954    0.117954     1";
  const int line = line_of(example, atom_line);
  for (const std::string word : {"1.0", "1x", "NaN"}) {
    SCOPED_TRACE(word);
    const std::string text = replaced(example, atom_line, atom_line.substr(0, atom_line.size() - 1) + word);
    const ProgramRun r = run_program(text, {}, {}, word == "1.0" ? "real" : word == "1x" ? "letter" : "nan");
    EXPECT_EQ(r.status, 1);
    char message[240];
    std::snprintf(message, sizeof message,
                  " ERROR - BASI atom O_F1_1____2___  on line%7d of standard input: the molecule number \"%s\" is not an"
                  " integer\n",
                  line, word.c_str());
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Commencing with VARNO"), std::string::npos);
  }
}

// Dry ice with its multipoles (the co2_basis example) and RDMA 1000000.0: the translations of
// the molecule-pair table grow as the cube of the cut-off, and the run spent its time scanning
// them before it could count them. It is refused at once, from the fewest translations such a
// cut-off gives; the example's own cut-off runs.
TEST(InputMeaning, AMultipoleCutOffNoTableCanHoldIsRefusedAtOnce) {
  const std::string example = example_text("co2_basis/co2_basis.dmain");
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun far = run_program(replaced(example, "RDMA 12.0\n", "RDMA 1000000.0\n"), {}, {}, "far");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(far.status, 1);
  EXPECT_NE(far.output.find("\n ERROR - Too many molecule interactions within RDMA: a cut-off of  1.0000E+06 lattice"
                            " units over   2 molecules\n"),
            std::string::npos)
      << far.output;
  EXPECT_EQ(far.output.find("Commencing with VARNO"), std::string::npos);
  EXPECT_LT(seconds, 20.0);
  const ProgramRun own = run_program(example, {}, {}, "own");
  EXPECT_EQ(own.status, 0) << own.output;
  EXPECT_EQ(own.output.find("Too many molecule interactions"), std::string::npos);
}

// A second calculation after RESE, as docs/kalmort.md shows it: RESE, THER, then the crystal's
// sections again and STAR. Both calculations of rock salt give the Madelung energy of its point
// charges, -M e²/(4πε₀ r0) with M = 1.74756459463 and r0 = 2.82 Å. STAR straight after RESE is
// refused: RESE cleared the potentials' section.
TEST(InputMeaning, ASecondCalculationAfterReseGivesItsSectionsAgain) {
  const std::string example = example_text("rocksalt/rocksalt.dmain");
  const std::string body = example.substr(0, example.rfind("STOP"));
  const double madelung = -1.74756459463 * 14.3997584 / 2.82;
  const ProgramRun again = run_program(body + "RESE\nTHER\n" + body + "STOP\n", {}, {}, "again");
  ASSERT_EQ(again.status, 0) << again.output;
  // Each calculation's energies, in the report after its own start.
  const std::string start = "Commencing with VARNO calculation.";
  const auto first = again.output.find(start);
  ASSERT_NE(first, std::string::npos);
  const auto second = again.output.find(start, first + 1);
  ASSERT_NE(second, std::string::npos) << "the second calculation ran";
  const std::string mark = " Ewald summed charge-charge energy.......=";
  for (const auto from : {first, second}) {
    const auto at = again.output.find(mark, from);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::atof(again.output.c_str() + at + mark.size()), madelung, 1e-6 * std::abs(madelung));
  }

  const std::string star = example.substr(example.find("STAR VARN"), example.rfind("STOP") - example.find("STAR VARN"));
  const ProgramRun bare = run_program(body + "RESE\nTHER\n" + star + "STOP\n", {}, {}, "bare");
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.output.find(" ERROR - potential functions not defined before start of VARNO execution"),
            std::string::npos)
      << bare.output;
  const std::string pote = example.substr(example.find("POTE"), example.find("ZVAL") - example.find("POTE"));
  const ProgramRun only_pote = run_program(body + "RESE\nTHER\n" + pote + star + "STOP\n", {}, {}, "pote");
  EXPECT_EQ(only_pote.status, 1);
  EXPECT_NE(only_pote.output.find(" NO BASIS SPECIES ARE DEFINED: BASI MUST COME BEFORE POTE, AND AGAIN AFTER RESE"),
            std::string::npos)
      << only_pote.output;
}

}  // namespace

namespace {

// The cluster example (a polarisable chloride ion beside a sodium ion, each a free ion with its
// own molecule number) evaluated once, with the damping lines DAMPING after its POLZ section.
std::string ion_pair_with(const std::string& damping) {
  const std::string example = replaced(example_text("induction/ion_pair_cluster.dmain"), "MAXI 50\n", "MAXI 0\n");
  return replaced(example, "ENDS\nSTAR VARN\n", "ENDS\n" + damping + "STAR VARN\n");
}

double induction_energy(const ProgramRun& r) { return number_after(r.output, "Induction energy converged to"); }

// DIND and DDMP values read without a word once: a negative damping constant (no damping
// constant at all, silently) is refused, naming the line; a constant of 0 is how VESTROMAL writes
// a molecule without one, and it is named as such in the report and on the screen (the pair of
// two such molecules is undamped: the energy of the run without damping); a second DIND for one
// molecule replaces the first, named with both lines, and gives the energy of the second alone.
TEST(InputMeaning, DampingConstantsReadSilentlyAreNamed) {
  const ProgramRun undamped = run_program(ion_pair_with(""), {}, {}, "_undamped");
  ASSERT_EQ(undamped.status, 0) << undamped.output;
  const ProgramRun damped = run_program(ion_pair_with("DIND 2 0.8\n"), {}, {}, "_damped");
  ASSERT_EQ(damped.status, 0) << damped.output;
  EXPECT_GT(induction_energy(damped), induction_energy(undamped));  // the damping weakens the field
  for (const char* directive : {"DIND", "DDMP"}) {
    SCOPED_TRACE(directive);
    const std::string negative = std::string(directive) + " 2 -1.0\n";
    const ProgramRun r = run_program(ion_pair_with(negative), {}, {}, "_negative");
    EXPECT_EQ(r.status, 1) << r.output;
    const int line = line_of(ion_pair_with(negative), negative.substr(0, 4));
    char message[200];
    std::snprintf(message, sizeof message, " ERROR - %s on line%7d of standard input: the damping constant of molecule     2 is negative,",
                  directive, line);
    EXPECT_NE(r.output.find(message), std::string::npos) << message << "\n" << r.output;
    EXPECT_EQ(r.output.find(kTotal), std::string::npos);

    const std::string zero = std::string(directive) + " 2 0.0\n";
    const ProgramRun z = run_program(ion_pair_with(zero), {}, {}, "_zero");
    EXPECT_EQ(z.status, 0) << z.output;
    std::snprintf(message, sizeof message,
                  " Warning - %s on line%7d of standard input: molecule     2 has the damping constant 0, that is none of its own:",
                  directive, line_of(ion_pair_with(zero), zero.substr(0, 4)));
    EXPECT_NE(z.output.find(message), std::string::npos) << message << "\n" << z.output;
    EXPECT_NE(z.errors.find(message), std::string::npos) << z.errors;
    EXPECT_EQ(number_after(z.output, kTotal), number_after(undamped.output, kTotal));
  }
  const std::string twice = "DIND 2 1.2\nDIND 2 0.8\n";
  const ProgramRun r = run_program(ion_pair_with(twice), {}, {}, "_twice");
  EXPECT_EQ(r.status, 0) << r.output;
  const int first = line_of(ion_pair_with(twice), "DIND 2 1.2");
  char message[300];
  std::snprintf(message, sizeof message,
                " Warning - DIND on line%7d of standard input: molecule     2 was given the damping constant  1.2000E+00 on "
                "line%7d;\n the value  8.0000E-01 of this line replaces it",
                first + 1, first);
  EXPECT_NE(r.output.find(message), std::string::npos) << message << "\n" << r.output;
  EXPECT_NE(r.errors.find(message), std::string::npos) << r.errors;
  EXPECT_EQ(induction_energy(r), induction_energy(damped));
  // The damping the example's user writes once says nothing.
  EXPECT_EQ(damped.output.find(" Warning - DIND"), std::string::npos);
}

// A negative cycle limit was read as 0: the structure evaluated and not relaxed, reported as a
// calculation that ran. It is refused, saying what 0 does.
TEST(InputMeaning, ANegativeCycleLimitIsRefused) {
  const ProgramRun r = run_program(replaced(example_text("rocksalt/rocksalt_relax.dmain"), "MAXI 50\n", "MAXI -1\n"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(" ERROR - MAXI -1: the number of cycles must not be negative (MAXI 0 evaluates the structure "
                          "without relaxing it)\n         found whilst reading VARN parameters"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find(kTotal), std::string::npos);
}

}  // namespace
