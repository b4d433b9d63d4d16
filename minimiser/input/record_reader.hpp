// minimiser/input/record_reader.hpp — KALMORT's record reader over the shared word readers.
#pragma once

namespace kalmort {

// Sets the tokenizer to KALMORT's buffers: 400 characters, 200 words, record length 120,
// messages on unit 6.
void configure_kalmort_tokenizer();

// Reads one record of IUNIT into the line buffer after column IPOS and splits it into words.
// IOSTAT returns the read status; IPOS returns the column of the last non-blank character
// (unchanged when the record holds only blanks). The end of the file stops the program.
void input(int iunit, int& iostat, int& ipos);

}  // namespace kalmort
