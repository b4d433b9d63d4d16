// preprocessor/program/vestromal_program.hpp — one VESTROMAL run as the driver sees it: the
// run's tables together with the table of stages it calls (a test may put stubs in their place).
#pragma once

#include "program/stage_seam.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

struct VestromalProgram : VestromalRun {
  LaterStages stages;
};

}  // namespace vestromal
