// preprocessor/symmetry/pending_stages.hpp — symmetry stages that this version of VESTROMAL
// does not perform yet; each says so on the listing file.
#pragma once

#include "farray.hpp"

namespace vestromal {

// Irreducible matrix representations and basis functions of the analysed group. Not built
// yet: writes a note on the listing file and returns, since nothing it fills reaches a file
// before the interface file is written.
void proprp(FView<double, 3> ops, FView<double, 2> chr, FView<double, 2> chi,
            FView<double, 1> mat_store, int mxrrep);

}  // namespace vestromal
