// minimiser/program/directive_loop.cpp — the directive loop and its dispatch table.
#include "program/directive_loop.hpp"

#include <string_view>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/report_and_screen.hpp"
#include "fortio/units.hpp"
#include "input/basis.hpp"
#include "input/bonded_lists.hpp"
#include "input/directive_table.hpp"
#include "input/interface_file.hpp"
#include "input/lattice.hpp"
#include "input/polarisabilities.hpp"
#include "run_settings/record_reader.hpp"
#include "input/settings_directives.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "potentials/pote_reader.hpp"
#include "program/program_entry.hpp"
#include "program/star.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"
#include "tokenizer.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

void set_input_error(RunSettings& settings) { settings.directive_state.input_error = shared::kTrue; }

// Reads the next line of the directive file into the tokenizer; returns the column of its
// last non-blank character (0 for a line without words).
int read_line() {
  int status = 0;
  int pos = 0;
  input(5, status, pos);
  return pos;
}

// Directives that belong to other programs of the family: noted and skipped.
void ignore_directive(const LoopState& loop_state, int entry) {
  if (output_on()) {
    fortio::write(6, R"(/," Directive ",A4," is not appropriate to KALMORT use"," and will be ignored.",/)",
                  loop_state.idirec);
  }
  if (entry != kDefe) return;
  // DEFE carries a section: skip it up to and including its ENDS line.
  while (true) {
    read_line();
    std::string word = "    ";
    shared::inpa(word, 4, 0);
    if (shared::tokenizer().work.count > 0 && word == "ENDS") return;
  }
}

// Directives of earlier versions that would now give a wrong calculation: refused.
void remove_directive(RunSettings& settings, const LoopState& loop_state) {
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - Directive ",A4," is not appropriate to KALMORT use"," and should be removed.",/)",
                  loop_state.idirec);
  }
  set_input_error(settings);
}

// A directive file holds a few mistyped lines at most. This many lines that are no directive
// say that the input is some other file (data, binary bytes, an endless stream), whose report
// would grow one line after another without end.
constexpr int kMaxUnidentifiedLines = 100;

void unidentified_line(RunSettings& settings, LoopState& loop_state, int last_col) {
  set_input_error(settings);
  const shared::Tokenizer& t = shared::tokenizer();
  // The line goes to the screen too: a misspelt section header leaves its section's lines to be
  // read as directives, and the error the run stops on later says nothing of the cause.
  constexpr std::string_view layout =
      R"(1X,"ERROR - Unidentified directive found in input data. ","the input line is as follows.",/,1X,80A1)";
  const fortio::Chars line{std::string_view(t.workch).substr(0, static_cast<std::size_t>(last_col))};
  fortio::screen_and_report(output_on(), layout, line);
  if (++loop_state.unidentified_lines < kMaxUnidentifiedLines) return;
  fortio::write(6, R"(/,1X,"ERROR - READ ",I0," UNIDENTIFIED LINES: the input is not a directive file. Stopping...",/)",
                kMaxUnidentifiedLines);
  fortio::stop(fortio::kFatal);
}

void basi_directive(RunModel& model, RunSettings& settings) {
  if (!shared::ltrue(settings.directive_state.latt_given)) {
    if (output_on()) fortio::write(6, R"(1X,"ERROR - lattice vectors not defined before crystal ","basis.")");
    set_input_error(settings);
  }
  if (!shared::ltrue(settings.directive_state.cuto_given)) {
    if (output_on()) {
      fortio::write(6, R"(1X,"ERROR - maximum core-shell separation not specified"," before basis vectors.")");
    }
    set_input_error(settings);
  }
  crybas(model, settings);
  // The Ewald constants and cut-offs of the basis just read: printed with the section, and read
  // by CUTO and the MOLE section before STAR, so they are chosen here and not at STAR.
  parmad(model, settings, 1);
  place_basis_in_cell(model, settings);
  settings.directive_state.basi_given = shared::kTrue;
}

