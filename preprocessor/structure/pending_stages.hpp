// preprocessor/structure/pending_stages.hpp — stages of the structure and molecule pipeline that
// this version does not have yet. Each one reports on the listing file that it is not available
// and ends the run (status 1); a stage that is built replaces its line here.
#pragma once

#include <string>

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

// The notices of a missing stage on the listing file: the error ends the run with status 1,
// the note lets it go on (for stages whose results reach no file before the interface file).
[[noreturn]] void stage_not_available(const char* name);
void stage_noted(const char* name);


}  // namespace vestromal
