// preprocessor/symmetry/potential_file.hpp — the intermolecular potential file: one
// Buckingham or damped Buckingham potential per pair of potential types, with optional
// anisotropic terms, for the POTE section of the directive file.
#pragma once

namespace vestromal {

struct VestromalRun;

// Finds or asks for the potential file (default pote.dat beside the structure file) and reads
// it into the potential store. flag: a file was read (the store is valid only then). One pair of
// types given twice over ranges that overlap (KALMORT would add the two) is refused, naming both
// lines.
void getpot(VestromalRun& vrun, int& flag);

}  // namespace vestromal
