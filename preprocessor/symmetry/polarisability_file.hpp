// preprocessor/symmetry/polarisability_file.hpp — the polarisability file: distributed dipole
// and quadrupole polarisabilities of the multipole sites, in the multipole file's site order.
#pragma once

#include <string>

namespace vestromal {

struct VestromalRun;

// Reads the polarisability file, named after the multipole file `pufile` with ".pol" appended,
// into the multipole store. Its site records are the multipole file's (label, x, y, z, "Rank",
// rank) with or without a serial number in front; its sites are the multipole file's, in the same
// order. A file without a site record, a site given twice or out of that order is refused,
// naming the file and the line. After a symmetry reduction the comment lines are copied into
// <root>.new.pol, which stays open for the directive file writer.
void getpol(VestromalRun& vrun, const std::string& pufile);

}  // namespace vestromal
