// Settings directives: each stores its value and prints its report; RESE restores the
// start-up defaults except what the run keeps; SPLI extends every cut-off consistently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "input/bonded_lists.hpp"
#include "input/directive_table.hpp"
#include "input/input_blocks.hpp"
#include "run_settings/record_reader.hpp"
#include "input/settings_directives.hpp"
#include "evaluation/sum_constants.hpp"
#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "interface_file_fixture.hpp"
#include "potentials/potential_blocks.hpp"
#include "program/directive_loop.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "support/kalmort_run.hpp"
#include "tokenizer.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;
using testsupport::run_directives;

// One row of a directive table: the text run before STOP, the exact output expected ahead of the
// STOP line, and an optional check of the stored values, which may be null.
struct Case {
  std::string directives;            // before STOP
  std::string printed;               // expected output before the STOP line
  std::function<void()> check;       // stored values
};

// Appends STOP to each case, requires a normal end, and compares everything printed before the
// STOP line exactly, so an extra or missing blank line in a report fails the case.
void expect_directives(const std::vector<Case>& cases) {
  const std::string stop_line = " STOP directive encountered. execution terminating.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directives);
    auto run = run_directives(c.directives + "STOP\n");
    EXPECT_FALSE(run.stopped);
    // The first STOP line marks the end of the directives' own output.
    const auto end = run.output.find(stop_line);
    // An ASSERT leaves the whole helper, so a run without a STOP line also skips every later case
    // in the table.
    ASSERT_NE(end, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(0, end), c.printed);
    if (c.check) c.check();
  }
}

