// tests/support/kalmort_run.cpp — clean runs of the directive loop.
#include "support/kalmort_run.hpp"

#include "directive_loop.hpp"
#include "input_blocks.hpp"
#include "record_reader.hpp"

namespace testsupport {

void reset_kalmort() {
  kalmort::prcntl = kalmort::Prcntl{};
  kalmort::cancel = kalmort::Cancel{};
  kalmort::rmtime = kalmort::Rmtime{};
  kalmort::loop_state = kalmort::LoopState{};
  control_parameters::logwr = shared::kTrue;
  control_parameters::ialloc.fill(0);
  control_parameters::logext = shared::kFalse;
  control_parameters::exth = 0.0;
  kalmort::configure_kalmort_tokenizer();
  kalmort::prcntl.output_on = shared::kTrue;
}

Run run_directives(const std::string& directives) {
  reset_kalmort();
  return capture(directives, [] { kalmort::cascad(); });
}

}  // namespace testsupport
