// The settings block of a calculation stage: defaults, one keyword per line, the order-
// dependent pairs, the summary at STAR and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "input/input_blocks.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/sum_constants.hpp"
#include "relaxation/settings.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using testsupport::interface_tables;
using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

// Lengths read by the block are stored divided by this unit and the summary prints some of them
// back: the default step 0.05 Å is kept as 0.025 and printed as 0.05, while the termination limits
// are printed as stored, 1e-6 / 2 = 0.5E-06.
constexpr double kUnit = 2.0;  // lattice unit, Å
constexpr int kMolecules = 3;  // two molecules and one free ion: M = 6·3 − 3·1 + 6 = 21
// Both counts are stored by fill_basis, and setpl takes the variable count from them, so changing
// either moves the expected 21 in every test below.
constexpr int kFreeIons = 1;

// Numbers read by the tokenizer scale their digits by powers of 0.1: equal to the decimal
// literal within an ulp or two.
bool near(double a, double b) { return std::fabs(a - b) <= 4e-16 * std::fabs(b); }

// The basis of the cell: molecules 1 and 2 are CO, molecule 3 a sodium ion. Its composition,
// (CO)2Na, makes one formula unit per cell.
constexpr int kCompositionUnits = 1;
// Writes five atom records for the two CO molecules and the ion, then the atom, molecule and
// free-ion counts that setpl reads; it must run after reset_kalmort, which would otherwise clear
// them.
void fill_basis() {
  const std::pair<const char*, int> atoms[] = {{"C_1", 1}, {"O_1", 1}, {"C_1", 2}, {"O_1", 2}, {"NA_1", 3}};
  int n = 0;
  for (const auto& [label, molecule] : atoms) {
    // The pre-increment numbers the records from 1, so after the loop n is the atom count 5 stored
    // below.
    AtomRecord& a = testsupport::model().atom_records(++n);
    a.label = label;
    // Labels are padded with blanks to a fixed 15 characters, the width the stored labels are
    // compared at.
    a.label.resize(15, ' ');
    a.molecule = molecule;
  }
  testsupport::model().basis_atoms = n;
  testsupport::model().molecule_counts.molecules = kMolecules;
  testsupport::model().molecule_counts.free_ions = kFreeIons;
  testsupport::model().molecule_frames.highest_explicit = 2;
}

// Each call starts from a full reset, so no case sees another's settings; the output, the stop
// flag and the status of setpl come back in the Run.
testsupport::Run read_block(const std::string& text) {
  testsupport::reset_kalmort();
  testsupport::model().lattice.unit = kUnit;
  fill_basis();
  // The CUTO flag is raised before the block so the cases can see MAXI above 0 clear it and a
  // block without cycles keep it.
  testsupport::settings().directive_state.cuto_given = kTrue;
  // The text is fed to setpl as its directive input; a block must end with STAR or the input runs
  // out.
  return testsupport::capture(text, [] { setpl(testsupport::stage()); });
}

