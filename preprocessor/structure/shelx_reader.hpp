// preprocessor/structure/shelx_reader.hpp — the reader of a crystal structure given as SHELX
// instructions (.ins or .res files as SHELX writes them): title, cell, Z, lattice type, symmetry
// operators, scattering-factor elements and the atoms of the asymmetric unit, following
// include files; every other instruction is recognised and passed over.
#pragma once

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// Reads the SHELX instructions of the structure unit: fills the title and Z of the FDAT record
// store, `lattis` cell constants, the centring letter, table and symmetry flag, the operators
// in fractional form (identity first, one per SYMM, the inversion last for a centrosymmetric
// lattice), the element list and the asymmetric unit. Keywords match whatever their case; words
// from a "!" on are a comment; "=" at the end of a record continues the instruction on the next.
// A file without CELL, cell constants that make no cell, and SYMM operators that with the
// lattice of LATT form no space group (a translation the lattice lacks, a rotation that is none)
// are refused, naming the CELL or SYMM lines.
void getshx(VestromalRun& vrun);

// The operator text of a SYMM instruction, buffer positions FIRST..LAST of the record buffer
// ("-X+1/2, Y+0.5, -Z"), into the 4×4 operator record OP (column by column, fractional).
// Integer translations are dropped; a character outside the operator alphabet, a fourth part
// or a zero denominator stops the run.
void inpsym(VestromalRun& vrun, int first, int last, FView<double, 2> op);

}  // namespace vestromal
