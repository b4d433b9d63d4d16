// preprocessor/structure/dialogue.cpp — questions, answers and the journal.
#include "structure/dialogue.hpp"

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/record_reader.hpp"
#include "structure/vestromal_run.hpp"
#include "tokenizer.hpp"

namespace vestromal {

bool interactive_run(const VestromalRun& vrun) { return shared::ltrue(vrun.cact.interactive); }
bool default_answer_run(const VestromalRun& vrun) { return shared::ltrue(vrun.cact.default_answers); }

void ask(VestromalRun& vrun, std::string_view line) {
  auto& cact = vrun.cact;
 fortio::write(cact.prompt_unit, "A", line); }

void answer_failed(int unit, fortio::ReadOutcome outcome) {
  if (outcome.status == 0) return;
  if (outcome.status < 0) outcome.message = "end of file";  // the answers have run out
  fortio::fail_read(unit, outcome);
}

char read_character_answer(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  char c = ' ';
  answer_failed(cact.answer_unit, fortio::read_status(cact.answer_unit, "A1", c));
  return c;
}

std::string read_name_answer(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  std::string name(80, ' ');
  answer_failed(cact.answer_unit, fortio::read_status(cact.answer_unit, "A80", name));
  return trim_trailing(name);
}

int read_integer_answer(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  int n = 0;
  answer_failed(cact.answer_unit, fortio::read_list_integer_status(cact.answer_unit, n));
  return n;
}

std::string ask_for_existing_file(VestromalRun& vrun, std::string_view question, const std::function<bool(const std::string&)>& found) {
  while (true) {
    ask(vrun, question);
    const std::string name = read_name_answer(vrun);
    if (found(name)) return name;
    ask(vrun, "This file does not exist");
    while (true) {
      ask(vrun, "Do you want to finish or try again (f/r)?");
      const char u = upper(read_character_answer(vrun));
      if (u == 'F') {
        fortio::note_fatal_message_shown();  // the user's own choice: nothing more to say
        fortio::stop(fortio::kFatal);
      }
      if (u == 'R') break;
    }
  }
}

std::string ask_and_open(VestromalRun& vrun, std::string_view question, int unit) {
  return ask_for_existing_file(vrun, question, [unit](const std::string& name) { return fortio::open_old(unit, name); });
}

double read_real_answer(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  int status = 0;
  int position = 0;
  input(vrun, cact.answer_unit, status, position);
  answer_failed(cact.answer_unit, fortio::ReadOutcome{status, status > 0 ? "read error" : ""});
  double x = 0.0;
  shared::inpf(x);
  return x;
}

void journal_character(VestromalRun& vrun, char c) {
  auto& cact = vrun.cact;
  if (interactive_run(vrun)) fortio::write(cact.journal_unit, "A1", std::string(1, c));
}

void journal_name(VestromalRun& vrun, const std::string& name) {
  auto& cact = vrun.cact;
  if (interactive_run(vrun)) fortio::write(cact.journal_unit, "A", trim_trailing(name));
}

void journal_integer(VestromalRun& vrun, int n) {
  auto& cact = vrun.cact;
  if (interactive_run(vrun)) fortio::write_list_integer(cact.journal_unit, n);
}

void journal_real(VestromalRun& vrun, double x) {
  auto& cact = vrun.cact;
  if (interactive_run(vrun)) fortio::write(cact.journal_unit, "F8.4", x);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string trim_trailing(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

}  // namespace vestromal
