// preprocessor/structure/formula_units.cpp — the Z of a structure file.
#include "structure/formula_units.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

void check_file_z(VestromalRun& vrun, int z, std::string_view where) {
  // Accepts 0 (Z not given, so VESTROMAL counts it) through kMaxFileZ inclusive; for example, Z =
  // 1000 or Z = -1 falls through to the error message and the stop.
  if (z >= 0 && z <= kMaxFileZ) return;
  // The message names `where`, the rejected Z and the upper bound, in that order.
  fatal(vrun.cact, R"(/," Error - ",A," gives Z = ",I0," formula units per cell.",/,)"
                   R"(" Z must lie in 1 to ",I0,", or be 0 where it is not known (VESTROMAL then counts it): correct it and run again.",/)",
        where, z, kMaxFileZ);
  stop_fatal();
}

}  // namespace vestromal
