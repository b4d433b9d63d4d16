// preprocessor/structure/projection_block.hpp — how many symmetry-adapted coordinates each
// representation has (`bassym`): per representation the translation, rotation and cell-strain
// coordinates with the first index of each group, and the largest projected block. KALMORT
// sizes its symmetry-adapted relaxation from these counts.
#pragma once

#include "farray.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

// One representation's coordinates, counted for one row of a degenerate representation (a
// representation of dimension d has d equivalent sets of functions). The six words are
// written to the interface file in this order.
struct ProjectionRecord {
  int first_rot = 0;   // word 1: index of the first rotation coordinate (translations first)
  int first_bulk = 0;  // word 2: index of the first cell-strain coordinate
  int n_transrot = 0;  // word 3: translation and rotation coordinates
  int n_rot = 0;       // word 4: rotation coordinates
  int n_bulk = 0;      // word 5: cell-strain coordinates
  int n_all = 0;       // word 6: all coordinates of the representation
};

struct ProjectionSizes {
  FTable<ProjectionRecord, kMaxClasses> projection;  // per representation
  int max_proj_size = 0;  // max_proj_dim squared
  int max_proj_dim = 0;   // the largest rep_kind · n_all over the representations
};

}  // namespace vestromal
