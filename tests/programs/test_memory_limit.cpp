// Both programs under a limit on their address space (ulimit -v, as batch systems set it) and the
// default thread count: each ends within seconds, with its result or with a message that names
// the limit; none waits for memory without end. A run that is let through gives the undamaged
// answer (rock salt's Madelung energy). The address sanitizer's build reserves terabytes of
// address space for its shadow memory and cannot start under such a limit: these tests run
// against the release build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

struct LimitedRun {
  int status = -1;
  double seconds = 0.0;
  std::string report, errors;
};

// Runs PROGRAM in a directory of its own holding FILES, with standard input from STDIN_NAME, under
// an address-space limit of MB megabytes and with ENVIRONMENT (env(1) arguments; the default thread
// count unless they set one).
LimitedRun run_limited(const std::string& program, const std::vector<std::pair<std::string, std::string>>& files,
                       const std::string& stdin_name, long mb, const std::string& environment, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("memory_limit_" + tag + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, text] : files) std::ofstream(dir / name, std::ios::binary) << text;
  // The time limit keeps a run that would never end from holding up the suite.
  const std::string cmd = "cd '" + dir.string() + "' && ulimit -v " + std::to_string(mb * 1024) +
                          " && env -u OMP_NUM_THREADS " + environment + " timeout 120 '" + program + "' < " +
                          stdin_name + " > report.txt 2> errors.txt";
  const auto start = std::chrono::steady_clock::now();
  const int st = std::system(cmd.c_str());
  LimitedRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.report = testsupport::read_text_file(dir / "report.txt");
  r.errors = testsupport::read_text_file(dir / "errors.txt");
  fs::remove_all(dir);
  return r;
}

std::string hostile(const std::string& name) {
  return testsupport::read_text_file(fs::path(TEST_DATA_DIR) / "hostile" / "vestromal" / name);
}

// The Ewald charge-charge energy of the report, eV per cell (0 when absent).
double charge_energy(const std::string& report) {
  const std::string mark = " Ewald summed charge-charge energy.......=";
  const auto at = report.find(mark);
  return at == std::string::npos ? 0.0 : std::atof(report.c_str() + at + mark.size());
}

const char* const kLimitMessage = " ERROR - the address-space limit (ulimit -v) of ";

struct Case {
  const char* name;
  bool kalmort;             // else the preprocessor
  long mb;                  // the limit
  const char* environment;  // env(1) arguments
  bool may_refuse;          // the limit may leave no room: the limit's message then, and status 1
};

TEST(MemoryLimit, BothProgramsEndWithinSecondsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
#endif
  const Case cases[] = {
      // A batch system's limit, the default thread count: room for the run on one thread at least.
      {"rock salt in 600 MB", true, 600, "", false},
      {"an include cycle in 600 MB", false, 600, "", false},
      {"rock salt in 2 GB", true, 2048, "", false},
      // A limit that may leave no room even for one thread's buffers of the BLAS.
      {"rock salt in 120 MB", true, 120, "", true},
      {"an include cycle in 120 MB", false, 120, "", true},
      // The user asks for more threads than the limit leaves room for.
      {"rock salt on 64 threads in 600 MB", true, 600, "OMP_NUM_THREADS=64", true},
      // An environment with no entry to stand in for a thread count: the libraries start on
      // every core, whose buffers the limit may not hold.
      {"rock salt in a bare environment in 600 MB", true, 600, "-i LANG=C", true},
      {"an include cycle in a bare environment in 600 MB", false, 600, "-i LANG=C", true},
  };
  // Rock salt's charge-charge energy per primitive cell: the Madelung constant over the
  // nearest-neighbour distance a/2, a = 5.64 Angstrom.
  const double madelung_energy = -1.74756459463 * 14.3997584 / 2.82;
  const std::string answers = "co_self.res\nco.cutoff\n4.0\nN\nY\nW\nY\n0\nN\nN\nN\n";
  int tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LimitedRun r =
        c.kalmort ? run_limited(KALMORT_BIN, {{"input.dmain", testsupport::example_text("rocksalt/rocksalt.dmain")}},
                                "input.dmain", c.mb, c.environment, std::to_string(++tag))
                  : run_limited(VESTROMAL_BIN,
                                {{"co_self.res", hostile("co_self.res")}, {"co.cutoff", hostile("co.cutoff")},
                                 {"fort.22", answers}, {"mode.txt", "x\n"}},
                                "mode.txt", c.mb, c.environment, std::to_string(++tag));
    EXPECT_LT(r.seconds, 30.0) << "the run did not end within seconds";
    const bool refused = r.report.find(kLimitMessage) != std::string::npos;
    if (refused) {
      EXPECT_TRUE(c.may_refuse) << r.report;
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.errors.find(kLimitMessage), std::string::npos) << "repeated on standard error";
      EXPECT_NE(r.report.find(" MB): the run is not started"), std::string::npos) << r.report;
      continue;
    }
    if (c.kalmort) {
      EXPECT_EQ(r.status, 0) << r.report << r.errors;
      EXPECT_NEAR(charge_energy(r.report), madelung_energy, 1e-6 * std::abs(madelung_energy)) << r.report;
    } else {
      EXPECT_EQ(r.status, 1) << r.report << r.errors;
      EXPECT_NE((r.report + r.errors).find(" Error - SHELX include cycle: co_self.res is already being read"),
                std::string::npos)
          << r.report << r.errors;
    }
  }
}

