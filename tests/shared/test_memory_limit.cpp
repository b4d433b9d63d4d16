// Threads within an address-space limit: how many threads' buffers a limit leaves room for, the
// room measured against a real limit in a child process, and the entries lent to the environment
// before the libraries start (two at once, each given back, the user's own word kept).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <fstream>
#include <string>
#include <vector>

#include "lent_environment.hpp"
#include "memory_limit.hpp"
#include "unfilled_allocator.hpp"

namespace {

constexpr std::size_t kMB = std::size_t{1} << 20;

TEST(MemoryLimit, ThreadsGetAThirdOfTheLimitUnlessTheUserChoseTheCount) {
  const struct {
    const char* name;
    std::size_t limit, per_thread;
    int wanted;
    bool chosen_by_user;
    int threads;
  } cases[] = {
      {"no limit", 0, 264 * kMB, 8, false, 8},
      {"a limit of 600 MB: one thread", 600 * kMB, 264 * kMB, 8, false, 1},
      {"a limit too small for one thread still leaves the one", 100 * kMB, 264 * kMB, 8, false, 1},
      {"8 GB: ten threads' worth, eight wanted", 8192 * kMB, 264 * kMB, 8, false, 8},
      {"4 GB: a third is five threads' buffers", 4096 * kMB, 264 * kMB, 8, false, 5},
      {"the user's count stands (the room is measured apart)", 600 * kMB, 264 * kMB, 8, true, 8},
      {"a BLAS without buffers: the stacks alone", 600 * kMB, 8 * kMB, 16, false, 16},
      {"no thread wanted is one", 600 * kMB, 264 * kMB, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shared::threads_within_limit(c.limit, c.per_thread, c.wanted, c.chosen_by_user), c.threads);
  }
}

// The address space this process has mapped, bytes.
std::size_t mapped_now() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmSize:", 0) == 0) return static_cast<std::size_t>(std::atol(line.c_str() + 7)) * 1024;
  }
  return 0;
}

