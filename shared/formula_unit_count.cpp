// shared/formula_unit_count.cpp — Z from the composition of a cell.
#include "formula_unit_count.hpp"

#include <algorithm>
#include <map>
#include <numeric>

namespace shared {

int formula_units(std::vector<std::vector<std::string>> units) {
  std::map<std::vector<std::string>, int> kinds;
  for (auto& elements : units) {
    std::sort(elements.begin(), elements.end());
    ++kinds[elements];
  }
  int z = 0;
  for (const auto& [elements, count] : kinds) z = std::gcd(z, count);
  return z;
}

}  // namespace shared
