// minimiser/potentials/two_body_input.hpp — the type lines and parameter lines of a two-body
// potential block, and the choice of the range slot and chain member each line fills.
#pragma once

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)

// Reads the rest of a type line (exponents, spline options, BOND label) and its parameter lines.
// STATUS: 1 success, 2 error. Returns with the line that ended the parameter lines in the
// tokenizer.
void inpot(PoteReaderState& potin, int& status);

// Stores the current parameter line in the range slot and potential number it belongs to.
// STATUS is set to 2 on an error and otherwise left as it was.
void inprng(PoteReaderState& potin, int& status);

}  // namespace kalmort
