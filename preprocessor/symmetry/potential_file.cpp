// preprocessor/symmetry/potential_file.cpp — reading the potential file.
#include "symmetry/potential_file.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "physical_limits.hpp"
#include "structure/capacity_refusal.hpp"
#include "structure/record_reader.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "symmetry/input_file_choice.hpp"
#include "structure/potential_store.hpp"
#include "tokenizer.hpp"

namespace vestromal {

namespace {

constexpr int kPotentialUnit = 15;
// KALMORT holds at most this many distance ranges of one pair of potential types.
constexpr int kMaxRanges = 10;
// KALMORT matches a range minimum with the maximum before it to this tolerance, and takes a
// smaller minimum as none.
constexpr double kRangeTolerance = 1.0e-12;

// The place in the file a refusal names.
std::string file_name() { return fortio::unit_file_name(kPotentialUnit); }
int line_read() { return fortio::records_read(kPotentialUnit); }

// A refusal: HEADING (the kind of error, as the run has always stopped with it), then the file,
// the line and WHAT is wrong or was expected there, then ADVICE when there is some.
[[noreturn]] void refuse(VestromalRun& vrun, const char* heading, int line, const std::string& what,
                         const std::string& advice = "") {
  fatal(vrun.cact, R"(/,A)", heading);
  fatal(vrun.cact, R"(1X,A,", line ",I0,": ",A)", file_name(), line, what);
  if (!advice.empty()) fatal(vrun.cact, R"(1X,A)", advice);
  fatal(vrun.cact, "");
  stop_fatal();
}

constexpr const char* kFormatError = " Potential input file format error";

// The next record with a word into the word buffer, read whole; false at the end of the file.
// Records without words are passed over, and a "!" starts a comment that runs to the end of its
// line, as in the other model files.
bool next_record(VestromalRun& vrun) {
  shared::Tokenizer& t = shared::tokenizer();
  while (true) {
    int status = 0;
    input_whole_line(vrun, kPotentialUnit, status);
    if (status != 0) return false;
    for (int k = 1; k <= t.work.count; ++k) {
      const std::size_t bang = shared::word_text(k).find('!');
      if (bang == std::string_view::npos) continue;
      t.work.length[static_cast<std::size_t>(k - 1)] = static_cast<int>(bang);
      t.work.count = bang == 0 ? k - 1 : k;
      break;
    }
    if (t.work.count > 0) return true;
  }
}

std::string next_word() {
  std::string w(4, ' ');
  shared::inpa(w, 4, 0);
  return w;
}

// Word K of the record in the buffer as written, in quotes for a message.
std::string quoted_word(int k) { return "\"" + std::string(shared::word_text(k)) + "\""; }

// A term record of an anisotropic part has a decimal digit among its first four characters.
bool term_record() {
  const std::string& line = shared::tokenizer().workch;
  for (std::size_t k = 0; k < 4; ++k) {
    if (line[k] >= '0' && line[k] <= '9') return true;
  }
  return false;
}

// ρ and C of the values line just read, within what a pair of atoms has (physical_limits.hpp);
// otherwise the line and the value, and the run ends.
void check_buckingham(VestromalRun& vrun, int p) {
  auto& cpot = vrun.cpot;
  auto& cpotch = vrun.cpotch;
  const double rho = cpot.values(2, p);
  const double c = cpot.values(3, p);
  const bool rho_fits = rho <= shared::kMaxBuckinghamRho;
  if (rho_fits && std::fabs(c) <= shared::kMaxBuckinghamC) return;
  fatal(vrun.cact, R"(/," ERROR - the Buckingham ",A," of ",A4,1X,A4,1X,A4," (line",I7," of ",A,") is",1P,E12.4,";",/,)"
        R"("         it must lie ",A,E9.1,A,/)",
        rho_fits ? "C" : "rho", cpotch.kind, cpotch.first(p), cpotch.second(p), line_read(), file_name(),
        rho_fits ? c : rho, rho_fits ? "within plus or minus" : "at most",
        rho_fits ? shared::kMaxBuckinghamC : shared::kMaxBuckinghamRho,
        rho_fits ? " eV*Angstrom**6" : " Angstrom");
  stop_fatal();
}

// The values on a potential's values line: 5 for BUCK (A, rho, C, range minimum, range maximum),
// 7 for DBUC; the range comes last in both.
int values_of_kind(const std::string& kind) { return kind == "BUCK" ? 5 : 7; }

std::string values_named(const std::string& kind) {
  return kind == "BUCK" ? "A, rho, C, the range minimum and maximum" : "A, rho, C, D, E, the range minimum and maximum";
}

// The distance range of potential p: its last two values, the range minimum and maximum (Å).
struct Range {
  double low = 0.0;
  double high = 0.0;
};

Range range_of(VestromalRun& vrun, int p) {
  const int n = values_of_kind(vrun.cpotch.kind);
  return {vrun.cpot.values(n - 1, p), vrun.cpot.values(n, p)};
}

// A type label as the file gives it, without the blanks that fill its four characters.
std::string type_label(const std::string& label) { return label.substr(0, label.find_last_not_of(' ') + 1); }

std::string pair_of(VestromalRun& vrun, int p) {
  return vrun.cpotch.kind + " " + type_label(vrun.cpotch.first(p)) + " " + type_label(vrun.cpotch.second(p));
}

std::string range_text(const Range& r) { return fortio::format(R"(F0.3," to ",F0.3," Angstrom")", r.low, r.high)[0]; }

// The values line of potential p, read as KALMORT will read the line the directive file gives
// it: all the values of the kind, or all but the range minimum (KALMORT's own form, a range
// from 0), each a number; a positive rho (A exp(-r/rho) is no repulsion otherwise) and a range
// whose minimum lies below its maximum.
void read_values(VestromalRun& vrun, int p, int keyword_line) {
  auto& cpot = vrun.cpot;
  const std::string& kind = vrun.cpotch.kind;
  const int n = values_of_kind(kind);
  const std::string block = pair_of(vrun, p) + " (line " + std::to_string(keyword_line) + ")";
  if (!next_record(vrun)) {
    refuse(vrun, kFormatError, line_read(), "the file ends before the values line of " + block,
           "A block is: " + kind + " and two type labels; a line of " + values_named(kind) + "; ENDS.");
  }
  const int words = shared::tokenizer().work.count;
  const char lead = shared::word_text(1).front();
  if ((lead >= 'A' && lead <= 'Z') || (lead >= 'a' && lead <= 'z')) {
    refuse(vrun, kFormatError, line_read(), "expected the values of " + block + ", found " + quoted_word(1),
           "A block is: " + kind + " and two type labels; a line of " + values_named(kind) + "; ENDS.");
  }
  if (words != n && words != n - 1) {
    refuse(vrun, kFormatError, line_read(),
           "the values of " + block + " are " + std::to_string(words) + " numbers, where " + kind + " takes " +
               std::to_string(n) + " (" + values_named(kind) + ")",
           "or " + std::to_string(n - 1) + " (the same without the range minimum: a range from 0).");
  }
  for (int k = 1; k <= n - 2; ++k) shared::inpf(cpot.values(k, p));
  cpot.values(n - 1, p) = 0.0;
  if (words == n) shared::inpf(cpot.values(n - 1, p));
  shared::inpf(cpot.values(n, p));
  if (!(cpot.values(2, p) > 0.0)) {
    refuse(vrun, kFormatError, line_read(),
           "the rho of " + block + " must be above zero, not " + std::string(shared::word_text(2)),
           "(A exp(-r/rho) is no repulsion otherwise: KALMORT refuses it).");
  }
  check_buckingham(vrun, p);
  const Range r = range_of(vrun, p);
  if (!(r.low >= 0.0 && r.low < r.high)) {
    refuse(vrun, kFormatError, line_read(),
           "the range of " + block + " is " + range_text(r) + "; its minimum must lie from 0 up to below its maximum");
  }
}

// Two potentials of one pair of types (in either order) go into one block of the directive
// file, and KALMORT adds the potentials of a block over the ranges they share: a pair given
// twice over the same distances would be summed, which nobody writing one potential per pair
// means. Potentials over successive ranges (the second starting where the first ends) are one
// potential in pieces and stay. `lines` holds the line of each potential's keyword record.
void refuse_repeated_pair(VestromalRun& vrun, int p, const std::vector<int>& lines) {
  auto& cpotch = vrun.cpotch;
  const Range r = range_of(vrun, p);
  for (int q = 1; q < p; ++q) {
    const bool same = cpotch.first(q) == cpotch.first(p) && cpotch.second(q) == cpotch.second(p);
    const bool swapped = cpotch.first(q) == cpotch.second(p) && cpotch.second(q) == cpotch.first(p);
    if (!same && !swapped) continue;
    const Range e = range_of(vrun, q);
    const bool identical = e.low == r.low && e.high == r.high;
    if (!identical && std::max(e.low, r.low) >= std::min(e.high, r.high)) continue;
    fatal(vrun.cact, R"f(/," Error - potential file ",A," gives one pair of types twice: line ",I0," (",A4,1X,A4,")",)f"
                     R"f(" and line ",I0," (",A4,1X,A4,"),",/," over ranges that overlap (",F0.3," to ",F0.3," and ",F0.3,)f"
                     R"f(" to ",F0.3," Angstrom): KALMORT would add the two potentials.",/,)f"
                     R"f(" Give each pair of types one potential, or potentials over successive ranges (each",/,)f"
                     R"f(" starting where the one before ends).",/)f",
          file_name(), lines[static_cast<std::size_t>(q - 1)], cpotch.first(q), cpotch.second(q),
          lines[static_cast<std::size_t>(p - 1)], cpotch.first(p), cpotch.second(p), e.low, e.high, r.low, r.high);
    stop_fatal();
  }
}

// The pieces of one pair's potential go into one block, in file order, and KALMORT takes them
// as successive ranges: the first from 0, each next one from where the one before ends (a range
// that starts further out, or leaves a gap, KALMORT refuses), at most ten of them.
void check_successive_range(VestromalRun& vrun, int p, const std::vector<int>& lines) {
  auto& cpotch = vrun.cpotch;
  const Range r = range_of(vrun, p);
  int before = 0;
  int pieces = 1;
  for (int q = 1; q < p; ++q) {
    const bool same = cpotch.first(q) == cpotch.first(p) && cpotch.second(q) == cpotch.second(p);
    const bool swapped = cpotch.first(q) == cpotch.second(p) && cpotch.second(q) == cpotch.first(p);
    if (!same && !swapped) continue;
    before = q;
    ++pieces;
  }
  const int line = lines[static_cast<std::size_t>(p - 1)];
  const std::string advice =
      "A pair's potentials are taken in file order as successive ranges: the first from 0, each next one from "
      "where the one before ends.";
  if (before == 0) {
    if (r.low < kRangeTolerance) return;
    refuse(vrun, kFormatError, line,
           "the first potential of " + pair_of(vrun, p) + " has the range " + range_text(r) + ", which does not start at 0",
           advice);
  }
  const Range e = range_of(vrun, before);
  if (std::fabs(r.low - e.high) > kRangeTolerance) {
    refuse(vrun, kFormatError, line,
           "the range of " + pair_of(vrun, p) + ", " + range_text(r) + ", does not start where the range of line " +
               std::to_string(lines[static_cast<std::size_t>(before - 1)]) + " (" + range_text(e) + ") ends",
           advice);
  }
  if (pieces > kMaxRanges) {
    refuse(vrun, kFormatError, line,
           "the potential of " + pair_of(vrun, p) + " is in " + std::to_string(pieces) + " ranges; KALMORT takes at most " +
               std::to_string(kMaxRanges) + " for a pair");
  }
}

// The keyword record of a block: the kind and two type labels, nothing more.
void read_labels(VestromalRun& vrun, int p, const std::string& keyword) {
  auto& cpotch = vrun.cpotch;
  const int words = shared::tokenizer().work.count;
  cpotch.first(p) = next_word();
  cpotch.second(p) = next_word();
  if (words == 3) return;
  refuse(vrun, kFormatError, line_read(),
         words < 3 ? keyword + " without its two type labels"
                   : keyword + " " + type_label(cpotch.first(p)) + " " + type_label(cpotch.second(p)) + " followed by " +
                         quoted_word(4),
         "A block begins with " + keyword + " and two type labels (characters 1 to 4 of the atom labels: " + keyword +
             " C_W3 O_W1), nothing more.");
}

}  // namespace

void getpot(VestromalRun& vrun, int& flag) {
  auto& cpot = vrun.cpot;
  auto& cpotch = vrun.cpotch;
  auto& engani = vrun.engani;
  auto& potani = vrun.potani;
  cpotch.kind = "    ";
  const InputFileChoice choice =
      choose_input_file(vrun, vrun.static_common2.model_directory + "pote.dat", " as potential input file ", "Do you have an intermolecular potential input file?",
                        "Enter filename for intermolecular potential input file.", kPotentialUnit);
  flag = shared::lword(choice.opened);
  if (!choice.opened) return;

  cpot.npot = 0;
  std::vector<int> lines;  // the line of each potential's keyword record
  int kind_line = 0;       // the line of the first block, which set the kind
  while (next_record(vrun)) {
    std::string keyword = next_word();
    if (keyword != "BUCK" && keyword != "DBUC") {
      refuse(vrun, kFormatError, line_read(), "expected BUCK or DBUC and two type labels, found " + quoted_word(1),
             "A block is: BUCK or DBUC (in capitals) and two type labels; a line of values; ENDS. \"!\" starts a comment.");
    }
    if (cpotch.kind != "    " && keyword != cpotch.kind) {
      refuse(vrun, "ERROR: Cannot mix potential types", line_read(),
             keyword + " after the " + cpotch.kind + " blocks begun on line " + std::to_string(kind_line),
             "All blocks of a potential file are of one kind.");
    }
    if (cpotch.kind == "    ") kind_line = line_read();
    cpotch.kind = keyword;
    const int p = ++cpot.npot;
    if (p > kMaxPotentials) {
      refuse(vrun, " Error - too many potentials in input file", line_read(),
             "potential " + std::to_string(p) + "; VESTROMAL takes " + std::to_string(kMaxPotentials));
    }
    potani.anisotropic(p) = shared::kFalse;
    engani.nterms(p) = 0;
    read_labels(vrun, p, keyword);
    const int keyword_line = line_read();
    lines.push_back(keyword_line);

    read_values(vrun, p, keyword_line);
    refuse_repeated_pair(vrun, p, lines);
    check_successive_range(vrun, p, lines);

    const std::string block = pair_of(vrun, p) + " begun on line " + std::to_string(keyword_line);
    if (!next_record(vrun)) refuse(vrun, kFormatError, line_read(), "the file ends without the ENDS of the block " + block);
    keyword = next_word();
    while (keyword == "ANIS") {
      potani.anisotropic(p) = shared::kTrue;
      if (next_word() != cpotch.first(p) || next_word() != cpotch.second(p)) {
        refuse(vrun, kFormatError, line_read(),
               "ANIS names other types than its block " + block + ": ANIS " + type_label(cpotch.first(p)) + " " +
                   type_label(cpotch.second(p)) + " expected");
      }
      int t = 0;
      while (true) {
        if (!next_record(vrun)) return;  // the file may end inside the terms of its last block
        if (!term_record()) break;
        if (++t > kMaxAnisotropicTerms) {
          refuse_capacity(vrun, "potential file", "anisotropic terms per potential", kMaxAnisotropicTerms);
        }
        for (int q = 1; q <= 5; ++q) shared::inpi(engani.indices(q, t, p));
        shared::inpf(potani.coefficient(t, p));
        engani.nterms(p) = t;
      }
      keyword = next_word();
    }
    if (keyword != "ENDS") {
      refuse(vrun, kFormatError, line_read(), "expected ENDS (or ANIS) to end the block " + block + ", found " + quoted_word(1),
             "Each block ends with a line ENDS.");
    }
  }
}

}  // namespace vestromal
