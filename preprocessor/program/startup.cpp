// preprocessor/program/startup.cpp — run modes, units, banner and defaults.
#include "program/startup.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clock.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/stop_message.hpp"
#include "fortio/units.hpp"
#include "matrix.hpp"
#include "report_output.hpp"
#include "structure/dialogue.hpp"
#include "program/driver.hpp"
#include "structure/record_reader.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "program/vestromal_program.hpp"
#include "tokenizer.hpp"

namespace vestromal {

namespace {

constexpr int kStandardInput = 5;
constexpr int kStandardOutput = 6;
constexpr int kStructureUnit = 11;
constexpr int kListingUnit = 21;
constexpr int kCommandFile = 22;
constexpr int kPromptFile = 23;

void set_units(VestromalRun& vrun, char mode) {
  auto& cact = vrun.cact;
  using shared::kFalse;
  using shared::kTrue;
  cact = DialogueUnits{};
  cact.listing_unit = kListingUnit;
  switch (mode) {
    case 'I':
    case 'i':
    case 'D':
    case 'd':
      cact.answer_unit = kStandardInput;
      cact.prompt_unit = kStandardOutput;
      cact.structure_unit = kStructureUnit;
      cact.journal_unit = kCommandFile;
      cact.interactive = kTrue;
      cact.structure_on_stdin = kFalse;
      cact.default_answers = (mode == 'D' || mode == 'd') ? kTrue : kFalse;
      break;
    default:
      cact.answer_unit = kCommandFile;
      cact.prompt_unit = kPromptFile;
      cact.structure_unit = kStandardInput;
      cact.journal_unit = 0;  // never written: every echo asks the interactive flag first
      cact.interactive = kFalse;
      cact.structure_on_stdin = mode == '#' ? kTrue : kFalse;
      cact.default_answers = kFalse;
      break;
  }
}

void record_clock(VestromalRun& vrun) {
  auto& cp = vrun.control_parameters;
  cp.time_values = platform::date_and_time();
  const auto& t = cp.time_values;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t[0], t[1], t[2]);
  cp.date = buf;
  std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", t[4], t[5], t[6], t[7]);
  cp.time = buf;
  const int offset = t[3] < 0 ? -t[3] : t[3];
  std::snprintf(buf, sizeof buf, "%c%02d%02d", t[3] < 0 ? '-' : '+', (offset / 60) % 100, offset % 60);
  cp.zone = buf;
}

void print_banner(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  auto& control_parameters = vrun.control_parameters;
  const auto& t = control_parameters.time_values;
  fortio::write(cact.listing_unit,
                R"(" Symmetry Interface to KALMORT (VESTROMAL) Version ",A12," Dated ",A14,".",/," Needed for KALMORT version ",A12,/," Run on ",I4,"-",I2.2,"-",I2.2,"  ",I2.2,":",I2.2,/,A,/)",
                "2.0.8       ", "November 2013 ", "2.0.8       ", t[0], t[1], t[2], t[4], t[5], "");
}

}  // namespace

int& PrintControl::word(int k) {
  int* words[] = {&word1, &group_table, &classes, &lattice, &word5, &functions, &basis_check, &subgroup};
  if (k >= 1 && k <= 8) return *words[k - 1];
  return words9_16.at(static_cast<std::size_t>(k - 9));
}

void defalt(VestromalRun& vrun) {
  auto& ctrl = vrun.ctrl;
  auto& lattis = vrun.lattis;
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  prcntl = PrintControl{};
  lattis.tolerance = 1.0e-6;
  symmi.sym_tol = 1.0e-8;
  ctrl.adapted_switch = 0;
}