void polz_directive(RunContext& run) {
  RunSettings& settings = run.settings;
  if (!shared::ltrue(settings.directive_state.basi_given)) {
    if (output_on()) {
      fortio::write(6, R"(1X,"ERROR - polarizability section defined before BASI atom ","atom input section.")");
    }
    set_input_error(settings);
  }
  inpalph(run.model, settings);
  clear_induced_moments(run.model, run.stage.induced_moments);
}

void symm_directive(RunModel& model, RunSettings& settings, InterfaceTables& tables, bool full_symmetry) {
  settings.symmetry_switches.fdat_read = shared::kTrue;
  if (full_symmetry) {
    settings.symmetry_switches.symm_run = shared::kTrue;
    if (output_on()) fortio::write(6, R"(/," Symmetry Adapted",/)");
  } else {
    if (output_on()) fortio::write(6, R"(/," Fdat format file read in",/)");
  }
  settings.directive_state.symm_or_fdat = shared::kTrue;
  interf(model, settings, tables);
}

// Runs the action of directive table entry `entry`. Returns false after STOP.
bool run_action(RunContext& run, int entry) {
  switch (entry) {
    case kDefe: case kMaxx: case kWrdu: case kRedu: case kPldu: case kPlre: case kSmiv:
    case kJobt: case kGame: case kBlen: case kTest: case kTemp: case kRang: case kInfo:
    case kDefs:
      ignore_directive(run.loop_state, entry);
      return true;
    case kRegi: case kOpti: case kCubi: case kHexa: case kFree: case kPlot: case kRegn:
    case kStdc: case kDeft:
      remove_directive(run.settings, run.loop_state);
      return true;
    case kDime: case kRest: case kNrig: case kBlank:
      return true;
    case kLatt:
      latice(run.model, run.settings, 1);
      run.settings.directive_state.latt_given = shared::kTrue;
      return true;
    case kBasi:
      basi_directive(run.model, run.settings);
      return true;
    case kPote:
      potent(run.model, run.settings);
      run.settings.directive_state.pote_given = shared::kTrue;
      sncut();
      return true;
    case kPolz:
      polz_directive(run);
      return true;
    case kSymm:
      symm_directive(run.model, run.settings, run.tables, true);
      return true;
    case kFdat:
      symm_directive(run.model, run.settings, run.tables, false);
      return true;
    case kMole:
      mole_directive(run);
      return true;
    case kThbo:
      thbo_section(run.model, run.settings, run.bonded_lists);
      return true;
    case kTors:
      tors_section(run.model, run.settings, run.bonded_lists);
      return true;
    case kStar:
      star_directive(run.stage, run.bonded_lists);
      return true;
    case kStop:
      if (output_on()) {
        fortio::write(6, R"(1X,"STOP directive encountered. execution terminating.")");
        timout(run.settings);
      }
      return false;
    default:
      stored_directive(run.model, run.settings, run.title_state, run.tables.fdat, entry);
      return true;
  }
}

}  // namespace

void mole_directive(RunContext& run) {
  const MoleSection section = mole_section(run.model, run.settings, run.coanis);
  mole_lists(run.model, run.settings, section, bond_search_reach(run.model, run.settings), run.bonded_lists,
             run.coanis);
}

void cascad(RunContext& run) {
  LoopState& loop_state = run.loop_state;
  set_startup_defaults(run.model, run.settings, run.tables.fdat);
  run.settings.timing_table.run_start = cputim();
  while (true) {
    const int last_col = read_line();
    // A line without words is skipped wherever it stands, the first line of the file
    // included, as the blank entry of the table would be: it never repeats the preceding
    // directive and is no error.
    if (shared::tokenizer().work.count == 0) continue;
    loop_state.idirec = "    ";
    shared::inpa(loop_state.idirec, 4, 0);
    const int entry = directive_index(loop_state.idirec);
    if (entry == 0) {
      unidentified_line(run.settings, loop_state, last_col);
      continue;
    }
    directive_begun(loop_state.idirec, fortio::records_read(5));
    if (!run_action(run, entry)) break;
    directive_done();
  }
  free_bonded_lists(run.bonded_lists);
}

}  // namespace kalmort