// With only STAR every field keeps its default, and the summary also carries the Z notice because
// Z starts at 0.
TEST(SettingsBlock, StarAloneGivesTheDefaultsAndTheSummary) {
  auto run = read_block("STAR\n");
  ASSERT_FALSE(run.stopped) << run.output;
  // Mode 2 is the variable-cell default; the summary below prints its line, "Start variable-cell
  // relaxation".
  EXPECT_EQ(testsupport::stage().itcntl.mode, 2);
  EXPECT_EQ(testsupport::stage().itcntl.cycle_limit, 0);
  EXPECT_EQ(testsupport::stage().itcntl.loop_state, 1);
  EXPECT_EQ(testsupport::stage().itcntl.cycle, 0);
  EXPECT_EQ(testsupport::stage().itcntl.order, 3);
  EXPECT_EQ(testsupport::stage().itcntl.gradient_column, 1);
  // MAXD and the rotation limit share one default, 0.05 / 2 = 0.025; the rotation is in radians.
  EXPECT_DOUBLE_EQ(testsupport::settings().wupd.maxd, 0.05 / kUnit);
  EXPECT_DOUBLE_EQ(testsupport::settings().wupd.max_rotation, 0.05 / kUnit);
  EXPECT_EQ(testsupport::settings().wupd.maxu, 1000);
  EXPECT_DOUBLE_EQ(testsupport::settings().acrlx.displacement_limit, 1e-6 / kUnit);
  EXPECT_DOUBLE_EQ(testsupport::settings().acrlx.gradient_limit, 1e-10 / kUnit);
  // Under CONP both are 21; the CONV case below keeps lda at 21 while nvar drops to 15, six fewer.
  EXPECT_EQ(testsupport::stage().mstmi.nvar, 21);
  EXPECT_EQ(testsupport::stage().mstmi.lda, 21);
  EXPECT_EQ(testsupport::stage().mstmi.ikind_start, 0);
  EXPECT_TRUE(ltrue(testsupport::settings().symmetry_switches.word4));
  EXPECT_EQ(testsupport::settings().symmetry_switches.word5, 0);
  EXPECT_EQ(testsupport::settings().pressure_and_strain.pressure_pa, 0.0);
  EXPECT_EQ(testsupport::stage().cexit.outcome, 0);
  EXPECT_EQ(testsupport::model().molecule_data.z, kCompositionUnits);  // Z was 0: guessed from the composition
  // The guessed Z is copied into the interface table as well, so both must agree.
  EXPECT_EQ(interface_tables().fdat.cicsd(51), kCompositionUnits);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.cuto_given));  // no relaxation cycles: the CUTO flag stays
  const std::string expected =
      "\n"
      " Number of formula units per cell\n"
      " Set equal to number of molecules per cell  =       1\n"
      "\n"
      " Z was not given (ZVAL): it has been guessed from the composition of the cell,\n"
      " the largest number of identical formula units the cell divides into.\n"
      " Energies per mole are per formula unit: give ZVAL if yours is another.\n"
      "\n"
      "\n"
      " Start variable-cell relaxation\n"
      "\n"
      "\n"
      " Maximum number of iterations =                                      0\n"
      " Maximum relaxation of a coordinate per cycle (Angstroms) =   0.50000000E-01\n"
      " Maximum rotation of a molecule per cycle (Degrees) =   0.14323945E+01\n"
      " Maximum number of hessian updates before recalculation =             1000\n"
      " Iteration will terminate when all displacements are less than   0.50000000E-06\n"
      " Iteration will also terminate when dot product of gradient and displacement vectors is less than"
      "   0.50000000E-10\n";
  // The whole output is compared, so any wording change shows here; the rotation line is 0.025 rad
  // in degrees: 0.025 × 57.2957795 ≈ 1.4323945.
  EXPECT_EQ(run.output, expected);
}