// The printed values show the scaling: CUTO's report gives the cut-off in Å, 10 × 2.5 = 25, while
// the stored value stays in lattice units.
TEST(SettingsDirectives, StoredValuesAndReports) {
  expect_directives({
      {"DUMP 3\n", " The output dump option is now  3\n", [] { EXPECT_EQ(testsupport::settings().print_levels.dump_level, 3); }},
      {"CUTO 2.5 10.0 5\n",
       "                  C-vector magnitude=   2.500000 Angstroms\n"
       " Cut off for repulsion-dispersion potentials =  25.000000 Angstroms \n",
       [] {
         // CUTO's first word becomes the lattice unit; the second is stored as read, and the
         // third, 5 degrees, is stored in radians.
         EXPECT_EQ(testsupport::model().lattice.unit, 2.5);
         EXPECT_EQ(testsupport::settings().cutoffs.rd_cutoff, 10.0);
         EXPECT_NEAR(testsupport::settings().cutoffs.angle_tolerance, 5 * M_PI / 180, 1e-12);
         EXPECT_TRUE(ltrue(testsupport::settings().directive_state.cuto_given));
       }},
      {"ACCU .00005\n", " The coordinate accuracy is now set at  5.00000000E-05\n",
       [] { EXPECT_DOUBLE_EQ(testsupport::model().lattice.accuracy, 5e-5); }},
      {"ACCM 1000 2.\n",
       "\n Madelung sum accuracy redefined to   0.1000E+04\n\n reciprocal space weighting =   0.2000E+01\n\n",
       [] {
         // ACCM with two real words stores the accuracy and the reciprocal-space weighting as
         // read.
         EXPECT_EQ(testsupport::settings().ewald_constants.accuracy, 1000.0);
         EXPECT_EQ(testsupport::settings().ewald_constants.weighting, 2.0);
       }},
      // Without a decimal point the second word is not a weighting and is left unread.
      {"ACCM 1000000 2\n",
       "\n Madelung sum accuracy redefined to   0.1000E+07\n\n reciprocal space weighting =   0.1000E+01\n\n",
       [] { EXPECT_EQ(testsupport::settings().ewald_constants.weighting, 1.0); }},
      {"IREC 100\n", "\n Input data set has record length of   100\n Record length too large - reset to 120\n\n",
       [] { EXPECT_EQ(shared::tokenizer().work.record_length, 120); }},
      {"IREC 81\n", "\n Input data set has record length of    81\n Record length too large - reset to 120\n\n",
       [] { EXPECT_EQ(shared::tokenizer().work.record_length, 120); }},
      {"IREC 72\n", "\n Input data set has record length of    72\n",
       [] { EXPECT_EQ(shared::tokenizer().work.record_length, 72); }},
      {"CUTO 2.0 10.\nRDMA 4.5\n",
       "                  C-vector magnitude=   2.000000 Angstroms\n"
       " Cut off for repulsion-dispersion potentials =  20.000000 Angstroms \n"
       "\n Cut off for higher multipole summation =       9.00000000 Angstroms\n\n",
       [] {
         // RDMA stores 4.5 lattice units, reported as 4.5 × 2.0 = 9 Å, and sets the taper start
         // and end to the cut-off itself.
         EXPECT_EQ(testsupport::model().molecule_pairs.multipole_cutoff, 4.5);
         EXPECT_EQ(testsupport::model().molecule_pairs.taper_start, 4.5);
         EXPECT_EQ(testsupport::model().molecule_pairs.taper_end, 4.5);
       }},
      {"SCAL 0.5\n", "\n Scaling factor for multipoles =       0.50000000\n\n",
       [] {
         // SCAL also records that it was given; a SCAL without a value stores 0.
         EXPECT_EQ(testsupport::model().species_multipoles.scale_factor, 0.5);
         EXPECT_TRUE(ltrue(testsupport::model().atom_flags.scal_given));
       }},
      {"SCAL\n", "\n Scaling factor for multipoles =       0.00000000\n\n", [] { EXPECT_EQ(testsupport::model().species_multipoles.scale_factor, 0.0); }},
      {"CLUS\n", "\nCluster calculation requested. \n\n", [] { EXPECT_TRUE(ltrue(testsupport::settings().cluster)); }},
      {"NOIO\n", "\n Non-ionic model\n\n", [] { EXPECT_TRUE(ltrue(testsupport::settings().nion)); }},
      {"PT13\n", "\n Potential information will be read from FORTRAN unit 13\n\n", [] { EXPECT_TRUE(ltrue(testsupport::settings().readpt)); }},
      {"REWI 13\n", "\n Fortran unit number       13 rewound\n\n", nullptr},
      {"DBAS 0\nCHGC\nTHER\nVOID\n", "",
       [] {
         // These four print nothing, so the expected output is empty.
         EXPECT_EQ(testsupport::settings().rest.dbas, 0);
         EXPECT_TRUE(ltrue(testsupport::settings().cell_charge.charged_cell_allowed));
         EXPECT_TRUE(ltrue(testsupport::settings().directive_state.ther_given));
         EXPECT_TRUE(ltrue(testsupport::settings().void_flag));
       }},
      {"ZVAL 4\n", "\n Number of formula units per cell (read from input file) =       4\n\n",
       [] { EXPECT_EQ(testsupport::model().molecule_data.z, 4); }},
      {"EXTN 0.1\n", "\n H atoms will be moved to extend the bond by       0.1000 Angstroms\n\n",
       [] {
         // EXTN both raises the flag and keeps the length in Å, not divided by the unit.
         EXPECT_TRUE(ltrue(testsupport::settings().logext));
         EXPECT_DOUBLE_EQ(testsupport::settings().exth, 0.1);
       }},
      {"CUTO 10.0 1.\nDDMP 1 2.0\nDDMP 3 1.5\n",
       "                  C-vector magnitude=  10.000000 Angstroms\n"
       " Cut off for repulsion-dispersion potentials =  10.000000 Angstroms \n"
       "\n Dispersion damping has been requested\n Molecule     Damping parameter\n"
       "       1            0.2000E+01\n"
       "       3            0.1500E+01\n",
       [] {
         // DDMP's parameter is in 1/bohr, stored per lattice unit (10 Å): the bohr radius
         // a0 = ħ/(m_e c α), to the six figures the program keeps of it.
         const double bohr = 1.054571817e-34 / (9.1093837015e-31 * 299792458.0 * 7.2973525693e-3) * 1e10;
         // With the unit at 10 Å and the bohr radius near 0.529 Å, 2.0 per bohr becomes about 2.0
         // × 10 / 0.529 ≈ 37.8 per lattice unit; the relative tolerance 1e-6 allows the six
         // figures kept.
         EXPECT_NEAR(testsupport::model().dispersion_damping(1), 2.0 * 10 / bohr, 2.0 * 10 / bohr * 1e-6);
         EXPECT_NEAR(testsupport::model().dispersion_damping(3), 1.5 * 10 / bohr, 1.5 * 10 / bohr * 1e-6);
         // CUTO came first, so DDMP raises no input error, unlike the run without CUTO below.
         EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
       }},
  });
}

