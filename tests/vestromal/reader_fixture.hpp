// tests/vestromal/reader_fixture.hpp — runs one of VESTROMAL's file readers in a scratch
// directory holding the files a test gives, in interactive mode (answers on standard input,
// questions on standard output, the journal fort.22) or with default answers, and collects
// what it printed and wrote.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fortio/units.hpp"
#include "structure/record_reader.hpp"
#include "structure/structure_blocks.hpp"
#include "support/capture.hpp"
#include "structure/multipole_store.hpp"
#include "structure/potential_store.hpp"
#include "support/vestromal_test_run.hpp"

namespace readers {

using namespace vestromal;

struct ReaderRun {
  bool stopped = false;
  int status = 0;
  std::string output;   // standard output: questions and notices
  std::string listing;  // fort.21
  std::string journal;  // fort.22
  std::map<std::string, std::string> files;  // the files asked for after the run
};

struct ReaderSetup {
  std::map<std::string, std::string> files;  // written before the run
  std::string answers;                       // standard input
  bool default_answers = false;
  bool reduced = false;                      // a symmetry reduction was made
  std::string root = "s";
  std::vector<std::string> keep;             // files read back after the run
};

// The stores as a run finds them at its start.
inline void clear_stores() {
  test_run().punch = MultipoleFileLabels{};
  test_run().punc.components.fill(0.0);
  test_run().punc.site_map.fill(0);
  test_run().punc.ranks.fill(0);
  test_run().punc.nsites = 0;
  test_run().punc.multipoles_read = shared::kFalse;
  test_run().punc.polarisabilities.fill(0.0);
  test_run().punc.npol_sites = 0;
  test_run().punc.polarisabilities_read = shared::kFalse;
  test_run().cpot = PotentialFileValues{};
  test_run().cpotch = PotentialFileLabels{};
  test_run().potani = AnisotropyCoefficients{};
  test_run().engani = AnisotropyFunctions{};
}

inline ReaderRun run_reader(const std::string& name, const ReaderSetup& setup, const std::function<void()>& body) {
  testsupport::ScratchDir dir("reader_" + name);
  for (const auto& [file, text] : setup.files) dir.write_file(file, text);
  fortio::reset_units();
  configure_vestromal_tokenizer();
  test_run().cact = DialogueUnits{};
  test_run().cact.answer_unit = 5;
  test_run().cact.prompt_unit = 6;
  test_run().cact.journal_unit = 22;
  test_run().cact.interactive = shared::kTrue;
  test_run().cact.default_answers = shared::lword(setup.default_answers);
  test_run().csymrd = shared::lword(setup.reduced);
  test_run().static_common2.root = setup.root;
  test_run().neigh_tables.root_length = static_cast<int>(setup.root.size());
  clear_stores();
  ReaderRun r;
  const testsupport::Run run = testsupport::capture(setup.answers, body);
  r.stopped = run.stopped;
  r.status = run.status;
  r.output = run.output;
  fortio::reset_units();
  r.listing = dir.read_file("fort.21");
  r.journal = dir.read_file("fort.22");
  for (const std::string& f : setup.keep) r.files[f] = dir.read_file(f);
  test_run().csymrd = shared::kFalse;
  return r;
}

// A reader run refused with exit status 1 and `said` both on the screen and in the listing.
inline void expect_refused(const ReaderRun& r, const std::string& said) {
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(said), std::string::npos) << r.output;
  EXPECT_NE(r.listing.find(said), std::string::npos) << r.listing;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace readers