// A crystal of 4096 ions (a 16 x 16 x 16 cube of alternating charges) whose second-derivative
// matrices, (3N + 6)-square, take more than a limit of 600 MB: the allocation is refused, the
// report says where, and its closing lines say how much was asked (the matrix's own size, worked
// out here), under what limit, and what to do; the same lines reach standard error.
TEST(MemoryLimit, ARefusedTableSaysHowMuchWasAskedUnderWhatLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
#endif
  constexpr int kEdge = 16;
  std::string d = "CUTO 2.82 2.0\nLATT\n16.0 0.0 0.0\n0.0 16.0 0.0\n0.0 0.0 16.0\nBASI\n";
  bool first[2] = {true, true};
  for (int x = 0; x < kEdge; ++x) {
    for (int y = 0; y < kEdge; ++y) {
      for (int z = 0; z < kEdge; ++z) {
        const int k = (x + y + z) % 2;
        char line[96];
        std::snprintf(line, sizeof line, "%-15s %10.4f %10.4f %10.4f\n", k == 0 ? "NA_core" : "CL_core", x * 1.0,
                      y * 1.0, z * 1.0);
        d += line;
        d += first[k] ? (k == 0 ? "LEVEL 0\n 1.0\n" : "LEVEL 0\n-1.0\n") : "DUPL\n";
        first[k] = false;
      }
    }
  }
  d += "ENDS\nZVAL 2048\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nBUCK NA_c CL_c\n 1254.0 0.3078 0.0 5.0\nENDS\n"
       "ENDS\nSTAR VARN\nMAXI 1\nSTAR\nSTOP\n";
  const LimitedRun r = run_limited(KALMORT_BIN, {{"input.dmain", d}}, "input.dmain", 600, "", "matrices");
  EXPECT_LT(r.seconds, 60.0);
  EXPECT_EQ(r.status, 1) << r.report.substr(r.report.size() > 2000 ? r.report.size() - 2000 : 0);
  if (r.report.find(kLimitMessage) != std::string::npos) GTEST_SKIP() << "no room for one thread's buffers";
  const double n = 3.0 * kEdge * kEdge * kEdge + 6.0;
  char asked[160];
  std::snprintf(asked, sizeof asked,
                " ERROR - not enough memory for the tables this input asks for: a table of %.1f MB was asked for,",
                n * n * 8.0 / (1024.0 * 1024.0));
  EXPECT_NE(r.report.find(" Error - unable to allocate memory at position"), std::string::npos) << r.report;
  const auto at = r.report.find(asked);
  ASSERT_NE(at, std::string::npos) << r.report.substr(r.report.size() > 2000 ? r.report.size() - 2000 : 0);
  EXPECT_NE(r.report.find("under the address-space limit (ulimit -v) of 600 MB\n", at), std::string::npos);
  EXPECT_EQ(testsupport::last_line(r.report),
            " the run stops: raise the limit, or give an input that asks for less (a smaller cell, shorter cut-offs)");
  EXPECT_NE(r.errors.find(asked), std::string::npos) << r.errors;
}

}  // namespace
