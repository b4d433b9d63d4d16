// tests/support/program_run.hpp — runs the kalmort program as a user does: a directive file on
// standard input, in a fresh working directory of its own, and collects the report, the exit
// status and the files the run leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process_run.hpp"

namespace testsupport {

inline std::string read_text_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProgramRun {
  std::string output;                         // the report (standard output)
  std::string errors;                         // what the run showed on standard error
  int status = -1;                            // the exit status
  std::map<std::string, std::string> files;   // the requested output files ("" when absent)
};

// Runs kalmort on `directives` in a new directory that holds `inputs` (name, text pairs) and
// returns the report, the status and the contents of `outputs`. The directory is named after
// the running test and the process, so tests can run in parallel.
inline ProgramRun run_program(const std::string& directives,
                              const std::vector<std::pair<std::string, std::string>>& inputs = {},
                              const std::vector<std::string>& outputs = {}, const std::string& tag = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info ? info->name() : "run") + tag;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("kalmort_program_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "input.dmain") << directives;
  for (const auto& [file, text] : inputs) std::ofstream(dir / file) << text;
  ProgramRun r;
  // Standard error goes to a file beside the directory, so that the directory holds only what
  // the run itself leaves.
  const std::filesystem::path errors = dir.string() + ".stderr";
  r.status = run_in(dir, KALMORT_BIN, "input.dmain", r.output, errors);
  r.errors = read_text_file(errors);
  std::filesystem::remove(errors);
  for (const auto& file : outputs) r.files[file] = read_text_file(dir / file);
  std::filesystem::remove_all(dir);
  return r;
}

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The last line of a text that holds more than blanks.
inline std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string last;
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(' ') != std::string::npos) last = line;
  }
  return last;
}

// The text of a shipped example, relative to the examples directory.
inline std::string example_text(const std::string& relative) {
  return read_text_file(std::filesystem::path(EXAMPLES_DIR) / relative);
}

// DIR made afresh with the structure ROOT of the published corpus (its files ROOT.*, its answers
// ROOT.fort22 as fort.22), and VESTROMAL run there in batch mode as a user runs it: its exit
// status, its screen appended to SCREEN. SET names another set of published structures under
// tests/data/structures ("collection").
inline int run_vestromal_on_corpus(const std::filesystem::path& dir, const std::string& root, std::string& screen,
                                   const std::string& set = "corpus") {
  const std::filesystem::path corpus = std::filesystem::path(TEST_DATA_DIR) / "structures" / set;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(root + ".", 0) == 0) std::filesystem::copy_file(entry.path(), dir / name);
  }
  std::filesystem::copy_file(corpus / (root + ".fort22"), dir / "fort.22");
  std::ofstream(dir / "batch.txt") << "x\n";
  return run_in(dir, VESTROMAL_BIN, "batch.txt", screen);
}

// KALMORT on DIRECTIVES, as a user runs it beside the interface file VESTROMAL wrote: in a new
// directory NAME inside DIR, with DIR's fort.20 copied there, on one thread (as the suite's runs
// of a structure are made); its screen goes to screen.txt there. The exit status, the report and
// the directory, whose files the caller reads.
struct TablesRun {
  int status = -1;
  std::string report;
  std::filesystem::path dir;
};
inline TablesRun run_kalmort_beside_tables(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& directives) {
  TablesRun r;
  r.dir = dir / name;
  std::filesystem::create_directories(r.dir);
  std::filesystem::copy_file(dir / "fort.20", r.dir / "fort.20");
  std::ofstream(r.dir / "input.dmain") << directives;
  setenv("OMP_NUM_THREADS", "1", 1);
  r.status = run_in(r.dir, KALMORT_BIN, "input.dmain", r.report, r.dir / "screen.txt");
  return r;
}

}  // namespace testsupport