TEST(SettingsDirectives, PrintOptions) {
  // The row under this head prints six levels only; REG1 and DUMP, for example, are stored but not
  // shown.
  const std::string table_head =
      " The printing options are as follows.\n  VARN  LATT  BASI  MINI  MOLE  GEOM\n";
  // Columns not set show the levels each run starts with: VARN 11, MOLE 1 and GEOM 1.
  expect_directives({
      {"PRIN VARN 12 MOLE 1\n", table_head + "    12     0     0     0     1     1\n",
       [] {
         EXPECT_EQ(testsupport::settings().print_levels.varn, 12);
         EXPECT_EQ(testsupport::settings().print_levels.mole, 1);
       }},
      // An option without a value is skipped; the word after it is the next option.
      {"PRIN BASI VARN 12\n", table_head + "    12     0     0     0     1     1\n",
       [] { EXPECT_EQ(testsupport::settings().print_levels.basi, 0); }},
      // An option word that matches no entry is ignored with its value.
      {"PRIN XXXX 5 LATT 3 REG1 7\n", table_head + "    11     3     0     0     1     1\n",
       [] {
         // XXXX and its 5 are passed over, and reading goes on with LATT.
         EXPECT_EQ(testsupport::settings().print_levels.latt, 3);
         EXPECT_EQ(testsupport::settings().print_levels.reg1, 7);
       }},
      // A real value ends the line: nothing more is set, no table.
      {"PRIN MINI 2 VARN 1.5 MOLE 4\n", "", [] {
         // MINI is set before the real value; VARN keeps 11 and MOLE keeps 1, and no table is
         // printed.
         EXPECT_EQ(testsupport::settings().print_levels.mini, 2);
         EXPECT_EQ(testsupport::settings().print_levels.varn, 11);
         EXPECT_EQ(testsupport::settings().print_levels.mole, 1);
       }},
      {"PRIN\n", "", nullptr},
  });
}

// Each title line is echoed between rules of 78 '=' signs with one leading blank, its own blanks
// kept. It is stored with one trailing blank: "Sodium chloride" (15) becomes 16 and "   rock
// salt" (13) becomes 14, together 30 characters placed after the first 17 of the text area.
TEST(SettingsDirectives, TitleIsEchoedAndKeptInTheTextArea) {
  std::string dirs = "TITL\nSodium chloride\n   rock  salt\nENDS\n";
  auto run = run_directives(dirs + "STOP\n");
  EXPECT_EQ(run.output.substr(0, run.output.find(" STOP")),
            "\n\n\n\n\n " + std::string(78, '=') + "\n\n Sodium chloride\n    rock  salt\n\n " +
                std::string(78, '=') + "\n\n");
  kalmort::InterfaceTables& tables = testsupport::interface_tables();
  // Entry 21 holds the line count; entries 1 and 2 hold the stored lengths.
  EXPECT_EQ(tables.fdat.txtrec(21), 2);
  EXPECT_EQ(tables.fdat.txtrec(1), 16);
  EXPECT_EQ(tables.fdat.txtrec(2), 14);
  EXPECT_EQ(tables.fdat.cicsd(7), 30);
  EXPECT_EQ(tables.fdat.chicsd.substr(17, 30), "Sodium chloride    rock  salt ");
  // The 17 characters ahead of the title keep what they held before TITL.
  EXPECT_EQ(tables.fdat.chicsd.substr(0, 17), "#UNKNOWN P1      ");
}

