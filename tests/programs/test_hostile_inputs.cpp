// Hostile inputs, run by the programs as a script runs them: every one ends with its message and a
// failure status, or (a file from another system, a crystal relaxed again and again) runs to its
// normal end without NaN, Inf or a corrupt field; and no run changes a file it was given. The
// directive files and the damaged interface files are the fixtures in tests/data/hostile/, the
// preprocessor's structure sets those in tests/data/hostile/vestromal/; the table adds how each
// is run (a directory or a full device in place of a file, an input under the name of an
// output).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

fs::path hostile(const std::string& name) { return fs::path(TEST_DATA_DIR) / "hostile" / name; }

// How the run is set up around its inputs.
enum class RunSetup {
  kPlain,            // the directive file on standard input
  kStdinDirectory,   // standard input is a directory
  kFdatDirectory,    // a directory stands where fort.15 is to be written
  kSummaryFull,      // fort.12 is the full device
  kReportFull,       // standard output is the full device
  kCrlf,             // the file with CR LF line ends
  kTabs,             // the file with tabs between its words
  kLinkedAsSummary,  // the directive file is linked (hard link) as fort.12
  kDirectiveDirectory,  // a directory stands where the preprocessor's directive file is to be written
  kInterfaceDirectory,  // a directory stands where fort.20 is to be written
  kStructureLinkedAsInterface,  // the structure file is linked (hard link) as fort.20
  kSummaryDirectory,    // a directory stands where fort.12 is to be written
  kListingDirectory,    // a directory stands where the preprocessor's listing fort.21 is to be written
};

enum class Program { kKalmort, kVestromal };

struct Result {
  std::string report;  // standard output
  std::string errors;  // standard error
  int status = -1;
  std::map<std::string, std::string> files;  // every file of the directory after the run
  std::string file(const std::string& name) const {
    const auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
  }
};

