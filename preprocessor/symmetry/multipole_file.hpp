// preprocessor/symmetry/multipole_file.hpp — the multipole file: distributed multipoles of the
// molecule sites as an outside multipole analysis writes them ("Rank" site records) or as
// VESTROMAL writes them for a reduced structure ("Limit" site records).
#pragma once

#include <string>

namespace vestromal {

struct VestromalRun;

// Finds or asks for the multipole file and reads its sites into the multipole store. pufile
// receives the name (in a default-answer run the default name <root>.dma whether or not that
// file exists). After a symmetry reduction the comment lines are copied into <root>.new.dma,
// which stays open for the directive file writer.
void getpun(VestromalRun& vrun, const std::string& root, int root_length, std::string& pufile);

// Every site of the multipole file read must carry the label (characters 1 to 10) of an atom of
// the crystal as first typed: a site that matches none (a mistyped label, a file made for
// another structure or typing scheme) would leave its atom with no moments and the cell with a
// charge, and is refused, naming every such site. Nothing is checked when no file was read.
void check_multipole_sites(VestromalRun& vrun, const std::string& pufile);

}  // namespace vestromal