TEST(SettingsDirectives, TitleBeyondTwentyLinesAndBeyondItsTextArea) {
  std::string dirs = "TITL\n";
  // Each line uses another letter, so the stored lines can be told apart.
  for (int i = 1; i <= 22; ++i) dirs += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  dirs += "ENDS\n";
  auto run = run_directives(dirs + "STOP\n");
  kalmort::InterfaceTables& tables = testsupport::interface_tables();
  EXPECT_EQ(tables.fdat.txtrec(21), 22);
  // 20 stored lines of 100 characters would need 2000: the text area keeps its 1600.
  EXPECT_EQ(tables.fdat.cicsd(7), 1600);
  EXPECT_EQ(tables.fdat.txtrec(16), 100);
  EXPECT_EQ(tables.fdat.txtrec(17), 0);
  EXPECT_EQ(tables.fdat.chicsd.substr(1617, 40), std::string(40, ' '));  // element symbols untouched
  const std::string limit = " Maximum of 20 lines of text in title remaining lines ignored";
  // find equal to rfind allows at most one copy; the next check requires exactly one.
  EXPECT_EQ(run.output.find(limit), run.output.rfind(limit));
  EXPECT_NE(run.output.find(limit), std::string::npos);
  const std::string full = " Title text beyond  1600 characters ignored";
  EXPECT_NE(run.output.find(full), std::string::npos);
  EXPECT_EQ(run.output.find(full), run.output.rfind(full));
}

// "Said once" is once per run: a second run in the same process whose title overflows its text
// area says so again, and each run keeps its own record of having said it.
TEST(SettingsDirectives, TitleOverflowIsSaidOncePerRun) {
  // Eighteen lines stay within the 20-line limit but need 1800 characters, so only the text-area
  // message can appear.
  std::string dirs = "TITL\n";
  for (int i = 1; i <= 18; ++i) dirs += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  dirs += "ENDS\nSTOP\n";
  const std::string full = " Title text beyond  1600 characters ignored";
  // Each run gets a fresh RunContext of its own; the overflow flag lives there, so the second run
  // reports again and each flag ends up set.
  const auto first = std::make_unique<RunContext>();
  const auto second = std::make_unique<RunContext>();
  for (RunContext* run : {first.get(), second.get()}) {
    // The reset clears the shared blocks before each run; the contexts are separate objects and
    // are not touched by it.
    testsupport::reset_kalmort();
    const auto r = testsupport::capture(dirs, [&] { cascad(*run); });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(full), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(full), r.output.rfind(full));
  }
  EXPECT_TRUE(first->title_state.overflow_reported);
  EXPECT_TRUE(second->title_state.overflow_reported);
}

// Each case must stop with status 1 and end its output with the exact message, so nothing may be
// printed after it.
TEST(SettingsDirectives, FatalOrders) {
  struct Fatal {
    std::string directives;
    std::string message;
  } cases[] = {
      {"FDAT\nZVAL 2\n", "\n Error - ZVAL must be input before SYMM or FDAT\n\n"},
      {"SYMM\nZVAL 2\n", "\n Error - ZVAL must be input before SYMM or FDAT\n\n"},
      {"DIND 1 0.5\n", "\n DAMPing has been requested before POLZ section.  Exiting.\n\n"},
  };
  // FDAT and SYMM read the interface file from fort.20 in the scratch directory, so it is written
  // before the runs.
  testsupport::ScratchDir dir("fatal_orders");
  dir.write_file("fort.20", ifixture::p1_file());
  for (const Fatal& f : cases) {
    SCOPED_TRACE(f.directives);
    // Without this the second run would continue where the first stopped reading the file.
    fortio::reset_units();  // each run reads the interface file from its start
    auto run = run_directives(f.directives + "STOP\n");
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    // The size check comes before substr, so the subtraction cannot go below zero.
    ASSERT_GE(run.output.size(), f.message.size());
    EXPECT_EQ(run.output.substr(run.output.size() - f.message.size()), f.message);
  }
}

