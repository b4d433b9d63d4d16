// preprocessor/symmetry/input_file_choice.cpp — an optional input file, asked for or taken by
// its default name.
#include "symmetry/input_file_choice.hpp"

#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "structure/dialogue.hpp"

namespace vestromal {

InputFileChoice choose_input_file(const std::string& default_name, std::string_view notice,
                                  std::string_view question, std::string_view name_question, int unit) {
  InputFileChoice choice;
  if (default_answer_run()) {
    choice.name = default_name;
    choice.opened = fortio::file_exists(default_name) && fortio::open_old(unit, default_name);
    if (choice.opened) fortio::write(cact.prompt_unit, R"(/," Used ",/,A,/,A)", trim_trailing(default_name), notice);
    journal_character(choice.opened ? 'Y' : 'N');
    if (choice.opened) journal_name(default_name);
    return choice;
  }
  ask(question);
  const char answer = read_character_answer();
  journal_character(answer);
  if (upper(answer) != 'Y') return choice;
  choice.name = ask_and_open(name_question, unit);
  choice.opened = true;
  journal_name(choice.name);
  return choice;
}

}  // namespace vestromal
