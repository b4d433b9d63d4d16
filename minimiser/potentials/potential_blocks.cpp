// minimiser/potentials/potential_blocks.cpp — access to the parameter arrays by number.
#include "potentials/potential_blocks.hpp"

namespace kalmort {

FTable<double, kMaxRanges, kMaxPotentials>& Ptial::param(int k) {
  FTable<double, kMaxRanges, kMaxPotentials>* params[8] = {&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8};
  return *params[k - 1];
}

}  // namespace kalmort
