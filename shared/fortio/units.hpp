// shared/fortio/units.hpp — numbered I/O units: 5 is standard input, 6 standard output, 0 the
// standard error stream, any other unit n is the file fort.n in the working directory unless it
// was opened by name. Records are lines; a unit is opened on first use and every unit is
// flushed at the end.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace fortio {

// Status of a record read: 0 success, -1 end of file, a positive value for any other failure.
inline constexpr int kEndOfFile = -1;
inline constexpr int kCannotOpen = 2;  // the unit's file does not exist or cannot be read

// Writes one record (a line) to the unit.
void write_record(int unit, const std::string& record);

// Reads the next record of the unit into `record` (without its line end); returns the status.
int read_record(int unit, std::string& record);

// Unformatted sequential records, in the layout gfortran gives them: the record's length in
// bytes as a 4-byte integer, its bytes, and the length again. Writing and reading share the
// unit table with the formatted records (rewind and close act on both); switching between
// writing and reading starts the file again from its first record.
void write_unformatted(int unit, const void* data, std::size_t bytes);

// Reads the next unformatted record into BYTES; returns 0, kEndOfFile when no record is left,
// kCannotOpen when the file does not exist, and kDamagedRecord when the record's length words
// are cut short or disagree.
inline constexpr int kDamagedRecord = 3;
int read_unformatted(int unit, std::vector<char>& bytes);

// The number of the record the unit read last: records read since the file was opened or
// rewound (0 before the first read, and for a unit not being read).
int records_read(int unit);

// Attaches a named file to a unit; the file is opened when the unit is first read or written.
// Unit 5 opened by name reads that file instead of standard input.
void open_unit(int unit, const std::string& file_name);

// Opens an existing file on a unit (Fortran status old). Returns false, leaving the unit as it
// was, when no such file exists; nothing is thrown or printed.
bool open_old(int unit, const std::string& file_name);

// Opens a file on a unit for writing from its start, creating it or emptying an existing one at
// once (Fortran status replace). Returns false when the file cannot be created.
bool open_replace(int unit, const std::string& file_name);

// True when a file (not a directory) of that name exists.
bool file_exists(const std::string& file_name);

// Positions the unit at its first record (a later write starts the file again). Standard input
// is rewound only while it is held (hold_standard_input); otherwise rewinding it does nothing.
void rewind_unit(int unit);

// Closes the unit; a later use opens it again from its beginning. Closing unit 5 closes
// standard input for the rest of the run: the unit is then free for a file opened by name.
void close_unit(int unit);

// Keeps every record read from standard input, so that rewinding unit 5 reads them again from
// the first (the stream itself is read once, record by record, as the program asks).
void hold_standard_input();

// Drops a carriage return at the end of every record read (files written on other systems end
// their lines with CR LF). Off unless a program switches it on.
void drop_carriage_returns(bool on);

// True when the unit's file exists (for units attached to files).
bool unit_file_exists(int unit);

// The file name a unit uses ("fort.n" unless opened by name; "standard input" and "standard
// output" for units 5 and 6 while they are the process's streams).
std::string unit_file_name(int unit);

// Flushes every unit that has been written.
void flush_all();

// True when output to some file (or to standard output) was lost: a file could not be opened
// for writing or its records could not be written out. Each such file is reported once, when
// the loss is first seen, on standard output (standard error for standard output itself).
bool output_lost();

// Test support: read unit 5 from / write unit 6 to the given streams instead of the
// process's standard streams (nullptr restores them). Closes every file unit as well.
// Redirecting unit 5 forgets the records held from the previous stream and reopens it.
void redirect_standard_units(std::istream* in, std::ostream* out);
void redirect_standard_error(std::ostream* err);
void reset_units();

}  // namespace fortio
