// shared/memory_limit.cpp — threads and work buffers chosen within an address-space limit.
#include "memory_limit.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lapack.hpp"
#include "lent_environment.hpp"

namespace shared {

namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

// A thread's stack: the soft stack limit, which the C library and the OpenMP run time take for
// the threads they start (8 MB where it is unlimited or not said).
std::size_t thread_stack_bytes() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur == 0) return 8 * kMB;
  return static_cast<std::size_t>(stack.rlim_cur);
}

// The BLAS's buffer mapped as it started, for its first thread, where it keeps one per thread.
std::size_t buffer_mapped_at_start() { return lapack::buffers_per_thread() ? lapack::work_buffer_bytes() : 0; }

std::size_t still_needed(int threads, std::size_t per_thread, std::size_t mapped) {
  return static_cast<std::size_t>(std::max(threads, 0)) * per_thread - mapped;
}

// Whether standard output and standard error are one file (both on a terminal, say), where a
// message written to each would show twice. Asked of the descriptors, as this runs before the
// programs' own units are set up.
bool standard_error_is_standard_output() {
  struct stat out {}, err {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// The last refusal noted; tables are sized from any thread of the team.
std::atomic<std::size_t>& refused_bytes() {
  static std::atomic<std::size_t> bytes{0};
  return bytes;
}

std::string megabytes(std::size_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / static_cast<double>(kMB));
  return text;
}

}  // namespace

void note_refused_allocation(std::size_t bytes) noexcept { refused_bytes().store(bytes); }

std::size_t last_refused_allocation() noexcept { return refused_bytes().load(); }

std::size_t address_space_in_use() {
  // The first field of /proc/self/statm: the pages of the address space mapped.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  return read == 1 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) : 0;
}

std::string refused_memory_text() {
  const std::size_t asked = last_refused_allocation();
  std::string text = asked > 0 ? "a table of " + megabytes(asked) + " was asked for" : "more memory was asked for";
  const std::size_t in_use = address_space_in_use();
  if (in_use > 0) text += ", with " + megabytes(in_use) + " of address space in use";
  const std::size_t limit = address_space_limit();
  text += limit > 0 ? ", under the address-space limit (ulimit -v) of " + std::to_string(limit / kMB) + " MB"
                    : ", with no limit on the address space";
  return text;
}

std::string refused_memory_advice() {
  return address_space_limit() > 0
             ? " the run stops: raise the limit, or give an input that asks for less (a smaller cell, shorter cut-offs)"
             : " the run stops: run it where more memory is free, or give an input that asks for less (a smaller cell,"
               " shorter cut-offs)";
}

std::size_t address_space_limit() {
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return 0;
  return std::max<std::size_t>(static_cast<std::size_t>(as.rlim_cur), 1);
}

bool address_space_room(std::size_t bytes) {
  if (bytes == 0) return true;
  // Address space only: a reservation without access takes no memory, but counts against the
  // limit as any map does.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, bytes);
  return true;
}

std::size_t thread_address_space() {
  const std::size_t buffers = lapack::buffers_per_thread() ? 2 : 1;
  return thread_stack_bytes() + buffers * lapack::work_buffer_bytes();
}

std::size_t address_space_still_needed(int threads) {
  return still_needed(threads, thread_address_space(), buffer_mapped_at_start());
}

int threads_within_limit(std::size_t limit, std::size_t per_thread, int wanted, bool chosen_by_user) {
  wanted = std::max(wanted, 1);
  if (limit == 0 || per_thread == 0 || chosen_by_user) return wanted;
  const std::size_t share = limit / 3 / per_thread;
  return static_cast<int>(std::clamp<std::size_t>(share, 1, static_cast<std::size_t>(wanted)));
}

int threads_for_memory_limit(int wanted, bool chosen_by_user) {
  const std::size_t limit = address_space_limit();
  if (limit == 0) return std::max(wanted, 1);
  const std::size_t per_thread = thread_address_space();
  const std::size_t mapped = buffer_mapped_at_start();
  int threads = threads_within_limit(limit, per_thread, wanted, chosen_by_user);
  while (threads >= 1 && !address_space_room(still_needed(threads, per_thread, mapped))) --threads;
  return threads;
}

bool hold_blas_buffers(int threads) {
  if (address_space_limit() == 0) return false;
  lapack::hold_work_buffers(threads);
  return true;
}

void start_blas_within_limit(char** envp) {
  const Lending lending = lend_entry(envp, "OMP_NUM_THREADS=1");
  if (address_space_limit() == 0) return;
  // The threads the library starts on: one, unless the user's word asks for more.
  int threads = 1;
  bool said = false;  // a thread count in the environment
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) {
    for (const char* name : {"OMP_NUM_THREADS=", "OPENBLAS_NUM_THREADS=", "GOTO_NUM_THREADS="}) {
      const std::size_t n = std::strlen(name);
      if (std::strncmp(*e, name, n) == 0) {
        said = true;
        const long asked = std::strtol(*e + n, nullptr, 10);
        if (asked > threads) threads = static_cast<int>(std::min(asked, 4096L));
      }
    }
  }
  // An environment with no entry to lend (env -i) and no count: the library starts on one thread
  // per core.
  if (lending == Lending::kNoEntry && !said) threads = std::max(threads, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  if (!address_space_room(static_cast<std::size_t>(threads) * thread_address_space())) {
    std::_Exit(refuse_for_memory_limit(threads));
  }
}

int refuse_for_memory_limit(int threads) {
  const std::size_t limit = address_space_limit();
  const std::string whose = threads == 1 ? "one thread" : std::to_string(threads) + " threads";
  const std::string text = " ERROR - the address-space limit (ulimit -v) of " + std::to_string(limit / kMB) +
                           " MB leaves no room for the work buffers of " + whose + " (" +
                           std::to_string(static_cast<std::size_t>(threads) * thread_address_space() / kMB) +
                           " MB): the run is not started" +
                           (threads > 1 ? std::string(" (OMP_NUM_THREADS=1 asks for one thread)") : std::string()) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (!standard_error_is_standard_output()) std::fputs(text.c_str(), stderr);
  return 1;
}

}  // namespace shared
