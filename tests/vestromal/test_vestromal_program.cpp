// The vestromal program run as a user runs it: the run mode and answers on standard input, in
// a working directory of its own; its output, exit status and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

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

class VestromalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("vestromal_program_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "s.res") << "TITL s\nCELL 0.71073 5.0 6.0 7.0 90 90 90\n";
    std::ofstream(dir_ / "cutoff") << "C C 1.6\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ProgramRun run(const std::string& input) {
    std::ofstream(dir_ / "input.txt") << input;
    const std::string cmd = "cd '" + dir_.string() + "' && '" + VESTROMAL_BIN + "' < input.txt";
    ProgramRun r;
    r.dir = dir_;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }

  std::filesystem::path dir_;
};

const char* const kPlaceholder = "\n ERROR - getshx is not available yet in this version of VESTROMAL\n\n";

TEST_F(VestromalProgram, InteractiveRunStopsAtTheShelxReader) {
  ProgramRun r = run("i\ns.res\n4.5\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            " TYPE I FOR INTERACTIVE MODE\n"
            "File name containing crystal structure ?\n"
            " Interactive mode - filenames will be read in\n"
            "\n Used \ncutoff\n as file with standard bond lengths \n"
            "Maximum required inter-molecular contact?\n");
  const std::string listing = r.file("fort.21");
  EXPECT_EQ(listing.rfind(" Symmetry Interface to KALMORT (VESTROMAL) Version 2.0.8", 0), 0u);
  EXPECT_NE(listing.find("\n Needed for KALMORT version 2.0.8       \n Run on "), std::string::npos);
  const std::size_t banner_end = listing.find("\n\n\n");
  ASSERT_NE(banner_end, std::string::npos);
  EXPECT_EQ(listing.substr(banner_end + 3), kPlaceholder);
  EXPECT_EQ(r.file("fort.22"), "s.res\ncutoff\n  4.5000\n");
}

TEST_F(VestromalProgram, BatchRunAsksInThePromptFileAndReadsTheCommandFile) {
  run("i\ns.res\n4.5\n");
  ProgramRun r = run("x\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, " TYPE I FOR INTERACTIVE MODE\n");
  EXPECT_EQ(r.file("fort.23"),
            "File name containing crystal structure ?\n"
            " Non-interactive mode, commands read from file fort.22\n"
            "File name with standard maximum covalent bond lengths ?\n"
            "Maximum required inter-molecular contact?\n");
  const std::string listing = r.file("fort.21");
  EXPECT_EQ(listing.substr(listing.size() - std::string(kPlaceholder).size()), kPlaceholder);
}

TEST_F(VestromalProgram, EmptyNameStopsWithItsMessage) {
  ProgramRun r = run("i\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            " TYPE I FOR INTERACTIVE MODE\n"
            "File name containing crystal structure ?\n"
            "\n Error - no input file name given\n\n");
}

TEST_F(VestromalProgram, FdatOnStandardInputReachesTheFdatReader) {
  std::ofstream(dir_ / "fort.22") << "s.res\ncutoff\n4.0\n";
  ProgramRun r = run("#ABCDEF header of an FDAT file\n");
  EXPECT_EQ(r.status, 1);
  const std::string listing = r.file("fort.21");
  EXPECT_NE(listing.find(" ERROR - getcsd is not available yet in this version of VESTROMAL"), std::string::npos);
}

}  // namespace
