// minimiser/input/pending_actions.cpp — placeholders for directive actions not written yet.
#include "pending_actions.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input_blocks.hpp"

namespace kalmort {

void not_available(const char* what) {
  fortio::write(6, R"(/," ERROR - ",A," is not available yet in this version of KALMORT",/)", what);
  fortio::stop(fortio::kFatal);
}

void interf() {}

}  // namespace kalmort
