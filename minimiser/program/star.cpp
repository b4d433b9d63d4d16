// minimiser/program/star.cpp — STAR and the dispatch on its route word.
#include "program/star.hpp"

#include <string>

#include "crystal/molecule_axes.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/bonded_lists.hpp"
#include "input/mole_section.hpp"
#include "relaxation/calculation_setup.hpp"
#include "potentials/potential_blocks.hpp"
#include "program/output_files.hpp"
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

void star_directive(Stage& stage, BondedLists& bonded_lists) {
  RouteWords& route = stage.settings.route;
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
    stage.settings.directive_state.input_error = kTrue;
    return;
  }
  if (!ltrue(stage.settings.directive_state.pote_given)) {
    if (output_on()) {
      fortio::write(6, R"(1X,"ERROR - potential functions not defined before"," start of VARNO execution or file input",/)");
    }
    stage.settings.directive_state.input_error = kTrue;
  }
  complete_bonded_lists(stage.model, stage.settings, bonded_lists);
  if (!ltrue(stage.settings.directive_state.ther_given)) {
    if (output_on()) {
      fortio::write(6, R"(1X,"ERROR - neither optical nor thermal calculation ","specified before entry into VARNO section.")");
    }
    stage.settings.directive_state.input_error = kTrue;
  }
  check_molecules(stage.model, stage.settings);
  if (ltrue(stage.settings.directive_state.input_error)) {
    if (output_on()) {
      fortio::write(6, R"(/," Execution terminated before VARNO because of above"," errors.",/)");
    }
    fortio::stop(fortio::kFatal);
  }
  // The anisotropic repulsion takes the Buckingham repulsion away from the short-range sum and
  // is summed by the multipole pair sum along the site axes of the MOLE section's ANIS block.
  // In a cluster the pair sum runs for every pair of sites, free ions too: a site without axes
  // of its own takes the crystal frame, as the sites that an ANIS block leaves out do. In a
  // crystal without those axes the pair sum would not run for it and the repulsion would be
  // lost.
  AnisotropyAxes& coanis = stage.coanis;
  const bool cluster_frames = holds_anisotropic_repulsion(stage.model) && !ltrue(coanis.given) && ltrue(stage.settings.cluster);
  if (holds_anisotropic_repulsion(stage.model) && !ltrue(coanis.given)) {
    if (cluster_frames) {
      crystal_frame_anisotropy(stage.model, coanis);
    } else {
      if (output_on()) {
        fortio::write(6, R"(/," ERROR - the anisotropic repulsion (ANIS) needs the site axes of an ANIS block",/," in the MOLE section",/)");
      }
      fortio::stop(fortio::kFatal);
    }
  }
  // The results must have somewhere to go before the calculation spends its time.
  check_results_writable(ltrue(stage.settings.pt13_given));
  if (output_on()) fortio::write(6, R"(/,/,/,/,1X,"Commencing with VARNO calculation.")");
  stage.itcntl.cycle = 1;
  if (route.word1 == "VARN") {
    varno(stage, bonded_lists.twobody.view(), bonded_lists.threebody.view(), bonded_lists.torsion.view(),
          stage.settings.void_flag);
  } else {
    props(stage, bonded_lists.twobody.view(), bonded_lists.threebody.view(), bonded_lists.torsion.view(),
          stage.settings.void_flag);
  }
  stage.settings.directive_state.thbo_given = kFalse;
  stage.settings.directive_state.tors_given = kFalse;
  if (cluster_frames) coanis.given = kFalse;  // the frames were this cluster calculation's
}

}  // namespace kalmort
