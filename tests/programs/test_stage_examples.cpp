// The relaxation examples run by the program as a user runs them, each in a directory of its
// own: the per-cycle step tables, convergence, the final structure and fort.8.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Result {
  std::string output;
  std::string fort8;
  int status = -1;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs KALMORT on a directive text in a fresh directory; `edit` replaces one line of it.
Result run_text(const std::string& text, const std::string& tag) {
  const auto dir = std::filesystem::temp_directory_path() / ("kalmort_stage_" + tag + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "input.dmain") << text;
  const std::string cmd = "cd '" + dir.string() + "' && '" + KALMORT_BIN + "' < input.dmain";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.fort8 = read_file(dir / "fort.8");
  std::filesystem::remove_all(dir);
  return r;
}

std::string example(const std::string& file) {
  return read_file(std::filesystem::path(EXAMPLES_DIR) / "rocksalt" / file);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

void expect_relaxed(const Result& r) {
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("On returning from minimiser proposed alterations are:\n"), std::string::npos);
  EXPECT_NE(r.output.find("      VALID MINIMISATION"), std::string::npos);
  EXPECT_NE(r.output.find("\n Coordinates dumped\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n Final lattice vectors are\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n Final basis positions are\n"), std::string::npos);
  EXPECT_NE(r.output.find(" STOP directive encountered. execution terminating."), std::string::npos);
  // fort.8: three cell vectors and the two ions, once (the unit is rewound after writing).
  EXPECT_EQ(std::count(r.fort8.begin(), r.fort8.end(), '\n'), 5) << r.fort8;
  EXPECT_NE(r.fort8.find("\n NA_core   "), std::string::npos);
  EXPECT_NE(r.fort8.find("\n CL_core   "), std::string::npos);
}

TEST(StageExamples, NeutralRockSaltStructureRelaxes) {
  expect_relaxed(run_text(example("rocksalt_neutral_relax.dmain"), "neutral"));
}

TEST(StageExamples, RockSaltRelaxesWithTheEwaldSum) {
  expect_relaxed(run_text(example("rocksalt_relax.dmain"), "rocksalt"));
}

TEST(StageExamples, CycleLimitAndBadKeyword) {
  const std::string text = example("rocksalt_neutral_relax.dmain");
  auto maxi = run_text(replaced(text, "MAXI 50", "MAXI 1"), "maxi1");
  EXPECT_EQ(maxi.status, 0) << maxi.output;
  EXPECT_NE(maxi.output.find("\n Number of cycles has reached maximum permitted by the MAXI directive:  Coordinates dumped\n"),
            std::string::npos);
  EXPECT_EQ(maxi.output.find("VALID MINIMISATION"), std::string::npos);
  EXPECT_NE(maxi.output.find("\n Final lattice vectors are\n"), std::string::npos);

  auto bad = run_text(replaced(text, "MAXI 50", "MAXIMA 50\nBOGUS"), "bad");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("\n ERROR - Unrecognised keyword BOGU\n         found whilst reading VARN parameters\n"),
            std::string::npos)
      << bad.output;
  EXPECT_EQ(bad.output.find("Final lattice vectors"), std::string::npos);
}

}  // namespace
