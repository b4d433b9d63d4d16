// preprocessor/symmetry/pending_stages.cpp — notes for the symmetry stages not built yet.
#include "symmetry/pending_stages.hpp"

#include "fortio/format.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

void proprp(FView<double, 3>, FView<double, 2>, FView<double, 2>, FView<double, 1>, int) {
  fortio::write(cact.listing_unit, R"(/," Note - ",A," is not available yet in this version of VESTROMAL",/)",
                "proprp");
}

}  // namespace vestromal
