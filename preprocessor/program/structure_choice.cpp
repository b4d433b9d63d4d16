// preprocessor/program/structure_choice.cpp — structure file, root name, bond-length table,
// contact distance, bond-centre marks, custom types.
#include "program/structure_choice.hpp"

#include <map>
#include <string>
#include <utility>

#include "element_library.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "physical_limits.hpp"
#include "structure/dialogue.hpp"
#include "structure/occupancy.hpp"
#include "structure/record_reader.hpp"
#include "structure/screen.hpp"
#include "program/stage_seam.hpp"
#include "program/vestromal_program.hpp"
#include "tokenizer.hpp"

namespace vestromal {

namespace {

constexpr int kBondFileUnit = 12;
constexpr int kCustomFileUnit = 48;
constexpr double kDefaultContact = 4.0;  // Å; asked and journalled, not used by any step

[[noreturn]] void stop_run() { fortio::stop(fortio::kFatal); }

// True when the two characters are an element symbol as the library and the atom labels hold
// it: "C_" for carbon, "Cl" for chlorine. Only such a code can ever match an atom.
bool library_symbol(std::string_view code) {
  for (int i = 1; i <= shared::atom_library::kElementRecords; ++i) {
    if (shared::atom_library::elem_libr(i).symbol == code) return true;
  }
  return false;
}

// A warning on the bond-length table: in the dialogue (the prompt unit), in the listing and on
// the screen, where a batch run's user looks.
template <typename... A>
void warn_bond_table(const DialogueUnits& cact, std::string_view layout, const A&... args) {
  tell_prompt(cact, layout, args...);
}

// A table line whose element code matches no atom joins nothing, and the molecules then fall
// apart into single atoms without a word: name the line and the form the code must take.
void warn_unmatched_code(VestromalRun& vrun, int line, std::string_view code) {
  warn_bond_table(vrun.cact,
                  R"(/," Warning - bond-length table, line",I5,": """,A2,""" is not an element code;",)"
                  R"(" this line joins no atoms.",/,)"
                  R"("           Write two characters: a one-letter symbol followed by _ (C_, H_, O_),",/,)"
                  R"("           a two-letter symbol as it is (Cl, Br).",/)",
                  line, code);
}

// A pair of elements given again: the bond search takes the table's last entry for a pair, so
// the later line corrects the earlier. When the two lengths differ the user hears which line
// holds, lest an entry added at the top of a long table go unused without a word.
void note_repeated_pair(VestromalRun& vrun, std::string_view first, std::string_view second, int earlier, double earlier_length,
                        int line, double length) {
  warn_bond_table(vrun.cact,
                  R"(/," Warning - bond-length table ",A,": line",I5," gives ",A2,1X,A2," again (",F0.4," Angstrom; line",)"
                  R"(I5," gave ",F0.4,").",/,"           The later line holds: remove the one you do not mean.",/)",
                  fortio::unit_file_name(kBondFileUnit), line, first, second, length, earlier, earlier_length);
}

// The bond-length table: element symbols and lengths in Å, one entry per record, at most 2500.
void read_bond_table(VestromalRun& vrun, int& nbond, BondSymbols& bonds, BondLengths& dbond) {
  std::map<std::pair<std::string, std::string>, int> entry_of;  // a pair's latest entry, codes in order
  nbond = 0;
  while (nbond < kMaxBondEntries) {
    int status = 0;
    input_whole_line(vrun, kBondFileUnit, status);
    if (status != 0) break;
    const int k = nbond + 1;
    const int words = shared::tokenizer().work.count;
    const bool has_words = words > 0;
    std::string first(4, ' ');
    std::string second(4, ' ');
    shared::inpa(first, 2, 0);
    shared::inpa(second, 2, 0);
    // Deuterium and tritium atoms are hydrogen, labelled H_: a table written for the structure
    // file's element names (O_ D_) bonds them as well.
    for (std::string* code : {&first, &second}) {
      if (code->compare(0, 2, "D_") == 0 || code->compare(0, 2, "T_") == 0) code->replace(0, 2, "H_");
    }
    bonds(k, 1) = first;
    bonds(k, 2) = second;
    // An entry without its length would be read as 0 and join nothing, without a word.
    if (has_words && words < 3) {
      fatal(vrun.cact, R"f(/," ERROR - line",I7," of ",A," gives no bond length: an entry is two element codes and",)f"
                       R"f(" the length in Angstrom (C_ H_ 1.20)",/)f",
            fortio::records_read(kBondFileUnit), fortio::unit_file_name(kBondFileUnit));
      stop_run();
    }
    shared::inpf(dbond(k));
    // A bond longer than any covalent bond would join unbonded atoms and send the bond search
    // far round every atom (physical_limits.hpp).
    if (!(dbond(k) >= 0.0 && dbond(k) <= shared::kMaxBondLength)) {
      fatal(vrun.cact, R"f(/," ERROR - the bond length",1P,E12.4," Angstrom of ",A2,1X,A2," (line",I7," of ",A,")",/,)f"
            R"f("         must lie in 0 to",0P,F6.1," Angstrom",/)f",
            dbond(k), first, second, fortio::records_read(kBondFileUnit), fortio::unit_file_name(kBondFileUnit),
            shared::kMaxBondLength);
      stop_run();
    }
    nbond = k;
    if (!has_words) continue;  // a blank line is no entry anybody wrote
    for (const std::string& code : {first, second}) {
      if (!library_symbol(std::string_view(code).substr(0, 2))) {
        warn_unmatched_code(vrun, k, std::string_view(code).substr(0, 2));
        break;
      }
    }
    // Either order names the pair.
    std::pair<std::string, std::string> key{first.substr(0, 2), second.substr(0, 2)};
    if (key.second < key.first) std::swap(key.first, key.second);
    int& latest = entry_of[key];
    if (latest != 0 && dbond(latest) != dbond(k)) note_repeated_pair(vrun, first, second, latest, dbond(latest), k, dbond(k));
    latest = k;
  }
}

// The contact distance. An answer beyond any contact (physical_limits.hpp), which would not fit
// the journal's F8.4 field either, is asked again in an interactive run and ends a batch run.
double contact_answer(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  while (true) {
    const double contact = read_real_answer(vrun);
    if (contact >= 0.0 && contact <= shared::kMaxContactDistance) return contact;
    if (!interactive_run(vrun)) {
      fatal_prompt(vrun.cact, R"(/," ERROR - the contact distance",1P,E12.4," Angstrom must lie in 0 to",0P,F6.1," Angstrom",/)",
                   contact, shared::kMaxContactDistance);
      stop_run();
    }
    fortio::write(cact.prompt_unit, R"(" A contact distance lies in 0 to",F6.1," Angstrom")", shared::kMaxContactDistance);
    ask(vrun, "Maximum required inter-molecular contact?");
  }
}

}  // namespace

int root_name_length(std::string_view name) {
  const std::size_t blank = name.find(' ');
  const int before_blank = static_cast<int>(blank == std::string_view::npos ? name.size() : blank);
  if (before_blank == 0) return 0;
  // Only a "." inside the last path component names an extension, and not a leading one.
  const std::size_t slash = name.rfind('/');
  const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > component) return static_cast<int>(dot);
  return before_blank;
}

