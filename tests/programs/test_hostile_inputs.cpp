// Hostile inputs, run by the program as a script runs it: every one ends with its message and a
// failure status, or (a file from another system, a crystal relaxed again and again, values too
// wide for a file's fields) runs to its normal end without NaN, Inf or a corrupt field. The
// directive files are the fixtures in tests/data/hostile/; the table adds how each is run (a
// directory or a full device in place of a file).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

fs::path hostile(const std::string& name) { return fs::path(TEST_DATA_DIR) / "hostile" / name; }

// How the run is set up around its directive file.
enum class RunSetup {
  kPlain,          // the file on standard input
  kStdinDirectory, // standard input is a directory
  kFdatDirectory,  // a directory stands where fort.15 is to be written
  kSummaryFull,    // fort.12 is the full device
  kReportFull,     // standard output is the full device
  kCrlf,           // the file with CR LF line ends
  kTabs,           // the file with tabs between its words
};

struct Result {
  std::string report;
  std::string errors;
  int status = -1;
  std::string fdat;  // fort.15 as written
};

Result run(const std::string& input, RunSetup setup, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("kalmort_hostile_" + tag + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "input.dmain", std::ios::binary) << input;
  std::string in = "input.dmain";
  std::string out = "report.txt";
  if (setup == RunSetup::kStdinDirectory) in = ".";
  if (setup == RunSetup::kFdatDirectory) fs::create_directory(dir / "fort.15");
  if (setup == RunSetup::kSummaryFull) fs::create_symlink("/dev/full", dir / "fort.12");
  if (setup == RunSetup::kReportFull) out = "/dev/full";
  // The time limit keeps a run that would never end from holding up the suite.
  const std::string cmd = "cd '" + dir.string() + "' && timeout 120 '" + KALMORT_BIN + "' < " + in + " > " + out +
                          " 2> errors.txt";
  const int st = std::system(cmd.c_str());
  Result r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.report = testsupport::read_text_file(dir / "report.txt");
  r.errors = testsupport::read_text_file(dir / "errors.txt");
  if (fs::is_regular_file(dir / "fort.15")) r.fdat = testsupport::read_text_file(dir / "fort.15");
  fs::remove_all(dir);
  return r;
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(hostile(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string with_line_ends(const std::string& text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

std::string with_tabs(const std::string& text) {
  std::string out = text;
  std::replace(out.begin(), out.end(), ' ', '\t');
  return out;
}

// NaN or Inf printed as a number: the words NaN, Inf or Infinity standing alone.
bool has_non_finite(const std::string& text) {
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    while (!word.empty() && (word.back() == ']' || word.back() == ')' || word.back() == ',')) word.pop_back();
    while (!word.empty() && (word[0] == '[' || word[0] == '(' || word[0] == '-' || word[0] == '+')) word.erase(0, 1);
    if (word == "NaN" || word == "nan" || word == "Inf" || word == "inf" || word == "Infinity") return true;
  }
  return false;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The report of a run without the lines that differ between two runs of the same input: the
// run date and the timing table.
std::string comparable(const std::string& report) {
  std::istringstream in(report);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(" Run on ", 0) == 0) continue;
    if (line == "Timing information") break;
    out += line + "\n";
  }
  return out;
}

struct Case {
  const char* name;        // test tag
  const char* fixture;     // file in tests/data/hostile, or an example ("examples/...")
  RunSetup setup;
  int status;
  const char* message;     // expected in the report (or in the errors when the report is lost)
  std::function<void(const Result&)> check;  // further checks, may be empty
};

std::string input_of(const Case& c) {
  const std::string f = c.fixture;
  std::string text = f.rfind("examples/", 0) == 0 ? testsupport::example_text(f.substr(9)) : read_fixture(f);
  if (c.setup == RunSetup::kCrlf) text = with_line_ends(text, "\r\n");
  if (c.setup == RunSetup::kTabs) text = with_tabs(text);
  return text;
}

TEST(HostileInputs, EachEndsWithItsMessageAndStatus) {
  const std::vector<Case> cases = {
      {"anis", "anis_without_site_axes.dmain", RunSetup::kPlain, 1,
       " ERROR - the anisotropic repulsion (ANIS) needs the site axes of an ANIS block\n in the MOLE section", {}},
      {"anis_a", "anis_nonpositive_a.dmain", RunSetup::kPlain, 1,
       " ERROR - ANIS needs a positive A on its Buckingham line, value read in is   0.00000000E+00",
       [](const Result& r) { EXPECT_NE(r.report.find(" EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS"), std::string::npos); }},
      {"stdin_dir", "examples/rocksalt/rocksalt.dmain", RunSetup::kStdinDirectory, 1,
       " Error reading unit number        5 (standard input) Program terminating", {}},
      {"unit_zero", "cuto_unit_zero.dmain", RunSetup::kPlain, 1,
       " ERROR - CUTO lattice unit must lie above 0 and below 1000000 Angstroms, value read in is   0.0000E+00", {}},
      {"unit_huge", "cuto_unit_huge.dmain", RunSetup::kPlain, 1,
       " ERROR - CUTO lattice unit must lie above 0 and below 1000000 Angstroms, value read in is   1.0000E+21", {}},
      {"cut_missing", "cuto_cutoff_missing.dmain", RunSetup::kPlain, 1,
       " ERROR - CUTO cut-off must be given and above 0 lattice units, value read in is   0.0000E+00", {}},
      {"cut_negative", "cuto_cutoff_negative.dmain", RunSetup::kPlain, 1,
       " ERROR - CUTO cut-off must be given and above 0 lattice units, value read in is  -2.0000E+00", {}},
      {"far_atom", "fraction_far.dmain", RunSetup::kPlain, 1,
       " ERROR - BASI atom CL_core         has the fractional coordinate  -1.0000E+08 along axis 3; the limit is 1000000",
       [](const Result& r) { EXPECT_NE(r.report.find(" Execution terminated before VARNO"), std::string::npos); }},
      {"rho", "buckingham_negative_rho.dmain", RunSetup::kPlain, 1,
       " ERROR - THE BUCKINGHAM RHO OF BUCK MUST BE POSITIVE, VALUE READ IN IS  -0.30780000E+00", {}},
      {"pressure", "pressure_not_finite.dmain", RunSetup::kPlain, 1, " ERROR - PRES pressure is not finite: 1.0E999 GPa", {}},
      {"not_finite", "energy_not_finite.dmain", RunSetup::kPlain, 1,
       " ERROR - the lattice energy is not finite (sites too close or a potential without a minimum?)", {}},
      {"search_distance", "search_distance_huge.dmain", RunSetup::kPlain, 1,
       " ERROR - a search distance of   2.0353E+19 lattice units reaches beyond 1000000 cells along lattice vector 1", {}},
      {"cutoff_201", "cuto_cutoff_201.dmain", RunSetup::kPlain, 1,
       " ERROR - a real-space cut-off of  2.0100E+02 lattice units needs a supercell of        697 x        697 x"
       "        697 cells; at most 65536 images can be held",
       {}},
      {"dense_cell", "dense_cell.dmain", RunSetup::kPlain, 1,
       " ERROR - a real-space cut-off of  1.9500E+01 lattice units over   294 sites in a cell of  1.0000E+00 cubic"
       " lattice units\n would list about  1.359E+09 pairs (  5.437E+09 bytes); at most  4.000E+09 bytes",
       {}},
      {"too_close", "sites_too_close.dmain", RunSetup::kPlain, 1,
       " ERROR - sites came closer than the smallest allowed separation (see above): the run stops",
       [](const Result& r) { EXPECT_NE(r.report.find("are separated by less than CUTSHL"), std::string::npos); }},
      {"fort15_dir", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kFdatDirectory, 1,
       " Error - unable to open fort.15 for writing: its output is lost",
       [](const Result& r) {
         EXPECT_EQ(count(r.report, "fort.15"), 1u) << "one message for the file, not one per record";
         EXPECT_NE(r.report.find(" STOP directive encountered."), std::string::npos) << "the run goes on to its end";
       }},
      {"fort12_full", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kSummaryFull, 1,
       " Error - unable to write fort.12: its output is lost",
       [](const Result& r) { EXPECT_EQ(count(r.report, "unable to write fort.12"), 1u); }},
      {"report_full", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kReportFull, 1,
       " Error - unable to write standard output: its output is lost", {}},
      {"invalid_number", "invalid_number.dmain", RunSetup::kPlain, 1, "\n Error - Invalid format for F variable\n\n Line read: CUTO 5.64 2.0E0\n", {}},
      {"one_site", "atoms_on_one_site.dmain", RunSetup::kPlain, 1,
       " ERROR - Basis species   1 and 200 are at equivalent lattice sites.",
       [](const Result& r) {
         // One report per atom after the first (199), not one per pair (19900).
         EXPECT_EQ(count(r.report, "are at equivalent lattice sites."), 199u);
         EXPECT_NE(r.report.find("         Basis species 200 shares its site with   199 earlier species in all."),
                   std::string::npos);
       }},
      {"z_zero", "contacts_without_z.dmain", RunSetup::kPlain, 0, " Intermolecular contacts and energies",
       [](const Result& r) {
         EXPECT_NE(r.report.find(" Coulomb       Charge + Dipole                   n/a\n"), std::string::npos);
         EXPECT_NE(r.report.find("               C/r**6                            n/a\n"), std::string::npos);
       }},
      {"cell_fields", "cell_field_overflow.dmain", RunSetup::kPlain, 0, " STOP directive encountered.",
       [](const Result& r) {
         // Edges of 2.1 million Å: asterisks in the mantissa fields (6I6) and the decimal-count
         // fields (6I1) of a, b and c; the angles of 60 degrees as they are.
         ASSERT_FALSE(r.fdat.empty());
         const std::string cell = r.fdat.substr(r.fdat.find('\n') + 1, 42);
         EXPECT_EQ(cell, "******************600000600000600000***444") << r.fdat;
       }},
      {"stages", "repeated_stages.dmain", RunSetup::kPlain, 0, " STOP directive encountered.",
       [](const Result& r) {
         EXPECT_EQ(count(r.report, "Commencing with VARNO calculation."), 16u);
         // Every stage converges; none runs into apparent negative curvature or the cycle limit.
         EXPECT_EQ(count(r.report, "INVALID MINIMISATION"), 0u);
         EXPECT_EQ(count(r.report, "      VALID MINIMISATION"), 16u);
         EXPECT_EQ(count(r.report, "Number of cycles has reached maximum"), 0u);
         EXPECT_EQ(count(r.report, "****"), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(input_of(c), c.setup, c.name);
    EXPECT_EQ(r.status, c.status) << r.report.substr(r.report.size() > 3000 ? r.report.size() - 3000 : 0);
    const std::string& where = c.setup == RunSetup::kReportFull ? r.errors : r.report;
    EXPECT_NE(where.find(c.message), std::string::npos) << where.substr(where.size() > 3000 ? where.size() - 3000 : 0);
    EXPECT_FALSE(has_non_finite(r.report));
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    if (c.check) c.check(r);
  }
}

// A file saved on another system (CR LF line ends) or with tabs between its words runs exactly as
// the plain file does.
TEST(HostileInputs, LineEndsAndTabsOfOtherSystemsReadAsTheyWereWritten) {
  for (const char* example : {"examples/rocksalt/rocksalt_relax.dmain", "examples/bonded/quartz_bonded.dmain"}) {
    SCOPED_TRACE(example);
    const Case plain{"plain", example, RunSetup::kPlain, 0, "", {}};
    const Result p = run(input_of(plain), RunSetup::kPlain, "plain");
    ASSERT_EQ(p.status, 0) << p.report;
    for (RunSetup s : {RunSetup::kCrlf, RunSetup::kTabs}) {
      const Case c{"other", example, s, 0, "", {}};
      const Result r = run(input_of(c), s, s == RunSetup::kCrlf ? "crlf" : "tabs");
      EXPECT_EQ(r.status, 0) << r.report;
      EXPECT_EQ(comparable(r.report), comparable(p.report));
    }
  }
}

}  // namespace
