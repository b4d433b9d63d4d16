// tests/support/vestromal_test_run.hpp — the VESTROMAL run the current in-process test works on.
// Every test starts with a fresh value (nothing one test leaves in a table reaches the next),
// and a test that wants to start again within its body asks for a fresh value itself.
#pragma once

#include "program/vestromal_program.hpp"

namespace testsupport {

// The current test's run.
vestromal::VestromalProgram& test_run();

// Replaces the current run by a fresh value in the same place, so that references to it and to
// its tables stay valid.
void fresh_vestromal_run();

}  // namespace testsupport

using testsupport::test_run;
