// minimiser/program/output_files.hpp — the result files of a run: never mixed with an earlier
// run's, and known to be writable before a calculation spends its time.
#pragma once

#include <string>
#include <vector>

namespace kalmort {

// The files the program writes its results to: the final structure, graphic and matrix files,
// the summary, the simple, FDAT and SHELX structure files, the contact and derivative files.
// A constant list: each call makes the run its own copy.
std::vector<std::string> result_files();

// Removes the result files an earlier run left in the working directory, so that the files
// there after this run are its own, whether it ends normally, fails or is interrupted. Kept:
// the derivative file fort.30, which R2ND reads back in a later run; a fort.13 that is no
// structure written by this program (the potential file that PT13 reads); and any result file
// that is a link to another file (written through, as before). Nothing is printed: a file that
// cannot be removed is found by the check before the first calculation.
void clear_earlier_results();

// Before a calculation: the working directory takes new files and none of the results every
// calculation writes (fort.8, fort.12, fort.13 or under PT13 fort.13.new, fort.15, fort.16)
// stands on a directory or a file that cannot be written. Otherwise the run stops with a message
// naming the file, before the relaxation rather than after it. The files that a calculation's
// own settings ask for are checked by the stage once it has read them
// (relaxation/calculation_outputs.hpp).
void check_results_writable(bool pt13_given);

}  // namespace kalmort
