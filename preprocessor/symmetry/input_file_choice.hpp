// preprocessor/symmetry/input_file_choice.hpp — the dialogue of an optional input file that a
// default-answer run takes by a fixed name (the multipole file, the potential file).
#pragma once

#include <string>
#include <string_view>

namespace vestromal {

struct VestromalRun;

struct InputFileChoice {
  std::string name;     // the name opened; in a default-answer run the default name either way
  bool opened = false;  // the file is open on the unit
};

// Default-answer run: `default_name` is opened on `unit` when a file of that name exists, with
// an empty line, " Used ", the name and `notice` on the prompt unit; "Y" or "N" is journalled,
// then the name when the file is used. Otherwise `question` is asked and one character read and
// journalled: "y" or "Y" asks `name_question` until a file opens (or the user finishes) and
// journals the name; any other answer leaves the file unused.
InputFileChoice choose_input_file(VestromalRun& vrun, const std::string& default_name, std::string_view notice,
                                  std::string_view question, std::string_view name_question, int unit);

}  // namespace vestromal
