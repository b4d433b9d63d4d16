// preprocessor/structure/record_reader.hpp — VESTROMAL's record reader: one text record of at
// most 80 characters into the shared word buffer (1600 characters, 800 words), with a class for
// every character and continuation records appended after the words already there.
#pragma once

namespace vestromal {

struct VestromalRun;

// Sets the word buffer to VESTROMAL's sizes (1600 characters, 800 words), record length 80,
// messages of the word readers on the listing file (unit 21), record counter 0.
void configure_vestromal_tokenizer();

// Reads one record of UNIT into buffer positions POSITION+1 .. POSITION+80 (POSITION 0 starts a
// fresh record and forgets the previous words). STATUS: 0 read, negative at end of file,
// positive for a read error; the run never stops here. Whatever the status the stretch is
// scanned again: classes into `shelxw`, words appended to the word list. POSITION returns the
// position of the last non-blank character (unchanged when there is none). Characters that
// would fall beyond the 1600-character buffer are not stored.
void input(VestromalRun& vrun, int unit, int& status, int& position);

// Reads one record of UNIT whole as a fresh record (at least 80 positions, blank-padded), for the
// files whose lines carry values to their end (the bond-length table, the potential file). A line
// longer than the buffer is refused, naming the file and the line. STATUS as for `input`.
void input_whole_line(VestromalRun& vrun, int unit, int& status);

}  // namespace vestromal
