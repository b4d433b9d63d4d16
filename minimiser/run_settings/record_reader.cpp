// minimiser/run_settings/record_reader.cpp — reads directive-file records into the line buffer.
#include "run_settings/record_reader.hpp"

#include <algorithm>
#include <string>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "run_settings/print_control.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

// What the directive loop is doing, as the reader of its file sees it (one run at a time: the
// reader's own state, set afresh with the tokenizer at the start of every run).
struct DirectiveInProgress {
  std::string word;    // the last directive word the loop dispatched ("" before the first)
  int line = 0;        // its line of the directive file
  bool inside = false;  // its action is still reading (its section, a STAR settings block)
};
DirectiveInProgress& in_progress() {
  static DirectiveInProgress state;
  return state;
}

// What ends the section of a directive that reads lines after its own.
std::string section_end(const std::string& word) {
  if (word == "LATT") return "its three lattice-vector lines";
  if (word == "STAR") return "the line STAR that ends its settings block";
  return "its ENDS line";
}

// A directive file that ends before its STOP line: where it was cut, and what it needs.
[[noreturn]] void directive_file_ended() {
  const DirectiveInProgress& d = in_progress();
  const std::string file = fortio::unit_file_name(5);
  const int last = fortio::records_read(5);
  if (d.inside) {
    fortio::write(6, R"(/," ERROR - the directive file (",A,") ended after line",I8," before its STOP line,",/,)"
                     R"(" inside the ",A4," section begun on line",I8,": complete the section with ",A,)"
                     R"(" and end the file with a line STOP",/)",
                  file, last, d.word, d.line, section_end(d.word));
  } else if (!d.word.empty()) {
    fortio::write(6, R"(/," ERROR - the directive file (",A,") ended after line",I8," before its STOP line;",/,)"
                     R"(" the last directive was ",A4," on line",I8,", read in full: end the file with a line STOP",/)",
                  file, last, d.word, d.line);
  } else {
    fortio::write(6, R"(/," ERROR - the directive file (",A,") ended after line",I8," before any directive",)"
                     R"(" and before its STOP line: end the file with a line STOP",/)",
                  file, last);
  }
  fortio::stop(fortio::kFatal);
}

// The end of unit IUNIT met where a reader asks for a line: the file was cut short, and the run
// stops saying where. WORD_READ: a line read so far held a word.
[[noreturn]] void file_ended(int iunit, bool word_read) {
  if (iunit == 5) {
    // Not a single record on standard input, or only blank lines: no directive file was given.
    if (!word_read && fortio::unit_file_name(5) == "standard input") {
      refuse_without_directive_file(fortio::records_read(5) == 0 ? "empty" : "blank");
    }
    directive_file_ended();
  }
  // The POTE section read from fort.13 (PT13) ends with its final ENDS, in that file.
  if (iunit == 13) {
    fortio::write(6, R"(/," ERROR - the potential file ",A," (PT13) ended after line",I8," before the final ENDS of its",)"
                     R"(" POTE section:",/," end each potential block and the section with an ENDS line",/)",
                  fortio::unit_file_name(13), fortio::records_read(13));
    fortio::stop(fortio::kFatal);
  }
  fortio::write(6, R"(1X,"End of file unit number ",I8," Program terminating")", iunit);
  fortio::stop(fortio::kFatal);
}

}  // namespace

void configure_kalmort_tokenizer() {
  // An invalid number is named by its word, file and line, as the user must find it.
  shared::configure_tokenizer(400, 200, 6, true, 120);
  shared::tokenizer().echo_line_on_error = true;
  in_progress() = DirectiveInProgress{};
  // Every file of the run is read as the directive file is: a line ended by CR LF (written on
  // another system) is the same line without its carriage return (void.input, fort.20, fort.13).
  fortio::drop_carriage_returns(true);
}

void directive_begun(const std::string& word, int line) { in_progress() = DirectiveInProgress{word, line, true}; }

void directive_done() { in_progress().inside = false; }

void refuse_without_directive_file(const char* why) {
  fortio::write(6, R"(" ERROR - standard input is ",A,": KALMORT reads its directive file on standard input",/,)"
                   R"(" and writes its report on standard output:  kalmort < file.dmain > file.out")",
                why);
  fortio::stop(fortio::kFatal);
}

void input(int iunit, int& iostat, int& ipos) {
  shared::Tokenizer& t = shared::tokenizer();
  shared::WordTable& w = t.work;
  ++w.records_read;
  t.source_unit = iunit;
  if (ipos == 0) {
    w.last_taken = 0;
    w.count = 0;
    w.error_type = 0;
  }
  std::string record;
  iostat = fortio::read_record(iunit, record);
  if (iostat == fortio::kEndOfFile) file_ended(iunit, w.word_read);
  // Any other failure (standard input is a directory, the file cannot be read) ends the run:
  // handing back an empty line would leave every loop that skips empty lines reading forever.
  if (iostat != 0) {
    fortio::write(6, R"(1X,"Error reading unit number ",I8," (",A,") Program terminating")", iunit,
                  fortio::unit_file_name(iunit));
    fortio::stop(fortio::kFatal);
  }
  // Columns ipos+1 .. ipos+L take the record, padded with blanks; nothing beyond the buffer.
  // Tabs and the carriage return of a line written on another system are blanks.
  const int length = std::min(w.record_length, static_cast<int>(t.workch.size()) - ipos);
  if (length <= 0) return;
  for (int i = 0; i < length; ++i) {
    const std::size_t col = static_cast<std::size_t>(ipos + i);
    const char c = i < static_cast<int>(record.size()) ? record[static_cast<std::size_t>(i)] : ' ';
    t.workch[col] = (c == '\t' || c == '\r') ? ' ' : c;
  }
  shared::split_words(ipos + 1, ipos + length, ipos);
  if (w.count > 0) w.word_read = true;
}

void input_line_with_words(int iunit) {
  do {
    int status = 0;
    int pos = 0;
    input(iunit, status, pos);
  } while (shared::tokenizer().work.count == 0);
}

}  // namespace kalmort
