// preprocessor/structure/record_reader.cpp — records into the word buffer.
#include "structure/record_reader.hpp"

#include <algorithm>
#include <string>

#include "fortio/units.hpp"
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

void input(VestromalRun& vrun, int unit, int& status, int& position) {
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
  const int last = std::min(position + w.record_length, room);
  std::string record;
  status = fortio::read_record(unit, record);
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

}  // namespace vestromal
