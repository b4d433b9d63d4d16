// preprocessor/structure/dialogue.hpp — the question protocol: questions and notices on the
// prompt unit, answers from the answer unit, every accepted answer of an interactive run
// journalled to the command file so that a batch run can replay it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fortio/read.hpp"
#include "logical.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

bool interactive_run(const VestromalRun& vrun);
bool default_answer_run(const VestromalRun& vrun);

// One line of a question or notice on the prompt unit.
void ask(VestromalRun& vrun, std::string_view line);

// Answers. Each takes one record of the answer unit and keeps it, with its record number, as the
// answer read last; an answer that is missing (end of the command file or of standard input) or
// unreadable ends the run with the input report (" Error - unable to read file <name> :
// <reason>", status 1).
char read_character_answer(VestromalRun& vrun);    // the first character of the record (blank for an empty one)
std::string read_name_answer(VestromalRun& vrun);  // the whole record, leading and trailing blanks removed
int read_integer_answer(VestromalRun& vrun);       // one integer in free format (blank records skipped)
double read_real_answer(VestromalRun& vrun);       // the first word of the record as a real, through the
                                 // record reader and the real-word reader

// Notes that the answer read last was refused for `question` because of `reason`; the question
// is then asked again.
void refuse_answer(VestromalRun& vrun, std::string_view question, std::string_view reason);

// A batch run that fails after refusing an answer of its command file shows, on the screen and
// in the listing, the first refused answer (the line, the question, the answer, the reason): the
// failure it ends on (the file ran out, a letter was read for a number) follows from it. Once;
// nothing in the interactive modes, where the user saw each refusal.
void show_refused_answers(VestromalRun& vrun);

// Asks `question` for a file name until `found` accepts the name. After a name it refuses:
// "This file does not exist" and "Do you want to finish or try again (f/r)?"; "f" or "F" ends
// the run (status 1; in batch mode with an error naming the line of the command file), "r" or
// "R" asks for the name again, any other answer asks the second question again. Returns the
// name. Nothing is journalled.
std::string ask_for_existing_file(VestromalRun& vrun, std::string_view question, const std::function<bool(const std::string&)>& found);

// The same for a file opened on `unit` as an existing file; returns the name opened.
std::string ask_and_open(VestromalRun& vrun, std::string_view question, int unit);

// Ends the run with the input report when a read of `unit` failed (an end of file is reported as
// "end of file": the answers have run out).
void answer_failed(int unit, fortio::ReadOutcome outcome);

// Journal of the interactive modes (nothing is written in the batch modes).
void journal_character(VestromalRun& vrun, char c);            // A1
void journal_name(VestromalRun& vrun, const std::string& name);  // the name without trailing blanks
void journal_integer(VestromalRun& vrun, int n);               // free format
void journal_real(VestromalRun& vrun, double x);               // F8.4

// A single character in upper case, for comparing answers.
char upper(char c);

// Trailing blanks removed.
std::string trim_trailing(std::string_view s);
// Leading blanks removed.
std::string trim_leading(std::string_view s);

}  // namespace vestromal
