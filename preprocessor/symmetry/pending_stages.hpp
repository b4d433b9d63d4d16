// preprocessor/symmetry/pending_stages.hpp — symmetry stages that this version of VESTROMAL
// does not perform yet; each says so on the listing file.
#pragma once

#include "farray.hpp"

namespace vestromal {

}  // namespace vestromal
