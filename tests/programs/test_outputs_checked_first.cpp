// The files a calculation's own settings ask for (the derivative file of second derivatives, the
// contact file of CCLS, the VOID scan's file) are checked before the calculation spends its time,
// as the results of every calculation are: a directory standing in the place of one stops the
// run at once, naming it. A calculation that does not write the file is not stopped by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process_run.hpp"
#include "support/program_run.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string report;
  bool summary_written = false;  // fort.12, which every calculation writes at its end
};

// Runs kalmort on DIRECTIVES in a directory of its own that holds INPUTS, with a directory
// standing where BLOCKED would be written.
Outcome run_blocked(const std::string& directives, const std::vector<std::pair<std::string, std::string>>& inputs,
                    const std::string& blocked, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("outputs_first_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / blocked);
  std::ofstream(dir / "input.dmain") << directives;
  for (const auto& [name, text] : inputs) std::ofstream(dir / name) << text;
  Outcome r;
  r.status = testsupport::run_in(dir, KALMORT_BIN, "input.dmain", r.report);
  r.summary_written = fs::is_regular_file(dir / "fort.12");
  fs::remove_all(dir);
  return r;
}

using testsupport::last_line;

const std::string kRelax = testsupport::example_text("rocksalt/rocksalt_relax.dmain");
const std::string kPhonons = testsupport::example_text("rocksalt/rocksalt_phonons.dmain");
const std::string kVoid = testsupport::example_text("rocksalt_void/rocksalt_void.dmain");
const std::string kPoints = testsupport::example_text("rocksalt_void/void.input");
const std::string kDryIce = testsupport::example_text("co2/co2_relax.dmain");

// A directory in the place of a file the calculation writes: the run stops before its first
// evaluation with the message naming the file, and writes no summary.
TEST(OutputsCheckedFirst, AFileTheSettingsAskForIsCheckedBeforeTheWork) {
  const struct Case {
    const char* name;
    std::string directives;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::string blocked;
    std::string message;
  } cases[] = {
      // The phonons of the property route go to the derivative file.
      {"phonons", kPhonons, {}, "fort.30", " ERROR - the derivative file fort.30 is a directory:"},
      // So do the second derivatives of a relaxation's final properties without symmetry tables.
      {"final_matrix", kRelax, {}, "fort.30", " ERROR - the derivative file fort.30 is a directory:"},
      // Gradients only (ENGO 1) while the relaxation takes its steps: its final pass still makes
      // the full second derivatives.
      {"final_matrix_after_gradients", replaced(kRelax, "MAXI 50\n", "MAXI 50\nENGO 1\n"), {}, "fort.30",
       " ERROR - the derivative file fort.30 is a directory:"},
      // With induced moments the final properties come from differences of the induced gradients.
      {"induction_final_matrix", testsupport::example_text("induction/ion_pair_cluster.dmain"), {}, "fort.30",
       " ERROR - the derivative file fort.30 is a directory:"},
      // So do they with symmetry tables: a polarisable chloride in the symmetric rock salt.
      {"induction_final_matrix_symmetry_tables",
       replaced(testsupport::example_text("rocksalt_symm/rocksalt_symm.dmain"), "PRIN MINI 3\n",
                "POLZ\nNA_core             0.000000    0.000000    0.000000\nLEVEL 0\n"
                "CL_core             0.500000    0.000000    0.000000\nLEVEL 1\n 10.0\n 0.0 10.0\n 0.0 0.0 10.0\n"
                "ENDS\nPRIN MINI 3\n"),
       {{"fort.20", testsupport::example_text("rocksalt_symm/fort.20")}}, "fort.30",
       " ERROR - the derivative file fort.30 is a directory:"},
      {"contacts", replaced(kDryIce, "MAXI 50\n", "MAXI 50\nCCLS 4.0\n"), {}, "fort.17",
       " ERROR - the contact file fort.17 is a directory:"},
      // The scan's file is named by the first point of void.input (here point 1).
      {"void_scan", kVoid, {{"void.input", kPoints}}, "outvoid00001",
       " ERROR - the VOID scan's file outvoid00001 is a directory:"},
      {"void_scan_named", kVoid, {{"void.input", "2\n2 2\n0.1 0.0 0.0\n0.2 0.0 0.0\n"}}, "outvoid00002",
       " ERROR - the VOID scan's file outvoid00002 is a directory:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run_blocked(c.directives, c.inputs, c.blocked, c.name);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.report.find(c.message + "\n the calculation is not started, as its results could not be written\n"),
              std::string::npos)
        << r.report;
    EXPECT_EQ(last_line(r.report), " the calculation is not started, as its results could not be written");
    EXPECT_EQ(r.report.find("Lattice energy"), std::string::npos) << "an evaluation ran";
    EXPECT_EQ(r.report.find("Number of iterations"), std::string::npos) << "the relaxation ran";
    EXPECT_FALSE(r.summary_written);
  }
}

// The same directories where the calculation writes nothing to them: the run goes to its normal
// end. A relaxation without final properties (NOPR), or a single pass of gradients only (MAXI 0,
// ENGO 1), makes no second derivatives to keep, also with induced moments (the minimiser's
// matrix is the energy driver's of the permanent moments); one with symmetry tables takes them
// from the energy driver's projection;
// the property route has no VOID scan; without CCLS there is no contact file; a void.input that
// names another first point leaves outvoid00001 alone.
TEST(OutputsCheckedFirst, AFileTheCalculationDoesNotWriteMayBeBlocked) {
  const std::string symmetric = testsupport::example_text("rocksalt_symm/rocksalt_symm.dmain");
  const std::string tables = testsupport::example_text("rocksalt_symm/fort.20");
  const struct Case {
    const char* name;
    std::string directives;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::string blocked;
  } cases[] = {
      {"nopr", replaced(kRelax, "MAXI 50\n", "MAXI 50\nNOPR\n"), {}, "fort.30"},
      {"induction_nopr",
       replaced(testsupport::example_text("induction/ion_pair_cluster.dmain"), "MAXI 50\n", "MAXI 50\nNOPR\n"), {},
       "fort.30"},
      {"gradients_only", replaced(kRelax, "MAXI 50\n", "MAXI 0\nENGO 1\n"), {}, "fort.30"},
      {"symmetry_tables", symmetric, {{"fort.20", tables}}, "fort.30"},
      {"no_contacts", kDryIce, {}, "fort.17"},
      {"property_route_void", replaced(kPhonons, "ZVAL 1\n", "ZVAL 1\nVOID\n"), {}, "outvoid00001"},
      {"other_first_point", kVoid, {{"void.input", "2\n2 2\n0.1 0.0 0.0\n0.2 0.0 0.0\n"}}, "outvoid00001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run_blocked(c.directives, c.inputs, c.blocked, c.name);
    EXPECT_EQ(r.status, 0) << r.report.substr(r.report.size() > 1500 ? r.report.size() - 1500 : 0);
    EXPECT_EQ(r.report.find("results could not be written"), std::string::npos);
    EXPECT_TRUE(r.summary_written);
  }
}

}  // namespace