// Each case is run alone followed by STAR; its check reads the stored fields, and a non-empty
// printed line must appear whole somewhere in the output. ENGO 7 leaving order 3 and ENGO 4 giving
// 0 show that the stored order is not simply the value read.
TEST(SettingsBlock, KeywordLinesSetTheirFields) {
  struct Case {
    std::string lines;
    std::function<bool()> check;
    std::string printed;  // a line the block prints, or empty
  } cases[] = {
      {"MAXI 50", [] { return testsupport::stage().itcntl.cycle_limit == 50 && !ltrue(testsupport::settings().directive_state.cuto_given); }, ""},
      {"MAXIMUM 9", [] { return testsupport::stage().itcntl.cycle_limit == 9; }, ""},
      {"MAXI 5\n\n   \n", [] { return testsupport::stage().itcntl.cycle_limit == 5; }, ""},  // lines without words skipped
      {"MAXD 0.1", [] { return near(testsupport::settings().wupd.maxd, 0.1 / kUnit) && testsupport::settings().wupd.max_rotation == testsupport::settings().wupd.maxd; }, ""},
      {"MAXU 7", [] { return testsupport::settings().wupd.maxu == 7; }, " Maximum number of hessian updates before recalculation =                7"},
      {"LIMI 0.001", [] { return near(testsupport::settings().acrlx.displacement_limit, 0.001 / kUnit) && near(testsupport::stage().itcntl.limit_as_read, 0.001); }, ""},
      {"LIMG 0.002", [] { return near(testsupport::settings().acrlx.gradient_limit, 0.002 / kUnit) && near(testsupport::stage().itcntl.limit_as_read, 0.002); }, ""},
      {"WCAL GDPO NGCV", [] { return ltrue(testsupport::settings().wupd.wcal_gdpo) && ltrue(testsupport::settings().wupd.wcal_ngcv); },
       " Hessian will be recalculated if surface is abnormal"},
      {"WCAL NGCV", [] { return !ltrue(testsupport::settings().wupd.wcal_gdpo) && ltrue(testsupport::settings().wupd.wcal_ngcv); }, ""},
      {"STDC", [] { return ltrue(testsupport::settings().wupd.stdc); }, ""},
      {"ENGO 7", [] { return testsupport::stage().itcntl.order == 3; }, ""},
      {"ENGO 4", [] { return testsupport::stage().itcntl.order == 0; }, ""},
      {"ENGO 1", [] { return testsupport::stage().itcntl.order == 1; }, ""},
      {"UDTE 0.5", [] { return testsupport::settings().wupd.udte == 0.5; }, " UDTE =   0.50000000E+00 = User defined parameter (default ZERO)"},
      {"CONV", [] { return testsupport::stage().itcntl.mode == 1 && testsupport::stage().mstmi.nvar == 15 && testsupport::stage().mstmi.lda == 21; },
       " Start relaxation at constant volume"},
      {"CONP", [] { return testsupport::stage().itcntl.mode == 2 && testsupport::stage().mstmi.nvar == 21; }, " Start variable-cell relaxation"},
      {"FIX", [] { return testsupport::stage().itcntl.mode == 4; }, " Relaxation of free atoms only "},
      {"CCLS 3.0", [] {
         // A lone distance is divided by the unit, 3.0 / 2 = 1.5, and leaves the default 400 pairs
         // and mode 1; the next case asks for 3000 pairs and gets 2500, and a real number in the
         // pair field leaves both defaults.
         return ltrue(testsupport::settings().contact_switch.requested) && testsupport::settings().contact_settings.distance == 3.0 / kUnit &&
                testsupport::settings().contact_settings.pairs_kept == 400 && testsupport::settings().contact_settings.mode == 1;
       }, ""},
      {"CCLS 3.0 3000 2", [] { return testsupport::settings().contact_settings.pairs_kept == 2500 && testsupport::settings().contact_settings.mode == 2; }, ""},
      {"CCLS 3.0 2.5", [] { return testsupport::settings().contact_settings.pairs_kept == 400 && testsupport::settings().contact_settings.mode == 1; }, ""},
      {"SEIG 2 -0.5 0.5 10 1 2 3 4", [] {
         // All eight words are stored as given; the short form after this case keeps neither the
         // range nor the step count read (-1.0 and 20 instead).
         return testsupport::settings().symmetry_switches.word5 == 2 && testsupport::stage().eigsh.lower == -0.5 && testsupport::stage().eigsh.upper == 0.5 && testsupport::stage().eigsh.steps == 10 &&
                testsupport::stage().eigsh.first_rep == 1 && testsupport::stage().eigsh.last_rep == 2 && testsupport::stage().eigsh.first_vector == 3 && testsupport::stage().eigsh.last_vector == 4;
       }, ""},
      {"SEIG 1 -0.5 0.5", [] { return testsupport::settings().symmetry_switches.word5 == 1 && testsupport::stage().eigsh.lower == -1.0 && testsupport::stage().eigsh.steps == 20; }, ""},
      {"NOPR", [] { return !ltrue(testsupport::settings().symmetry_switches.word4); }, ""},
      {"R2ND", [] { return ltrue(testsupport::settings().symmetry_switches.word2); }, ""},
      {"TIDY 30.0", [] { return testsupport::stage().setplx.tidy == 30.0; }, ""},
      {"VIDE 5", [] { return testsupport::stage().setplx.video_every == 5; }, " Will write video frame every    5 cycles"},
      {"CORE", [] { return testsupport::stage().itcntl.mode == 2; }, " Warning: This directive is no longer used, use FIX instead"},
      {"NTOQ", [] { return true; }, "                     TORQUES SWITCHED OFF!!!!!!!"},
      {"SUBS\nFITE\nDMAW\nACCG", [] { return testsupport::stage().itcntl.mode == 2 && testsupport::stage().itcntl.cycle_limit == 0; }, ""},
      {"PRES 1.5 GPa", [] { return testsupport::settings().pressure_and_strain.pressure_pa == 1.5e9; }, " Pressure set to   0.15E+10 Pa"},
      {"PRES 2 kpa", [] { return testsupport::settings().pressure_and_strain.pressure_pa == 2000.0; }, ""},
      {"PRES 100000", [] { return testsupport::settings().pressure_and_strain.pressure_pa == 100000.0; }, ""},
      {"PRES 1.0E5", [] { return testsupport::settings().pressure_and_strain.pressure_pa == 100000.0; }, ""},
      {"PRES 3 MPA extra words", [] { return testsupport::settings().pressure_and_strain.pressure_pa == 3.0e6; }, ""},
      {"PRES 2 kPa\nPRES", [] { return testsupport::settings().pressure_and_strain.pressure_pa == 2000.0; }, ""},  // no value: kept
  };
  // Cases share no state because read_block resets before each one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    auto run = read_block(c.lines + "\nSTAR\n");
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_TRUE(c.check());
    if (!c.printed.empty()) {
      // The expected text is matched with its newline, so it must be a whole line end and not a
      // prefix of a longer one.
      EXPECT_NE(run.output.find(c.printed + "\n"), std::string::npos) << run.output;
    }
  }
}

