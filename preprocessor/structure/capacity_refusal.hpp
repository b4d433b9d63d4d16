// preprocessor/structure/capacity_refusal.hpp — the one message by which VESTROMAL refuses input
// that holds more items than one of its tables.
#pragma once

#include <string_view>

namespace vestromal {

struct VestromalRun;

// Writes " Error - <holder> holds more <what> than VESTROMAL takes (<limit>)" between blank
// lines on the listing file and stops the run (status 1).
[[noreturn]] void refuse_capacity(VestromalRun& vrun, std::string_view holder, std::string_view what, int limit);

}  // namespace vestromal
