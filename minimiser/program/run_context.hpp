// minimiser/program/run_context.hpp — what one KALMORT run owns: the directive loop's own state,
// the settings the directives give, the bonded lists of its MOLE, THBO and TORS sections, the
// MOLE section's anisotropic sites, and the stage blocks STAR's calculations carry between stages.
// The program entry makes one per run and hands it down by reference, so nothing it holds
// outlives the run and two runs in one process find it in the same clean state.
#pragma once

#include <string>

#include "crystal/molecule_axes.hpp"
#include "crystal/run_model.hpp"
#include "input/input_blocks.hpp"
#include "input/bonded_lists.hpp"
#include "input/settings_directives.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// State the directive loop keeps for the whole run.
struct LoopState {
  std::string idirec = "    ";          // directive word of the current line
  int unidentified_lines = 0;           // lines whose first word is no directive, never reset
};

// One run. The interface tables and the stage are several megabytes: make the context with
// std::make_unique.
struct RunContext {
  LoopState loop_state;
  RunSettings settings;
  TitleState title_state;
  InterfaceTables tables;
  BondedLists bonded_lists;
  AnisotropyAxes coanis;  // the ANIS sites of the MOLE section and their axes
  RunModel model;         // what the crystal is made of and how its parts interact
  Stage stage{settings, tables, coanis, model};
};

}  // namespace kalmort
