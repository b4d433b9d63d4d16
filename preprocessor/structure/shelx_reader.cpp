// preprocessor/structure/shelx_reader.cpp — the SHELX instruction reader.
#include "structure/shelx_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "element_library.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "numchar.hpp"
#include "structure/atom_names.hpp"
#include "structure/capacity_refusal.hpp"
#include "structure/centring.hpp"
#include "structure/dialogue.hpp"
#include "structure/element_lookup.hpp"
#include "structure/fdat_store.hpp"
#include "structure/formula_units.hpp"
#include "structure/frame.hpp"
#include "structure/occupancy.hpp"
#include "structure/record_reader.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "tokenizer.hpp"

namespace vestromal {

namespace {

constexpr int kIncludeLevel = 30;  // the structure file; include files are read on units 31, 32, ...
constexpr int kRecordLength = 80;
constexpr int kBufferLength = 1600;
constexpr int kTitleEnd = 75;      // the title never runs past this buffer position
constexpr const char* kHolder = "the SHELX file";

// Character classes of `shelxw`.
constexpr int kBlank = 1;
constexpr int kPlus = 2;
constexpr int kEquals = 3;
constexpr int kBang = 4;
constexpr int kDigit = 5;

// The keywords of SHELX instructions; only TITL, CELL, ZERR, LATT, SYMM, SFAC, END and PART act,
// the others mark instructions to pass over. Anything else is an atom. The list is SHELXL's
// whole instruction set as it stands today (the restraints RIGU and XNPD, the neutron and
// anomalous-dispersion switches NEUT, ABIN, ANSC, ANSR, the bonding-density BEDE and LONE, the
// twin and weighting additions TWST and WIGL, ...), the instructions older versions accepted
// (TIME, HOPE, MOLE), and those of the structure-solution programs that share the file format
// (direct methods and Patterson: ESEL ... PHAS; dual space: FIND ... DSUL). SHELXL itself reads
// a record that starts with one of these as that instruction, so no atom is named like one.
constexpr std::array<std::string_view, 105> kShelxk{
    "TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "DISP", "UNIT", "LAUE", "REM ", "MORE", "TIME",
    "END ", "HKLF", "OMIT", "SHEL", "BASF", "TWIN", "EXTI", "SWAT", "HOPE", "MERG", "SPEC", "RESI",
    "MOVE", "ANIS", "AFIX", "HFIX", "FRAG", "FEND", "EXYZ", "EADP", "EQIV", "CONN", "PART",
    "BIND", "FREE", "DFIX", "DANG", "BUMP", "SAME", "SADI", "CHIV", "FLAT", "DELU", "SIMU", "DEFS",
    "ISOR", "NCSY", "SUMP", "L.S.", "CGLS", "BLOC", "DAMP", "STIR", "WGHT", "FVAR", "BOND", "CONF",
    "MPLA", "RTAB", "HTAB", "ACTA", "SIZE", "TEMP", "WPDB", "FMAP", "GRID", "PLAN", "MOLE", "ESEL",
    "EGEN", "LIST", "SPIN", "PSEE", "INIT", "PHAN", "TREF", "PATT", "VECT", "TEXP", "PHAS",
    // SHELXL instructions newer than the list above.
    "RIGU", "XNPD", "NEUT", "ABIN", "ANSC", "ANSR", "BEDE", "LONE", "TWST", "WIGL", "PRIG",
    // Dual-space structure solution.
    "FIND", "MIND", "NTRY", "SEED", "PLOP", "DSUL", "PATS", "TANG", "WEED", "SKIP", "FRES", "TEST"};

// Each keyword is listed once.
constexpr bool keywords_distinct() {
  for (std::size_t i = 0; i < kShelxk.size(); ++i) {
    for (std::size_t j = i + 1; j < kShelxk.size(); ++j) {
      if (kShelxk[i] == kShelxk[j]) return false;
    }
  }
  return true;
}
static_assert(keywords_distinct(), "a SHELX keyword is listed twice");

bool is_keyword(std::string_view key) {
  for (std::string_view k : kShelxk) {
    if (k == key) return true;
  }
  return false;
}

shared::Tokenizer& tok() { return shared::tokenizer(); }
char& buffer(int col) { return tok().workch[static_cast<std::size_t>(col - 1)]; }
int word_start(int k) { return tok().work.start[static_cast<std::size_t>(k - 1)]; }
int word_length(int k) { return tok().work.length[static_cast<std::size_t>(k - 1)]; }
int word_count() { return tok().work.count; }
std::string word_text(int k) { return tok().workch.substr(static_cast<std::size_t>(word_start(k) - 1), static_cast<std::size_t>(word_length(k))); }

int character_class(char c) {
  if (c == ' ') return kBlank;
  if (c == '+') return kPlus;
  if (c == '=') return kEquals;
  if (c == '!') return kBang;
  if (c >= '0' && c <= '9') return kDigit;
  return 0;
}

void blank_out(VestromalRun& vrun, int first, int last) {
  auto& shelxw = vrun.shelxw;
  for (int col = first; col <= last; ++col) {
    buffer(col) = ' ';
    shelxw(col) = kBlank;
  }
}

int last_nonblank(VestromalRun& vrun, int first, int last) {
  auto& shelxw = vrun.shelxw;
  for (int col = last; col >= first; --col) {
    if (shelxw(col) != kBlank) return col;
  }
  return 0;
}

// Rebuilds the word list (and the character classes) of buffer positions 1..last after the
// assembly has blanked comments and continuation marks.
void rescan(VestromalRun& vrun, int last) {
  auto& shelxw = vrun.shelxw;
  shared::WordTable& w = tok().work;
  w.count = 0;
  w.last_taken = 0;
  for (int col = 1; col <= last; ++col) shelxw(col) = character_class(buffer(col));
  int end = 0;
  shared::split_words(1, last, end);
}

std::string upper_case(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The keyword of the instruction in the buffer: the first four characters of its first word, in
// upper case, blank-padded.
std::string keyword_of_first_word() {
  std::string key = word_count() > 0 ? word_text(1).substr(0, 4) : std::string();
  key.resize(4, ' ');
  return upper_case(key);
}

// Nearest integer, halves away from zero. A value beyond any count or code a file can mean
// (1e30, an infinity, not a number) is held at ±1e9, which every caller's range check refuses,
// rather than rounded to whatever the conversion leaves of it.
int nearest(double x) {
  if (!(std::abs(x) < 1.0e9)) return x < 0.0 ? -1000000000 : 1000000000;
  return static_cast<int>(std::lround(x));
}

// The next word as an integer; a real is taken to the nearest integer. No word gives 0; a word
// that is not a number stops the run with the word reader's message.
int next_integer_or_real() {
  int kind = 0;
  shared::inpt(kind);
  if (kind == 4) return nearest(shared::next_real());
  return shared::next_int();
}

struct ReaderState {
  int level = kIncludeLevel;   // include level: 30 the structure file
  int unit = 0;                // unit being read
  int end = 0;                 // last position of the significant text of the instruction
  std::array<bool, 3> oblique{};  // alpha, beta, gamma of the last CELL differ from 90 degrees
  bool lattice_given = false;
  bool lattice_without_number = false;  // the last LATT instruction came without its number
  std::vector<std::string> open_files;  // the structure file and the include files being read, outermost first
  int part = 0;                 // the current PART number
  std::vector<std::string> peaks;  // residual-density peaks passed over
  std::vector<std::string> disordered;
  std::vector<std::string> names;
  // A record read while looking for a continuation that turned out to begin the next instruction.
  std::optional<std::string> held;
  int line = 0;                 // the line of its file the instruction in the buffer starts on
  std::string cell_where;       // where the last CELL stands ("s.res, line 2"), empty without one
  CentringChoice centring;      // the primitive translations of the LATT instruction
  std::vector<std::string> symm_where;  // where each SYMM stands, in the order of the operators
};

// "file, line n" of the instruction in the buffer.
std::string instruction_place(const ReaderState& s) {
  return fortio::unit_file_name(s.unit) + ", line " + std::to_string(s.line);
}

// Ends the current include file (at its END or its end of file) and goes back to the file that
// included it. Returns false when the structure file itself ends.
bool leave_unit(VestromalRun& vrun, ReaderState& s) {
  auto& cact = vrun.cact;
  --s.level;
  if (s.level < kIncludeLevel) return false;
  fortio::close_unit(s.level + 1);
  s.open_files.pop_back();
  s.unit = s.level == kIncludeLevel ? cact.structure_unit : s.level;
  return true;
}

[[noreturn]] void stop_run() { fortio::stop(fortio::kFatal); }

// Puts a record kept back by the assembly at the start of the buffer, as reading it there would.
void take_held_record(VestromalRun& vrun, const std::string& record) {
  auto& shelxw = vrun.shelxw;
  shared::WordTable& w = tok().work;
  w.last_taken = 0;
  w.count = 0;
  w.error_type = 0;
  const int last = static_cast<int>(record.size());
  for (int col = 1; col <= last; ++col) {
    buffer(col) = record[static_cast<std::size_t>(col - 1)];
    shelxw(col) = character_class(buffer(col));
  }
  int end = 0;
  shared::split_words(1, last, end);
}

// Reads records until one instruction is complete in the buffer: comments dropped (from a "!"
// to the end of its record, except in a title), continuation records appended after a record
// that ends in "=", an "=" inside the last record ending the significant text. Records without
// words are passed over; the end of an include file resumes the including file. Returns false
// when the structure file ends.
bool assemble(VestromalRun& vrun, ReaderState& s) {
  auto& shelxw = vrun.shelxw;
  while (true) {
    int position = 0;
    int status = 0;
    if (s.held) {
      take_held_record(vrun, *s.held);
      s.held.reset();
    } else {
      input(vrun, s.unit, status, position);
    }
    if (status != 0) {
      if (!leave_unit(vrun, s)) return false;
      continue;
    }
    s.line = fortio::records_read(s.unit);
    const bool title = keyword_of_first_word() == "TITL";
    auto drop_comment = [&](int first) {
      if (title) return;
      for (int col = first; col < first + kRecordLength; ++col) {
        if (shelxw(col) == kBang) {
          blank_out(vrun, col, first + kRecordLength - 1);
          return;
        }
      }
    };
    drop_comment(1);
    int end = last_nonblank(vrun, 1, kRecordLength);
    if (end == 0) continue;

    int record_start = 1;
    bool complete = true;
    while (shelxw(end) == kEquals) {
      blank_out(vrun, end, end);
      if (end + kRecordLength > kBufferLength) {
        fatal(vrun.cact, R"(/," Error - SHELX record plus continuation",/," records too long",/)");
        stop_run();
      }
      // The continuation is the next record that holds words: records without words (or only
      // a comment) between the two are passed over, as they are between instructions. After
      // such records, one that begins in its first column is no continuation but the next
      // instruction: the "=" was the last thing of this one.
      int next_end = 0;
      bool passed_over = false;
      std::string record;
      while (next_end == 0) {
        int appended = end;
        input(vrun, s.unit, status, appended);
        if (status != 0) break;
        record = tok().workch.substr(static_cast<std::size_t>(end), static_cast<std::size_t>(kRecordLength));
        drop_comment(end + 1);
        next_end = last_nonblank(vrun, end + 1, end + kRecordLength);
        if (next_end == 0) passed_over = true;
      }
      if (status != 0) {
        complete = false;  // the instruction is lost with the rest of its file
        break;
      }
      if (passed_over && shelxw(end + 1) != kBlank) {
        s.held = std::move(record);
        blank_out(vrun, end + 1, end + kRecordLength);
        end = last_nonblank(vrun, 1, end);
        break;
      }
      if (shelxw(end + 1) != kBlank) {
        fatal(vrun.cact, R"(/," SHELX data file format error",/," Continuation lines must begin with space",/)");
        stop_run();
      }
      record_start = end + 1;
      end = next_end;
    }
    if (!complete) {
      if (!leave_unit(vrun, s)) return false;
      continue;
    }
    if (!title) {
      for (int col = record_start; col <= end; ++col) {
        if (shelxw(col) == kEquals) {
          blank_out(vrun, col, end);
          end = last_nonblank(vrun, 1, end);
          break;
        }
      }
    }
    if (end == 0) continue;
    rescan(vrun, end);
    s.end = end;
    return true;
  }
}

// The file being read (by its identity, whatever name it was given under) or one of the files
// that included it.
bool being_read(const ReaderState& s, const std::string& name) {
  for (const std::string& open : s.open_files) {
    std::error_code ec;
    if (std::filesystem::equivalent(name, open, ec) && !ec) return true;
  }
  return false;
}

void open_include(VestromalRun& vrun, ReaderState& s) {
  std::string name = word_text(1).substr(1, 79);
  if (being_read(s, name)) {
    // A file that includes itself, directly or through others, would be read again and again
    // without end: every pass adds its atoms once more.
    std::string chain;
    for (const std::string& open : s.open_files) chain += open + " -> ";
    fatal(vrun.cact, R"(/," Error - SHELX include cycle: ",A," is already being read",/," includes: ",A,/)", name,
          chain + name);
    stop_run();
  }
  ++s.level;
  s.unit = s.level;
  std::string first;
  // A file that exists but cannot be read (no permission, no file handle left) must not pass
  // for an empty one: its atoms would be lost without a word.
  if (!fortio::open_old(s.unit, name) || fortio::peek_record(s.unit, first) == fortio::kCannotOpen) {
    name.resize(80, ' ');  // the 80-character name field
    fatal(vrun.cact, R"(/,"  Error opening file ",/,A80)", name);
    stop_run();
  }
  s.open_files.push_back(name);
}

void read_title(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  // Attached to the keyword ("TITLtext") the title starts at its fifth character, otherwise at
  // the second word; it runs to the end of the last word, at most to position 75.
  int start = 0;
  if (buffer(5) != ' ') {
    start = 5;
  } else if (word_count() >= 2) {
    start = word_start(2);
  }
  int length = 0;
  if (start > 0) {
    const int end = std::min(word_start(word_count()) + word_length(word_count()) - 1, kTitleEnd);
    length = std::max(end - start + 1, 0);
  }
  FdatStore& f = fdat_store;
  f.set_chars(kFdatText, tok().workch.substr(static_cast<std::size_t>(start > 0 ? start - 1 : 0), static_cast<std::size_t>(length)));
  f.header(7) = length;
}

void read_cell(VestromalRun& vrun, ReaderState& s) {
  auto& lattis = vrun.lattis;
  shared::next_real();  // the wavelength
  for (std::size_t i = 0; i < 6; ++i) lattis.cell[i] = shared::next_real();
  for (std::size_t i = 0; i < 3; ++i) s.oblique[i] = std::abs(lattis.cell[3 + i] - 90.0) > lattis.tolerance;
  s.cell_where = instruction_place(s) + " (CELL)";
}

// LATT n: the sign says whether the lattice is centrosymmetric, |n| the centring.
void set_lattice(VestromalRun& vrun, ReaderState& s, int n) {
  auto& cact = vrun.cact;
  auto& fdat_store = vrun.fdat_store;
  auto& system = vrun.system;
  constexpr std::string_view kLetters = "PIRFABC";  // |n| = 1..7
  const int kind = n < 0 ? -n : n;
  if (kind < 1 || kind > 7) {
    fatal(vrun.cact, R"(/," Unreckognised Lattice Centering Type",/," in SHELX File",/)");
    stop_run();
  }
  const char letter = kLetters[static_cast<std::size_t>(kind - 1)];
  const CentringChoice choice = centring_choice(letter, s.oblique);
  if (!choice.assumed_axis.empty()) {
    const char* text = letter == 'B' ? " Warning - inconsistent FDAT centering data" : " Warning - Inconsistent fdat centering data";
    fortio::write(cact.listing_unit, R"(/,A,/," assuming ",A," axis is unique",/)", text, choice.assumed_axis);
  }
  store_centring(vrun, choice);
  s.centring = choice;
  fdat_store.header(19) = n > 0 ? 1 : 2;
  fdat_store.labcsd[0] = letter;
  system.ncentering = choice.points;
  s.lattice_given = true;
}

void add_operator(VestromalRun& vrun, ReaderState& s) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  if (symmi.nsym >= kMaxOperators) refuse_capacity(vrun, kHolder, "symmetry operators", kMaxOperators);
  ++symmi.nsym;
  const int first = word_count() >= 2 ? word_start(2) : s.end + 1;
  inpsym(vrun, first, s.end, FView<double, 2>(symmf.sym_op.data() + 16 * (symmi.nsym - 1), {4, 4}));
  s.symm_where.push_back(instruction_place(s));
}

void add_element(VestromalRun& vrun, const std::string& word) {
  auto& atom_indices_types = vrun.atom_indices_types;
  std::string name = word.substr(0, 1) == "$" ? word.substr(1) : word;
  name = name.substr(0, 2);
  const int index = element_by_symbol(vrun, name);
  if (atom_indices_types.nielem >= kMaxElements) refuse_capacity(vrun, kHolder, "SFAC elements", kMaxElements);
  ++atom_indices_types.nielem;
  atom_indices_types.elem_cell(atom_indices_types.nielem) = index;
}

void read_elements(VestromalRun& vrun, const ReaderState& s) {
  auto& shelxw = vrun.shelxw;
  bool long_form = false;
  for (int col = 1; col <= s.end; ++col) long_form = long_form || shelxw(col) == kDigit;
  // The long form gives one element with its scattering factors; the short form a list.
  const int last = long_form ? std::min(2, word_count()) : word_count();
  for (int k = 2; k <= last; ++k) add_element(vrun, word_text(k));
}

void read_atom(VestromalRun& vrun, ReaderState& s) {
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  const std::string name = [] {
    std::string n = word_text(1).substr(0, 7);
    n.resize(7, ' ');
    return n;
  }();
  if (system.n_inequiv >= kMaxInequivalent) refuse_capacity(vrun, kHolder, "atoms", kMaxInequivalent);
  shared::WordTable& w = tok().work;
  w.last_taken = 1;
  const int sfac = next_integer_or_real();
  if (sfac < 1 || sfac > atom_indices_types.nielem) {
    fatal(vrun.cact, R"(/," Error - SFAC number",I5," of atom ",A7," is not between 1 and",I4,/)", sfac,
          name, atom_indices_types.nielem);
    stop_run();
  }
  const int n = ++system.n_inequiv;
  ++atom_indices.elem_pointer(sfac, 1);
  Atom& a = system.inequiv_atoms_input(n);
  a = Atom{};
  a.element = atom_indices_types.elem_cell(sfac);
  std::string serial(5, ' ');
  int number = n;
  shared::numchar(number, serial, 1);
  a.label = std::string(shared::atom_library::elem_libr(a.element).symbol) + std::string(8, ' ') + serial;
  for (std::size_t c = 0; c < 3; ++c) a.fractional[c] = shared::next_real();
  a.input_label = name;
  // The site occupation factor: SHELX's 11 (a whole atom, held fixed) where none is written.
  WrittenNumber sof{11.0, 0};
  if (w.last_taken < word_count()) {
    const std::string word = word_text(w.last_taken + 1);
    if (meaningless_occupation(word)) {
      fatal(vrun.cact, R"(/," Error - atom ",A," (line ",I0," of ",A,") has the site occupation factor ",A,", which is no occupancy.",/,)"
                       R"(" SHELX writes it as 10m + p: p the occupancy (11 for a whole atom held fixed), or m the number",/,)"
                       R"(" of a free variable of FVAR. Correct the number and run again.",/)",
            trim_trailing(name), fortio::records_read(s.unit), fortio::unit_file_name(s.unit), word);
      stop_run();
    }
    WrittenNumber written;
    if (written_number(word, written)) sof = written;
  }
  vrun.occupations.atoms.push_back(SiteOccupation{name, sof});
  s.names.push_back(name);
  if (s.part != 0) s.disordered.push_back(name);
}

// A residual-density peak: "Q" followed by digits only, the names structure-solution and
// refinement programs give the maxima of a difference map, among or after the atoms. They are
// places where density was left, not atoms.
bool is_peak(const std::string& word) {
  if (word.size() < 2 || (word[0] != 'Q' && word[0] != 'q')) return false;
  return std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One instruction of the buffer. Returns false when it ends the reading (END of the structure
// file).
bool act(VestromalRun& vrun, ReaderState& s) {
  auto& fdat_store = vrun.fdat_store;
  auto& system = vrun.system;
  if (buffer(1) == '+') {
    open_include(vrun, s);
    return true;
  }
  const std::string key = keyword_of_first_word();
  tok().work.last_taken = 1;
  if (key == "TITL") {
    read_title(vrun);
  } else if (key == "CELL") {
    read_cell(vrun, s);
  } else if (key == "ZERR") {
    const std::string where = "ZERR, line " + std::to_string(fortio::records_read(s.unit)) + " of " + fortio::unit_file_name(s.unit);
    const std::string written = word_count() >= 2 ? word_text(2) : std::string();
    int kind = 0;
    shared::inpt(kind);
    int z = 0;
    bool whole = true;
    if (kind == 4) {
      const double value = shared::next_real();
      z = nearest(value);
      // Within the rounding of the word reader's decimal arithmetic ("2.00" reads as 2 + 4e-16).
      whole = std::abs(value - std::round(value)) < 1.0e-6;
    } else {
      z = shared::next_int();
    }
    check_file_z(vrun, z, where + ",");
    // A number of formula units is whole: "ZERR 4.5" gives none, and the count takes its place.
    system.z_not_whole = whole ? std::string() : "the structure file's Z = " + written + " (" + where + ")";
    if (!whole) z = 0;
    fdat_store.cicsd(kFdatZ) = z;
    system.nsymmet = z;
  } else if (key == "LATT") {
    int kind = 0;
    shared::inpt(kind);
    // SHELX's default for the lattice number is 1, given or not: LATT alone is LATT 1.
    s.lattice_without_number = kind == 1;
    set_lattice(vrun, s, kind == 1 ? 1 : next_integer_or_real());
  } else if (key == "SYMM") {
    add_operator(vrun, s);
  } else if (key == "SFAC") {
    read_elements(vrun, s);
  } else if (key == "END ") {
    return leave_unit(vrun, s);
  } else if (key == "PART") {
    s.part = next_integer_or_real();
  } else if (key == "FVAR") {
    // The free variables, which site occupation factors of 10m + p with |m| > 1 refer to.
    for (int k = 2; k <= word_count(); ++k) {
      WrittenNumber fv;
      if (!written_number(word_text(k), fv)) break;
      vrun.occupations.free_variables.push_back(fv);
    }
  } else if (is_peak(word_text(1))) {
    s.peaks.push_back(word_text(1));
  } else if (!is_keyword(key)) {
    read_atom(vrun, s);
  }
  return true;
}

// A symmetry operator in the fractional form of the structure file, with the SYMM instructions
// it came from (positions in ReaderState::symm_where; none for the identity and the inversion
// of a centrosymmetric lattice).
struct FractionalOperator {
  std::array<std::array<long, 3>, 3> rotation{};
  std::array<double, 3> translation{};
  std::vector<int> from;
};

// Two translations of one rotation agree when they differ by a lattice translation: a whole
// cell, or one of the centring translations of LATT. The tolerance is far above the rounding of
// translations written as decimals and far below any translation a crystal's operators hold.
constexpr double kTranslationTolerance = 5.0e-4;

class GroupCheck {
 public:
  GroupCheck(VestromalRun& vrun, const ReaderState& s) : vrun_(vrun), s_(s) {
    // The lattice points of the conventional cell: combinations of the primitive translations
    // (in sixths of the edges), folded into the cell.
    for (int n1 = 0; n1 < 6; ++n1) {
      for (int n2 = 0; n2 < 6; ++n2) {
        for (int n3 = 0; n3 < 6; ++n3) {
          std::array<double, 3> p{};
          for (std::size_t i = 0; i < 3; ++i) {
            const int sixths = n1 * s.centring.columns[0][i] + n2 * s.centring.columns[1][i] + n3 * s.centring.columns[2][i];
            p[i] = static_cast<double>(((sixths % 6) + 6) % 6) / 6.0;
          }
          if (!lattice_translation(p)) points_.push_back(p);
        }
      }
    }
  }

  // Closes the operators of the structure file under products, refusing a set that is no space
  // group: an operator that is no rotation of the lattice, two operators of one rotation whose
  // translations differ by no lattice translation (the set then holds a translation the lattice
  // does not have, and its products never close), or more operators than a point group holds.
  void run() {
    auto ops = sym_op_view(vrun_.symmf);
    const int symm_first = 2;  // operator 1 is the identity; the SYMM operators follow in order
    const int nsymm = static_cast<int>(s_.symm_where.size());
    for (int k = 1; k <= vrun_.symmi.nsym; ++k) {
      FractionalOperator op;
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) op.rotation[i][j] = std::lround(ops(static_cast<int>(i) + 1, static_cast<int>(j) + 1, k));
        op.translation[i] = ops(static_cast<int>(i) + 1, 4, k);
      }
      if (k >= symm_first && k < symm_first + nsymm) op.from.push_back(k - symm_first);
      const long det = determinant(op.rotation);
      if (det != 1 && det != -1) refuse_no_rotation(op, det);
      add(op);
    }
    for (std::size_t a = 0; a < group_.size(); ++a) {
      for (std::size_t b = 0; b <= a; ++b) {
        add(product(group_[a], group_[b]));
        add(product(group_[b], group_[a]));
      }
    }
  }

 private:
  static long determinant(const std::array<std::array<long, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }

  static FractionalOperator product(const FractionalOperator& x, const FractionalOperator& y) {
    FractionalOperator p;
    for (std::size_t i = 0; i < 3; ++i) {
      double t = x.translation[i];
      for (std::size_t j = 0; j < 3; ++j) {
        long r = 0;
        for (std::size_t l = 0; l < 3; ++l) r += x.rotation[i][l] * y.rotation[l][j];
        p.rotation[i][j] = r;
        t += static_cast<double>(x.rotation[i][j]) * y.translation[j];
      }
      p.translation[i] = t;
    }
    p.from = joined(x.from, y.from);
    return p;
  }

  // The SYMM positions of a, then those of b that a lacks.
  static std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    for (int k : b) {
      if (std::find(a.begin(), a.end(), k) == a.end()) a.push_back(k);
    }
    return a;
  }

