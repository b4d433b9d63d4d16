// tests/support/all_loops_threaded.hpp — sends a small test crystal down the threaded paths.
#pragma once

#include "thread_work.hpp"

namespace testsupport {

// While it lives, every parallel loop splits over the threads however little work it has (the
// program keeps small loops on one thread), so that a test's small crystal run on several
// threads takes the same paths as a large one.
class AllLoopsThreaded {
 public:
  AllLoopsThreaded() { shared::threaded_work = 0.0; }
  ~AllLoopsThreaded() { shared::threaded_work = saved_; }
  AllLoopsThreaded(const AllLoopsThreaded&) = delete;
  AllLoopsThreaded& operator=(const AllLoopsThreaded&) = delete;

 private:
  double saved_ = shared::threaded_work;
};

}  // namespace testsupport
