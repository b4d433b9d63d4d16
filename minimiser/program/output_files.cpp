// minimiser/program/output_files.cpp — the result files of a run: never mixed with an earlier
// run's, and known to be writable before a calculation spends its time.
#include "program/output_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "relaxation/calculation_outputs.hpp"

namespace kalmort {
namespace {

constexpr const char* kDerivativeFile = "fort.30";
constexpr const char* kSimpleStructureFile = "fort.13";

// A file fort.13 that this program wrote: the simple structure form, whose first record is the
// CELL line. A potential file for PT13 begins with a potential or its species, never with CELL.
bool simple_structure_written_here(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::string first;
  std::getline(in, first);
  return first.rfind("CELL", 0) == 0;
}

// The files of a VOID scan: outvoid and the five digits of its first point.
bool void_scan_file(const std::string& name) {
  constexpr std::string_view kStem = "outvoid";
  if (name.size() != kStem.size() + 5 || name.compare(0, kStem.size(), kStem) != 0) return false;
  for (std::size_t k = kStem.size(); k < name.size(); ++k) {
    if (name[k] < '0' || name[k] > '9') return false;
  }
  return true;
}

// A regular file of that name (not a link, not a directory).
bool plain_file(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> result_files() {
  static constexpr const char* kNames[] = {"fort.8",  "fort.10", "fort.12", "fort.13", "fort.13.new", "fort.14",
                                           "fort.15", "fort.16", "fort.17", "fort.30"};
  return {std::begin(kNames), std::end(kNames)};
}

void clear_earlier_results() {
  for (const std::string& name : result_files()) {
    if (name == kDerivativeFile || !plain_file(name)) continue;
    if (name == kSimpleStructureFile && !simple_structure_written_here(name)) continue;
    ::unlink(name.c_str());
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (void_scan_file(name) && plain_file(name)) ::unlink(name.c_str());
  }
}

void check_results_writable(bool pt13_given) {
  const std::vector<std::string> written = {"fort.8", "fort.12", pt13_given ? "fort.13.new" : kSimpleStructureFile,
                                            "fort.15", "fort.16"};
  for (const std::string& name : written) check_existing_file_writable(name, "the result file " + name);
  if (!directory_takes_new_files()) {
    refuse_calculation("the working directory takes no new files (fort.12 and the structure files)");
  }
}

}  // namespace kalmort
