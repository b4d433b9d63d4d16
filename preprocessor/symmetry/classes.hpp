// preprocessor/symmetry/classes.hpp — conjugacy classes of the factor group.
#pragma once

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// Sorts the operators 1..nsym into conjugacy classes with the multiplication table mult
// (`mult_tab`) and `inverse_op`: classes numbered by their lowest operator (class 1 is the
// identity), each a linked list (`class_first`, `class_next`), with `op_class` and
// `class_size`. (The routine's own name is a reserved word of the language.)
void class_(VestromalRun& vrun, FView<int, 2> mult);

}  // namespace vestromal