// Runs CHECK in a child process whose address space is limited to what it has mapped plus
// HEADROOM; returns the child's exit status (CHECK's value), −1 when it did not exit.
template <typename Check>
int under_limit(std::size_t headroom, Check check) {
  const pid_t child = fork();
  if (child == 0) {
    const rlim_t bytes = static_cast<rlim_t>(mapped_now() + headroom);
    const rlimit as{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(100);
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Under a real limit: the limit is read back, a reservation inside the headroom is possible and
// one beyond it is not, and a count chosen by the user comes down to the threads whose buffers
// fit (two and a half threads' worth of room: two), while a user's count that fits stands.
TEST(MemoryLimit, RoomAndThreadsUnderARealLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps its own memory as it goes and cannot run under such a limit";
#endif
  EXPECT_EQ(shared::address_space_limit() == 0, [] {
    rlimit as{};
    return getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur == RLIM_INFINITY;
  }());
  EXPECT_EQ(under_limit(64 * kMB, [] { return shared::address_space_limit() > 0 ? 1 : 0; }), 1);
  EXPECT_EQ(under_limit(64 * kMB, [] { return shared::address_space_room(16 * kMB) ? 1 : 0; }), 1);
  EXPECT_EQ(under_limit(64 * kMB, [] { return shared::address_space_room(512 * kMB) ? 1 : 0; }), 0);
  const std::size_t one = shared::address_space_still_needed(1);
  const std::size_t per_thread = shared::thread_address_space();
  ASSERT_GT(per_thread, 0u);
  const std::size_t room = one + per_thread + per_thread / 2;
  EXPECT_EQ(under_limit(room, [] { return shared::threads_for_memory_limit(8, true); }), 2);
  EXPECT_EQ(under_limit(room, [] { return shared::threads_for_memory_limit(1, true); }), 1);
  EXPECT_EQ(under_limit(one / 2, [] { return shared::threads_for_memory_limit(4, true); }), 0);
  // Without a limit the count wanted stands.
  if (shared::address_space_limit() == 0) {
    EXPECT_EQ(shared::threads_for_memory_limit(6, false), 6);
  }
}

// A memory that refuses every table.
template <typename T>
struct Refusing {
  using value_type = T;
  Refusing() = default;
  template <typename U>
  Refusing(const Refusing<U>&) noexcept {}
  T* allocate(std::size_t) { throw std::bad_alloc(); }
  void deallocate(T*, std::size_t) noexcept {}
  template <typename U>
  bool operator==(const Refusing<U>&) const noexcept {
    return true;
  }
};

// A table whose memory is refused is noted with its size, as the refusal passes on to the caller:
// the message that ends the run says how much was asked, in MB, and under what limit.
TEST(MemoryLimit, ARefusedTableIsNotedWithItsSize) {
  std::vector<double, shared::UnfilledAllocator<double, Refusing>> table;
  EXPECT_THROW(table.resize(3 * kMB), std::bad_alloc);
  EXPECT_EQ(shared::last_refused_allocation(), 3 * kMB * sizeof(double));
  EXPECT_NE(shared::refused_memory_text().find("a table of 24.0 MB was asked for"), std::string::npos)
      << shared::refused_memory_text();
  // A count whose bytes overflow is noted as the largest size.
  shared::UnfilledAllocator<double, Refusing> memory;
  EXPECT_THROW(static_cast<void>(memory.allocate(std::numeric_limits<std::size_t>::max() / 4)), std::bad_alloc);
  EXPECT_EQ(shared::last_refused_allocation(), std::numeric_limits<std::size_t>::max());

  shared::note_refused_allocation(1536 * kMB);
  const std::string text = shared::refused_memory_text();
  EXPECT_EQ(text.rfind("a table of 1536.0 MB was asked for, with ", 0), 0u) << text;
  EXPECT_NE(text.find(" MB of address space in use"), std::string::npos) << text;
  if (shared::address_space_limit() == 0) {
    const std::string unlimited = ", with no limit on the address space";
    ASSERT_GT(text.size(), unlimited.size());
    EXPECT_EQ(text.substr(text.size() - unlimited.size()), unlimited) << text;
    EXPECT_NE(shared::refused_memory_advice().find("run it where more memory is free"), std::string::npos);
  }
  shared::note_refused_allocation(0);
  EXPECT_EQ(shared::refused_memory_text().rfind("more memory was asked for", 0), 0u);
}

// Under a limit the text names it in MB, as getrlimit gives it.
TEST(MemoryLimit, TheRefusalNamesTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps its own memory as it goes and cannot run under such a limit";
#endif
  EXPECT_EQ(under_limit(64 * kMB,
                        [] {
                          rlimit as{};
                          getrlimit(RLIMIT_AS, &as);
                          const std::string limit = "under the address-space limit (ulimit -v) of " +
                                                    std::to_string(static_cast<std::size_t>(as.rlim_cur) / kMB) + " MB";
                          shared::note_refused_allocation(kMB);
                          const bool named = shared::refused_memory_text().find(limit) != std::string::npos;
                          const bool advised = shared::refused_memory_advice().find("raise the limit") != std::string::npos;
                          return named && advised ? 1 : 0;
                        }),
            1);
}

// An environment array as the loader hands it over, over strings of its own.
struct Environment {
  std::vector<std::string> text;
  std::vector<char*> env;
  explicit Environment(std::vector<std::string> entries) : text(std::move(entries)) {
    for (std::string& s : text) env.push_back(s.data());
    env.push_back(nullptr);
  }
};

TEST(LentEnvironment, TwoVariablesStandInForTwoBookkeepingEntriesAndBothGoBack) {
  Environment e({"PATH=/bin", "OLDPWD=/tmp", "_=/usr/bin/kalmort", "OMP_WAIT_POLICY=active", "HOME=/root"});
  const std::vector<char*> handed = e.env;
  EXPECT_EQ(shared::lend_entry(e.env.data(), "OMP_NUM_THREADS=1"), shared::Lending::kLent);
  EXPECT_EQ(shared::lend_entry(e.env.data(), "GOMP_SPINCOUNT=0"), shared::Lending::kLent);
  // The user's own variable is kept and lends nothing.
  EXPECT_EQ(shared::lend_entry(e.env.data(), "OMP_WAIT_POLICY=passive"), shared::Lending::kUsersOwn);
  EXPECT_STREQ(e.env[2], "OMP_NUM_THREADS=1");  // the last command's path first
  EXPECT_STREQ(e.env[1], "GOMP_SPINCOUNT=0");   // then the previous directory
  EXPECT_EQ(e.env[0], handed[0]);
  EXPECT_EQ(e.env[3], handed[3]);
  EXPECT_EQ(e.env[4], handed[4]);
  EXPECT_TRUE(shared::is_lent("OMP_NUM_THREADS"));
  EXPECT_TRUE(shared::is_lent("GOMP_SPINCOUNT"));
  EXPECT_FALSE(shared::is_lent("OMP_WAIT_POLICY"));
  EXPECT_FALSE(shared::is_lent("OMP_NUM"));  // a name only begun
  std::vector<char*> copy = e.env;  // the environment once a variable was set elsewhere
  shared::return_lent_entries(copy.data());
  EXPECT_EQ(copy, handed);
  EXPECT_FALSE(shared::is_lent("OMP_NUM_THREADS"));
  EXPECT_FALSE(shared::is_lent("GOMP_SPINCOUNT"));
}

TEST(LentEnvironment, NoEntryWhenNothingCanStandInOrEverySlotIsTaken) {
  Environment none({"LANG=C", "OMP_NUM_THREADS=4"});
  const std::vector<char*> handed = none.env;
  EXPECT_EQ(shared::lend_entry(none.env.data(), "OPENBLAS_NUM_THREADS=1"), shared::Lending::kNoEntry);
  EXPECT_EQ(shared::lend_entry(none.env.data(), "not an entry"), shared::Lending::kNoEntry);
  EXPECT_EQ(shared::lend_entry(nullptr, "OMP_NUM_THREADS=1"), shared::Lending::kNoEntry);
  EXPECT_EQ(none.env, handed);
  // Twelve bookkeeping entries, but only so many lent at once; the rest are refused, and every
  // one lent goes back.
  Environment many({"_=a", "OLDPWD=b", "SHLVL=c", "PWD=d", "HOSTNAME=e", "TERM=f", "SHELL=g", "USER=h"});
  const std::vector<char*> before = many.env;
  int lent = 0;
  for (int k = 0; k < 8; ++k) {
    const std::string entry = "VARIABLE_" + std::to_string(k) + "=1";
    if (shared::lend_entry(many.env.data(), entry.c_str()) == shared::Lending::kLent) ++lent;
  }
  EXPECT_GE(lent, 2);
  EXPECT_LT(lent, 8);
  shared::return_lent_entries(many.env.data());
  EXPECT_EQ(many.env, before);
}

}  // namespace
