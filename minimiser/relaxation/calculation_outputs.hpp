// minimiser/relaxation/calculation_outputs.hpp — the files a calculation writes, known to be
// writable before it spends its time: the results of every calculation (program/output_files),
// and, once the stage has read its settings, the files those settings ask for.
#pragma once

#include <string>

namespace kalmort {

struct Stage;

// The calculation is not started: its results could not be written. WHAT says which file and why
// ("the result file fort.12 is a directory"). The run stops.
[[noreturn]] void refuse_calculation(const std::string& what);

// Stops the run (refuse_calculation) when NAME stands on a directory or on a file that may not be
// written; DESCRIPTION names the file in the message ("the result file fort.12"). A file that is
// not there is left to the check of the working directory.
void check_existing_file_writable(const std::string& name, const std::string& description);

// True when the working directory takes a new file: one is made and removed again.
bool directory_takes_new_files();

// The files STAGE's calculation writes by its settings besides the results of every calculation,
// each checked as above (and, where it is to be made new, the working directory too):
// - the derivative file fort.30, where a matrix of second derivatives is made by differences or
//   by the energy driver without symmetry tables (the final properties of a relaxation, every
//   cycle with induced moments, the property route's phonons); not under R2ND, whose stored
//   matrix is read first from that file;
// - the contact file fort.17, for CCLS while the report is written;
// - the VOID scan's file outvoid<first point>, for a relaxation with VOID, once void.input has
//   been read through and checked (a fault in it stops the run here, before the relaxation).
void check_stage_outputs(const Stage& stage, bool properties_route, bool void_scan);

}  // namespace kalmort