// ACCM after BASI is reported and flagged as an input error, yet the run goes on and the value 500
// is stored.
TEST(SettingsDirectives, RecoverableOrderErrorsKeepTheValue) {
  auto run = run_directives("CUTO 1. 1.\nLATT\n5. 0 0\n0 5. 0\n0 0 5.\nBASI\nNA  1. 1. 1.\nLEVEL 0\n0.\nENDS\nACCM 500.\nSTOP\n");
  EXPECT_NE(run.output.find(" ERROR - madelung sum accuracy must be read in before basis atoms are read in."),
            std::string::npos);
  EXPECT_EQ(testsupport::settings().ewald_constants.accuracy, 500.0);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
}

// Every energy per mole divides by Z: a ZVAL below 1 is refused (the calculation will not
// start) and the Z given before it stays; 1 and above are taken.
TEST(SettingsDirectives, ZvalBelowOneIsRefused) {
  // Each run starts with ZVAL 3, so a refusal shows up as Z staying 3; an empty value is refused
  // like 0.
  struct ZvalCase {
    const char* value;
    bool refused;
    int z;  // Z after the directive, given 3 by an earlier ZVAL
  } cases[] = {{"-1", true, 3}, {"-4", true, 3}, {"0", true, 3}, {"", true, 3}, {"1", false, 1}, {"7", false, 7}};
  for (const ZvalCase& c : cases) {
    SCOPED_TRACE(c.value);
    auto run = run_directives("ZVAL 3\nZVAL " + std::string(c.value) + "\nSTOP\n");
    // A refusal does not stop the run: status stays 0 and only the input-error flag records it.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testsupport::model().molecule_data.z, c.z);
    EXPECT_EQ(ltrue(testsupport::settings().directive_state.input_error), c.refused);
    char refusal[160];
    std::snprintf(refusal, sizeof refusal,
                  "\n ERROR - ZVAL: the number of formula units per cell must be at least 1, value read in is%8d\n",
                  std::atoi(c.value));
    EXPECT_EQ(run.output.find(refusal) != std::string::npos, c.refused) << run.output;
  }
}

