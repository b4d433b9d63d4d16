// preprocessor/structure/atom_names.cpp — names of the asymmetric-unit atoms.
#include "structure/atom_names.hpp"

#include <unordered_set>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

void check_distinct_names(VestromalRun& vrun, const std::vector<std::string>& names) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    // unordered_set::insert sets .second false only for a name already seen, so the name reported
    // is the first whose second copy is met in file order; an empty list or a single name passes.
    if (seen.insert(name).second) continue;
    fatal(vrun.cact, R"(/," Error - two atoms of the structure file are named ",A7,/)", name);
    fortio::stop(fortio::kFatal);
  }
}

}  // namespace vestromal
