// minimiser/input/interface_file.hpp — the reader of the preprocessor's interface file
// fort.20: the reference structure in FDAT records, the number of formula units and, in a
// symmetry-adapted run, the symmetry tables.
#pragma once

#include "centring_factor.hpp"
#include "input/input_blocks.hpp"

namespace kalmort {

struct RunModel;
struct RunSettings;

// Reads the next structure of fort.20 (SYMM and FDAT directives) into the run's TABLES. The
// FDAT records go to `fdat`; Z (MODEL's) is taken from the file unless ZVAL gave it; when the run is
// symmetry-adapted (SETTINGS, `clsymm` word 1) the symmetry tables follow. The file is read on from where the previous
// call stopped and never rewound. A short or malformed file, or a count larger than its table,
// stops the run with a message naming the file.
void interf(RunModel& model, const RunSettings& settings, InterfaceTables& tables);

using shared::centring_factor;

}  // namespace kalmort