  // True when `d`, a difference of translations, is a lattice translation: a lattice point of
  // the cell found so far plus whole cells.
  bool lattice_translation(const std::array<double, 3>& d) const {
    return std::any_of(points_.begin(), points_.end(), [&](const std::array<double, 3>& p) {
      for (std::size_t i = 0; i < 3; ++i) {
        const double r = d[i] - p[i];
        if (std::abs(r - std::round(r)) > kTranslationTolerance) return false;
      }
      return true;
    });
  }

  void add(const FractionalOperator& op) {
    for (const FractionalOperator& g : group_) {
      if (g.rotation != op.rotation) continue;
      std::array<double, 3> d{};
      for (std::size_t i = 0; i < 3; ++i) d[i] = op.translation[i] - g.translation[i];
      if (lattice_translation(d)) return;
      refuse_two_translations(g, op, d);
    }
    if (static_cast<int>(group_.size()) >= kMaxOperators) refuse_too_many();
    group_.push_back(op);
  }

  // "line 5 of s.res, line 7 of s.res" for the SYMM instructions named, all when none is.
  std::string lines_of(std::vector<int> from) const {
    if (from.empty()) {
      for (int k = 0; k < static_cast<int>(s_.symm_where.size()); ++k) from.push_back(k);
    }
    std::sort(from.begin(), from.end());
    std::string text;
    for (int k : from) text += (text.empty() ? "" : "; ") + s_.symm_where[static_cast<std::size_t>(k)];
    return text;
  }

