// bench/relaxation_bench.cpp — wall time of a whole relaxation of the shipped rock-salt examples
// (directive file to final structure) and the number of energy evaluations it takes.
//
// Each run happens in a forked child, so that it starts from the program's start-up state as
// a real run does; the parent times fork, run and wait. The figures of merit are the real time
// per iteration and the "evaluations" counter.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fortio/units.hpp"
#include "program/program_entry.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"

namespace {

struct ChildResult {
  int status = -1;
  int evaluations = 0;
  int cycles = 0;
};

ChildResult run_once(const std::string& example) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const auto dir = std::filesystem::temp_directory_path() / ("kalmort_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ifstream in(example);
    std::ostringstream report;
    fortio::redirect_standard_units(&in, &report);
    ChildResult r;
    r.status = kalmort::run_kalmort();
    r.evaluations = kalmort::varsav.evaluations;
    r.cycles = kalmort::itcntl.cycle;
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(dir);
    const ssize_t written = write(fd[1], &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fd[1]);
  ChildResult r;
  const ssize_t got = read(fd[0], &r, sizeof r);
  close(fd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (got != static_cast<ssize_t>(sizeof r)) r.status = -1;
  return r;
}

void relaxation(benchmark::State& state, const std::string& file) {
  const std::string example = std::string(EXAMPLES_DIR) + "/rocksalt/" + file;
  ChildResult r;
  for (auto _ : state) r = run_once(example);
  if (r.status != 0) {
    state.SkipWithError("the example did not run to its end (status not 0)");
    return;
  }
  state.counters["evaluations"] = r.evaluations;
  state.counters["cycles"] = r.cycles;
}

}  // namespace

// Rock salt with its ions' charges (needs the Ewald sum) and the neutral crystal of the same
// structure (short-range potentials only).
BENCHMARK_CAPTURE(relaxation, rocksalt, std::string("rocksalt_relax.dmain"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(relaxation, rocksalt_neutral, std::string("rocksalt_neutral_relax.dmain"))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