// RDMA is a distance: a negative cut-off would leave the higher multipoles out as 0 does, without
// a word. It is refused (the calculation will not start), naming its line, and the cut-off given
// before it stays; 0 and above are taken.
TEST(SettingsDirectives, NegativeRdmaIsRefused) {
  // Each run gives RDMA 1.5 first, so a refused value leaves 1.5; an empty value is taken as 0.
  struct RdmaCase {
    const char* value;
    bool refused;
    double cutoff;  // the cut-off after the directive, given 1.5 by an earlier RDMA
  } cases[] = {{"-2.0", true, 1.5}, {"-.000001", true, 1.5}, {"0.0", false, 0.0}, {"", false, 0.0}, {"2.5", false, 2.5}};
  for (const RdmaCase& c : cases) {
    SCOPED_TRACE(c.value);
    auto run = run_directives("CUTO 2.0 10.\nRDMA 1.5\nRDMA " + std::string(c.value) + "\nSTOP\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testsupport::model().molecule_pairs.multipole_cutoff, c.cutoff);
    EXPECT_EQ(ltrue(testsupport::settings().directive_state.input_error), c.refused);
    EXPECT_EQ(run.output.find("\n ERROR - RDMA on line      3 of standard input: the cut-off for the higher multipoles "
                              "must not be negative, value read in is ") != std::string::npos,
              c.refused)
        << run.output;
  }
}

// Indices 0 and kMaxMolecules + 1 fall just outside the table and are refused with the input-error
// flag set.
TEST(SettingsDirectives, DampingIndicesOutsideTheTableAreRefused) {
  const std::string limit = std::to_string(kMaxMolecules);
  for (const std::string& line : {std::string("DDMP 0 1.0"), "DDMP " + std::to_string(kMaxMolecules + 1) + " 1.0"}) {
    SCOPED_TRACE(line);
    auto run = run_directives(std::string("CUTO 1.0 1.\n") + line + "\nSTOP\n");
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    // The upper limit is right-justified in six columns, so the padding is six minus its digits.
    EXPECT_NE(run.output.find("is outside 1 to " + std::string(6 - limit.size(), ' ') + limit), std::string::npos);
  }
  // With no CUTO the value is refused and the damping entry stays 0.
  auto run = run_directives("DDMP 1 2.0\nSTOP\n");
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_NE(run.output.find("CUTO must be given before DDMP"), std::string::npos);
  EXPECT_EQ(testsupport::model().dispersion_damping(1), 0.0);
}

// Runs one directive line on the blocks as they stand (no start-up defaults).
testsupport::Run one_directive(const std::string& line) {
  // Reads one line, takes its first four characters as the directive name, and dispatches it
  // through the directive table to stored_directive, with no reset, so earlier settings in the
  // test stay in force.
  return testsupport::capture(line + "\n", [] {
    int status = 0, pos = 0;
    input(5, status, pos);
    // The name buffer is four blanks, filled in by inpa.
    std::string idirec = "    ";
    shared::inpa(idirec, 4, 0);
    stored_directive(testsupport::model(), testsupport::settings(), testsupport::run_context().title_state, testsupport::interface_tables().fdat,
                     directive_index(idirec));
  });
}

// With the unit 1, Å and lattice units agree. SPLI 2.0 4.0 extends each cut-off by 4 and tapers
// from the old cut-off over 2: Ewald 10 becomes 14 with a taper from 10 to 12, and likewise 15 to
// 19 (15 to 17) and 12 to 16 (12 to 14).
TEST(SettingsDirectives, SplineTaperExtendsEveryCutOff) {
  testsupport::reset_kalmort();
  // Start-up defaults supply the Ewald accuracy that η is derived from.
  set_startup_defaults(testsupport::model(), testsupport::settings(), testsupport::interface_tables().fdat);
  testsupport::model().lattice.unit = 1.0;
  // The cell volume enters only pi_over_v_eta2.
  testsupport::model().lattice.volume = 1000.0;
  testsupport::settings().cutoffs.ewald_cutoff = 10.0;
  testsupport::settings().cutoffs.rd_cutoff = 15.0;
  testsupport::model().molecule_pairs.multipole_cutoff = 12.0;
  // BASI counts as given so that SPLI raises no order error here.
  testsupport::settings().directive_state.basi_given = shared::kTrue;
  auto run = one_directive("SPLI 2.0 4.0");
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_TRUE(ltrue(testsupport::settings().cutoffs.taper));
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.ewald_cutoff, 14.0);
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.ewald_taper_start, 10.0);
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.ewald_taper_end, 12.0);
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.rd_cutoff, 19.0);
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.rd_taper_start, 15.0);
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.rd_taper_end, 17.0);
  EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.multipole_cutoff, 16.0);
  EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.taper_start, 12.0);
  EXPECT_DOUBLE_EQ(testsupport::model().molecule_pairs.taper_end, 14.0);
  // Ewald identities at the start of the taper, where the screened terms must have decayed to
  // the accuracy: exp(-(eta r_start)^2) = 1/A, and the reciprocal cut-off with the same
  // accuracy, exp(-(pi Gcut / eta)^2) = 1/A.
  const double a = testsupport::settings().ewald_constants.accuracy;
  // η is derived from the taper start, the old cut-off 10, not from the extended 14.
  const double eta = testsupport::settings().ewald_constants.eta;
  EXPECT_NEAR(eta, std::sqrt(std::log(a)) / 10.0, 1e-15);
  EXPECT_NEAR(std::exp(-eta * eta * 10.0 * 10.0), 1.0 / a, 1e-18);
  EXPECT_NEAR(std::exp(-std::pow(M_PI * testsupport::settings().cutoffs.gcut / eta, 2)), 1.0 / a, 1e-18);
  EXPECT_DOUBLE_EQ(testsupport::settings().ewald_constants.quarter_inv_eta2, 1.0 / (4 * eta * eta));
  EXPECT_DOUBLE_EQ(testsupport::settings().ewald_constants.pi_over_v_eta2, M_PI / (1000.0 * eta * eta));
  // All three derived constants are recomputed from the new η.
  EXPECT_DOUBLE_EQ(testsupport::settings().ewald_constants.table_r2, 10.0 / (eta * eta));
  // The report gives the cut-off of the real-space pairs and the η in use.
  EXPECT_NE(run.output.find(" Cut off value for direct lattice sum =    14.000000 lattice units"),
            std::string::npos);
  // The report prints η with the program's own F12.6 formatting, so the test formats it the same
  // way.
  EXPECT_NE(run.output.find("lattice=" + fortio::format("F12.6", eta)[0]), std::string::npos);
  EXPECT_NE(run.output.find(" Potentials will be cutoff with a spline terminating at     2.00Angstroms"),
            std::string::npos);

  // A second SPLI extends the extended cut-offs again.
  one_directive("SPLI 2.0 4.0");
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.ewald_cutoff, 18.0);
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.ewald_taper_start, 14.0);
  EXPECT_NEAR(testsupport::settings().ewald_constants.eta, std::sqrt(std::log(a)) / 14.0, 1e-15);

  // Before BASI: reported and flagged, and carried out all the same.
  testsupport::settings().directive_state.basi_given = shared::kFalse;
  run = one_directive("SPLI 1.0 1.0");
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_DOUBLE_EQ(testsupport::settings().cutoffs.ewald_cutoff, 19.0);
}

