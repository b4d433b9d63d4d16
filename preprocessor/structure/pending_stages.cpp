// preprocessor/structure/pending_stages.cpp — placeholders of the structure and molecule stages.
#include "structure/pending_stages.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"

namespace vestromal {

void stage_not_available(const char* name) {
  fortio::write(cact.listing_unit, R"(/," ERROR - ",A," is not available yet in this version of VESTROMAL",/)", name);
  fortio::stop(fortio::kFatal);
}

void stage_noted(const char* name) {
  fortio::write(cact.listing_unit, R"(/," Note - ",A," is not available yet in this version of VESTROMAL",/)", name);
}

void run() { stage_not_available("run"); }
void looprp(BondLengths&, double, int, BondSymbols&, int&, int&, BondCounts&, BondNeighbours&, BondSlotLengths&,
            BondSlotLengths&, int, int, int, int, CustomTypes&) {
  stage_not_available("looprp");
}
void baschk(FView<int, 2>, FView<Atom, 1>, FView<Atom, 1>, int, FView<int, 2>, int, FView<int, 2>, int, FView<int, 2>,
            int, FView<Atom, 1>, int, int, int&, int&, int&) {
  stage_not_available("baschk");
}
void basrlb(AtomPointer&, int&) { stage_not_available("basrlb"); }
void getax(const std::string&, int, int&, BondCounts&, BondNeighbours&, int, int&, double, int, int,
           const std::string&) {
  stage_not_available("getax");
}

}  // namespace vestromal
