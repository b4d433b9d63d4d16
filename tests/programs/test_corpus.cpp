// The corpus of published structures (tests/data/structures/corpus, made from files of Debian data
// packages by tests/data/gen/corpus.py) run as a user runs them: VESTROMAL in batch mode on the
// committed answers, the user's changes to the directive file it wrote (a cycle limit, an atom
// held fixed, phonons, no symmetry tables), then KALMORT. Each run must end as recorded in
// expected.txt: both exit statuses, the outcome line of the summary file and the final lattice
// energy to its printed digits.
//
// The recorded endings are a regression guard, not a reference: they are what the programs did
// when the corpus was recorded. The corpus holds ordinary inputs (charges rounded as users
// round them, options users use), so a check or a rule that turns one of these runs into a
// refusal, or moves its outcome or energy, shows here; such a change re-records the corpus with
// the generator and says why the ending moved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::lines_of;
using testsupport::read_text_file;

const fs::path kCorpus = fs::path(TEST_DATA_DIR) / "structures" / "corpus";

struct Ending {
  std::string root;
  int vestromal_status = 0;
  int kalmort_status = -1;  // -1: KALMORT does not run (VESTROMAL refused the structure)
  std::string outcome;      // the outcome line of fort.12, "-" when there is none
  std::string energy;       // the final lattice energy as printed, "-" when there is none
};

// The name of a case in a failure message.
void PrintTo(const Ending& e, std::ostream* os) { *os << e.root; }

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  const auto b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The fields of a line of expected.txt, separated by "|".
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string w; std::getline(in, w, '|');) f.push_back(trimmed(w));
  return f;
}

std::vector<Ending> recorded_endings() {
  std::vector<Ending> out;
  for (const std::string& line : lines_of(read_text_file(kCorpus / "expected.txt"))) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = fields_of(line);
    if (f.size() != 5) continue;
    out.push_back({f[0], std::stoi(f[1]), f[2] == "-" ? -1 : std::stoi(f[2]), f[3], f[4]});
  }
  return out;
}

// The user's edits of ROOT.edit ("OLD => NEW": every OLD replaced by NEW) applied to the
// directive file; each must find its text, or the directive file is not the one the corpus
// was recorded with.
std::string edited(std::string dmain, const std::string& edits) {
  for (const std::string& line : lines_of(edits)) {
    const auto arrow = line.find("=>");
    if (arrow == std::string::npos) continue;
    const std::string from = trimmed(line.substr(0, arrow)), to = trimmed(line.substr(arrow + 2));
    EXPECT_NE(dmain.find(from), std::string::npos) << "edit \"" << line << "\" finds nothing";
    for (auto k = dmain.find(from); k != std::string::npos; k = dmain.find(from, k + to.size())) dmain.replace(k, from.size(), to);
  }
  return dmain;
}

// The first line of the summary file that states the outcome of the relaxation.
std::string outcome_of(const std::string& summary) {
  for (const std::string& line : lines_of(summary)) {
    if (line.find("inimisation") != std::string::npos) return trimmed(line);
  }
  return "-";
}

std::string final_energy_of(const std::string& summary) {
  const std::string key = "Final Lattice Energy:";
  for (const std::string& line : lines_of(summary)) {
    if (line.rfind(key, 0) == 0) {
      std::istringstream w(line.substr(key.size()));
      std::string value;
      w >> value;
      return value;
    }
  }
  return "-";
}

class PublishedCorpus : public ::testing::TestWithParam<Ending> {};

TEST_P(PublishedCorpus, EndsAsRecorded) {
  const Ending& want = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("corpus_" + want.root + "_" + std::to_string(getpid()));
  std::string screen;
  const int vestromal = testsupport::run_vestromal_on_corpus(dir, want.root, screen);
  ASSERT_EQ(vestromal, want.vestromal_status) << screen.substr(screen.size() > 3000 ? screen.size() - 3000 : 0);
  // Published structures are crystals: the warnings that a structure file is not (molecules on
  // top of each other, organic molecules without their hydrogens, a Z the cell cannot hold)
  // stay silent.
  for (const char* warning : {"Warning - molecules of the cell overlap", "Warning - the structure holds no hydrogen atom",
                              "which its centred cell", "is no whole number of formula units"}) {
    EXPECT_EQ(screen.find(warning), std::string::npos) << warning;
  }
  if (want.kalmort_status >= 0) {
    std::ofstream(dir / "run.dmain") << edited(read_text_file(dir / (want.root + ".dmain")), read_text_file(dir / (want.root + ".edit")));
    // One thread, as the endings were recorded: the sums are the same whatever the count, but
    // the suite runs many programs at once.
    setenv("OMP_NUM_THREADS", "1", 1);
    std::string report;
    const int kalmort = testsupport::run_in(dir, KALMORT_BIN, "run.dmain", report);
    const std::string summary = read_text_file(dir / "fort.12");
    EXPECT_EQ(kalmort, want.kalmort_status) << report.substr(report.size() > 3000 ? report.size() - 3000 : 0);
    EXPECT_EQ(outcome_of(summary), want.outcome);
    const std::string energy = final_energy_of(summary);
    if (want.energy == "-" || energy == "-") {
      EXPECT_EQ(energy, want.energy);
    } else {
      // Printed with four decimals: a last digit may turn on the rounding of a sum whose last
      // bits differ between builds.
      EXPECT_NEAR(std::stod(energy), std::stod(want.energy), 1.5e-4) << "final lattice energy " << energy;
    }
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PublishedCorpus, ::testing::ValuesIn(recorded_endings()),
                         [](const auto& case_info) { return case_info.param.root; });

// The corpus is there and large enough to stand for ordinary use: at least twenty structures,
// every one with its answers, bond table and edits, and with its potentials where KALMORT runs.
TEST(CorpusFiles, EveryRecordedStructureHasItsInputs) {
  const auto endings = recorded_endings();
  EXPECT_GE(endings.size(), 20U);
  for (const Ending& e : endings) {
    for (const char* ext : {".fort22", ".cutoff", ".edit"}) {
      EXPECT_TRUE(fs::exists(kCorpus / (e.root + ext))) << e.root << ext;
    }
    if (e.kalmort_status >= 0) {
      EXPECT_TRUE(fs::exists(kCorpus / (e.root + ".pote"))) << e.root;
    }
  }
}

}  // namespace
