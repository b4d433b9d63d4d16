// preprocessor/structure/dialogue.cpp — questions, answers and the journal.
#include "structure/dialogue.hpp"

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/record_reader.hpp"
#include "tokenizer.hpp"

namespace vestromal {

void ask(std::string_view line) { fortio::write(cact.prompt_unit, "A", line); }

void answer_failed(int unit, fortio::ReadOutcome outcome) {
  if (outcome.status == 0) return;
  if (outcome.status < 0) outcome.message = "end of file";  // the answers have run out
  fortio::fail_read(unit, outcome);
}

char read_character_answer() {
  char c = ' ';
  answer_failed(cact.answer_unit, fortio::read_status(cact.answer_unit, "A1", c));
  return c;
}

std::string read_name_answer() {
  std::string name(80, ' ');
  answer_failed(cact.answer_unit, fortio::read_status(cact.answer_unit, "A80", name));
  return trim_trailing(name);
}

int read_integer_answer() {
  int n = 0;
  answer_failed(cact.answer_unit, fortio::read_list_integer_status(cact.answer_unit, n));
  return n;
}

std::string ask_for_existing_file(std::string_view question, const std::function<bool(const std::string&)>& found) {
  while (true) {
    ask(question);
    const std::string name = read_name_answer();
    if (found(name)) return name;
    ask("This file does not exist");
    while (true) {
      ask("Do you want to finish or try again (f/r)?");
      const char u = upper(read_character_answer());
      if (u == 'F') {
        fortio::fatal_message_shown = true;  // the user's own choice: nothing more to say
        fortio::stop(fortio::kFatal);
      }
      if (u == 'R') break;
    }
  }
}

std::string ask_and_open(std::string_view question, int unit) {
  return ask_for_existing_file(question, [unit](const std::string& name) { return fortio::open_old(unit, name); });
}

double read_real_answer() {
  int status = 0;
  int position = 0;
  input(cact.answer_unit, status, position);
  answer_failed(cact.answer_unit, fortio::ReadOutcome{status, status > 0 ? "read error" : ""});
  double x = 0.0;
  shared::inpf(x);
  return x;
}

void journal_character(char c) {
  if (interactive_run()) fortio::write(cact.journal_unit, "A1", std::string(1, c));
}

void journal_name(const std::string& name) {
  if (interactive_run()) fortio::write(cact.journal_unit, "A", trim_trailing(name));
}

void journal_integer(int n) {
  if (interactive_run()) fortio::write_list_integer(cact.journal_unit, n);
}

void journal_real(double x) {
  if (interactive_run()) fortio::write(cact.journal_unit, "F8.4", x);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string trim_trailing(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

}  // namespace vestromal
