// preprocessor/structure/element_lookup.hpp — finding the element-library record that an atom
// label or an element name of a structure file names.
#pragma once

#include <string>

namespace vestromal {

struct VestromalRun;

// The element-library record named by the first LENGTH characters of LABEL: the element
// symbol is what comes before the first decimal digit (before the first blank of a label
// without a number). Its
// case is normalised in LABEL itself (first letter upper case, a second letter lower case, so
// CL1 becomes Cl1) and it is matched against the type labels of the library (records 110-115
// are found by Hp, D, Cc, Nn, Oo, T). Returns the record number, negated when the label marks a
// symmetry-generated copy of an atom (a digit or an apostrophe directly followed by a letter
// after the symbol, as in C1A or C1'B). A blank, too long or unknown symbol stops the run with
// its message on the listing file.
int find_elem(VestromalRun& vrun, std::string& label, int length);

// The element-library record whose element symbol is NAME (one or two characters, the case
// normalised as find_elem does: AG is silver), or for D and T the record of deuterium or
// tritium: SHELX SFAC names. A blank, too long or unknown name stops the run with find_elem's
// messages.
int element_by_symbol(VestromalRun& vrun, std::string name);

}  // namespace vestromal