  [[noreturn]] void refuse(const std::vector<std::string>& why, const std::vector<int>& from) const {
    fatal(vrun_.cact, R"(/," Error - the symmetry operators of ",A," do not form a space group:")", s_.open_files.front());
    fatal(vrun_.cact, "(1X,A)", why);
    fatal(vrun_.cact, R"(" SYMM: ",A,/," Check these SYMM instructions against the space group (a centring translation is",)"
                      R"(" given by LATT, not by SYMM).",/)",
          lines_of(from));
    stop_run();
  }

  [[noreturn]] void refuse_no_rotation(const FractionalOperator& op, long det) const {
    refuse({"an operator whose rotation has the determinant " + std::to_string(det) + " is no rotation of the lattice."},
           op.from);
  }

  [[noreturn]] void refuse_two_translations(const FractionalOperator& g, const FractionalOperator& op,
                                            const std::array<double, 3>& d) const {
    std::array<double, 3> folded{};
    for (std::size_t i = 0; i < 3; ++i) folded[i] = d[i] - std::floor(d[i] + kTranslationTolerance);
    std::string shift;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string v = fortio::edit_fixed(folded[i], 7, 4, 0);
      shift += (i > 0 ? ", " : "") + v.substr(v.find_first_not_of(' '));
    }
    refuse({"two operators have the same rotation and translations that differ by (" + shift + "),",
            "which is no translation of the lattice."},
           joined(g.from, op.from));
  }