void getdat(VestromalProgram& vrun, std::string& root, int& root_length, int& nbond, BondSymbols& bonds, BondLengths& dbond, double& c,
            BondCentreMarks& midpnt, int& format_choice) {
  auto& cact = vrun.cact;
  auto& lattis = vrun.lattis;
  midpnt.fill(0);

  ask(vrun, "File name containing crystal structure ?");
  const std::string name = read_name_answer(vrun);
  journal_name(vrun, name);
  // The root names the files this run writes, in the directory it runs in; the model files
  // taken by their default names are looked for beside the structure file.
  const int named_length = root_name_length(name);
  const std::size_t slash = name.substr(0, static_cast<std::size_t>(named_length)).rfind('/');
  const std::size_t directory_length = slash == std::string::npos ? 0 : slash + 1;
  vrun.static_common2.model_directory = name.substr(0, directory_length);
  root_length = named_length - static_cast<int>(directory_length);
  if (root_length <= 0) {
    fatal_prompt(vrun.cact, R"(/," Error - no input file name given",/)");
    stop_run();
  }
  root = name.substr(directory_length, static_cast<std::size_t>(root_length));
  const std::string& model_directory = vrun.static_common2.model_directory;

  const bool structure_on_stdin = shared::ltrue(cact.structure_on_stdin);
  if (!structure_on_stdin && !fortio::open_old(cact.structure_unit, name)) {
    fatal_prompt(vrun.cact, R"(/," Error - input file",/,A,/," does not exist",/)", name);
    stop_run();
  }
  // The first character tells an FDAT file ("#") from SHELX instructions.
  char first = ' ';
  fortio::read(cact.structure_unit, "A1", first);
  fortio::rewind_unit(cact.structure_unit);

  std::string bond_file;
  if (!interactive_run(vrun)) {
    cact.default_answers = shared::kFalse;
    fortio::write(cact.prompt_unit, R"(" Non-interactive mode, commands read from"," file fort.22")");
    ask(vrun, "File name with standard maximum covalent bond lengths ?");
    bond_file = read_name_answer(vrun);
  } else {
    ask(vrun, default_answer_run(vrun) ? " Default filenames will be used" : " Interactive mode - filenames will be read in");
    const std::string own = model_directory + root + ".cutoff";
    const std::string common = model_directory + "cutoff";
    if (fortio::file_exists(own)) {
      bond_file = own;
    } else if (fortio::file_exists(common)) {
      bond_file = common;
    }
    if (!bond_file.empty()) {
      fortio::write(cact.prompt_unit, R"(/," Used ",/,A,/," as file with standard bond lengths ")", bond_file);
    } else if (default_answer_run(vrun)) {
      fatal_prompt(vrun.cact, R"(" Error - file name with standard bond lengths"," must be",/,A,/," or",/,A,/)", own, common);
      stop_run();
    } else {
      ask(vrun, "File name with standard maximum covalent bond lengths ?");
      bond_file = read_name_answer(vrun);
    }
    journal_name(vrun, bond_file);
  }
  if (!fortio::open_old(kBondFileUnit, bond_file)) {
    fatal_prompt(vrun.cact, R"(" Error - input file for standard bond lengths",/,A,/," does not exist")",
                 bond_file);
    stop_run();
  }

  format_choice = (structure_on_stdin || first == '#') ? 1 : 2;

  double contact = kDefaultContact;
  if (!default_answer_run(vrun)) {
    ask(vrun, "Maximum required inter-molecular contact?");
    contact = contact_answer(vrun);
  }
  journal_real(vrun, contact);

  LaterStages& stages = vrun.stages;
  if (format_choice == 1) {
    stages.getcsd(vrun);
  } else {
    stages.getshx(vrun);
  }
  // A structure without atoms (an empty SHELX file, a relaxed structure file written without
  // them) makes no crystal: the directive file would hold an empty basis.
  if (vrun.system.n_inequiv == 0) {
    fatal_prompt(vrun.cact, R"(/," Error - the structure file ",A," holds no atoms: there is no crystal to build.",/,)"
                            R"(" Give a structure file with the atoms of the asymmetric unit.",/)",
                 structure_on_stdin ? std::string("on standard input") : name);
    stop_run();
  }
  stages.inlat(vrun);
  stages.orthog(vrun);
  stages.defsym(vrun);
  stages.run(vrun);
  warn_partial_occupancy(vrun);

  c = lattis.cell[2];
  read_bond_table(vrun, nbond, bonds, dbond);
  for (int k = 1; k <= nbond; ++k) dbond(k) /= c;
  fortio::close_unit(11);
  fortio::close_unit(kBondFileUnit);

  if (default_answer_run(vrun)) {
    journal_character(vrun, 'N');
  } else {
    getcen(vrun, midpnt);
  }
}