void neighb(VestromalProgram& vrun) {
  auto& cact = vrun.cact;
  configure_vestromal_tokenizer();
  // Fatal messages reach the screen as well as the listing (structure/screen.hpp); the word
  // readers and the file readers of the shared library are told so here.
  shared::tokenizer().screen_unit = kStandardOutput;
  fortio::set_failure_copy_unit(kListingUnit);
  fortio::note_fatal_message_shown(false);
  fortio::drop_carriage_returns(true);
  fortio::hold_standard_input();
  shared::report_output().listing_unit = kListingUnit;
  // Every file of the run is written when the run ends, after the check that none of them is a
  // file the run read (the structure, a table, the answers): an input named like an output, or
  // linked to one, is never written over.
  fortio::protect_standard_input();
  fortio::hold_file_output();
  shared::report_output().screen_unit = kStandardOutput;

  fortio::write(kStandardOutput, "A", " TYPE I FOR INTERACTIVE MODE");
  char mode = ' ';
  answer_failed(kStandardInput, fortio::read_status(kStandardInput, "A1", mode));
  set_units(vrun, mode);
  fortio::watch_for_errors(cact.listing_unit);
  fortio::watch_for_errors(cact.prompt_unit);
  if (mode == '#') {
    // The first record is the FDAT header: read it again as the structure's first record.
    fortio::rewind_unit(kStandardInput);
  } else if (!shared::ltrue(cact.interactive)) {
    // Standard input is done with; unit 5 is free for the structure file, opened by name.
    fortio::close_unit(kStandardInput);
  }
  record_clock(vrun);
  print_banner(vrun);
  defalt(vrun);
  neigh(vrun);
}

namespace {

constexpr const char* kCommandFileName = "fort.22";

// An interactive run journals its answers to fort.22. A file already there (the answers of an
// earlier run, kept to run it again in batch mode) is kept under the first free name of
// fort.22.old, fort.22.old.2, ... and the prompt says so.
void keep_old_command_file(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  namespace fs = std::filesystem;
  if (!interactive_run(vrun) || !fortio::output_held(kCommandFileName)) return;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(kCommandFileName, ec);
  if (ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) return;
  std::string kept = std::string(kCommandFileName) + ".old";
  for (int k = 2; fs::exists(fs::symlink_status(kept, ec)); ++k) kept = std::string(kCommandFileName) + ".old." + std::to_string(k);
  fs::rename(kCommandFileName, kept, ec);
  if (ec) {
    fortio::write(cact.prompt_unit, R"(/," ERROR - the command file ",A," already here cannot be kept as ",A,":",/,)"
                                    R"(" the answers of this run are not journalled",/)",
                  kCommandFileName, kept);
    fortio::discard_held_file(kCommandFileName);
    return;
  }
  fortio::write(cact.prompt_unit, R"(" The command file ",A," that was here is kept as ",A)", kCommandFileName, kept);
}

// The first free name of NAME.old, NAME.old.2, ...
std::string first_free_old_name(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string kept = name + ".old";
  for (int k = 2; fs::exists(fs::symlink_status(kept, ec)); ++k) kept = name + ".old." + std::to_string(k);
  return kept;
}

// The directive file of an earlier run may hold the user's own edits (the placeholder
// potentials filled in, a calculation changed): before this run writes its own, a file there
// that differs from it is kept under the first free name of <root>.dmain.old, .old.2, ... and
// the screen says so. A directive file that is a link is written through, as before.
void keep_old_directive_file(VestromalRun& vrun) {
  namespace fs = std::filesystem;
  const std::string& name = vrun.neigh_tables.file;
  if (name.empty() || !fortio::output_held(name)) return;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(name, ec))) return;
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  if (text.str() == fortio::held_text(name)) return;  // nothing of it would be lost
  const std::string kept = first_free_old_name(name);
  fs::rename(name, kept, ec);
  if (ec) {
    // Not kept: not written over either.
    fortio::write(kStandardOutput, R"(/," ERROR - the directive file ",A," already here cannot be kept as ",A,":",/,)"
                                   R"(" it is left as it was and this run's directives are not written",/)",
                  name, kept);
    fortio::discard_held_file(name);
    fortio::note_failure();
    return;
  }
  fortio::write(kStandardOutput, R"(" The directive file ",A," that was here is kept as ",A)", name, kept);
}

