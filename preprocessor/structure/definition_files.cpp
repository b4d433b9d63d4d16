// preprocessor/structure/definition_files.cpp — molecular definition and paste files.
#include "structure/definition_files.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/atom_labels.hpp"
#include "structure/axis_blocks.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/dialogue.hpp"
#include "structure/local_axes.hpp"
#include "structure/record_reader.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"
#include "tokenizer.hpp"

namespace vestromal {

namespace {

constexpr int kDefinitionUnit = 13;
constexpr int kPasteUnit = 14;
constexpr int kNewPasteUnit = 34;

[[noreturn]] void stop_run() { fortio::stop(fortio::kFatal); }

// A file name without its directory, up to its last "." (up to its first blank when it has
// none), and a new ending: the rewritten file goes into the directory the run works in,
// whatever directory the file it derives from is in.
std::string derived_name(const std::string& name, const std::string& ending) {
  std::string trimmed = trim_trailing(name);
  const std::size_t slash = trimmed.rfind('/');
  if (slash != std::string::npos) trimmed.erase(0, slash + 1);
  const std::size_t dot = trimmed.rfind('.');
  if (dot != std::string::npos) return trimmed.substr(0, dot) + ending;
  const std::size_t blank = trimmed.find(' ');
  return trimmed.substr(0, blank) + ending;
}

// In default-answer mode a file named after the root is used when it exists; otherwise the
// user is asked. Returns the name opened, or an empty name.
std::string choose_file(VestromalRun& vrun, const std::string& root, const char* ending, const char* notice, const char* question,
                        const char* name_question, int unit) {
  auto& cact = vrun.cact;
  std::string name;
  if (default_answer_run(vrun)) {
    const std::string own = root + ending;
    if (fortio::file_exists(own) && fortio::open_old(unit, own)) {
      fortio::write(cact.prompt_unit, R"(" Used ",/,A,/,A)", own, notice);
      name = own;
    }
    journal_character(vrun, name.empty() ? 'N' : 'Y');
    if (!name.empty()) journal_name(vrun, name);
    return name;
  }
  ask(vrun, question);
  char answer = ' ';
  while (true) {
    answer = upper(read_character_answer(vrun));
    if (answer == 'Y' || answer == 'N') break;
    refuse_answer(vrun, question, "the answer must be Y or N");
    ask(vrun, question);
  }
  journal_character(vrun, answer);
  if (answer == 'N') return name;
  name = ask_and_open(vrun, name_question, unit);
  journal_name(vrun, name);
  return name;
}

// The first word of the record in the word buffer (4 characters, blank-padded).
std::string first_word(int nchar) {
  std::string w(static_cast<std::size_t>(nchar), ' ');
  shared::inpa(w, nchar, 0);
  return w;
}

void read_error(VestromalRun& vrun) {
  fatal(vrun.cact, R"(/," error reading molecular axes file, program terminating")");
  stop_run();
}

[[noreturn]] void unidentified(VestromalRun& vrun, const std::string& what, const std::string& word) {
  fatal(vrun.cact, R"(/,"ERROR: Unidentified keyword whilst processing",A,A,/,/," Program Terminating",/)",
        " " + what + ". Keyword read: ", word);
  stop_run();
}

// Reads one record of the definition file into the word buffer; false at its end.
bool next_record(VestromalRun& vrun, int& status) {
  int position = 0;
  input(vrun, kDefinitionUnit, status, position);
  if (status > 0) read_error(vrun);
  return status == 0;
}

// Reads the next record of the definition file that holds words (records without words are
// passed over); the end of the file stops the run, as the record was needed.
void next_record_with_words(VestromalRun& vrun) {
  int status = 0;
  do {
    if (!next_record(vrun, status)) {
      fatal(vrun.cact, R"(/," end of file reading molecular axes file, program terminating")");
      stop_run();
    }
  } while (shared::tokenizer().work.count == 0);
}

// What the lines of one molecule type gave: its axis lines by kind, the axis letter of each,
// and a "LINE" line alone.
struct TypeLines {
  int line_axes = 0;   // X|Y|Z LINE lines
  int plan_axes = 0;   // X|Y|Z PLAN lines
  bool linear = false;
};

// The axis part of the definition file. Returns the first word that ended it.
std::string read_definitions(VestromalRun& vrun, int n, std::vector<TypeLines>& types) {
  auto& axis_definitions = vrun.axis_definitions;
  auto& polarizabilities = vrun.polarizabilities;
  AxisDefinitions& d = axis_definitions;
  polarizabilities.isddmp = shared::kFalse;
  polarizabilities.isdind = shared::kFalse;
  types.assign(static_cast<std::size_t>(n) + 1, TypeLines{});
  for (int t = 1; t <= n; ++t) d.linear(t) = shared::kFalse;
  int k = 0;
  bool open = false;  // the last record was the first line of molecule k
  // A line of a molecule type: the first opens a new type (none when all n are counted).
  auto next_line = [&]() {
    if (!open) {
      if (k == n) return false;
      ++k;
    }
    open = !open;
    return true;
  };
  while (true) {
    int status = 0;
    if (!next_record(vrun, status)) {
      if (k == n) return first_word(4);
      fatal(vrun.cact, R"(/," Error in axes file, read ",I8," axes,"," expected to read ",I8,/)", k, n);
      stop_run();
    }
    if (shared::tokenizer().work.count == 0) continue;  // a line without words
    const std::string word = first_word(4);
    const char letter = word[0];
    if (word == "LINE") {
      // A linear molecule has one axis only, along the line of its atoms; the line "LINE"
      // alone says so, before or after that axis line.
      if (!next_line()) return word;
      d.linear(k) = shared::kTrue;
      types[static_cast<std::size_t>(k)].linear = true;
      continue;
    }
    if (letter == 'X' || letter == 'Y' || letter == 'Z') {
      if (!next_line()) return word;  // more definitions than announced
      const std::string kind = first_word(4);
      const int axis = letter - 'X' + 1;
      // Each line fills the row of its kind, whichever comes first: the LINE axis is row 1 and
      // the PLAN axis row 2, as the frame builder reads them.
      if (kind == "LINE") {
        d.iaxis(1, k) = axis;
        d.ispica(1, k) = first_word(10);
        d.ispica(2, k) = first_word(10);
        shared::inpi(d.inb(1, k));
        ++types[static_cast<std::size_t>(k)].line_axes;
      } else if (kind == "PLAN") {
        d.iaxis(2, k) = axis;
        d.ispica(4, k) = first_word(10);
        d.ispica(5, k) = first_word(10);
        shared::inpi(d.inb(2, k));
        d.ispica(6, k) = first_word(10);
        shared::inpi(d.inb(3, k));
        ++types[static_cast<std::size_t>(k)].plan_axes;
      } else {
        unidentified(vrun, "molecular axes", kind);
      }
      d.iaxis(3, k) = 6 - d.iaxis(1, k) - d.iaxis(2, k);
      continue;
    }
    if (letter == 'D') {
      open = false;
      double value = 0.0;
      if (word == "DDMP") {
        shared::inpf(value);
        if (k >= 1) polarizabilities.mol_damping(k) = value;
        polarizabilities.isddmp = shared::kTrue;
      } else if (word == "DIND") {
        shared::inpf(value);
        if (k >= 1) polarizabilities.mol_fdamp(k) = value;
        polarizabilities.isdind = shared::kTrue;
      } else {
        fatal(vrun.cact, R"(/,"ERROR: Unidentified damping keyword whilst processing"," molecular axes. Keyword read: ",A4,/,/," Program Terminating",/)",
              word);
        stop_run();
      }
      continue;
    }
    if (k < n) unidentified(vrun, "molecular axes", word);
    return word;
  }
}

// Every molecule type needs a whole frame: one LINE axis and one PLAN axis on different axes,
// or, for a linear molecule, one LINE axis along z and the line "LINE". A type with a line
// missing would give its molecules no frame at all (and KALMORT nothing to turn them by), so it
// is refused here, naming the type and what it lacks.
void check_definitions(VestromalRun& vrun, const std::string& file, int n, const std::vector<TypeLines>& types) {
  const AxisDefinitions& d = vrun.axis_definitions;
  for (int k = 1; k <= n; ++k) {
    const TypeLines& t = types[static_cast<std::size_t>(k)];
    const char axis_line = static_cast<char>('X' + std::clamp(d.iaxis(1, k), 1, 3) - 1);
    std::string what;
    if (t.line_axes > 1 || t.plan_axes > 1) {
      what = " it has two LINE lines or two PLAN lines; a molecule type takes one of each.";
    } else if (t.linear) {
      if (t.plan_axes > 0) {
        what = " it is marked linear (the line LINE alone) but has a PLAN line; a linear molecule has its\n"
               " LINE axis alone.";
      } else if (t.line_axes == 0) {
        what = " it is marked linear (the line LINE alone) but has no axis line: give it as\n"
               " \"Z LINE label1 label2 n\", the two atoms n bonds apart that the axis runs through.";
      } else if (d.iaxis(1, k) != 3) {
        what = std::string(" its axis is given as ") + axis_line +
               " LINE; the axis of a linear molecule is its local z axis, along which\n"
               " its moments lie: write it as \"Z LINE ...\".";
      }
    } else if (t.line_axes == 0 && t.plan_axes == 0) {
      what = " it has no axis lines.";
    } else if (t.plan_axes == 0) {
      what = std::string(" it has a LINE line (") + axis_line + " LINE " + trim_trailing(d.ispica(1, k)) + " " +
             trim_trailing(d.ispica(2, k)) + ") but no PLAN line. Give its second axis as\n"
             " \"Y PLAN label1 label2 n1 label3 n2\" (in the plane of three atoms), or, when the molecule\n"
             " is linear, a line \"LINE\" alone after its axis line and its axis as Z LINE.";
    } else if (t.line_axes == 0) {
      what = " it has a PLAN line but no LINE line. Give its first axis as \"X LINE label1 label2 n\"\n"
             " (from one atom to another, n bonds apart).";
    } else if (d.iaxis(1, k) == d.iaxis(2, k)) {
      what = std::string(" its LINE and PLAN lines both name the axis ") + axis_line + "; they name two different axes.";
    }
    if (what.empty()) continue;
    fatal(vrun.cact, R"(/," Error - molecular definition file ",A,", molecule type",I4,":")", trim_trailing(file), k);
    for (std::size_t from = 0; from < what.size();) {
      const std::size_t end = std::min(what.find('\n', from), what.size());
      fatal(vrun.cact, "A", what.substr(from, end - from));
      from = end + 1;
    }
    fatal(vrun.cact, "");
    stop_run();
  }
}

// KALMORT turns every molecule by its local axes and stops when one has none: a definition file
// whose lines reach no atom of some molecule (a mistyped label, a label of another typing
// scheme) is refused here, naming each such molecule by the labels its atoms carry.
void check_every_molecule_framed(VestromalRun& vrun, const std::string& file, int nmol) {
  auto& system = vrun.system;
  // Frames are kept for 40 molecules; a larger cell meets that limit on its own terms (a
  // definition reaching a molecule beyond it, damping values for it).
  if (nmol > kMaxAxisMolecules) return;
  std::vector<int> bare;
  for (int m = 1; m <= nmol; ++m) {
    double norm = 0.0;
    for (int i = 1; i <= 3; ++i) norm += std::abs(vrun.molx.edm(i, 3, m));
    if (norm == 0.0) bare.push_back(m);
  }
  if (bare.empty()) return;
  fatal(vrun.cact, R"(/," Error - the molecular definition file ",A," gives no axes to",I5," of the",I5," molecules:")",
        trim_trailing(file), static_cast<int>(bare.size()), nmol);
  for (int m : bare) {
    std::vector<std::string> labels;
    for (int a = 1; a <= system.natoms; ++a) {
      if (system.atoms(a).molecule != m) continue;
      const std::string l =
          system.atoms_original(vrun.atom_indices.atom_pointer.cell(1, a)).label.substr(0, 10);
      if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
    }
    std::string shown;
    for (std::size_t q = 0; q < labels.size() && q < 6; ++q) shown += " " + labels[q];
    if (labels.size() > 6) shown += " ...";
    fatal(vrun.cact, R"("   molecule",I5,", atoms",A)", m, shown);
  }
  fatal(vrun.cact, R"(" A definition reaches a molecule through the labels of its LINE and PLAN atoms (characters",)"
                   R"(/," 1 to 10 of the labels listed above): check them against these molecules",/)");
  stop_run();
}

// The anisotropic short-range sites after "ANIS".
void read_anisotropic_sites(VestromalRun& vrun) {
  auto& anisotropic_sites = vrun.anisotropic_sites;
  auto& cact = vrun.cact;
  auto& system = vrun.system;
  AnisotropicSites& a = anisotropic_sites;
  a.given = shared::kTrue;
  a.claimed.fill(shared::kFalse);
  a.axani.fill(0);
  a.nsites = 0;
  while (true) {
    int status = 0;
    if (!next_record(vrun, status)) break;
    if (shared::tokenizer().work.count == 0) continue;
    const std::string site = first_word(10);
    if (site.compare(0, 4, "ENDS") == 0) break;
    if (a.nsites >= kMaxAnisotropicSites) {
      refuse_count(vrun, "molecular definition file", "anisotropic sites", kMaxAnisotropicSites);
    }
    const int n = ++a.nsites;
    a.caxani(4, 1, n) = site;
    bool matched = false;
    for (int i = 1; i <= system.natoms; ++i) {
      if (system.atoms(i).label.compare(0, 10, site) != 0) continue;
      if (shared::ltrue(a.claimed(i))) {
        fatal(vrun.cact, R"(/," Error - Duplicate anisotropic short range"," axes",A10,2X,A4,/)", site,
              std::string(4, ' '));
        stop_run();
      }
      a.claimed(i) = shared::kTrue;
      matched = true;
    }
    if (!matched) {
      fortio::write(cact.listing_unit,
                    R"(/," Warning - Anisotropic short range"," axes input which do not mach any basis atom",A10,/)", site);
    }
    for (int line = 1; line <= 2; ++line) {
      next_record_with_words(vrun);
      const std::string axis = first_word(10);
      if (axis[0] != 'X' && axis[0] != 'Y' && axis[0] != 'Z') {
        unidentified(vrun, "anisotropic short range potentials", axis.substr(0, 1));
      }
      const std::string kind = first_word(10);
      const std::string kind4 = kind.substr(0, 4);
      if (kind4 != "LINE" && kind4 != "PLAN" && kind4 != "BIIN" && kind4 != "BIEX") {
        unidentified(vrun, "anisotropic short range potentials", kind.substr(0, 1));
      }
      a.caxani(5, line, n) = axis.substr(0, 1) + std::string(9, ' ');
      a.caxani(6, line, n) = kind4 + std::string(6, ' ');
      a.caxani(1, line, n) = first_word(10);
      a.caxani(2, line, n) = first_word(10);
      shared::inpi(a.axani(1, line, n));
      if (kind4 != "LINE") {
        a.caxani(3, line, n) = first_word(10);
        shared::inpi(a.axani(2, line, n));
      }
    }
  }
}

struct PastedAtom {
  std::string label;  // 10 characters
  std::array<double, 3> position{};  // local frame of its molecule, lattice units, about its
                                     // own centre of mass
};

// Pastes the molecular geometries of the paste file onto every molecule.
void paste(VestromalRun& vrun, int nmol, double c) {
  auto& cact = vrun.cact;
  auto& csymrd = vrun.csymrd;
  auto& atom_indices = vrun.atom_indices;
  auto& molx = vrun.molx;
  auto& system = vrun.system;
  const bool reduced = shared::ltrue(csymrd);
  std::string title(80, ' ');
  fortio::read(kPasteUnit, "A80", title);
  if (reduced) fortio::write(kNewPasteUnit, "A", trim_trailing(title));

  // The number of pasted molecules and their atom counts, in free format over as many records
  // as they take.
  std::vector<int> counts;
  int npasted = -1;
  while (npasted < 0 || static_cast<int>(counts.size()) < npasted) {
    int status = 0;
    int position = 0;
    input(vrun, kPasteUnit, status, position);
    if (status != 0) {
      fatal(vrun.cact, R"(/," Error - Paste file labels incorrect",/," Paste file ends before its atoms")");
      stop_run();
    }
    while (shared::tokenizer().work.last_taken < shared::tokenizer().work.count &&
           (npasted < 0 || static_cast<int>(counts.size()) < npasted)) {
      int v = 0;
      shared::inpi(v);
      if (npasted < 0) {
        if (v > kMaxPastedMolecules) refuse_count(vrun, "paste file", "molecules", kMaxPastedMolecules);
        npasted = std::max(v, 0);
      } else {
        counts.push_back(std::max(v, 0));
      }
    }
  }
  long total = 0;
  for (int n : counts) total += n;
  if (total > kMaxPastedAtoms) refuse_count(vrun, "paste file", "atoms", kMaxPastedAtoms);

  std::vector<PastedAtom> pasted;
  for (int n : counts) {
    std::string skipped;
    for (int r = 0; r < 5; ++r) fortio::read_record(kPasteUnit, skipped);
    const std::size_t first = pasted.size();
    double mass_sum = 0.0;
    std::array<double, 3> weighted{};
    for (int q = 0; q < n; ++q) {
      int serial = 0;
      PastedAtom atom;
      atom.label = std::string(10, ' ');
      fortio::read(kPasteUnit, "I4,1X,A10,3F13.6", serial, atom.label, atom.position[0], atom.position[1],
                   atom.position[2]);
      for (double& x : atom.position) x *= kBohr / c;
      double mass = 0.0;
      lokmas(vrun, atom.label.substr(0, 2), mass);
      mass_sum += mass;
      for (int k = 0; k < 3; ++k) weighted[k] += mass * atom.position[k];
      pasted.push_back(atom);
    }
    for (std::size_t q = first; q < pasted.size(); ++q) {
      for (int k = 0; k < 3; ++k) pasted[q].position[k] -= weighted[k] / mass_sum;
    }
  }

  if (reduced) {
    std::vector<int> sizes;
    for (int m = 1; m <= nmol; ++m) {
      int count = 0;
      for (int a = 1; a <= system.natoms; ++a) count += system.atoms(a).molecule == m ? 1 : 0;
      sizes.push_back(count);
    }
    fortio::write(kNewPasteUnit, "I3,1X,I8", nmol, sizes);
  }

  long matches = 0;
  for (int m = 1; m <= nmol; ++m) {
    if (reduced) {
      for (int r = 0; r < 5; ++r) fortio::write(kNewPasteUnit, "");
    }
    bool first_atom = true;
    bool first_matched = false;
    const std::array<double, 3> centre = system.centres_of_mass(m).position;
    for (int a = 1; a <= system.natoms; ++a) {
      if (system.atoms(a).molecule != m) continue;
      const std::string original = system.atoms_original(atom_indices.atom_pointer.cell(1, a)).label.substr(0, 10);
      bool matched = false;
      for (const PastedAtom& p : pasted) {
        if (p.label != original) continue;
        matched = true;
        ++matches;
        Atom& atom = system.atoms(a);
        for (int i = 1; i <= 3; ++i) {
          atom.position[static_cast<std::size_t>(i - 1)] =
              centre[static_cast<std::size_t>(i - 1)] + molx.edm(i, 1, m) * p.position[0] +
              molx.edm(i, 2, m) * p.position[1] + molx.edm(i, 3, m) * p.position[2];
        }
        if (reduced) {
          fortio::write(kNewPasteUnit, "I4,1X,A10,3F13.6", a, atom.label.substr(0, 10), p.position[0] * c / kBohr,
                        p.position[1] * c / kBohr, p.position[2] * c / kBohr);
        }
      }
      if (first_atom) first_matched = matched;
      if (!first_atom && matched && !first_matched) {
        fatal(vrun.cact, R"(/," Error - Paste file labels incorrect",/," First atom in molecule has no paste atom but ","another atom does",/)");
        stop_run();
      }
      first_atom = false;
    }
  }
  if (matches < static_cast<long>(pasted.size())) {
    fortio::write(cact.listing_unit,
                  R"(/," Error - Paste file labels incorrect",/," Not all of the paste file atoms have been"," pasted in",/)");
  }
}

}  // namespace

void getax(VestromalRun& vrun, const std::string& root, int root_length, int& axes_flag, BondCounts& nnghb, BondNeighbours& mndx,
           int nmol, int& ndefinitions, double c, int foreshorten, int custom, const std::string& filecust) {
  auto& axis_definitions = vrun.axis_definitions;
  auto& cact = vrun.cact;
  auto& csymrd = vrun.csymrd;
  auto& molx = vrun.molx;
  const std::string base = root.substr(0, static_cast<std::size_t>(std::max(0, root_length)));
  const std::string model_base = vrun.static_common2.model_directory + base;
  const std::string axfile = choose_file(vrun, model_base, ".mols", " as molecular definition file ",
                                         "Do you have a molecular definition file?",
                                         "Enter filename for molecular definition file.", kDefinitionUnit);
  axes_flag = shared::lword(!axfile.empty());
  if (!axfile.empty() && shared::ltrue(csymrd)) fortio::open_unit(kNewDefinitionUnit, derived_name(axfile, ".new.mols"));

  if (!axfile.empty()) {
    // First record: a word, then the number of molecule types defined. Lines without words
    // before it are passed over, as they are everywhere else in the file.
    next_record_with_words(vrun);
    first_word(4);
    int n = 0;
    shared::inpi(n);
    if (n > kMaxAxisTypes) refuse_count(vrun, "molecular definition file", "molecule types", kMaxAxisTypes);
    ndefinitions = std::max(n, 0);
    std::vector<TypeLines> types;
    const std::string ending = read_definitions(vrun, ndefinitions, types);
    if (ending != "ANIS" && ending != "ENDS") unidentified(vrun, "molecular axes", ending);
    check_definitions(vrun, axfile, ndefinitions, types);

    fortio::write(cact.listing_unit, R"(/," Local axes from input dataset",/)");
    molx.njspeca = 0;
    axes(vrun, ndefinitions, axis_definitions.ispica, axis_definitions.inb, axis_definitions.iaxis, nnghb, mndx, nmol, c,
         foreshorten);

    check_every_molecule_framed(vrun, axfile, nmol);

    if (ending == "ANIS") read_anisotropic_sites(vrun);

    const std::string pafile = choose_file(vrun, model_base, ".paste", " as paste file ",
                                           "Do you want to paste in a new molecular structure?",
                                           "Enter filename for coordinate pasting file.", kPasteUnit);
    if (!pafile.empty()) {
      if (shared::ltrue(csymrd)) fortio::open_unit(kNewPasteUnit, derived_name(pafile, ".new.paste"));
      paste(vrun, nmol, c);
      fortio::write(cact.listing_unit, R"(/," Local axes from pasted coordinates",/)");
      molx.njspeca = 0;
      axes(vrun, ndefinitions, axis_definitions.ispica, axis_definitions.inb, axis_definitions.iaxis, nnghb, mndx, nmol,
           c, foreshorten);
    }
  }

  if (shared::ltrue(custom)) fortio::open_unit(kCustomLabelUnit, derived_name(filecust, ".new"));
}

}  // namespace vestromal
