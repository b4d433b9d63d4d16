// preprocessor/symmetry/interface_file.hpp — the interface file fort.20 that KALMORT reads: the
// reference structure as FDAT records and the tables of the symmetry analysis (atoms, species
// and elements, centres, operators, classes and representations, basis symmetry types with
// their displacement functions, coordinate counts, basis functions and the function stores).
#pragma once

#include <string>

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// The unit of the interface file (the file fort.20 of the working directory).
inline constexpr int kInterfaceUnit = 20;

// Writes fort.20 from its start. name is the directive file's name "<root>.dmain" and
// root_length the length of its root: the structure text gains the name after its first part.
// Header integer 19 records whether the group holds the inversion. Values of the basis
// functions and of the written store elements below 1e-12 in magnitude become 0 in the tables
// themselves. A structure of more than 999 inequivalent atoms (the atom count fields hold three
// digits) is refused before anything is written.
void interf(VestromalRun& vrun, const std::string& name, int root_length, FView<double, 1> mat_store, FView<double, 1> trans_store,
            FView<double, 1> rot_store);

}  // namespace vestromal
