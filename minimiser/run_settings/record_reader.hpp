// minimiser/run_settings/record_reader.hpp — KALMORT's record reader over the shared word readers.
#pragma once

#include <string>

namespace kalmort {

// Sets the tokenizer to KALMORT's buffers: 400 characters, 200 words, record length 120,
// messages on unit 6; every file is read with the carriage return of a CR LF line end dropped.
void configure_kalmort_tokenizer();

// Stops the run when there is no directive file to read (standard input is a terminal or
// empty, as WHY says), with the line that shows how the program is run.
[[noreturn]] void refuse_without_directive_file(const char* why);

// Reads one record of IUNIT into the line buffer after column IPOS and splits it into words.
// IOSTAT returns the read status (always 0: the end of the file and every read error stop the
// program with a message naming the unit; a standard input that is empty or holds only blank
// lines with the line that shows how the program is run); IPOS returns the column of the last non-blank
// character (unchanged when the record holds only blanks). Tabs and carriage returns are read
// as blanks.
void input(int iunit, int& iostat, int& ipos);

// The directive the loop is carrying out: its word and the line it stands on. A directive file
// that ends before its STOP line is then reported as ending inside that directive's section (or
// after it, once directive_done has been called), so that the user knows where it was cut.
void directive_begun(const std::string& word, int line);
void directive_done();

// Reads records of IUNIT with `input` (from column 1) until one holds a word: a line without
// words inside a section is skipped, never taken as a line of values or a keyword.
void input_line_with_words(int iunit);

}  // namespace kalmort
