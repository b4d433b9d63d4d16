// preprocessor/structure/atom_names.hpp — the names atoms carry in the structure file.
#pragma once

#include <string>
#include <vector>

namespace vestromal {

struct VestromalRun;

// Stops the run when two of the names (input labels of 7 characters, in file order) are the
// same: each atom of the asymmetric unit must be a species of its own, and atoms are told
// apart by these names. The message names the first repeated name.
void check_distinct_names(VestromalRun& vrun, const std::vector<std::string>& names);

}  // namespace vestromal
