// minimiser/relaxation/calculation_outputs.cpp — the files a calculation writes, checked before
// the calculation.
#include "relaxation/calculation_outputs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "logical.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/void_scan.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr const char* kDerivativeFile = "fort.30";
constexpr const char* kContactFile = "fort.17";

// Refuses the calculation when a file that stands where its results go may not be written.
void refuse_unwritable(fortio::FileStanding standing, const std::string& description) {
  if (standing == fortio::FileStanding::Directory) refuse_calculation(description + " is a directory");
  if (standing == fortio::FileStanding::ReadOnly) refuse_calculation(description + " may not be written");
}

// NAME is written by the calculation: it must be writable where it stands, or be made new in a
// working directory that takes new files.
void check_writable(const std::string& name, const std::string& description) {
  const fortio::FileStanding standing = fortio::file_standing(name);
  refuse_unwritable(standing, description);
  if (standing == fortio::FileStanding::Absent && !directory_takes_new_files()) {
    refuse_calculation("the working directory takes no new files (" + name + ")");
  }
}

// Whether the calculation makes a matrix of second derivatives that goes to the derivative file:
// the differences of the property route's phonons in the final pass (at any derivative order
// above energies only); the second derivatives of a relaxation's final properties (order 2 or
// more) without symmetry tables (analytic, or with induced moments by differences), and with
// them when induced moments make them differences; and with induced moments the differences of
// every pass of order 2 or more of the property route (a relaxation's other passes take the
// energy driver's matrix of the permanent moments, which is not kept). The first pass is made at
// the order the settings give; a stage that takes steps (MAXI above 0) makes its final pass at
// the full order, as the minimiser starts it again from its set-up (rsetpl).
bool writes_derivative_file(const Stage& stage, bool properties_route) {
  constexpr int kFullOrder = 3;
  const int first_order = stage.itcntl.order;
  const int final_order = stage.itcntl.cycle_limit > 0 ? kFullOrder : first_order;
  const bool symmetric = ltrue(stage.settings.symmetry_switches.symm_run);
  const bool final_properties = ltrue(stage.settings.symmetry_switches.word4);
  const bool induction = ltrue(stage.model.polarisabilities.induce);
  const bool final_matrix =
      final_properties && (properties_route ? final_order >= 1 : (!symmetric || induction) && final_order >= 2);
  const bool every_pass = induction && properties_route && std::max(first_order, final_order) >= 2;
  return final_matrix || every_pass;
}

}  // namespace

void refuse_calculation(const std::string& what) {
  fortio::write(6, R"(/," ERROR - ",A,":",/," the calculation is not started, as its results could not be written",/)", what);
  fortio::stop(fortio::kFatal);
}

void check_existing_file_writable(const std::string& name, const std::string& description) {
  refuse_unwritable(fortio::file_standing(name), description);  // one made new: the check of the working directory
}

bool directory_takes_new_files() {
  char probe[] = ".kalmort_probe_XXXXXX";
  const int fd = ::mkstemp(probe);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe);
  return true;
}

void check_stage_outputs(const Stage& stage, bool properties_route, bool void_scan) {
  // Under R2ND the file is the stored matrix the calculation reads first; a user may well keep
  // it from being written.
  if (!ltrue(stage.settings.symmetry_switches.word2) && writes_derivative_file(stage, properties_route)) {
    check_writable(kDerivativeFile, std::string("the derivative file ") + kDerivativeFile);
  }
  if (ltrue(stage.settings.contact_switch.requested) && output_on()) {
    check_writable(kContactFile, std::string("the contact file ") + kContactFile);
  }
  if (void_scan && !properties_route) {
    const std::string scan_file = checked_void_scan_file(stage);
    check_writable(scan_file, "the VOID scan's file " + scan_file);
  }
}

}  // namespace kalmort