void getcen(VestromalRun& vrun, BondCentreMarks& midpnt) {
  auto& cact = vrun.cact;
  auto& atom_indices_types = vrun.atom_indices_types;
  ask(vrun, "Do you wish to insert any bond centre sites (Y/N) ?");
  const char answer = read_character_answer(vrun);
  journal_character(vrun, answer);
  if (upper(answer) == 'N') return;

  ask(vrun, " These are the possible bonds in your data set:");
  const int nielem = atom_indices_types.nielem;
  int npairs = 0;
  for (int i = 1; i <= nielem; ++i) {
    for (int j = i; j <= nielem; ++j) {
      ++npairs;
      fortio::write(cact.prompt_unit, "1X,I4,2X,A2,2X,A2,2X", npairs,
                    shared::atom_library::elem_libr(atom_indices_types.elem_cell(i)).symbol,
                    shared::atom_library::elem_libr(atom_indices_types.elem_cell(j)).symbol);
      midpnt(npairs) = 0;
    }
  }
  fortio::write(cact.prompt_unit,
                R"(/,1X,"Input the numbers of bonds you wish to have"," a mid point for, ending with a zero.")");
  while (true) {
    const int k = read_integer_answer(vrun);
    journal_integer(vrun, k);
    if (k < 1 || k > npairs) break;
    midpnt(k) = -1;
  }
}

void getcust(VestromalRun& vrun, CustomTypes& custom, const std::string& name) {
  auto& system = vrun.system;
  const std::string file = trim_trailing(name);
  if (!fortio::open_old(kCustomFileUnit, file)) fortio::fail_open(file);
  for (int k = 1; k <= system.n_inequiv; ++k) {
    custom(1, k) = std::string(7, ' ');
    custom(2, k) = std::string(7, ' ');
    int status = 0;
    int position = 0;
    input(vrun, kCustomFileUnit, status, position);
    if (status < 0) {
      fatal(vrun.cact, R"(/," end of file reading custom potential file, expected to read ",I8,/," number in file is ",I8,/)",
            system.n_inequiv, k - 1);
      stop_run();
    }
    if (status > 0) {
      fatal(vrun.cact, R"(/," error reading custom potential file, program terminating",/)");
      stop_run();
    }
    shared::inpa(custom(1, k), 7, 0);
    shared::inpa(custom(2, k), 2, 0);
  }
  fortio::close_unit(kCustomFileUnit);
}

}  // namespace vestromal
