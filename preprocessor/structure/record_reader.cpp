// preprocessor/structure/record_reader.cpp — records into the word buffer.
#include "structure/record_reader.hpp"

#include <algorithm>
#include <string>

#include "fortio/units.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "tokenizer.hpp"

namespace vestromal {

namespace {

constexpr int kBufferChars = 1600;
constexpr int kBufferWords = 800;
constexpr int kRecordLength = 80;
constexpr int kListingUnit = 21;

int character_class(char c) {
  if (c == ' ') return 1;
  if (c == '+') return 2;
  if (c == '=') return 3;
  if (c == '!') return 4;
  if (c >= '0' && c <= '9') return 5;
  return 0;
}

}  // namespace

void configure_vestromal_tokenizer() {
  shared::configure_tokenizer(kBufferChars, kBufferWords, kListingUnit, true, kRecordLength);
}

namespace {

// Reads one record of UNIT into the buffer after POSITION: the first COLUMNS characters of it,
// or with COLUMNS 0 the whole record, which must then fit the buffer. The rest as `input`.
void read_record_into_buffer(VestromalRun& vrun, int unit, int& status, int& position, int columns) {
  auto& shelxw = vrun.shelxw;
  shared::Tokenizer& t = shared::tokenizer();
  shared::WordTable& w = t.work;
  ++w.records_read;
  t.source_unit = unit;
  if (position == 0) {
    w.last_taken = 0;
    w.count = 0;
    w.error_type = 0;
  }
  const int first = position + 1;
  const int room = std::min(kBufferChars, static_cast<int>(t.workch.size()));
  std::string record;
  status = fortio::read_record(unit, record);
  int last = std::min(position + columns, room);
  if (columns == 0) {
    // The whole line: a line cut short would lose the values at its end without a word (a
    // potential's range, a bond length), so one that the buffer cannot hold is refused.
    const std::size_t used = status == 0 ? record.find_last_not_of(" \t\r") + 1 : 0;
    if (status == 0 && used > static_cast<std::size_t>(room - position)) {
      fatal(vrun.cact, R"(/," Error - line ",I0," of ",A," holds ",I0," characters; VESTROMAL reads lines of up to ",I0,)"
                       R"(" characters.",/," Break the line, or remove the blanks that pad it.",/)",
            fortio::records_read(unit), fortio::unit_file_name(unit), static_cast<int>(used), room - position);
      stop_fatal();
    }
    // At least the record length, so that a short line leaves no character of a longer one
    // before it in the columns a reader looks at.
    const int length = std::max(w.record_length, status == 0 ? static_cast<int>(record.size()) : 0);
    last = std::min(position + length, room);
  }
  if (status == 0) {
    // A short record is padded with blanks; characters beyond the record length are dropped. A
    // tab, which editors and other programs put between words, separates words as a blank does.
    for (int col = first; col <= last; ++col) {
      const std::size_t k = static_cast<std::size_t>(col - first);
      const char c = k < record.size() ? record[k] : ' ';
      t.workch[static_cast<std::size_t>(col - 1)] = c == '\t' ? ' ' : c;
    }
  }
  // On a failed read the positions keep what an earlier record left there, and the word list
  // is rebuilt from those characters.
  for (int col = first; col <= last; ++col) shelxw(col) = character_class(t.workch[static_cast<std::size_t>(col - 1)]);
  shared::split_words(first, last, position);
}

}  // namespace

void input(VestromalRun& vrun, int unit, int& status, int& position) {
  read_record_into_buffer(vrun, unit, status, position, shared::tokenizer().work.record_length);
}

void input_whole_line(VestromalRun& vrun, int unit, int& status) {
  int position = 0;
  read_record_into_buffer(vrun, unit, status, position, 0);
}

}  // namespace vestromal
