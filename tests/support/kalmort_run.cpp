// tests/support/kalmort_run.cpp — clean runs of the directive loop.
#include "support/kalmort_run.hpp"

#include "bonded_lists.hpp"
#include "directive_loop.hpp"
#include "input_blocks.hpp"
#include "lattice_sums/sum_blocks.hpp"
#include "potentials/potential_blocks.hpp"
#include "record_reader.hpp"
#include "relaxation/stage_blocks.hpp"

namespace testsupport {

void reset_kalmort() {
  kalmort::prcntl = kalmort::Prcntl{};
  kalmort::cancel = kalmort::Cancel{};
  kalmort::rmtime = kalmort::Rmtime{};
  kalmort::loop_state = kalmort::LoopState{};
  // Crystal-model blocks.
  kalmort::lattis = kalmort::Lattis{};
  kalmort::rtable = kalmort::Rtable{};
  kalmort::molcul = kalmort::Molcul{};
  kalmort::dmas = kalmort::Dmas{};
  kalmort::ldma = kalmort::Ldma{};
  kalmort::ions = kalmort::Ions{};
  kalmort::clsymm = kalmort::Clsymm{};
  kalmort::fdat = kalmort::Fdat{};
  kalmort::twbod.first.fill(0);
  kalmort::twbod.last.fill(0);
  kalmort::cluste = shared::kFalse;
  kalmort::nion = shared::kFalse;
  polarizabilities::induce = shared::kFalse;
  polarizabilities::ldamp = shared::kFalse;
  polarizabilities::lindguess = shared::kFalse;
  polarizabilities::mol_fdamp.fill(0.0);
  dispersion_damping::mol_damping.fill(0.0);
  system_parameters::ntwar = 0;
  system_parameters::nbar = 0;
  system_parameters::ntar = 0;
  system_parameters::nbas = 0;
  kalmort::bonded_lists = kalmort::BondedLists{};
  kalmort::twrun = shared::kFalse;
  kalmort::thbr = shared::kFalse;
  kalmort::torr = shared::kFalse;
  // Potentials, lattice sums, stage.
  kalmort::readpt = shared::kFalse;
  kalmort::potwrt = 14;
  kalmort::cchgc = kalmort::Cchgc{};
  kalmort::regcut = kalmort::Regcut{};
  kalmort::ewald = kalmort::Ewald{};
  kalmort::ncutc = kalmort::Ncutc{};
  kalmort::itcntl = kalmort::Itcntl{};
  kalmort::acrlx = kalmort::Acrlx{};
  kalmort::wupd = kalmort::Wupd{};
  kalmort::wdump = kalmort::Wdump{};
  kalmort::rest = kalmort::Rest{};
  kalmort::route = kalmort::Route{};
  control_parameters::logwr = shared::kTrue;
  control_parameters::ialloc.fill(0);
  control_parameters::logext = shared::kFalse;
  control_parameters::exth = 0.0;
  kalmort::configure_kalmort_tokenizer();
  kalmort::prcntl.output_on = shared::kTrue;
}

Run run_directives(const std::string& directives) {
  reset_kalmort();
  return capture(directives, [] { kalmort::cascad(); });
}

}  // namespace testsupport
