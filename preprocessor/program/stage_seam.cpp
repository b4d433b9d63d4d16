// preprocessor/program/stage_seam.cpp — the program's own stages where the table composes two
// routines.
#include "program/stage_seam.hpp"

#include "structure/vestromal_run.hpp"

namespace vestromal {

void orthog_on_group(VestromalRun& vrun) { orthog(vrun, sym_op_view(vrun.symmf)); }

void getpun_checked(VestromalRun& vrun, const std::string& root, int length, std::string& pufile) {
  getpun(vrun, root, length, pufile);
  check_multipole_sites(vrun, pufile);
}

}  // namespace vestromal
