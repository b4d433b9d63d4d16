// preprocessor/program/vestromal_program.hpp — one VESTROMAL run as the driver sees it: the
// run's tables together with the table of stages it calls (a test may put stubs in their place)
// and its unit table.
#pragma once

#include "fortio/units.hpp"
#include "program/stage_seam.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

struct VestromalProgram : VestromalRun {
  LaterStages stages;
  fortio::UnitTable units;  // the run's files and failure notes; in use while run_vestromal runs
};

}  // namespace vestromal
