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

void configure_kalmort_tokenizer() {
  shared::configure_tokenizer(400, 200, 6, false, 120);
  shared::tokenizer().echo_line_on_error = true;
}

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
  if (ipos == 0) {
    w.last_taken = 0;
    w.count = 0;
    w.error_type = 0;
  }
  std::string record;
  iostat = fortio::read_record(iunit, record);
  // Not a single record on standard input, or only blank lines: no directive file was given.
  if (iostat == fortio::kEndOfFile && iunit == 5 && !w.word_read && fortio::unit_file_name(5) == "standard input") {
    refuse_without_directive_file(fortio::records_read(5) == 0 ? "empty" : "blank");
  }
  if (iostat == fortio::kEndOfFile) {
    fortio::write(6, R"(1X,"End of file unit number ",I8," Program terminating")", iunit);
    fortio::stop(fortio::kFatal);
  }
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
