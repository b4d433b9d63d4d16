// The shipped examples run cleanly from their own directories.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/program_run.hpp"

namespace {

// Runs a shipped example in a fresh directory of its own.
testsupport::ProgramRun run_example(const std::string& dir, const std::string& file) {
  return testsupport::run_program(testsupport::example_text(dir + "/" + file));
}

TEST(Examples, RockSaltCrystalInput) {
  auto r = run_example("rocksalt", "rocksalt.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   2 basis species are as follows."), std::string::npos);
  EXPECT_NE(r.output.find(" Cut off value for direct lattice sum ="), std::string::npos);
  EXPECT_NE(r.output.find(" STOP directive encountered. execution terminating."), std::string::npos);
}

TEST(Examples, MolecularBasisWithMultipolesAndPolarisabilities) {
  auto r = run_example("co2_basis", "co2_basis.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   6 basis species are as follows."), std::string::npos);
}

}  // namespace
