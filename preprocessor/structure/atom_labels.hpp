// preprocessor/structure/atom_labels.hpp — the fields of a VESTROMAL atom label: element and
// type (1-4), inversion mark (5), species serial (6-10), cell serial (11-15); and the refusal
// of a count beyond what the program's tables hold.
#pragma once

#include <string>

namespace vestromal {

struct VestromalRun;

// The species serial of a label (characters 6-10 read as digits up to the first "_").
int label_serial(const std::string& label);
// Writes serial v (0..99999) into characters 6-10.
void put_label_serial(std::string& label, int v);
// Writes the cell serial n (0..99999) into characters 11-15.
void put_cell_serial(std::string& label, int n);

// Ends the run (status 1) after " Error - <where> holds more <what> than VESTROMAL takes (n)"
// on the listing file.
[[noreturn]] void refuse_count(VestromalRun& vrun, const std::string& where, const std::string& what, int limit);

}  // namespace vestromal
