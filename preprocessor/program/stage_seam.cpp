// preprocessor/program/stage_seam.cpp — the one table of later stages.
#include "program/stage_seam.hpp"

namespace vestromal {

LaterStages& later_stages() {
  static LaterStages stages;
  return stages;
}

}  // namespace vestromal
