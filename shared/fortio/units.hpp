// shared/fortio/units.hpp — numbered I/O units: 5 is standard input, 6 standard output, 0 the
// standard error stream, any other unit n is the file fort.n in the working directory unless it
// was opened by name. Records are lines; a unit is opened on first use and every unit is
// flushed at the end.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fortio {

// Status of a record read: 0 success, -1 end of file, a positive value for any other failure.
inline constexpr int kEndOfFile = -1;
inline constexpr int kCannotOpen = 2;  // the unit's file does not exist or cannot be read

// Writes one record (a line) to the unit.
void write_record(int unit, const std::string& record);

// Reads the next record of the unit into `record` (without its line end); returns the status.
// A byte-order mark that some editors put at the start of a text file is not part of the first
// record.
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

// Reads the next record of a file unit into `record` without taking it: the next read_record
// returns the same record. Returns the status read_record would (standard input cannot be
// looked ahead in and returns kCannotOpen).
int peek_record(int unit, std::string& record);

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

// The files whose output was lost, in the order the losses were seen.
std::vector<std::string> lost_output_files();

// How a file stands for writing, as the file system shows it now: absent (to be made new), a
// directory in its place, a file that may not be written, or one that may.
enum class FileStanding { Absent, Directory, ReadOnly, Writable };
FileStanding file_standing(const std::string& file_name);

// Why a file cannot be written, as the file system shows it now: a directory stands there, the
// file or its directory may not be written, or (neither) the device refused the records.
std::string why_not_written(const std::string& file_name);

// The last records written to standard output (at most a few dozen, the oldest first): the
// message a program stops on, to be repeated on standard error.
std::vector<std::string> recent_standard_output();

// True when standard input is a terminal (a person at the keyboard, not a file or a pipe).
bool standard_input_is_terminal();

// True when standard error and standard output are one file (a terminal, or 2>&1): a message
// repeated on standard error would then show twice.
bool standard_error_is_standard_output();

// ---------------------------------------------------------------------------------------------
// Inputs are never written over. Every file the run reads is remembered by its identity (device
// and inode, so another name for the same file, a hard or a symbolic link, is the same file);
// a unit that is about to write from the start a file that the run read through another unit
// refuses: a message on standard output and the failure status. (A unit that writes back the
// file it read itself, a derivative file read again later, is the program's own round trip.)

// Remembers standard input as an input of the run when it is a file.
void protect_standard_input();

// The first of NAMES that is the same file as standard input, or "" (standard input not a file,
// or none of them).
std::string standard_input_among(const std::vector<std::string>& names);

// Output held back: from the call on, the records written to every file unit are kept in memory
// and no file is opened for writing, until the run ends and releases them. Before it does, it
// asks whether some held file is an input of the run; nothing is written when one is.
void hold_file_output();

// The first held file that is the same file as an input of the run: {output, input}, or two
// empty names.
std::pair<std::string, std::string> held_output_conflict();

// Forgets the held records: nothing of them will be written.
void discard_held_output();

// Forgets the records held for one file.
void discard_held_file(const std::string& file_name);

// True when records for the named file are held.
bool output_held(const std::string& file_name);

// The names of the files whose records are held, in the order of their first records.
std::vector<std::string> held_file_names();

// The text that releasing the held records of the named file would write ("" when none are held).
std::string held_text(const std::string& file_name);

// Writes every held file from its start, in the order of their first records, and stops
// holding. A file that cannot be written is reported as lost output.
void release_held_output();

// ---------------------------------------------------------------------------------------------
// Failures the run reports and goes on past. The run still ends at its normal end, and then with
// the failure status, so that a script never takes a report of errors or a result with a field
// of asterisks for a good result.

// A failure that needs no further message (its message is in the report).
void note_failure();
bool failure_noted();

// Every record written to the unit from now on that begins with the word ERROR (after blanks or
// a slash) notes a failure.
void watch_for_errors(int unit);

// A number too wide for its field was written as asterisks to the unit's file.
void note_overflow(int unit);

// The files that received such asterisks, in the order of the first.
std::vector<std::string> overflowed_files();

// Fields the editors have filled with asterisks so far (a number that did not fit): a write
// that ends with more of them than it began with holds such a field. Only differences are read,
// so the count never needs resetting; restore_overflow_fields takes back the fields of an edit
// that was made again wider.
void count_overflow_field();
long overflow_fields();
void restore_overflow_fields(long count);

// A field edited by hand (the single-field editors of format.hpp) came out as asterisks: the
// next write to a unit prints it, so that write is charged with the overflow.
void note_pending_overflow();
// Whether a hand-edited overflow waits for its write; the wait ends with the call.
bool take_pending_overflow();

// ---------------------------------------------------------------------------------------------
// The unit table of a run. Every call above reaches its unit through the table in use: the table
// of the run in progress, or outside any run (a test that calls one reader by itself) the
// process's own. What a table holds is a run's: its open files and the names its units were
// opened by, standard input as the run has read, rewound or closed it, the output it holds back,
// the files it read, and every note of a failure it went on past or of a fatal message shown.
// Where the standard units point (redirect_standard_units below) belongs to the process.
class UnitTable {
 public:
  UnitTable();
  ~UnitTable();
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;

  struct State;  // the table itself (fortio/units.cpp)

 private:
  friend class UnitTableInUse;
  std::unique_ptr<State> state_;
};

// Puts a run's table in use for as long as the object lives. The run starts with no unit open and
// nothing noted, whatever the table held before; when the object goes, every unit of the table is
// flushed and closed (its files complete on disk, nothing left open for a later run to write
// into), and the table that was in use before is in use again.
class UnitTableInUse {
 public:
  explicit UnitTableInUse(UnitTable& table);
  ~UnitTableInUse();
  UnitTableInUse(const UnitTableInUse&) = delete;
  UnitTableInUse& operator=(const UnitTableInUse&) = delete;

 private:
  UnitTable::State* previous_;
};

// Test support: read unit 5 from / write unit 6 to the given streams instead of the
// process's standard streams (nullptr restores them). Forgets what the table in use has
// gathered about its run (files read and held, failures noted) and the records held from the
// previous standard input. reset_units closes every file unit of the table in use as well.
void redirect_standard_units(std::istream* in, std::ostream* out);
void redirect_standard_error(std::ostream* err);
void reset_units();

}  // namespace fortio
