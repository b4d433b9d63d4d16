// bench/relaxation_bench.cpp — wall time of a whole relaxation of the shipped rock-salt examples
// (directive file to final structure) and the number of energy evaluations it takes, and of the
// sucrose chain from the published structure to the relaxed crystal (vestromal, then kalmort).
//
// Each rock-salt run happens in a forked child, so that it starts from the program's start-up
// state as a real run does; the parent times fork, run and wait. The figures of merit are the
// real time per iteration and the "evaluations" counter. The sucrose chain runs the two
// programs as a user does, each a process of its own in a copy of examples/sucrose/; the
// counters give each program's seconds, the real time their sum with the copy. The chain should
// finish in under 5 s on one core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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
    const auto run = std::make_unique<kalmort::RunContext>();
    r.status = kalmort::run_kalmort(*run);
    r.evaluations = run->stage.varsav.evaluations;
    r.cycles = run->stage.itcntl.cycle;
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

// Runs `program` in `dir` with standard input from the file `input` there and standard output
// and error discarded; returns its exit status, or -1 when it did not end normally.
int run_program(const std::filesystem::path& dir, const char* program, const char* input) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open(input, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

void sucrose_chain(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("kalmort_bench_sucrose_" + std::to_string(getpid()));
  double vestromal_s = 0.0, kalmort_s = 0.0;
  int status = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::copy(std::filesystem::path(EXAMPLES_DIR) / "sucrose", dir);
    std::ofstream(dir / "batch") << "x\n";  // any first character but i, d or #: batch mode
    const auto t0 = std::chrono::steady_clock::now();
    status |= run_program(dir, VESTROMAL_BIN, "batch");
    const auto t1 = std::chrono::steady_clock::now();
    status |= run_program(dir, KALMORT_BIN, "sucrose_p1.dmain");
    const auto t2 = std::chrono::steady_clock::now();
    vestromal_s += std::chrono::duration<double>(t1 - t0).count();
    kalmort_s += std::chrono::duration<double>(t2 - t1).count();
  }
  std::filesystem::remove_all(dir);
  if (status != 0) {
    state.SkipWithError("vestromal or kalmort did not end with status 0");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["vestromal_s"] = vestromal_s / n;
  state.counters["kalmort_s"] = kalmort_s / n;
}

}  // namespace

// Rock salt with its ions' charges (needs the Ewald sum) and the neutral crystal of the same
// structure (short-range potentials only).
BENCHMARK_CAPTURE(relaxation, rocksalt, std::string("rocksalt_relax.dmain"))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(relaxation, rocksalt_neutral, std::string("rocksalt_neutral_relax.dmain"))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Sucrose, two molecules of 45 atoms in P1 with charges and an exp-6 potential (run under
// `taskset -c 0` for the time on one core).
BENCHMARK(sucrose_chain)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
