// tests/vestromal/vestromal_process.hpp — the vestromal program run as a user runs it: the run
// mode and answers on standard input, in a working directory; its output, exit status and the
// files it leaves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_run.hpp"

namespace vprocess {

struct ProgramRun {
  std::string output;
  int status = -1;
  std::filesystem::path dir;
  std::string file(const std::string& name) const {
    std::ifstream in(dir / name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Runs `program` in `dir` with the file `stdin_file` of that directory on standard input.
inline ProgramRun run_in(const std::filesystem::path& dir, const std::string& program, const std::string& stdin_file) {
  ProgramRun r;
  r.dir = dir;
  r.status = testsupport::run_in(dir, program, stdin_file, r.output);
  return r;
}

// A structure or side file of tests/data/structures, as it is.
inline std::string structure_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(TEST_DATA_DIR) / "structures" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty directory named after `name` and this process, holding copies of the structure
// files `names`.
inline std::filesystem::path directory_with(const std::string& name, const std::vector<std::string>& names) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const std::string& file : names) std::ofstream(dir / file, std::ios::binary) << structure_file(file);
  return dir;
}

// Every value a program prints after `heading`, in order.
inline std::vector<double> printed_values(const std::string& output, const std::string& heading) {
  std::vector<double> v;
  for (std::size_t k = output.find(heading); k != std::string::npos; k = output.find(heading, k + 1)) {
    v.push_back(std::stod(output.substr(k + heading.size(), 20)));
  }
  return v;
}

// The end of a long report, for a failure message.
inline std::string tail_of(const std::string& output) {
  return output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
}

inline ProgramRun run_vestromal(const std::filesystem::path& dir, const std::string& input) {
  std::ofstream(dir / "input.txt") << input;
  return run_in(dir, VESTROMAL_BIN, "input.txt");
}

// A KALMORT run that read its directive file without an error and relaxed the crystal in
// symmetry-adapted coordinates to a minimum below its starting energy, before the iteration limit:
// a valid minimisation by either test (the steps or the gradient below their limits), never an
// invalid one.
inline void expect_converged_relaxation(const vprocess::ProgramRun& k) {
  ASSERT_EQ(k.status, 0) << tail_of(k.output);
  for (const char* expected : {" Symmetry Adapted", "\n      VALID MINIMISATION", "Changes in structure during program run"}) {
    EXPECT_NE(k.output.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(k.output.find("INVALID MINIMISATION"), std::string::npos);
  EXPECT_EQ(k.output.find("ERROR"), std::string::npos);
  const std::vector<double> total = printed_values(k.output, " Total lattice energy....................=");
  ASSERT_GE(total.size(), 2u);
  EXPECT_LT(total.back(), total.front());
  const std::vector<double> iterations = printed_values(k.output, "Number of iterations =");
  ASSERT_EQ(iterations.size(), 1u);
  EXPECT_LT(iterations.front(), 1000.0);
}

}  // namespace vprocess
