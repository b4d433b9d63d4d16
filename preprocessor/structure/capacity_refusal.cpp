// preprocessor/structure/capacity_refusal.cpp — refusing input larger than a table.
#include "structure/capacity_refusal.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

void refuse_capacity(VestromalRun& vrun, std::string_view holder, std::string_view what, int limit) {
  fatal(vrun.cact, R"f(/," Error - ",A," holds more ",A," than VESTROMAL takes (",I5,")",/)f", holder,
        what, limit);
  // fatal only writes the message, as basgen's own use of it shows; the stop that follows ends the
  // run, so this function never returns, as its [[noreturn]] declaration requires.
  fortio::stop(fortio::kFatal);
}

}  // namespace vestromal
