// tests/kalmort/test_run_reader_state.cpp — what the directive readers keep belongs to their
// run: two runs in one process, one after the other and back again, each read their input as
// they would alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "logical.hpp"
#include "program/directive_loop.hpp"
#include "program/run_context.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;

// Rock salt with one Buckingham line per species pair; A_NACL is the Na–Cl prefactor (eV), so
// that two potential sets give two energies. The lines after POTE: the SPEC block and the
// potential blocks up to the section's final ENDS.
std::string pote_lines(const std::string& a_nacl) {
  return "SPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n " + a_nacl + " 0.3078 60.0 10.7\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 10.7\nENDS\n"
         "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 10.7\nENDS\nENDS\n";
}

// One energy pass with the end-of-run report (which writes the simple structure file). With
// PT13 the POTE section comes from fort.13; else POTE_LINES follow POTE in the directive file.
std::string rocksalt(bool pt13, const std::string& pote) {
  return "CUTO 5.64 1.9\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n-1.0\nENDS\n"
         "ZVAL 1\nPRIN VARN 0\n" + std::string(pt13 ? "PT13\nPOTE\n" : "POTE\n" + pote) +
         "STAR VARN\nMAXI 0\nNOPR\nSTAR\nSTOP\n";
}

struct RunResult {
  testsupport::Run run;
  std::unique_ptr<RunContext> context;
};

// A run in a context of its own, in directory DIR, the program's global blocks as a previous
// run left them (nothing reset in between).
RunResult run_in(const std::string& dir, const std::string& directives) {
  std::filesystem::current_path(dir);
  RunResult r{{}, std::make_unique<RunContext>()};
  r.run = testsupport::capture(directives, [&] { cascad(*r.context); });
  return r;
}

// A run under PT13, a run with its POTE section in the directive file, and the first again,
// one after the other in one process: each reads its potentials from where its own directives
// say and gets the energy it gets alone; the PT13 run keeps fort.13 (its potential file) and
// writes the structure to fort.13.new, the other writes fort.13 in its own directory.
TEST(RunReaderState, Pt13RunAndRunWithoutAlternateEachWithItsOwnPotentials) {
  const std::string file_potentials = pote_lines("1254.0");
  const std::string own_potentials = pote_lines("1400.0");
  testsupport::ScratchDir pt13_dir("reader_state_pt13");
  pt13_dir.write_file("fort.13", file_potentials);
  testsupport::ScratchDir plain_dir("reader_state_plain");

  // Each run alone, from a clean process state.
  testsupport::reset_kalmort();
  const RunResult pt13_alone = run_in(pt13_dir.path(), rocksalt(true, ""));
  ASSERT_EQ(pt13_alone.run.status, 0) << pt13_alone.run.output;
  testsupport::reset_kalmort();
  const RunResult plain_alone = run_in(plain_dir.path(), rocksalt(false, own_potentials));
  ASSERT_EQ(plain_alone.run.status, 0) << plain_alone.run.output;
  const double e_pt13 = pt13_alone.context->stage.varsav.etot;
  const double e_plain = plain_alone.context->stage.varsav.etot;
  // The two potential sets give two energies (the stronger Na–Cl repulsion a higher one).
  ASSERT_GT(e_plain, e_pt13 + 1e-6 * std::abs(e_pt13));

  // Alternately, without a reset in between.
  testsupport::reset_kalmort();
  pt13_dir.write_file("fort.13", file_potentials);
  std::filesystem::remove(pt13_dir.path() + "/fort.13.new");
  std::filesystem::remove(plain_dir.path() + "/fort.13");
  const RunResult first = run_in(pt13_dir.path(), rocksalt(true, ""));
  const RunResult second = run_in(plain_dir.path(), rocksalt(false, own_potentials));
  const RunResult third = run_in(pt13_dir.path(), rocksalt(true, ""));
  for (const RunResult* r : {&first, &second, &third}) {
    ASSERT_EQ(r->run.status, 0) << r->run.output;
    EXPECT_EQ(r->run.output.find("ERROR"), std::string::npos) << r->run.output;
  }
  EXPECT_EQ(first.context->stage.varsav.etot, e_pt13);
  EXPECT_EQ(second.context->stage.varsav.etot, e_plain);
  EXPECT_EQ(third.context->stage.varsav.etot, e_pt13);

  const std::string read_from_13 = "\n Potential information will be read from FORTRAN unit 13\n";
  const std::string structure_to_new = "\n Simple structure file written to fort.13.new";
  for (const RunResult* r : {&first, &third}) {
    EXPECT_NE(r->run.output.find(read_from_13), std::string::npos);
    EXPECT_NE(r->run.output.find(structure_to_new), std::string::npos) << r->run.output;
    EXPECT_TRUE(ltrue(r->context->settings.readpt));
    EXPECT_TRUE(ltrue(r->context->settings.pt13_given));
  }
  EXPECT_EQ(second.run.output.find(read_from_13), std::string::npos);
  EXPECT_EQ(second.run.output.find(structure_to_new), std::string::npos) << second.run.output;
  EXPECT_FALSE(ltrue(second.context->settings.readpt));
  EXPECT_FALSE(ltrue(second.context->settings.pt13_given));
  // The potential file is as it was; the structure of the run without PT13 is in its fort.13.
  EXPECT_EQ(pt13_dir.read_file("fort.13"), file_potentials);
  EXPECT_EQ(plain_dir.read_file("fort.13").substr(0, 4), "CELL");
  EXPECT_FALSE(std::filesystem::exists(plain_dir.path() + "/fort.13.new"));
}

// The dispersion damping DDMP gives the molecules belongs to its run: a run without DDMP after
// one with it gets the energy it gets alone. The Na–Cl dispersion is damped (DBUC), so that the
// damping parameters show in the energy.
TEST(RunReaderState, DispersionDampingOfOneRunIsNotTheNextRuns) {
  const std::string pote =
      "SPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
      "DBUC NA_c CL_c\n 1254.0 0.3078 60.0 30.0 20.0 10.7\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 10.7\nENDS\n"
      "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 10.7\nENDS\nENDS\n";
  const std::string undamped = rocksalt(false, pote);
  const std::string cuto = "CUTO 5.64 1.9\n";
  ASSERT_EQ(undamped.substr(0, cuto.size()), cuto);
  const std::string damped = cuto + "DDMP 1 1.5\nDDMP 2 1.5\n" + undamped.substr(cuto.size());
  testsupport::ScratchDir dir("reader_state_damping");

  testsupport::reset_kalmort();
  const RunResult alone = run_in(dir.path(), undamped);
  ASSERT_EQ(alone.run.status, 0) << alone.run.output;
  const double e_alone = alone.context->stage.varsav.etot;

  testsupport::reset_kalmort();
  const RunResult first = run_in(dir.path(), damped);
  ASSERT_EQ(first.run.status, 0) << first.run.output;
  ASSERT_NE(first.run.output.find("Dispersion damping has been requested"), std::string::npos) << first.run.output;
  // Without DDMP no pair is damped and DBUC keeps its whole dispersion; with it the dispersion
  // is damped at short range: a higher energy.
  ASSERT_GT(first.context->stage.varsav.etot, e_alone + 1e-9 * std::abs(e_alone));
  const RunResult second = run_in(dir.path(), undamped);
  ASSERT_EQ(second.run.status, 0) << second.run.output;
  EXPECT_EQ(second.context->stage.varsav.etot, e_alone);
}

}  // namespace
