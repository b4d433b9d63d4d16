// The default thread count: the cores that other work, ready to run as the run starts, leaves
// free, read from the kernel's /proc/loadavg line.
#include <gtest/gtest.h>

#include "program/thread_count.hpp"
#include "thread_work.hpp"

namespace {

struct LoadCase {
  const char* name;
  const char* loadavg;
  int procs, most;
  int threads;
};

TEST(ThreadCount, CoresLeftFreeByOtherRunnableWork) {
  const LoadCase cases[] = {
      {"an idle machine: only the calling thread runs", "0.08 0.03 0.01 1/183 4242\n", 8, 8, 8},
      {"three other programs", "2.95 2.50 1.20 4/301 977\n", 8, 8, 5},
      {"every core taken", "8.10 7.90 7.70 9/300 1000\n", 8, 8, 1},
      {"twice as many busy programs as cores", "16.2 15.9 15.1 17/412 31337\n", 8, 8, 1},
      // The load averages lag behind; what is runnable now is what the threads would meet.
      {"a long build just ended", "15.9 12.0 6.10 1/250 5000\n", 8, 8, 8},
      {"fewer threads allowed than cores free", "0.00 0.00 0.00 2/100 10\n", 16, 4, 4},
      {"one core", "0.50 0.20 0.10 1/90 7\n", 1, 1, 1},
      {"unreadable text keeps the run time's default", "load: high\n", 8, 6, 6},
      {"a runnable count of zero is not a count", "0.00 0.00 0.00 0/100 10\n", 8, 8, 8},
      {"no text", nullptr, 8, 8, 8},
  };
  for (const LoadCase& c : cases) {
    EXPECT_EQ(kalmort::threads_left_free(c.loadavg, c.procs, c.most), c.threads) << c.name;
  }
}

}  // namespace

namespace {

// A loop takes one thread per four thresholds' worth of its work, at least one and at most the
// count allowed; with the threshold at zero (the tests' setting) every loop takes them all.
TEST(ThreadCount, LoopsTakeOneThreadPerFourThresholdsOfWork) {
  const double saved = shared::threaded_work;
  shared::threaded_work = 1000.0;
  EXPECT_EQ(shared::threads_for(0.0, 8), 1);
  EXPECT_EQ(shared::threads_for(3999.0, 8), 1);
  EXPECT_EQ(shared::threads_for(8000.0, 8), 2);
  EXPECT_EQ(shared::threads_for(12500.0, 8), 3);
  EXPECT_EQ(shared::threads_for(1.0e9, 8), 8);
  EXPECT_EQ(shared::threads_for(1.0e9, 1), 1);
  shared::threaded_work = 0.0;
  EXPECT_EQ(shared::threads_for(1.0, 6), 6);
  shared::threaded_work = saved;
}

}  // namespace