  [[noreturn]] void refuse_too_many() const {
    refuse({"their products make more than " + std::to_string(kMaxOperators) + " operators, more than any point group holds."},
           {});
  }

  VestromalRun& vrun_;
  const ReaderState& s_;
  std::vector<std::array<double, 3>> points_;
  std::vector<FractionalOperator> group_;
};

// The cell of the structure file: given, and with constants that make a cell.
void check_cell(VestromalRun& vrun, const ReaderState& s) {
  if (s.cell_where.empty()) {
    fatal(vrun.cact, R"(/," Error - the SHELX file ",A," has no CELL instruction.",/,)"
                     R"(" Give the cell: CELL wavelength a b c alpha beta gamma (Angstrom, degrees).",/)",
          s.open_files.front());
    stop_run();
  }
  check_cell_constants(vrun, s.cell_where);
}

}  // namespace

void inpsym(VestromalRun& vrun, int first, int last, FView<double, 2> op) {
  for (int j = 1; j <= 4; ++j) {
    for (int i = 1; i <= 4; ++i) op(i, j) = 0.0;
  }
  op(4, 4) = 1.0;

  auto invalid = [&vrun](const char* text) {
    fatal(vrun.cact, R"(/,A)", text);
    stop_run();
  };

  enum class Number { None, Integer, Decimal, Fraction };
  Number state = Number::None;
  double whole = 0.0;    // digits before the point, or the numerator
  double part = 0.0;     // digits after the point, or the denominator
  int part_digits = 0;
  int row = 1;
  double sign = 1.0;

  for (int col = first; col <= last + 1; ++col) {
    const char c = col <= last ? buffer(col) : '\0';  // one past the end terminates the text
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      if (state == Number::None) state = Number::Integer;
      if (state == Number::Integer) {
        whole = 10.0 * whole + (c - '0');
      } else {
        part = 10.0 * part + (c - '0');
        ++part_digits;
      }
      continue;
    }
    if (c == '.' || c == '/') {
      if (state == Number::Decimal || state == Number::Fraction) invalid(" Error - Invalid SHELX SYMM record");
      state = c == '.' ? Number::Decimal : Number::Fraction;
      continue;
    }
    // Any other character completes a pending number: a decimal or a fraction is the row's
    // translation, a whole number (a lattice translation) is dropped.
    if (state == Number::Decimal) {
      op(row, 4) = sign * (whole + part * shared::tenth_power(part_digits));
      sign = 1.0;
    } else if (state == Number::Fraction) {
      if (part == 0.0) invalid(" Error - Invalid SHELX SYMM record");
      op(row, 4) = sign * whole / part;
      sign = 1.0;
    }
    state = Number::None;
    whole = part = 0.0;
    part_digits = 0;
    if (col > last) break;

    switch (c) {
      case '+': sign = 1.0; break;
      case '-': sign = -1.0; break;
      case ',':
        if (row == 3) invalid(" Error - Invalid SHELX SYMM record");
        ++row;
        break;
      case 'X': case 'x': op(row, 1) = sign; sign = 1.0; break;
      case 'Y': case 'y': op(row, 2) = sign; sign = 1.0; break;
      case 'Z': case 'z': op(row, 3) = sign; sign = 1.0; break;
      default: invalid(" Error - Invalid character on SHELX SYMM record");
    }
  }
}

