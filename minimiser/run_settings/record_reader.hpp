// minimiser/run_settings/record_reader.hpp — KALMORT's record reader over the shared word readers.
#pragma once

namespace kalmort {

// Sets the tokenizer to KALMORT's buffers: 400 characters, 200 words, record length 120,
// messages on unit 6.
void configure_kalmort_tokenizer();

// Reads one record of IUNIT into the line buffer after column IPOS and splits it into words.
// IOSTAT returns the read status (always 0: the end of the file and every read error stop the
// program with a message naming the unit); IPOS returns the column of the last non-blank
// character (unchanged when the record holds only blanks). Tabs and carriage returns are read
// as blanks.
void input(int iunit, int& iostat, int& ipos);

}  // namespace kalmort
