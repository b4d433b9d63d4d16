// preprocessor/symmetry/input_file_choice.cpp — an optional input file, asked for or taken by
// its default name.
#include "symmetry/input_file_choice.hpp"

#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "structure/dialogue.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

// Returns the chosen name and whether the file is open on `unit`. A default-answer run takes
// default_name without asking; otherwise the file is named and opened only after a yes.
InputFileChoice choose_input_file(VestromalRun& vrun, const std::string& default_name, std::string_view notice,
                                  std::string_view question, std::string_view name_question, int unit) {
  auto& cact = vrun.cact;
  InputFileChoice choice;
  // A default run opens the file only if it already exists. It journals Y or N, plus the name when
  // opened, as the asked path journals its answer and name.
  if (default_answer_run(vrun)) {
    choice.name = default_name;
    choice.opened = fortio::file_exists(default_name) && fortio::open_old(unit, default_name);
    if (choice.opened) fortio::write(cact.prompt_unit, R"(/," Used ",/,A,/,A)", trim_trailing(default_name), notice);
    journal_character(vrun, choice.opened ? 'Y' : 'N');
    if (choice.opened) journal_name(vrun, default_name);
    return choice;
  }
  ask(vrun, question);
  const char answer = read_character_answer(vrun);
  journal_character(vrun, answer);
  // Any answer other than y or Y returns an empty, unopened choice.
  if (upper(answer) != 'Y') return choice;
  choice.name = ask_and_open(vrun, name_question, unit);
  choice.opened = true;
  journal_name(vrun, choice.name);
  return choice;
}

}  // namespace vestromal
