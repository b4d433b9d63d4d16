// preprocessor/symmetry/pending_stages.cpp — placeholders of the symmetry and output stages.
#include "symmetry/pending_stages.hpp"

#include "structure/pending_stages.hpp"

namespace vestromal {

void resymm(int) { stage_not_available("resymm"); }
void comrep() { stage_noted("comrep"); }
void setwar(int) { stage_noted("setwar"); }
void getpun(const std::string&, int, std::string& pufile) {
  stage_noted("getpun");
  pufile.clear();
}
void getpol(const std::string&) { stage_not_available("getpol"); }
void interf(const std::string&, int) { stage_not_available("interf"); }
void thbip(int, int, FTable<double, 3, 3>&, BondSlotLengths&, double, BondCounts&, BondNeighbours&, int, int, int,
           CustomTypes&) {
  stage_not_available("thbip");
}
void basrer(FView<double, 2>, FView<double, 2>, FView<double, 1>, int, FView<double, 1>, FView<double, 1>) {
  stage_noted("basrer");
}

}  // namespace vestromal
