// tests/support/side_by_side.hpp — runs one piece of work on two threads at once, each on its
// own case, for the tests that show two computations sharing nothing.
#pragma once

#include <functional>
#include <thread>

namespace testsupport {

// WORK(FIRST) and WORK(SECOND) on two threads started together; returns when both are done.
template <class Work, class Case>
void on_two_threads(Work work, Case& first, Case& second) {
  std::thread a(work, std::ref(first));
  std::thread b(work, std::ref(second));
  a.join();
  b.join();
}

}  // namespace testsupport
