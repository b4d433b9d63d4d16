// tests/support/vestromal_test_run.cpp — one run value for the in-process tests, made fresh before
// every test.
#include "vestromal_test_run.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

namespace {

// The run is large (the atom tables alone hold tens of thousands of records): on the heap.
vestromal::VestromalProgram* current() {
  static const std::unique_ptr<vestromal::VestromalProgram> run = std::make_unique<vestromal::VestromalProgram>();
  return run.get();
}

// Before each test, whatever order the tests run in.
class FreshRunPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { fresh_vestromal_run(); }
};

const bool listener_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRunPerTest);
  return true;
}();

}  // namespace

vestromal::VestromalProgram& test_run() { return *current(); }

void fresh_vestromal_run() {
  vestromal::VestromalProgram* run = current();
  std::destroy_at(run);
  std::construct_at(run);
}

}  // namespace testsupport
