// tests/kalmort/pote_fixtures.hpp — a small neutral molecular crystal and helpers for the tests
// of the POTE section.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "potentials/potential_blocks.hpp"
#include "support/kalmort_run.hpp"

namespace potetest {

// Lattice unit (Å) of the fixture crystal and e²/4πε₀ (eV·Å): internal energies are in c/L,
// internal lengths in L.
inline constexpr double kL = 2.0;
inline constexpr double kC = 14.3997584;

// An atom line: a 15-character label field, then the values.
inline std::string atom(const std::string& label, const std::string& rest) {
  std::string f = label;
  f.resize(16, ' ');
  return f + rest + "\n";
}

// One molecule of four species. Charges 0.5 - 0.3 - 0.4 + 0.2 = 0. C_1 carries a dipole, O_1_a
// a quadrupole, O_1_b moments up to the hexadecapole; O_1_a and O_1_b share the potential label
// "O_1_" and have different charges.
inline std::string crystal() {
  return "CUTO 2.0 4.0\nLATT\n5.0 0 0\n0 5.0 0\n0 0 5.0\nBASI\n" +
         atom("C_1", "1.0 1.0 1.0 1") + "LEVEL 1\n0.5\n0.1 -0.2 0.3\n" +
         atom("O_1_a", "1.6 1.0 1.0 1") + "LEVEL 2\n-0.3\n0.01 0.02 0.03\n0.4 0.5 -0.6 0.7 0.8\n" +
         atom("O_1_b", "0.4 1.0 1.0 1") +
         "LEVEL 4\n-0.4\n1.0 2.0 3.0\n4.0 5.0 6.0 7.0 8.0\n9.0 10.0 11.0 12.0 13.0 14.0 15.0\n"
         "16.0 17.0 18.0 19.0 20.0 21.0 22.0\n23.0 24.0\n" +
         atom("H_1", "1.0 1.5 1.0 1") + "LEVEL 0\n0.2\n" + "ENDS\n";
}

inline const std::string kSpec = "SPEC\nC_ 0.5 12.011\nO_ -0.3 15.9994\nH_ 0.2 1.008\nENDS\n";

// Species numbers of the fixture (order of first appearance).
inline constexpr int kCarbon = 1;
inline constexpr int kOxygenA = 2;
inline constexpr int kOxygenB = 3;
inline constexpr int kHydrogen = 4;

// The crystal, then a POTE section holding `section` (its lines up to, not including, the final
// ENDS), then STOP.
inline testsupport::Run run_section(const std::string& section, const std::string& before_pote = "") {
  return testsupport::run_directives(crystal() + before_pote + "POTE\n" + section + "ENDS\nSTOP\n");
}

// The same with the SPEC sub-section first.
inline testsupport::Run run_potentials(const std::string& blocks, const std::string& before_pote = "") {
  return run_section(kSpec + blocks, before_pote);
}

inline bool contains(const testsupport::Run& run, const std::string& text) {
  return run.output.find(text) != std::string::npos;
}

// The report of the POTE sections of a run: from the first section's banner up to STOP.
inline std::string section_report(const testsupport::Run& run) {
  const auto at = run.output.find(" START OF REPULSION");
  const auto end = run.output.find(" STOP directive");
  if (at == std::string::npos || end == std::string::npos) return run.output;
  return run.output.substr(at, end - at);
}

// The echo of an input line: an empty record, then the line after one blank.
inline std::string echo(const std::string& line) { return "\n\n " + line; }

// Expected relative accuracy of converted values (a few roundings of double arithmetic).
inline void expect_close(double actual, double expected, const std::string& what) {
  const double tolerance = 1e-13 * std::fabs(expected) + 1e-300;
  if (std::fabs(actual - expected) > tolerance) {
    ADD_FAILURE() << what << ": " << actual << " expected " << expected;
  }
}

}  // namespace potetest
