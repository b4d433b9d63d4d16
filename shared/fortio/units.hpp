// shared/fortio/units.hpp — numbered I/O units: 5 is standard input, 6 standard output, any
// other unit n is the file fort.n in the working directory unless it was opened by name.
// Records are lines; a unit is opened on first use and every unit is flushed at the end.
#pragma once

#include <iosfwd>
#include <string>

namespace fortio {

// Status of a record read: 0 success, -1 end of file, a positive value for any other failure.
inline constexpr int kEndOfFile = -1;
inline constexpr int kCannotOpen = 2;  // the unit's file does not exist or cannot be read

// Writes one record (a line) to the unit.
void write_record(int unit, const std::string& record);

// Reads the next record of the unit into `record` (without its line end); returns the status.
int read_record(int unit, std::string& record);

// Attaches a named file to a unit; the file is opened when the unit is first read or written.
void open_unit(int unit, const std::string& file_name);

// Positions the unit at its first record (a later write starts the file again).
void rewind_unit(int unit);

// Closes the unit; a later use opens it again from its beginning.
void close_unit(int unit);

// True when the unit's file exists (for units attached to files).
bool unit_file_exists(int unit);

// The file name a unit uses ("fort.n" unless opened by name).
std::string unit_file_name(int unit);

// Flushes every unit that has been written.
void flush_all();

// Test support: read unit 5 from / write unit 6 to the given streams instead of the
// process's standard streams (nullptr restores them). Closes every file unit as well.
void redirect_standard_units(std::istream* in, std::ostream* out);
void reset_units();

}  // namespace fortio
