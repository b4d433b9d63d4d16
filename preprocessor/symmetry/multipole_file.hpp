// preprocessor/symmetry/multipole_file.hpp — the multipole file: distributed multipoles of the
// molecule sites as an outside multipole analysis writes them ("Rank" site records) or as
// VESTROMAL writes them for a reduced structure ("Limit" site records).
#pragma once

#include <string>

namespace vestromal {

// Finds or asks for the multipole file and reads its sites into the multipole store. pufile
// receives the name (in a default-answer run the default name <root>.dma whether or not that
// file exists). After a symmetry reduction the comment lines are copied into <root>.new.dma,
// which stays open for the directive file writer.
void getpun(const std::string& root, int root_length, std::string& pufile);

}  // namespace vestromal
