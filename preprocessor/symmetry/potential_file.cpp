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

[[noreturn]] void stop_with(VestromalRun& vrun, const char* message) {
  fatal(vrun.cact, R"(/,A,/)", message);
  fortio::stop(fortio::kFatal);
}

[[noreturn]] void format_error(VestromalRun& vrun) { stop_with(vrun, " Potential input file format error"); }

// The next record with a word into the word buffer; false at the end of the file. Records
// without words are passed over.
bool next_record(VestromalRun& vrun) {
  while (true) {
    int status = 0;
    int position = 0;
    input(vrun, kPotentialUnit, status, position);
    if (status != 0) return false;
    if (shared::tokenizer().work.count > 0) return true;
  }
}

std::string next_word() {
  std::string w(4, ' ');
  shared::inpa(w, 4, 0);
  return w;
}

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
        rho_fits ? "C" : "rho", cpotch.kind, cpotch.first(p), cpotch.second(p), fortio::records_read(kPotentialUnit),
        fortio::unit_file_name(kPotentialUnit), rho_fits ? c : rho, rho_fits ? "within plus or minus" : "at most",
        rho_fits ? shared::kMaxBuckinghamC : shared::kMaxBuckinghamRho,
        rho_fits ? " eV*Angstrom**6" : " Angstrom");
  stop_fatal();
}

// The values on a potential's values line: 5 for BUCK (A, rho, C, range minimum, range maximum),
// 7 for DBUC; the range comes last in both.
int values_of_kind(const std::string& kind) { return kind == "BUCK" ? 5 : 7; }

// The distance range of potential p: its last two values, the range minimum and maximum (Å).
struct Range {
  double low = 0.0;
  double high = 0.0;
};

Range range_of(VestromalRun& vrun, int p) {
  const int n = values_of_kind(vrun.cpotch.kind);
  return {vrun.cpot.values(n - 1, p), vrun.cpot.values(n, p)};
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
          fortio::unit_file_name(kPotentialUnit), lines[static_cast<std::size_t>(q - 1)], cpotch.first(q), cpotch.second(q),
          lines[static_cast<std::size_t>(p - 1)], cpotch.first(p), cpotch.second(p), e.low, e.high, r.low, r.high);
    stop_fatal();
  }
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
  while (next_record(vrun)) {
    std::string keyword = next_word();
    if (cpotch.kind != "    " && keyword != cpotch.kind) stop_with(vrun, "ERROR: Cannot mix potential types");
    if (keyword != "BUCK" && keyword != "DBUC") format_error(vrun);
    cpotch.kind = keyword;
    const int p = ++cpot.npot;
    if (p > kMaxPotentials) stop_with(vrun, " Error - too many potentials in input file");
    potani.anisotropic(p) = shared::kFalse;
    engani.nterms(p) = 0;
    cpotch.first(p) = next_word();
    cpotch.second(p) = next_word();
    lines.push_back(fortio::records_read(kPotentialUnit));

    if (!next_record(vrun)) format_error(vrun);
    for (int k = 1; k <= values_of_kind(keyword); ++k) shared::inpf(cpot.values(k, p));
    check_buckingham(vrun, p);
    refuse_repeated_pair(vrun, p, lines);

    if (!next_record(vrun)) format_error(vrun);
    keyword = next_word();
    while (keyword == "ANIS") {
      potani.anisotropic(p) = shared::kTrue;
      if (next_word() != cpotch.first(p) || next_word() != cpotch.second(p)) format_error(vrun);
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
    if (keyword != "ENDS") format_error(vrun);
  }
}

}  // namespace vestromal
