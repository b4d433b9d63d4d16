// minimiser/program/kalmort_main.cpp — KALMORT: reads the directive file on standard input and
// writes its report on standard output.
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lapack.hpp"
#include "lent_environment.hpp"
#include "memory_limit.hpp"
#include "program/program_entry.hpp"
#include "program/thread_count.hpp"
#include "program/thread_waiting.hpp"

namespace {

// Idle threads sleep rather than spin, and the BLAS starts on one thread: the wait policy and the
// BLAS's thread count go into the environment from the executable's pre-initialisation list,
// before the OpenMP run time and the BLAS start and read them.
[[maybe_unused]] void before_the_libraries(int /*argc*/, char** /*argv*/, char** envp) {
  kalmort::lend_wait_policy(envp);
  shared::start_blas_within_limit(envp);
}

SHARED_BEFORE_THE_LIBRARIES(before_the_libraries);

}  // namespace

int main(int /*argc*/, char** argv) {
  kalmort::sleep_while_waiting(argv);
  // A report of a large crystal runs to megabytes: into a file or a pipe it goes in 64 KB
  // writes rather than the C library's 4 KB ones (the library takes the size only with a buffer
  // given, which standard output holds to the end, past main: a static block, then, which no
  // leak check counts lost). A terminal keeps its line buffering.
  if (::isatty(STDOUT_FILENO) == 0) {
    constexpr std::size_t kReportBuffer = std::size_t{1} << 16;
    static char report_buffer[kReportBuffer];
    std::setvbuf(stdout, report_buffer, _IOFBF, kReportBuffer);
  }
  kalmort::choose_thread_count();
  // Under an address-space limit no more threads than the limit leaves room for, their buffers
  // and stacks mapped before the run's tables take the room.
  const int threads = shared::threads_for_memory_limit(omp_get_max_threads(), std::getenv("OMP_NUM_THREADS") != nullptr);
  if (threads == 0) return shared::refuse_for_memory_limit();
  if (threads < omp_get_max_threads()) omp_set_num_threads(threads);
  // The dense algebra runs on as many threads as the parallel loops (OMP_NUM_THREADS, by
  // default the cores that other work leaves free) where the BLAS shares the program's OpenMP threads, else on one.
  shared::lapack::use_threads(threads);
  if (shared::hold_blas_buffers(threads)) {
#pragma omp parallel num_threads(threads)
    {
    }
  }
  return kalmort::run_kalmort();
}