// Each pair is run in both orders: the later directive may combine with, override or be refused
// after the earlier one, and the mode line printed must follow the stored mode.
TEST(SettingsBlock, OrderDependentPairs) {
  struct Case {
    std::string lines;
    int mode;
    int final_properties;
    bool warned;           // the SEIG/NOPR warning
    double rotation;       // maximum rotation per cycle, radians
    // The summary's mode line: CONV after FIX stores mode 4 yet prints the variable-cell line, not
    // the constant-volume one.
    const char* mode_line;
  } cases[] = {
      {"CONV\nFIX", 3, kTrue, false, 0.05 / kUnit, " Start relaxation at constant volume"},
      {"FIX\nCONV", 4, kTrue, false, 0.05 / kUnit, " Start variable-cell relaxation"},
      {"FIX\nCONP", 4, kTrue, false, 0.05 / kUnit, " Start variable-cell relaxation"},
      {"CONP\nCONV", 1, kTrue, false, 0.05 / kUnit, " Start relaxation at constant volume"},
      {"SEIG 0\nNOPR", 2, kFalse, false, 0.05 / kUnit, " Start variable-cell relaxation"},
      {"NOPR\nSEIG 0", 2, kTrue, true, 0.05 / kUnit, " Start variable-cell relaxation"},
      {"SEIG 1\nNOPR", 2, kTrue, true, 0.05 / kUnit, " Start variable-cell relaxation"},
      {"MAXD 0.1\nMAXT 5", 2, kTrue, false, 5.0 / 57.29577951, " Start variable-cell relaxation"},
      {"MAXT 5\nMAXD 0.1", 2, kTrue, false, 0.1 / kUnit, " Start variable-cell relaxation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    auto run = read_block(c.lines + "\nSTAR\n");
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_EQ(testsupport::stage().itcntl.mode, c.mode);
    // word4 is compared as the stored integer, kTrue or kFalse, not through ltrue.
    EXPECT_EQ(testsupport::settings().symmetry_switches.word4, c.final_properties);
    // MAXT 5 is stored as 5 / 57.29577951 rad, but a later MAXD resets the rotation limit to its
    // own stored step, 0.1 / 2.
    EXPECT_TRUE(near(testsupport::settings().wupd.max_rotation, c.rotation)) << testsupport::settings().wupd.max_rotation;
    const bool warned = run.output.find(" Warning - NOPR keyword not allowed with SEIG - Ignored") != std::string::npos;
    EXPECT_EQ(warned, c.warned);
    EXPECT_NE(run.output.find(std::string(c.mode_line) + "\n"), std::string::npos);
  }
  // LIMI and LIMG share the as-read word: the later one stands.
  read_block("LIMI 0.003\nLIMG 0.004\nSTAR\n");
  // The value is the one read, not divided by the unit.
  EXPECT_TRUE(near(testsupport::stage().itcntl.limit_as_read, 0.004));
}

// A second setpl without reset_kalmort shows which fields the block itself resets on entry.
TEST(SettingsBlock, EveryBlockStartsFromTheDefaultsButKeepsItsNotResetFields) {
  read_block("MAXI 5\nCCLS 3.0 50 2\nPRES 1 GPa\nSTAR\n");
  // A second block in the same run, without a fresh reset.
  auto run = testsupport::capture("STAR\n", [] { setpl(testsupport::stage()); });
  ASSERT_FALSE(run.stopped);
  EXPECT_EQ(testsupport::stage().itcntl.cycle_limit, 0);
  EXPECT_EQ(testsupport::settings().pressure_and_strain.pressure_pa, 0.0);
  EXPECT_FALSE(ltrue(testsupport::settings().contact_switch.requested));
  // CCLS 3.0 50 2 asked for 50 pairs, below the 2500 cap, so 50 is what survives.
  EXPECT_EQ(testsupport::settings().contact_settings.pairs_kept, 50);  // pair count and contact mode are not reset
  EXPECT_EQ(testsupport::settings().contact_settings.mode, 2);
  EXPECT_EQ(testsupport::model().molecule_data.z, kCompositionUnits);  // Z was set by the first block: no notice this time
  // No Z notice at all this time, neither the guess nor its explanation.
  EXPECT_EQ(run.output.find("Number of formula units"), std::string::npos);
}

// Built by hand instead of read_block, so the CUTO flag stays down and Z can be set first.
TEST(SettingsBlock, ZGivenAndDifferentFromTheMoleculeCount) {
  testsupport::reset_kalmort();
  testsupport::model().lattice.unit = kUnit;
  fill_basis();
  // A non-zero Z is kept; the block only warns, and the count it prints beside it is 1, not
  // kMolecules (3).
  testsupport::model().molecule_data.z = 4;
  auto run = testsupport::capture("STAR\n", [] { setpl(testsupport::stage()); });
  EXPECT_EQ(testsupport::model().molecule_data.z, 4);
  EXPECT_NE(run.output.find("\n Warning - number of formula units per cell =        4\n"
                            " which differs from number of molecules per cell =       1\n"),
            std::string::npos)
      << run.output;
}

// Every refusal stops the block with status 1. Unknown keywords are echoed to four characters
// (BOGUS gives BOGU), lower-case names are not matched, and a bad or missing WCAL word gives an
// empty name.
TEST(SettingsBlock, RefusalsStopWithStatusOne) {
  struct Case {
    std::string lines;
    std::string message;
  } cases[] = {
      {"BOGUS 3", "\n ERROR - Unrecognised keyword BOGU\n         found whilst reading VARN parameters\n"},
      {"maxi 5", "\n ERROR - Unrecognised keyword maxi\n         found whilst reading VARN parameters\n"},
      {"WCAL GDPO XXXX", "\n ERROR - Unrecognised keyword \n"},
      {"WCAL", "\n ERROR - Unrecognised keyword \n"},
      {"MAXD 0", " ERROR - MAXD must be greater than zero\n"},
      {"MAXD -0.1", " ERROR - MAXD must be greater than zero\n"},
      {"ENGO -1", " ERROR - ENGO must not be negative\n"},
      {"ENGO 0\nMAXI 5", " ERROR - ENGO 0 (energy only) cannot be used with MAXI above 0\n"},
      {"FLOP", " ERROR - FLOP (non-rigid molecules) cannot be used in this rigid-molecule stage\n"},
      {"VIDE 0", "ERROR - Zero or negative number given with VIDE option\n"},
      {"PRES 1.0 Pa", " Pressure unit was not understood\n Pressure unit entered Pa \n"
                      " Pressure units allowed kPa,MPa,GPa\n"},
      {"PRES 1.0.0", " ERROR - Bad real number for the pressure: 1.0.0\n"},
      {"MAXI 1.5", " Error - Invalid format for I variable"},
  };
  // STAR is appended so the stop comes from the refusal and not from the input running out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    auto run = read_block(c.lines + "\nSTAR\n");
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    // Only a substring is required, since other lines such as the summary may come first.
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  // The directive file ends inside the block.
  auto run = read_block("MAXI 5\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(" ERROR - the directive file (standard input) ended after line       1 before"),
            std::string::npos)
      << run.output;
}

}  // namespace
