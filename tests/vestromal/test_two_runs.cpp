// tests/vestromal/test_two_runs.cpp — two structures through the whole preprocessor in one
// process, each on its own run value, alternately: each run writes what it writes when it runs
// alone, and a finished run's tables keep its own crystal while the other runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "program/startup.hpp"
#include "program/vestromal_program.hpp"
#include "support/capture.hpp"

namespace {

namespace fs = std::filesystem;

struct Written {
  int status = -1;
  std::string directives;  // <root>.dmain
  std::string interface;   // fort.20
  std::string listing;     // fort.21 without its clock line
};

// The example's structure and answers in a scratch directory, run in batch mode on `run`.
Written run_example(const std::string& example, const std::string& root, vestromal::VestromalProgram& run) {
  testsupport::ScratchDir dir("two_runs_" + example);
  for (const auto& entry : fs::directory_iterator(fs::path(EXAMPLES_DIR) / example)) {
    fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename());
  }
  Written w;
  testsupport::capture("x\n", [&] { w.status = vestromal::run_vestromal(run); });
  w.directives = dir.read_file(root + ".dmain");
  w.interface = dir.read_file("fort.20");
  std::istringstream listing(dir.read_file("fort.21"));
  for (std::string line; std::getline(listing, line);) {
    if (line.rfind(" Run on ", 0) != 0) w.listing += line + "\n";
  }
  return w;
}

void expect_same(const Written& a, const Written& b) {
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.directives, b.directives);
  EXPECT_EQ(a.interface, b.interface);
  EXPECT_EQ(a.listing, b.listing);
}

TEST(TwoRuns, AlternateStructuresEachWriteWhatTheyWriteAlone) {
  using vestromal::VestromalProgram;
  // Each structure alone, on a run value of its own.
  const auto alone_a = std::make_unique<VestromalProgram>();
  const Written aspirin_alone = run_example("aspirin", "aspirin", *alone_a);
  const auto alone_b = std::make_unique<VestromalProgram>();
  const Written sucrose_alone = run_example("sucrose", "sucrose_p1", *alone_b);
  ASSERT_EQ(aspirin_alone.status, 0) << aspirin_alone.listing;
  ASSERT_EQ(sucrose_alone.status, 0) << sucrose_alone.listing;
  ASSERT_FALSE(aspirin_alone.directives.empty());
  ASSERT_NE(aspirin_alone.directives, sucrose_alone.directives);

  // Alternately, the first run value still alive while the second one runs.
  const auto first = std::make_unique<VestromalProgram>();
  const auto second = std::make_unique<VestromalProgram>();
  const auto third = std::make_unique<VestromalProgram>();
  const Written a1 = run_example("aspirin", "aspirin", *first);
  const int aspirin_atoms = first->system.natoms;
  const double aspirin_c = first->lattis.cell[2];
  const Written s1 = run_example("sucrose", "sucrose_p1", *second);
  const Written a2 = run_example("aspirin", "aspirin", *third);
  expect_same(a1, aspirin_alone);
  expect_same(s1, sucrose_alone);
  expect_same(a2, aspirin_alone);
  // The sucrose run wrote none of the aspirin run's tables.
  EXPECT_NE(second->system.natoms, aspirin_atoms);
  EXPECT_EQ(first->system.natoms, aspirin_atoms);
  EXPECT_EQ(first->lattis.cell[2], aspirin_c);
  EXPECT_EQ(first->system.natoms, alone_a->system.natoms);
  EXPECT_EQ(second->system.natoms, alone_b->system.natoms);
}

}  // namespace
