// preprocessor/symmetry/polarisability_file.hpp — the polarisability file: distributed dipole
// and quadrupole polarisabilities of the multipole sites, in the multipole file's site order.
#pragma once

#include <string>

namespace vestromal {

struct VestromalRun;

// Reads the polarisability file, named after the multipole file `pufile` with ".pol" appended,
// into the multipole store. After a symmetry reduction the comment lines are copied into
// <root>.new.pol, which stays open for the directive file writer.
void getpol(VestromalRun& vrun, const std::string& pufile);

}  // namespace vestromal