std::string read_fixture(const std::string& name) {
  std::ifstream in(hostile(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of a hostile fixture ("name"), of a shipped example ("examples/..."), or of a
// structure set of the preprocessor ("vestromal/...").
std::string fixture_text(const std::string& f) {
  return f.rfind("examples/", 0) == 0 ? testsupport::example_text(f.substr(9)) : read_fixture(f);
}

// The regular files of a directory and their contents.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) m[e.path().filename().string()] = testsupport::read_text_file(e.path());
  }
  return m;
}

struct Run {
  Program program = Program::kKalmort;
  RunSetup setup = RunSetup::kPlain;
  std::string stdin_name = "input.dmain";                   // the file on standard input
  std::vector<std::pair<std::string, std::string>> files;   // the inputs: name, text
  long memory_mb = 0;                                       // a memory limit (0: none)
  std::vector<std::string> may_change;                      // inputs the run may rewrite
};

// Runs the program in a directory of its own holding the inputs, and checks that the run left
// every input as it was (the run's own outputs aside).
Result run(const Run& w, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("hostile_" + tag + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, text] : w.files) std::ofstream(dir / name, std::ios::binary) << text;
  std::string in = w.stdin_name;
  std::string out = "report.txt";
  if (w.setup == RunSetup::kStdinDirectory) in = ".";
  if (w.setup == RunSetup::kFdatDirectory) fs::create_directory(dir / "fort.15");
  if (w.setup == RunSetup::kSummaryFull) fs::create_symlink("/dev/full", dir / "fort.12");
  if (w.setup == RunSetup::kReportFull) out = "/dev/full";
  if (w.setup == RunSetup::kLinkedAsSummary) fs::create_hard_link(dir / w.stdin_name, dir / "fort.12");
  if (w.setup == RunSetup::kDirectiveDirectory) fs::create_directory(dir / "co.dmain");
  if (w.setup == RunSetup::kInterfaceDirectory) fs::create_directory(dir / "fort.20");
  if (w.setup == RunSetup::kStructureLinkedAsInterface) fs::create_hard_link(dir / "linked.res", dir / "fort.20");
  if (w.setup == RunSetup::kSummaryDirectory) fs::create_directory(dir / "fort.12");
  if (w.setup == RunSetup::kListingDirectory) fs::create_directory(dir / "fort.21");
  const std::map<std::string, std::string> given = files_of(dir);
  std::string limit;
  if (w.memory_mb > 0) {
#if defined(__SANITIZE_ADDRESS__)
    limit = "ASAN_OPTIONS=hard_rss_limit_mb=" + std::to_string(w.memory_mb) + " ";
#else
    limit = "ulimit -v " + std::to_string(w.memory_mb * 1024) + "; ";
#endif
  }
  const std::string program = w.program == Program::kKalmort ? KALMORT_BIN : VESTROMAL_BIN;
  // The time limit keeps a run that would never end from holding up the suite.
  const std::string cmd = "cd '" + dir.string() + "' && " + limit + "timeout 120 '" + program + "' < " + in + " > " +
                          out + " 2> errors.txt";
  const int st = std::system(cmd.c_str());
  Result r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.report = testsupport::read_text_file(dir / "report.txt");
  r.errors = testsupport::read_text_file(dir / "errors.txt");
  r.files = files_of(dir);
  for (const auto& [name, text] : given) {
    if (std::find(w.may_change.begin(), w.may_change.end(), name) != w.may_change.end()) continue;
    EXPECT_EQ(r.file(name), text) << "the input " << name << " was changed";
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << "the input " << name << " was removed";
  }
  fs::remove_all(dir);
  return r;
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

using testsupport::last_line;

// The cycle a divergence message names ("at cycle     N"), or -1.
int divergence_cycle(const std::string& text) {
  const std::string mark = "ERROR - the relaxation diverges: at cycle";
  const std::size_t p = text.find(mark);
  return p == std::string::npos ? -1 : std::atoi(text.c_str() + p + mark.size());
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

using Files = std::vector<std::pair<std::string, std::string>>;

struct Case {
  const char* name;        // test tag
  const char* fixture;     // KALMORT's directive file: in tests/data/hostile, or an example ("examples/...")
  RunSetup setup;
  int status;
  const char* message;     // expected in what the run printed (standard output and error, and the
                           // preprocessor's listing and prompt files)
  std::function<void(const Result&)> check;  // further checks, may be empty
  Program program = Program::kKalmort;
  Files inputs = {};               // further input files: name, text
  std::string stdin_name = "";     // the directive file's name (KALMORT), or the file on standard
                                   // input (VESTROMAL; default: the batch mode character)
  long memory_mb = 0;              // a memory limit for the run
  std::vector<std::string> may_change = {};  // inputs the run may rewrite
};

std::string input_of(const Case& c) {
  std::string text = fixture_text(c.fixture);
  if (c.setup == RunSetup::kCrlf) text = with_line_ends(text, "\r\n");
  if (c.setup == RunSetup::kTabs) text = with_tabs(text);
  return text;
}

Run run_of(const Case& c) {
  Run w;
  w.program = c.program;
  w.setup = c.setup;
  w.files = c.inputs;
  w.memory_mb = c.memory_mb;
  w.may_change = c.may_change;
  if (c.program == Program::kKalmort) {
    if (!c.stdin_name.empty()) w.stdin_name = c.stdin_name;
    w.files.emplace_back(w.stdin_name, input_of(c));
  } else if (c.stdin_name.empty()) {
    w.stdin_name = "mode.txt";
    w.files.emplace_back("mode.txt", "x\n");  // batch mode: the answers come from fort.22
  } else {
    w.stdin_name = c.stdin_name;
  }
  return w;
}

// What the run printed: its report and errors, and the preprocessor's listing and prompt files.
std::string printed(const Result& r) { return r.report + r.errors + r.file("fort.21") + r.file("fort.23"); }

// A file of the preprocessor's structure sets.
std::string vfile(const std::string& name) { return read_fixture("vestromal/" + name); }

// The answers of a batch run of the carbon monoxide cell: structure, bond table, contact
// distance, no bond centres, standardised hydrogens, Williams types, foreshortening, the
// representation removed (0: none), then the multipole, molecular definition and potential
// questions.
std::string answers(const std::string& structure, const std::string& bonds = "co.cutoff",
                    const std::string& contact = "4.0", const std::string& reduction = "0",
                    const std::string& later = "N\nN\nN\n") {
  return structure + "\n" + bonds + "\n" + contact + "\nN\nY\nW\nY\n" + reduction + "\n" + later;
}

// The carbon monoxide set under the structure name NAME with the answers ANSWERS.
Files co_set(const std::string& name, const std::string& answers_text, const std::string& structure = "co.res") {
  return {{name, vfile(structure)}, {"co.cutoff", vfile("co.cutoff")}, {"fort.22", answers_text}};
}

TEST(HostileInputs, EachEndsWithItsMessageAndStatus) {
  const auto shows_how_to_run = [](const Result& r) {
    EXPECT_NE(r.errors.find("kalmort < file.dmain > file.out"), std::string::npos) << r.errors;
    EXPECT_EQ(r.report.find("End of file unit number"), std::string::npos);
  };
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
       [](const Result& r) {
         // The run stops at the refusal: nothing after the section is read.
         EXPECT_NE(r.report.find("within a million cells of the origin; the run stops"), std::string::npos);
         EXPECT_EQ(r.report.find("START OF REPULSION"), std::string::npos);
       }},
      {"rho", "buckingham_negative_rho.dmain", RunSetup::kPlain, 1,
       " ERROR - THE BUCKINGHAM RHO OF BUCK MUST BE POSITIVE, VALUE READ IN IS  -0.30780000E+00", {}},
      {"pressure", "pressure_not_finite.dmain", RunSetup::kPlain, 1, " ERROR - PRES pressure is not finite: 1.0E999 GPa", {}},
      {"not_finite", "energy_not_finite.dmain", RunSetup::kPlain, 1,
       " ERROR - the lattice energy is not finite (sites too close or a potential without a minimum?)", {}},
      {"search_distance", "search_distance_huge.dmain", RunSetup::kPlain, 1,
       " ERROR - TORS TORA line     77 of standard input: its windows reach so far that the search would try\n"
       "         at least  1.47E+60 positions of atoms, more than the  2.50E+08 allowed:", {}},
      {"cutoff_201", "cuto_cutoff_201.dmain", RunSetup::kPlain, 1,
       " ERROR - a real-space cut-off of  2.0100E+02 lattice units needs a supercell of        697 x        697 x"
       "        697 cells; at most 65536 images can be held",
       {}},
      {"dense_cell", "dense_cell.dmain", RunSetup::kPlain, 1,
       " ERROR - a real-space cut-off of  1.9500E+01 lattice units over   294 sites in a cell of  1.0000E+00 cubic"
       " lattice units\n would list about  1.359E+09 pairs (  5.437E+09 bytes); at most  4.000E+09 bytes",
       {}},
      // The squashed cell collapses: the Coulomb attraction of the two ions grows without bound
      // as they close in, while their Buckingham repulsion stays below A. The relaxation is
      // stopped as one that diverges once its energy is far beyond any crystal's, before the
      // ions reach the smallest allowed separation (that stop is checked in-process).
      {"too_close", "sites_too_close.dmain", RunSetup::kPlain, 1, " ERROR - the relaxation diverges: at cycle",
       [](const Result& r) {
         EXPECT_GE(divergence_cycle(r.report), 1);
         EXPECT_LE(divergence_cycle(r.report), 10);
         EXPECT_EQ(r.report.find("Number of iterations"), std::string::npos) << "the relaxation ran on";
       }},
      // A result file that cannot be made is found before the calculation spends its time, and
      // the report ends with the reason, repeated on standard error.
      {"fort15_dir", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kFdatDirectory, 1,
       " ERROR - the result file fort.15 is a directory:\n the calculation is not started, as its results could not"
       " be written",
       [](const Result& r) {
         EXPECT_EQ(r.report.find("Commencing with VARNO"), std::string::npos) << "no calculation";
         EXPECT_EQ(last_line(r.report), " the calculation is not started, as its results could not be written");
         EXPECT_NE(r.errors.find(" ERROR - the result file fort.15 is a directory:"), std::string::npos) << r.errors;
       }},
      {"fort12_dir", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kSummaryDirectory, 1,
       " ERROR - the result file fort.12 is a directory:\n the calculation is not started, as its results could not"
       " be written",
       [](const Result& r) {
         EXPECT_EQ(r.report.find("Commencing with VARNO"), std::string::npos) << "no calculation";
         EXPECT_EQ(last_line(r.report), " the calculation is not started, as its results could not be written");
         EXPECT_EQ(r.report.find("Timing information"), std::string::npos);
       }},
      {"fort12_full", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kSummaryFull, 1,
       " Error - unable to write fort.12: its output is lost",
       [](const Result& r) {
         EXPECT_EQ(count(r.report, "unable to write fort.12"), 1u);
         // The report ends with why the status is 1, after the timing table; so does standard error.
         const std::size_t timing = r.report.find("Timing information");
         const std::size_t why = r.report.find(" ERROR - the output to fort.12 was lost: the device refused its records");
         ASSERT_NE(why, std::string::npos) << r.report.substr(timing == std::string::npos ? 0 : timing);
         EXPECT_GT(why, timing);
         EXPECT_EQ(last_line(r.report), " ERROR - errors are reported above: the run ends with the failure status");
         EXPECT_NE(r.errors.find(" ERROR - the output to fort.12 was lost"), std::string::npos) << r.errors;
         EXPECT_EQ(last_line(r.errors), " ERROR - errors are reported above: the run ends with the failure status");
       }},
      // Results of an earlier run never stand beside a run that fails: its summary would read as
      // this run's. The derivative file, which a later run reads back, and a potential file under
      // the name fort.13 are kept.
      {"stale_results", "cuto_unit_zero.dmain", RunSetup::kPlain, 1,
       " ERROR - CUTO lattice unit must lie above 0 and below 1000000 Angstroms, value read in is   0.0000E+00",
       [](const Result& r) {
         for (const char* f : {"fort.12", "fort.16", "fort.15", "fort.13.new"}) EXPECT_EQ(r.files.count(f), 0u) << f;
       },
       Program::kKalmort,
       {{"fort.12", " Summary file of an earlier run\n Valid minimisation\n"},
        {"fort.16", "earlier SHELX structure\n"},
        {"fort.15", "earlier FDAT structure\n"},
        {"fort.13.new", "CELL 1 1 1 90 90 90\n"},
        {"fort.30", "derivatives of an earlier run\n"}},
       "", 0, {"fort.12", "fort.16", "fort.15", "fort.13.new"}},
      {"stale_structure_fort13", "cuto_unit_zero.dmain", RunSetup::kPlain, 1, " ERROR - CUTO lattice unit",
       [](const Result& r) { EXPECT_EQ(r.files.count("fort.13"), 0u) << "a structure fort.13 is an earlier result"; },
       Program::kKalmort, {{"fort.13", "CELL 5.64 5.64 5.64 90 90 90\nNA 0 0 0\n"}}, "", 0, {"fort.13"}},
      {"potential_file_fort13_kept", "cuto_unit_zero.dmain", RunSetup::kPlain, 1, " ERROR - CUTO lattice unit",
       {}, Program::kKalmort, {{"fort.13", "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\n"}}},
      // No directive file (nothing, or blank lines only): the run says how the program is run,
      // on standard error as well.
      {"empty_input", "empty_input.dmain", RunSetup::kPlain, 1,
       " ERROR - standard input is empty: KALMORT reads its directive file on standard input\n and writes its report on"
       " standard output:  kalmort < file.dmain > file.out",
       shows_how_to_run},
      {"blank_input", "blank_lines_only.dmain", RunSetup::kPlain, 1,
       " ERROR - standard input is blank: KALMORT reads its directive file on standard input\n and writes its report on"
       " standard output:  kalmort < file.dmain > file.out",
       shows_how_to_run},

      // A relaxation that diverges stops as soon as its energy leaves every crystal behind,
      // rather than printing asterisks until its cycle limit. Charges of 300 e: the Coulomb
      // attraction, 90000 times that of rock salt, beats the Buckingham repulsion at any
      // distance the first steps reach.
      {"diverging_charges", "charges_300.dmain", RunSetup::kPlain, 1, " ERROR - the relaxation diverges: at cycle",
       [](const Result& r) {
         const int cycle = divergence_cycle(r.report);
         EXPECT_GE(cycle, 1);
         EXPECT_LE(cycle, 5) << "stopped within a few cycles";
         EXPECT_EQ(r.report.find("****"), std::string::npos) << "no energy lost to asterisks";
         EXPECT_EQ(r.files.count("fort.12"), 0u) << "no summary of a structure that means nothing";
         EXPECT_NE(r.errors.find(" ERROR - the relaxation diverges"), std::string::npos) << r.errors;
       }},
      {"report_full", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kReportFull, 1,
       " Error - unable to write standard output: its output is lost", {}},
      {"invalid_number", "invalid_number.dmain", RunSetup::kPlain, 1,
       "\n Error - Invalid format for F variable. Read: 2.0E0\n In standard input, line 4: a number here is digits with an"
       " optional sign and at most one decimal point (no exponent)\n\n Line read: CUTO 5.64 2.0E0\n",
       {}},
      {"one_site", "atoms_on_one_site.dmain", RunSetup::kPlain, 1,
       " ERROR - Basis species   1 and 200 are at equivalent lattice sites.",
       [](const Result& r) {
         // One report per atom after the first (199), not one per pair (19900).
         EXPECT_EQ(count(r.report, "are at equivalent lattice sites."), 199u);
         EXPECT_NE(r.report.find("         Basis species 200 shares its site with   199 earlier species in all."),
                   std::string::npos);
       }},
      // A cell of a one-atom molecule and a free ion used to get Z = 0 (no molecule number given
      // by hand) and no energy per mole; its composition is one NaCl.
      {"z_guessed", "contacts_without_z.dmain", RunSetup::kPlain, 0, " Intermolecular contacts and energies",
       [](const Result& r) {
         EXPECT_NE(r.report.find(" Set equal to number of molecules per cell  =       1\n"), std::string::npos);
         EXPECT_NE(r.report.find(" Coulomb       Charge + Dipole   "), std::string::npos);
         EXPECT_EQ(r.report.find("n/a"), std::string::npos);  // every energy per mole has its Z
       }},
      {"cell_fields", "cell_field_overflow.dmain", RunSetup::kPlain, 1,
       " ERROR - a number too large for its field was written as asterisks to fort.15",
       [](const Result& r) {
         // Edges of 2.1 million Å: asterisks in the mantissa fields (6I6) and the decimal-count
         // fields (6I1) of a, b and c; the angles of 60 degrees as they are. The run goes on to
         // its end and then fails: the file is no result.
         const std::string fdat = r.file("fort.15");
         ASSERT_FALSE(fdat.empty());
         const std::string cell = fdat.substr(fdat.find('\n') + 1, 42);
         EXPECT_EQ(cell, "******************600000600000600000***444") << fdat;
         EXPECT_NE(r.report.find(" STOP directive encountered."), std::string::npos);
         EXPECT_EQ(r.report.find("asterisks to fort.15"), r.report.rfind("asterisks to fort.15")) << "named once";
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

      // An input is never written over: a directive file named like an output, or linked to
      // one, is refused before anything is written.
      {"fort16", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kPlain, 1,
       " ERROR - the directive file on standard input is fort.16, a file this program writes its results to:\n"
       " the run is refused so that the directive file is kept",
       [](const Result& r) {
         for (const char* f : {"fort.8", "fort.12", "fort.13", "fort.15", "fort.30"}) EXPECT_EQ(r.files.count(f), 0u) << f;
       },
       Program::kKalmort, {}, "fort.16"},
      {"linked", "examples/rocksalt/rocksalt_relax.dmain", RunSetup::kLinkedAsSummary, 1,
       " ERROR - the directive file on standard input is fort.12, a file this program writes its results to:", {}},

      // An error never ends with exit status 0.
      {"repeated_star", "repeated_star_varn.dmain", RunSetup::kPlain, 1,
       " ERROR - errors are reported above: the run ends with the failure status",
       [](const Result& r) {
         EXPECT_EQ(count(r.report, "ERROR - Unidentified directive"), 2u);  // CONP and MAXI
         EXPECT_NE(r.report.find(" STOP directive encountered."), std::string::npos);
       }},
      {"byte_order_mark", "byte_order_mark.dmain", RunSetup::kPlain, 0, " STOP directive encountered.",
       [](const Result& r) {
         EXPECT_EQ(r.report.find("Unidentified"), std::string::npos);
         EXPECT_NE(r.report.find("\n A byte-order mark before TITL, as an editor may save the file\n"), std::string::npos);
       }},
      {"bare_star", "bare_star.dmain", RunSetup::kPlain, 1, " ERROR - no route parameter on start directive card.",
       [](const Result& r) {
         EXPECT_NE(r.report.find(" ERROR - errors are reported above: the run ends with the failure status"),
                   std::string::npos);
       }},
      {"coordinate", "coordinate_beyond_integers.dmain", RunSetup::kPlain, 1,
       " ERROR - BASI atom CL_core         has the fractional coordinate  -3.0000E+09 along axis 3; the limit is 1000000",
       [](const Result& r) {
         EXPECT_NE(r.report.find("within a million cells of the origin; the run stops"), std::string::npos);
         EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
       }},

      // A damaged interface file is refused when read, before the calculation.
      {"fort20_species", "examples/rocksalt_symm/rocksalt_symm.dmain", RunSetup::kPlain, 1,
       " ERROR - fort.20, line     8: the first inequivalent atom of species 1 is          0; it must lie in"
       "          1 to          2",
       [](const Result& r) { EXPECT_EQ(r.report.find("Commencing with VARNO"), std::string::npos); },
       Program::kKalmort, {{"fort.20", read_fixture("fort20_atom_type_zero")}}},
      {"fort20_centring", "examples/rocksalt_symm/rocksalt_symm.dmain", RunSetup::kPlain, 1,
       " ERROR - fort.20, lines    13 to    15: the centring matrix is not one that the centring letter P of the"
       " space group gives",
       [](const Result& r) { EXPECT_EQ(r.files.count("fort.16"), 0u); },
       Program::kKalmort, {{"fort.20", read_fixture("fort20_centring_negative")}}},
      {"fort20_centring_huge", "examples/rocksalt_symm/rocksalt_symm.dmain", RunSetup::kPlain, 1,
       " ERROR - fort.20, lines    13 to    15: the centring matrix is not one that the centring letter P", {},
       Program::kKalmort, {{"fort.20", read_fixture("fort20_centring_huge")}}},
      {"fort20_operator", "examples/rocksalt_symm/rocksalt_symm.dmain", RunSetup::kPlain, 1,
       " ERROR - fort.20, lines    25 to    28: operator  2 is no rotation with a translation",
       [](const Result& r) {
         // What to do: VESTROMAL writes the file again (with a cell that agrees with its operators).
         EXPECT_NE(r.report.find("\n fort.20 must be the file that VESTROMAL wrote together with this directive file,"
                                 " unchanged:\n run VESTROMAL again on the structure file, and use the directive file and"
                                 " the fort.20 of that run\n together.\n"),
                   std::string::npos);
       },
       Program::kKalmort, {{"fort.20", read_fixture("fort20_operator_damaged")}}},

      // Values that no physical input reaches are refused when read.
      {"polarisability", "polarisability_huge.dmain", RunSetup::kPlain, 1,
       "ERROR: Polarizability   1.0000E+07 of entry     2 on line     38 of standard input is beyond the limit of"
       "  1.0E+05 atomic units",
       {}},
      {"rho_huge", "buckingham_rho_huge.dmain", RunSetup::kPlain, 1,
       " ERROR - THE BUCKINGHAM RHO OF BUCK ON LINE     28 OF standard input MUST NOT EXCEED   1.0E+01 ANGSTROMS,"
       " VALUE READ IN IS   0.10000000E+12",
       {}},
      {"c_huge", "buckingham_c_huge.dmain", RunSetup::kPlain, 1,
       " ERROR - THE BUCKINGHAM C OF BUCK ON LINE     28 OF standard input MUST NOT EXCEED   1.0E+04"
       " EV*ANGSTROMS**6, VALUE READ IN IS   0.65536000E+05",
       {}},

      // A cell that needs a supercell beyond the lattice sums' reach is refused from the
      // summation ranges, before any table is sized: within a few hundred MB even under the
      // sanitizer (the tables took some 2.5 GB).
      {"lattice_component", "lattice_component_huge.dmain", RunSetup::kPlain, 1,
       " ERROR - a real-space cut-off of  1.3859E+02 lattice units needs a supercell of          1 x        278 x"
       "        278 cells; at most 65536 images can be held",
       {}, Program::kKalmort, {}, "", 600},
      // A component beyond a million lattice units is refused as LATT is read (it reached
      // integer overflow in the pair search).
      {"lattice_beyond", "lattice_component_beyond.dmain", RunSetup::kPlain, 1,
       " ERROR - LATT vector 2 has the component  -1.0000E+20 along axis 1; the limit is 1000000 lattice units",
       [](const Result& r) {
         EXPECT_EQ(r.errors.find("runtime error"), std::string::npos) << r.errors;
         EXPECT_EQ(r.report.find("BASI"), std::string::npos) << "nothing after the lattice is read";
       }},
      // Z below 1 would turn the sign of every energy per mole: the calculation is refused.
      {"zval_negative", "zval_negative.dmain", RunSetup::kPlain, 1,
       " ERROR - ZVAL: the number of formula units per cell must be at least 1, value read in is      -1",
       [](const Result& r) {
         EXPECT_EQ(r.report.find("Commencing with VARNO"), std::string::npos) << "no calculation";
         EXPECT_EQ(r.files.count("fort.12"), 0u);
       }},

      // The preprocessor: an input under the name of an output, or linked to one, is refused and
      // nothing is written.
      {"v_structure_fort21", "", RunSetup::kPlain, 1,
       " ERROR - fort.21 would be written over, but it is the input fort.21 of this run:\n the run stops and the"
       " input is kept",
       [](const Result& r) {
         for (const char* f : {"fort.20", "fort.23", "co.dmain", "fort.8"}) EXPECT_EQ(r.files.count(f), 0u) << f;
       },
       Program::kVestromal, co_set("fort.21", answers("fort.21"))},
      {"v_structure_fort20", "", RunSetup::kPlain, 1,
       " ERROR - fort.20 would be written over, but it is the input fort.20 of this run:",
       [](const Result& r) {
         for (const char* f : {"fort.21", "fort.23", "co.dmain"}) EXPECT_EQ(r.files.count(f), 0u) << f;
       },
       Program::kVestromal, co_set("fort.20", answers("fort.20"))},
      {"v_structure_dmain", "", RunSetup::kPlain, 1,
       " ERROR - co.dmain would be written over, but it is the input co.dmain of this run:", {},
       Program::kVestromal, co_set("co.dmain", answers("co.dmain"))},
      {"v_linked", "", RunSetup::kStructureLinkedAsInterface, 1,
       " ERROR - fort.20 would be written over, but it is the input linked.res of this run:", {},
       Program::kVestromal, co_set("linked.res", answers("linked.res"))},
      // A batch run's standard output is often a log nobody watches: the message the run stopped
      // on is repeated on standard error.
      {"v_structure_missing", "", RunSetup::kPlain, 1, " Error - input file\nnothere.res\n does not exist",
       [](const Result& r) {
         EXPECT_NE(r.errors.find(" Error - input file\nnothere.res\n does not exist"), std::string::npos) << r.errors;
       },
       Program::kVestromal, {{"co.cutoff", vfile("co.cutoff")}, {"fort.22", answers("nothere.res")}}},
      {"v_new_dma", "", RunSetup::kPlain, 1,
       " ERROR - co_pbar1.new.dma would be written over, but it is the input co_pbar1.new.dma of this run:", {},
       Program::kVestromal,
       {{"co_pbar1.res", vfile("co_pbar1.res")},
        {"co.cutoff", vfile("co.cutoff")},
        {"co_pbar1.new.dma", vfile("co_charges.dma")},
        {"fort.22", answers("co_pbar1.res", "co.cutoff", "4.0", "2\n0", "Y\nco_pbar1.new.dma\nN\nN\n")}}},
      {"v_journal_kept", "", RunSetup::kPlain, 0, " The command file fort.22 that was here is kept as fort.22.old",
       [](const Result& r) {
         EXPECT_EQ(r.file("fort.22.old"), "co.res\nthe answers of an earlier batch run\n");
         EXPECT_EQ(r.file("fort.22").substr(0, 7), "co.res\n");  // the journal of this run
         EXPECT_EQ(r.files.count("co.dmain"), 1u);
       },
       Program::kVestromal,
       {{"co.res", vfile("co.res")},
        {"co.cutoff", vfile("co.cutoff")},
        {"fort.22", "co.res\nthe answers of an earlier batch run\n"},
        {"answers.txt", "i\nco.res\n4.0\nN\nY\nW\nY\n0\nN\nN\nN\n"}},
       "answers.txt", 0, {"fort.22"}},

      // The preprocessor's values that no physical input reaches.
      {"v_dipole", "", RunSetup::kPlain, 1,
       " ERROR - the multipole component  1.0000+300 of site C_01_1____ (line      4 of co.dma)\n"
       "         is beyond the limit of  5.0E+03 atomic units",
       [](const Result& r) { EXPECT_EQ(r.files.count("fort.20"), 0u); },
       Program::kVestromal,
       {{"co.res", vfile("co.res")},
        {"co.cutoff", vfile("co.cutoff")},
        {"co.dma", vfile("dipole_of_1d300.dma")},
        {"fort.22", answers("co.res", "co.cutoff", "4.0", "0", "Y\nco.dma\nN\nN\n")}}},
      {"v_rho", "", RunSetup::kPlain, 1,
       " ERROR - the Buckingham rho of BUCK C_01 O_W1 (line      2 of pote.dat) is  1.0000E+07;\n"
       "         it must lie at most  1.0E+01 Angstrom",
       {}, Program::kVestromal,
       {{"co.res", vfile("co.res")},
        {"co.cutoff", vfile("co.cutoff")},
        {"pote.dat", vfile("rho_of_10000000.dat")},
        {"fort.22", answers("co.res", "co.cutoff", "4.0", "0", "N\nN\nY\npote.dat\n")}}},
      {"v_bond_100", "", RunSetup::kPlain, 1,
       " ERROR - the bond length  1.0000E+02 Angstrom of C_ O_ (line      1 of long_bond.cutoff)\n"
       "         must lie in 0 to  10.0 Angstrom",
       {}, Program::kVestromal,
       {{"co.res", vfile("co.res")}, {"long_bond.cutoff", vfile("long_bond.cutoff")},
        {"fort.22", answers("co.res", "long_bond.cutoff")}}},
      // A bond length of 10⁵ Å sent the bond search round the cell without end.
      {"v_bond_100000", "", RunSetup::kPlain, 1,
       " ERROR - the bond length  1.0000E+05 Angstrom of C_ O_ (line      1 of bond_of_100000.cutoff)", {},
       Program::kVestromal,
       {{"co.res", vfile("co.res")}, {"bond_of_100000.cutoff", vfile("bond_of_100000.cutoff")},
        {"fort.22", answers("co.res", "bond_of_100000.cutoff")}}},
      {"v_contact", "", RunSetup::kPlain, 1,
       " ERROR - the contact distance  9.9999E+04 Angstrom must lie in 0 to 100.0 Angstrom", {},
       Program::kVestromal, co_set("co.res", answers("co.res", "co.cutoff", "99999"))},
      // Asked again in an interactive run: only the answer taken reaches the journal, in a field
      // it fits, so that the journal replays the run.
      {"v_contact_again", "", RunSetup::kPlain, 0, " A contact distance lies in 0 to 100.0 Angstrom",
       [](const Result& r) { EXPECT_EQ(r.file("fort.22"), "co.res\nco.cutoff\n  4.0000\nN\nY\nW\nY\n           0\nN\nN\nN\n"); },
       Program::kVestromal,
       {{"co.res", vfile("co.res")},
        {"co.cutoff", vfile("co.cutoff")},
        {"answers.txt", "i\nco.res\n99999\n4.0\nN\nY\nW\nY\n0\nN\nN\nN\n"}},
       "answers.txt"},

      // SHELX structure files. A bare LATT is SHELX's default LATT 1, as a missing LATT is: the
      // run says so and gives what the file with LATT 1 gives.
      {"v_latt_bare", "", RunSetup::kPlain, 0,
       " LATT without a number: LATT 1 (centrosymmetric, lattice P) is used",
       [](const Result& r) {
         std::string with_number = vfile("co_latt_bare.res");
         with_number.replace(with_number.find("LATT\n"), 5, "LATT 1\n");
         Case explicit_latt{"v_latt_1", "", RunSetup::kPlain, 0, "", {}, Program::kVestromal,
                            co_set("co_latt.res", answers("co_latt.res"), "co.res")};
         explicit_latt.inputs[0].second = with_number;
         const Result reference = run(run_of(explicit_latt), "v_latt_1");
         ASSERT_EQ(reference.status, 0) << reference.file("fort.21");
         ASSERT_FALSE(reference.file("fort.20").empty());
         EXPECT_EQ(r.file("fort.20"), reference.file("fort.20"));
         EXPECT_EQ(r.file("co_latt.dmain"), reference.file("co_latt.dmain"));
       },
       Program::kVestromal, co_set("co_latt.res", answers("co_latt.res"), "co_latt_bare.res")},
      // A file that includes itself is refused at once, before it is read a second time (it was
      // read again and again until a table overflowed, or the memory ran out).
      {"v_include_self", "", RunSetup::kPlain, 1,
       " Error - SHELX include cycle: co_self.res is already being read\n includes: co_self.res -> co_self.res",
       [](const Result& r) { EXPECT_EQ(r.files.count("fort.20"), 0u); },
       Program::kVestromal, co_set("co_self.res", answers("co_self.res"), "co_self.res"), "", 600},
      {"v_include_self_aspirin", "", RunSetup::kPlain, 1,
       " Error - SHELX include cycle: aspirin.ins is already being read\n includes: aspirin.ins -> aspirin.ins", {},
       Program::kVestromal,
       {{"aspirin.ins", "+aspirin.ins\n" + testsupport::example_text("aspirin/aspirin.ins")},
        {"aspirin.cutoff", testsupport::example_text("aspirin/aspirin.cutoff")},
        {"fort.22", testsupport::example_text("aspirin/fort.22")}},
       "", 600},
      // A carbon network with one or two atoms per cell edge is bonded to its own images.
      {"v_net_1", "", RunSetup::kPlain, 0, " Warning - atom C1 (cell atom     1) is bonded to its own image", {},
       Program::kVestromal,
       {{"net.res", vfile("carbon_net_1.res")}, {"carbon_net.cutoff", vfile("carbon_net.cutoff")},
        {"fort.22", answers("net.res", "carbon_net.cutoff")}}},
      {"v_net_2", "", RunSetup::kPlain, 0, " Warning - molecule    1 is bonded to its own image", {},
       Program::kVestromal,
       {{"net.res", vfile("carbon_net_2.res")}, {"carbon_net.cutoff", vfile("carbon_net.cutoff")},
        {"fort.22", answers("net.res", "carbon_net.cutoff")}}},

      // The preprocessor's lost output is a failure.
      {"v_dmain_directory", "", RunSetup::kDirectiveDirectory, 1,
       " Error - unable to open co.dmain for writing: its output is lost",
       [](const Result& r) { EXPECT_EQ(r.files.count("fort.20"), 1u) << "the other files are written"; },
       Program::kVestromal, co_set("co.res", answers("co.res"))},
      {"v_fort20_directory", "", RunSetup::kInterfaceDirectory, 1,
       " Error - unable to open fort.20 for writing: its output is lost", {},
       Program::kVestromal, co_set("co.res", answers("co.res"))},
      // The listing cannot be written: the last line names that, not the listing.
      {"v_listing_directory", "", RunSetup::kListingDirectory, 1,
       " VESTROMAL ends with the failure status: fort.21 could not be written (a directory stands where the file is"
       " to be written):\n its output is lost",
       [](const Result& r) {
         EXPECT_EQ(r.report.find("see the listing file fort.21"), std::string::npos);
         EXPECT_EQ(last_line(r.report), " its output is lost");
         EXPECT_EQ(r.files.count("co.dmain"), 1u) << "the other files are written";
       },
       Program::kVestromal, co_set("co.res", answers("co.res"))},
      // A directive file that the user edited (placeholder potentials filled in) is kept when
      // VESTROMAL is run again, as the answers in fort.22 are.
      {"v_dmain_kept", "", RunSetup::kPlain, 0, " The directive file co.dmain that was here is kept as co.dmain.old",
       [](const Result& r) {
         EXPECT_EQ(r.file("co.dmain.old"), "directives edited by hand\n");
         EXPECT_NE(r.file("co.dmain"), "directives edited by hand\n");
         EXPECT_NE(r.file("co.dmain").find("ENDS"), std::string::npos) << "this run's directives";
       },
       Program::kVestromal,
       {{"co.res", vfile("co.res")}, {"co.cutoff", vfile("co.cutoff")}, {"fort.22", answers("co.res")},
        {"co.dmain", "directives edited by hand\n"}},
       "", 0, {"co.dmain"}},
      {"v_dmain_kept_again", "", RunSetup::kPlain, 0, " The directive file co.dmain that was here is kept as co.dmain.old.2",
       [](const Result& r) {
         EXPECT_EQ(r.file("co.dmain.old"), "the first edit\n");
         EXPECT_EQ(r.file("co.dmain.old.2"), "the second edit\n");
       },
       Program::kVestromal,
       {{"co.res", vfile("co.res")}, {"co.cutoff", vfile("co.cutoff")}, {"fort.22", answers("co.res")},
        {"co.dmain", "the second edit\n"}, {"co.dmain.old", "the first edit\n"}},
       "", 0, {"co.dmain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(run_of(c), c.name);
    const std::string where = printed(r);
    EXPECT_EQ(r.status, c.status) << where.substr(where.size() > 3000 ? where.size() - 3000 : 0);
    EXPECT_NE(where.find(c.message), std::string::npos) << where.substr(where.size() > 3000 ? where.size() - 3000 : 0);
    EXPECT_FALSE(has_non_finite(r.report));
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    if (c.status == 0) {
      EXPECT_EQ(where.find(" ERROR"), std::string::npos) << "an error reported, and exit status 0";
    }
    if (c.check) c.check(r);
  }
}

// Started at a terminal with no directive file, the program says how it is run instead of
// waiting for input nobody types; the terminal is made by script(1), which gives the program a
// pseudo-terminal as standard input.
TEST(HostileInputs, TerminalOnStandardInputShowsHowToRun) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const fs::path dir = fs::temp_directory_path() / ("hostile_terminal_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cmd = "cd '" + dir.string() + "' && timeout 60 script -qec \"'" + std::string(KALMORT_BIN) +
                          "' > report.txt 2> errors.txt\" /dev/null < /dev/null > /dev/null 2>&1";
  const int st = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  const std::string how = " ERROR - standard input is a terminal: KALMORT reads its directive file on standard input\n"
                          " and writes its report on standard output:  kalmort < file.dmain > file.out\n";
  EXPECT_EQ(testsupport::read_text_file(dir / "report.txt"), how);
  EXPECT_EQ(testsupport::read_text_file(dir / "errors.txt"), how);
  fs::remove_all(dir);
}

// An endless stream of random bytes on standard input is no directive file: the run stops after
// a hundred lines that are no directive, with a report of a few kilobytes (it grew without
// limit, one unidentified line after another).
TEST(HostileInputs, EndlessRandomBytesStopAfterAHundredUnidentifiedLines) {
  ::Run w;
  w.stdin_name = "/dev/urandom";
  const Result r = run(w, "urandom");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.report.find(" ERROR - READ 100 UNIDENTIFIED LINES: the input is not a directive file. Stopping..."),
            std::string::npos)
      << r.report.substr(r.report.size() > 2000 ? r.report.size() - 2000 : 0);
  // One error line per line read, two for a line echoed over two records (beyond column 80).
  const std::size_t errors = count(r.report, "ERROR - Unidentified directive found in input data.");
  EXPECT_GE(errors, 100u);
  EXPECT_LE(errors, 200u);
  EXPECT_LT(r.report.size(), 100000u);
  EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
}

// VESTROMAL run again on the same input keeps no copy of a directive file it would write
// unchanged: nothing of it would be lost.
TEST(HostileInputs, UnchangedDirectiveFileIsNotCopied) {
  const Files inputs = co_set("co.res", answers("co.res"));
  Case first{"v_first", "", RunSetup::kPlain, 0, "", {}, Program::kVestromal, inputs};
  const Result r1 = run(run_of(first), "v_first");
  ASSERT_EQ(r1.status, 0) << r1.report;
  ASSERT_EQ(r1.files.count("co.dmain"), 1u);
  Files again = inputs;
  again.emplace_back("co.dmain", r1.file("co.dmain"));
  Case second{"v_second", "", RunSetup::kPlain, 0, "", {}, Program::kVestromal, again, "", 0, {"co.dmain"}};
  const Result r2 = run(run_of(second), "v_second");
  ASSERT_EQ(r2.status, 0) << r2.report;
  EXPECT_EQ(r2.files.count("co.dmain.old"), 0u);
  EXPECT_EQ(r2.report.find("is kept as co.dmain.old"), std::string::npos);
  EXPECT_EQ(r2.file("co.dmain"), r1.file("co.dmain"));
}

// A lattice energy beyond what any crystal has (charges of 100000 e in rock salt: the Madelung
// energy of the pair, 1.747565 × 14.3997584 eV Å × 10¹⁰ / 2.82 Å, some 9E10 eV) stops the run at
// its first evaluation with the energy it found.
TEST(HostileInputs, EnergyBeyondAnyCrystalStopsAtOnce) {
  const Case c{"energy_beyond", "charges_100000.dmain", RunSetup::kPlain, 1, "", {}};
  const Result r = run(run_of(c), "energy_beyond");
  EXPECT_EQ(r.status, 1);
  const std::string mark = " ERROR - the relaxation diverges: at cycle     0 the lattice energy is";
  const std::size_t p = r.report.find(mark);
  ASSERT_NE(p, std::string::npos) << r.report.substr(r.report.size() > 3000 ? r.report.size() - 3000 : 0);
  const double printed_ev = std::strtod(r.report.c_str() + p + mark.size(), nullptr);
  const double madelung = 1.74756459463;
  const double expected = -madelung * 14.3997584 * 1.0e10 / (5.64 / 2.0);
  EXPECT_NEAR(printed_ev, expected, 1e-3 * std::fabs(expected));
  EXPECT_EQ(r.report.find("****"), std::string::npos);
}

// A file saved on another system (CR LF line ends) or with tabs between its words runs exactly as
// the plain file does.
TEST(HostileInputs, LineEndsAndTabsOfOtherSystemsReadAsTheyWereWritten) {
  for (const char* example : {"examples/rocksalt/rocksalt_relax.dmain", "examples/bonded/quartz_bonded.dmain"}) {
    SCOPED_TRACE(example);
    const Case plain{"plain", example, RunSetup::kPlain, 0, "", {}};
    const Result p = run(run_of(plain), "plain");
    ASSERT_EQ(p.status, 0) << p.report;
    for (RunSetup s : {RunSetup::kCrlf, RunSetup::kTabs}) {
      const Case c{"other", example, s, 0, "", {}};
      const Result r = run(run_of(c), s == RunSetup::kCrlf ? "crlf" : "tabs");
      EXPECT_EQ(r.status, 0) << r.report;
      EXPECT_EQ(comparable(r.report), comparable(p.report));
    }
  }
}

}  // namespace
