// preprocessor/structure/dialogue.cpp — questions, answers and the journal.
#include "structure/dialogue.hpp"

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/record_reader.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"
#include "tokenizer.hpp"

namespace vestromal {

// Both tests read a flag of vrun.cact through shared::ltrue; the journal writers below write only
// when interactive_run holds, and show_refused_answers stays silent when it does.
bool interactive_run(const VestromalRun& vrun) { return shared::ltrue(vrun.cact.interactive); }
bool default_answer_run(const VestromalRun& vrun) { return shared::ltrue(vrun.cact.default_answers); }

void ask(VestromalRun& vrun, std::string_view line) {
  auto& cact = vrun.cact;
 fortio::write(cact.prompt_unit, "A", line); }

void answer_failed(int unit, fortio::ReadOutcome outcome) {
  // A zero status passes. A negative status (end of file) has its message replaced before
  // fortio::fail_read ends the run, while a positive one keeps the reason the caller supplied.
  if (outcome.status == 0) return;
  if (outcome.status < 0) outcome.message = "end of file";  // the answers have run out
  fortio::fail_read(unit, outcome);
}

namespace {

// One record of the answer unit, kept as the answer read last; a missing or unreadable record
// ends the run.
std::string read_answer_record(VestromalRun& vrun) {
  const int unit = vrun.cact.answer_unit;
  std::string record;
  const int status = fortio::read_record(unit, record);
  if (status != 0) answer_failed(unit, fortio::ReadOutcome{status, fortio::read_failure_reason(status, "end of file")});
  // Stored before returning so that refuse_answer, called after a caller rejects this record, can
  // cite its text and record number.
  vrun.answers.last_answer = record;
  vrun.answers.last_line = fortio::records_read(unit);
  return record;
}

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

char read_character_answer(VestromalRun& vrun) {
  const std::string record = read_answer_record(vrun);
  // An empty record yields a blank, which the f/r loop treats as neither letter and so asks again.
  return record.empty() ? ' ' : record[0];
}

std::string read_name_answer(VestromalRun& vrun) {
  // A name is taken whole, however long, and without the blanks an editor or a script may have
  // put around it: a file name that begins or ends with a blank is not one anybody means.
  const std::string record = read_answer_record(vrun);
  std::size_t first = 0;
  std::size_t last = record.size();
  while (first < last && blank_or_tab(record[first])) ++first;
  while (last > first && blank_or_tab(record[last - 1])) --last;
  return record.substr(first, last - first);
}

int read_integer_answer(VestromalRun& vrun) {
  const int unit = vrun.cact.answer_unit;
  // Records of blanks before the number are passed over, as a list-directed read passes them.
  std::string record;
  // Each skipped blank record also overwrites last_answer, so a refusal cites the record that held
  // the number, not an earlier blank.
  do {
    record = read_answer_record(vrun);
  } while (record.find_first_not_of(" \t") == std::string::npos);
  int n = 0;
  fortio::TargetList list;
  list.add(n);
  const std::string_view first(record);
  // The record already read is handed to the list reader as its first record, so the number is
  // taken from it; a failed read ends the run through answer_failed.
  answer_failed(unit, fortio::read_list_items(unit, list.targets, fortio::ListForm::Fortran, &first));
  return n;
}

void refuse_answer(VestromalRun& vrun, std::string_view question, std::string_view reason) {
  AnswerLog& log = vrun.answers;
  // The question is trimmed at both ends, the answer only at its end, and the record number comes
  // from the last read, so this must follow the read it refuses.
  log.refused.push_back(RefusedAnswer{trim_leading(trim_trailing(question)), trim_trailing(log.last_answer), log.last_line,
                                      std::string(reason)});
}

void show_refused_answers(VestromalRun& vrun) {
  AnswerLog& log = vrun.answers;
  // Reports at most once per run, and only in a batch run with at least one refusal.
  if (interactive_run(vrun) || log.refused.empty() || log.shown) return;
  log.shown = true;
  const RefusedAnswer& first = log.refused.front();
  const std::string file = fortio::unit_file_name(vrun.cact.answer_unit);
  tell(vrun.cact, R"(/," The cause: line ",I0," of ",A," was refused, and the questions after it took the lines that followed.",/,)"
                  R"("   question: ",A,/,"   answer:   ",A,/,"   refused:  ",A)",
       first.line, file, first.question, first.answer, first.reason);
  // Counts the refusals after the first; with three refusals, later is 2 and the second message
  // names "2 later answers".
  const int later = static_cast<int>(log.refused.size()) - 1;
  const std::string dialogue = fortio::unit_file_name(vrun.cact.prompt_unit) + " holds the whole dialogue.";
  if (later == 1) {
    tell(vrun.cact, R"(" One later answer was refused as well; ",A,/)", dialogue);
  } else if (later > 1) {
    tell(vrun.cact, R"(" ",I0," later answers were refused as well; ",A,/)", later, dialogue);
  } else {
    tell(vrun.cact, R"(" ",A,/)", dialogue);
  }
}

std::string ask_for_existing_file(VestromalRun& vrun, std::string_view question, const std::function<bool(const std::string&)>& found) {
  constexpr std::string_view kFinishOrRetry = "Do you want to finish or try again (f/r)?";
  while (true) {
    ask(vrun, question);
    const std::string name = read_name_answer(vrun);
    // The loop ends only when found accepts a name; a refused name is logged and the f/r question
    // follows.
    if (found(name)) return name;
    ask(vrun, "This file does not exist");
    refuse_answer(vrun, question, "This file does not exist");
    // Any answer other than f or r is refused and the f/r question is repeated; r breaks out to
    // ask for the name again.
    while (true) {
      ask(vrun, kFinishOrRetry);
      const char u = upper(read_character_answer(vrun));
      if (u == 'F') {
        if (!interactive_run(vrun)) {
          // Nobody chose this at a keyboard: the answer file did, and the screen says where.
          fatal(vrun.cact, R"(/," ERROR - line ",I0," of ",A," answers f (finish) to: ",A)", vrun.answers.last_line,
                fortio::unit_file_name(vrun.cact.answer_unit), kFinishOrRetry);
        }
        // Marks the fatal message as already shown, so the stop adds no report of its own.
        fortio::note_fatal_message_shown();  // the user's own choice: nothing more to say
        fortio::stop(fortio::kFatal);
      }
      if (u == 'R') break;
      refuse_answer(vrun, kFinishOrRetry, "the answer must be f or r");
    }
  }
}

std::string ask_and_open(VestromalRun& vrun, std::string_view question, int unit) {
  // The open itself is the test, so the name returned is the one now open on unit.
  return ask_for_existing_file(vrun, question, [unit](const std::string& name) { return fortio::open_old(unit, name); });
}

double read_real_answer(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  int status = 0;
  int position = 0;
  // Reads through the shared record reader rather than read_answer_record, so the answer kept is
  // the first 80 characters of the tokenizer's work string.
  input(vrun, cact.answer_unit, status, position);
  answer_failed(cact.answer_unit, fortio::ReadOutcome{status, status > 0 ? "read error" : ""});
  vrun.answers.last_answer = shared::tokenizer().workch.substr(0, 80);
  vrun.answers.last_line = fortio::records_read(cact.answer_unit);
  double x = 0.0;
  // shared::inpf converts the first word of that work string into x.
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
  // F8.4 writes 1.5 as "  1.5000", so a replayed real has at most four decimals.
  if (interactive_run(vrun)) fortio::write(cact.journal_unit, "F8.4", x);
}

// Only ASCII a-z are shifted; 'f' becomes 'F', and digits and other characters pass unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string trim_leading(std::string_view s) {
  std::size_t k = 0;
  while (k < s.size() && s[k] == ' ') ++k;
  return std::string(s.substr(k));
}

std::string trim_trailing(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

}  // namespace vestromal