// A run that stopped before its end has written its directive file, its interface file and the
// side files only in part, or not at all: none of them is written, and a file of the same name
// from an earlier run stays as it was (the directive file without a ".old" copy). The run's
// record is written: the listing, and the dialogue's prompt and command files.
void drop_unfinished_outputs(VestromalRun& vrun) {
  const DialogueUnits& cact = vrun.cact;
  std::vector<std::string> kept = {fortio::unit_file_name(cact.listing_unit)};
  if (cact.prompt_unit != kStandardOutput) kept.push_back(fortio::unit_file_name(cact.prompt_unit));
  if (interactive_run(vrun)) kept.push_back(fortio::unit_file_name(cact.journal_unit));
  for (const std::string& name : fortio::held_file_names()) {
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) fortio::discard_held_file(name);
  }
}

// The end of a run, normal or not: a number written as asterisks and an error reported on the way
// make it a failure; the held files are written unless one of them is an input of the run.
int closing_status(VestromalRun& vrun, int status) {
  if (status == fortio::kNormalEnd) {
    for (const std::string& file : fortio::overflowed_files()) {
      fatal(vrun.cact, R"(/," ERROR - a number too large for its field was written as asterisks to ",A)", file);
    }
  }
  if (status == fortio::kNormalEnd && fortio::failure_noted()) {
    fatal(vrun.cact, R"(/," ERROR - errors are reported above: the run ends with the failure status",/)");
  }
  const bool failed = status != fortio::kNormalEnd || fortio::failure_noted();
  if (status != fortio::kNormalEnd) {
    show_refused_answers(vrun);
    drop_unfinished_outputs(vrun);
  }
  const auto [output, input] = fortio::held_output_conflict();
  if (!output.empty()) {
    fortio::discard_held_output();
    fortio::write(kStandardOutput, R"(" ERROR - ",A," would be written over, but it is the input ",A," of this run:",/,)"
                                   R"(" the run stops and the input is kept")",
                  output, input);
    fortio::note_fatal_message_shown();  // on the screen; the listing is not written
    return fortio::kFatal;
  }
  keep_old_command_file(vrun);
  keep_old_directive_file(vrun);
  fortio::release_held_output();
  return failed || fortio::failure_noted() || fortio::output_lost() ? fortio::kFatal : fortio::kNormalEnd;
}

}  // namespace

int run_vestromal(VestromalProgram& vrun) {
  // The run reads and writes through its own unit table: it finds no file of an earlier run
  // open and no failure noted, and every file it writes is complete and closed when it returns.
  const fortio::UnitTableInUse units(vrun.units);
  int status = fortio::kNormalEnd;
  try {
    neighb(vrun);
  } catch (const fortio::ProgramStop& s) {
    status = s.status;
  }
  try {
    status = closing_status(vrun, status);
  } catch (const fortio::ProgramStop& late) {
    status = late.status;
  }
  // A file that could not be written is the reason the run fails, or one of them: the last
  // line names it and why, rather than sending the user to a listing that may be the lost file.
  // Every stop on an error has shown its message on the screen; should one ever not have, the
  // user is at least told that the run failed and where its record is.
  std::vector<std::string> lost;
  for (const std::string& file : fortio::lost_output_files()) {
    if (file != "standard output") lost.push_back(file);
  }
  if (status != fortio::kNormalEnd && !lost.empty()) {
    for (const std::string& file : lost) {
      fortio::write(kStandardOutput, R"(/," VESTROMAL ends with the failure status: ",A," could not be written (",A,"):",/,)"
                                     R"(" its output is lost")",
                    file, fortio::why_not_written(file));
    }
    fortio::write(kStandardOutput, "");
  } else if (status != fortio::kNormalEnd && !fortio::fatal_message_was_shown()) {
    fortio::write(kStandardOutput, R"(/," VESTROMAL stopped on an error: see the listing file fort.21",/)");
  }
  // A batch run's standard output is often a log nobody reads: the message the run stopped on
  // goes to standard error as well.
  if (status != fortio::kNormalEnd) fortio::repeat_stop_message();
  fortio::set_failure_copy_unit(0);
  shared::tokenizer().screen_unit = 0;
  fortio::flush_all();
  return status;
}

}  // namespace vestromal
