// minimiser/program/star.cpp — STAR and the dispatch on its route word.
#include "program/star.hpp"

#include <string>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/bonded_lists.hpp"
#include "input/pending_actions.hpp"
#include "lattice_sums/calculation_setup.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

void star_directive() {
  const shared::Tokenizer& t = shared::tokenizer();
  if (output_on()) {
    int last = 0;
    if (t.work.count > 0) {
      const std::size_t k = static_cast<std::size_t>(t.work.count - 1);
      last = t.work.start[k] + t.work.length[k] - 1;
    }
    fortio::write(6, "1X,80A1", fortio::Chars{std::string_view(t.workch).substr(0, static_cast<std::size_t>(last))});
  }
  int kind = 0;
  shared::inpt(kind);
  if (kind != 1) shared::inpa(route.word1, 4, 0);
  if (kind == 1 || (route.word1 != "VARN" && route.word1 != "PROP")) {
    if (output_on()) fortio::write(6, R"(1X,"ERROR - no route parameter on start directive card.")");
    cancel.input_error = kTrue;
    return;
  }
  if (!ltrue(cancel.pote_given)) {
    if (output_on()) {
      fortio::write(6, R"(1X,"ERROR - potential functions not defined before"," start of VARNO execution or file input",/)");
    }
    cancel.input_error = kTrue;
  }
  complete_bonded_lists();
  if (!ltrue(cancel.ther_given)) {
    if (output_on()) {
      fortio::write(6, R"(1X,"ERROR - neither optical nor thermal calculation ","specified before entry into VARNO section.")");
    }
    cancel.input_error = kTrue;
  }
  check_molecules();
  if (ltrue(cancel.input_error)) {
    if (output_on()) {
      fortio::write(6, R"(/," Execution terminated before VARNO because of above"," errors.",/)");
    }
    fortio::stop(fortio::kFatal);
  }
  // The anisotropic repulsion takes the Buckingham repulsion away from the short-range sum; its
  // own kernel is not in the program yet, so a run with it would lose the repulsion silently.
  if (holds_anisotropic_repulsion()) not_available("the anisotropic repulsion (ANIS)");
  if (output_on()) fortio::write(6, R"(/,/,/,/,1X,"Commencing with VARNO calculation.")");
  itcntl.cycle = 1;
  if (route.word1 == "VARN") {
    varno(bonded_lists.twobody.view(), bonded_lists.threebody.view(), bonded_lists.torsion.view(),
          void_flag);
  } else {
    props(bonded_lists.twobody.view(), bonded_lists.threebody.view(), bonded_lists.torsion.view(),
          void_flag);
  }
  cancel.thbo_given = kFalse;
  cancel.tors_given = kFalse;
}

}  // namespace kalmort