// RESE comes after nearly every directive, including FDAT, which reads the small entry from
// fort.20, so the test can tell the restored fields from those the run keeps.
TEST(SettingsDirectives, ReseRestoresDefaultsButKeepsTheRunsOwnSettings) {
  testsupport::ScratchDir dir("rese");
  dir.write_file("fort.20", ifixture::fdat_records(ifixture::small_entry()));
  auto run = run_directives(
      "PRIN VARN 3 LATT 2\nDUMP 4\nCUTO 2.0 9.\nACCU 0.1\nACCM 50. 3.\nIREC 60\nRDMA 3.\nSCAL 2.\n"
      "CLUS\nNOIO\nPT13\nDBAS 0\nCHGC\nVOID\nEXTN 0.2\nFDAT\nREGI\n"
      "RESE\nSTOP\n");
  EXPECT_FALSE(run.stopped);
  // Restored.
  EXPECT_EQ(testsupport::settings().print_levels.varn, 12);  // RESE's own VARN level
  EXPECT_EQ(testsupport::settings().print_levels.latt, 0);
  EXPECT_EQ(testsupport::settings().print_levels.dump_level, 0);
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.cuto_given));
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.ther_given));
  EXPECT_EQ(testsupport::model().lattice.accuracy, 1e-6);
  EXPECT_EQ(testsupport::settings().ewald_constants.accuracy, 1000000.0);
  EXPECT_EQ(testsupport::settings().ewald_constants.weighting, 1.0);
  // IREC 60 is undone: the length is back to 120.
  EXPECT_EQ(shared::tokenizer().work.record_length, 120);
  EXPECT_EQ(testsupport::model().molecule_pairs.multipole_cutoff, 0.0);
  EXPECT_EQ(testsupport::model().species_multipoles.scale_factor, 1.0);
  EXPECT_FALSE(ltrue(testsupport::model().atom_flags.scal_given));
  EXPECT_FALSE(ltrue(testsupport::settings().cluster));
  EXPECT_FALSE(ltrue(testsupport::settings().nion));
  EXPECT_FALSE(ltrue(testsupport::settings().readpt));
  EXPECT_EQ(testsupport::settings().rest.dbas, 1);
  EXPECT_FALSE(ltrue(testsupport::settings().cell_charge.charged_cell_allowed));
  EXPECT_FALSE(ltrue(testsupport::settings().symmetry_switches.fdat_read));
  // After RESE this word is THBR whatever REGI set earlier.
  EXPECT_EQ(testsupport::settings().route.word2, "THBR");
  // Kept as they stand.
  EXPECT_EQ(testsupport::model().lattice.unit, 2.0);
  EXPECT_EQ(testsupport::settings().cutoffs.rd_cutoff, 9.0);
  EXPECT_TRUE(ltrue(testsupport::settings().void_flag));
  EXPECT_TRUE(ltrue(testsupport::settings().logext));
  // The order flag raised by FDAT survives RESE, while fdat_read is cleared.
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.symm_or_fdat));
}

}  // namespace