void getshx(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  auto& fdat_store = vrun.fdat_store;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  fdat_store.clear();
  symmf.sym_op.fill(0.0);
  auto ops = sym_op_view(vrun.symmf);
  for (int i = 1; i <= 4; ++i) ops(i, i, 1) = 1.0;
  symmi.nsym = 1;
  atom_indices_types.nielem = 0;
  for (int e = 1; e <= kMaxElements; ++e) atom_indices.elem_pointer(e, 1) = 0;
  system.n_inequiv = 0;
  system.nsymmet = 0;
  system.z_not_whole.clear();
  vrun.occupations = ShelxOccupations{};

  ReaderState s;
  s.unit = cact.structure_unit;
  s.open_files.push_back(fortio::unit_file_name(cact.structure_unit));
  while (assemble(vrun, s)) {
    if (!act(vrun, s)) break;
  }

  const int out = cact.listing_unit;
  if (!s.peaks.empty()) {
    fortio::write(out, R"(/,I6," residual-density peaks (",A," to ",A,") are not atoms: passed over",/)",
                  static_cast<int>(s.peaks.size()), s.peaks.front(), s.peaks.back());
  }
  if (s.lattice_without_number) {
    fortio::write(out, R"(/," LATT without a number: LATT 1 (centrosymmetric, lattice P) is used",/)");
  }
  if (!s.lattice_given) {
    // SHELX takes a missing LATT as LATT 1.
    fortio::write(out, R"(/," No LATT instruction: LATT 1 (centrosymmetric, lattice P) is used",/)");
    set_lattice(vrun, s, 1);
  }
  if (!s.disordered.empty()) {
    // A rigid-molecule model holds one position per atom, not alternatives.
    fatal(vrun.cact, R"(/," Error - disordered atoms (PART not 0):",/,(1X,8(A7,1X)))", s.disordered);
    fatal(vrun.cact, R"(" Keep one component of the disorder and run again",/)");
    stop_run();
  }
  check_distinct_names(vrun, s.names);
  check_cell(vrun, s);
  if (fdat_store.header(19) == 1) {
    if (symmi.nsym >= kMaxOperators) refuse_capacity(vrun, kHolder, "symmetry operators", kMaxOperators);
    ++symmi.nsym;
    for (int i = 1; i <= 3; ++i) ops(i, i, symmi.nsym) = -1.0;
    ops(4, 4, symmi.nsym) = 1.0;
  }
  GroupCheck(vrun, s).run();
}

}  // namespace vestromal
