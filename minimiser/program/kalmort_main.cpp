// minimiser/program/kalmort_main.cpp — KALMORT: reads the directive file on standard input and
// writes its report on standard output.
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lapack.hpp"
#include "program/large_blocks.hpp"
#include "program/program_entry.hpp"
#include "program/thread_count.hpp"
#include "program/thread_waiting.hpp"

namespace {

// Idle threads sleep rather than spin: the wait policy goes into the environment from the
// executable's pre-initialisation list, before the OpenMP run time starts and reads it.
[[maybe_unused]] void before_the_libraries(int /*argc*/, char** /*argv*/, char** envp) { kalmort::lend_wait_policy(envp); }

#ifdef __ELF__
[[gnu::section(".preinit_array"), gnu::used]] void (*const wait_policy_entry)(int, char**, char**) =
    before_the_libraries;
#endif

}  // namespace

int main(int /*argc*/, char** argv) {
  kalmort::sleep_while_waiting(argv);
  kalmort::prepare_program_heap();
  // A report of a large crystal runs to megabytes: into a file or a pipe it goes in 64 KB
  // writes rather than the C library's 4 KB ones (the library takes the size only with a buffer
  // given, which standard output holds to the end). A terminal keeps its line buffering.
  if (::isatty(STDOUT_FILENO) == 0) {
    constexpr std::size_t kReportBuffer = std::size_t{1} << 16;
    if (char* buffer = static_cast<char*>(std::malloc(kReportBuffer))) std::setvbuf(stdout, buffer, _IOFBF, kReportBuffer);
  }
  kalmort::choose_thread_count();
  // The dense algebra runs on as many threads as the parallel loops (OMP_NUM_THREADS, by
  // default the cores that other work leaves free) where the BLAS shares the program's OpenMP threads, else on one.
  shared::lapack::use_threads(omp_get_max_threads());
  return kalmort::run_kalmort_to_exit();
}
