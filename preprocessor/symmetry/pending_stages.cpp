// preprocessor/symmetry/pending_stages.cpp — placeholders of the output stages.
#include "symmetry/pending_stages.hpp"

#include "structure/pending_stages.hpp"

namespace vestromal {

void getpun(const std::string&, int, std::string& pufile) {
  stage_noted("getpun");
  // The name is emptied even when the caller passed one in, so no earlier name is left behind.
  pufile.clear();
}
void getpol(const std::string&) { stage_not_available("getpol"); }
void thbip(int, int, FTable<double, 3, 3>&, BondSlotLengths&, double, BondCounts&, BondNeighbours&, int, int, int,
           CustomTypes&) {
  // Every argument is ignored; the stage only reports that it is unavailable.
  stage_not_available("thbip");
}

}  // namespace vestromal
