// preprocessor/symmetry/pending_stages.cpp — notes for the symmetry stages not built yet.
#include "symmetry/pending_stages.hpp"

#include "fortio/format.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

}  // namespace vestromal
