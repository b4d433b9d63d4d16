// preprocessor/program/driver.cpp — the driver `neigh`.
#include "program/driver.hpp"

#include <algorithm>
#include <vector>

#include "element_library.hpp"
#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "structure/dialogue.hpp"
#include "program/stage_seam.hpp"
#include "structure/structure_blocks.hpp"
#include "program/structure_choice.hpp"
#include "structure/symmetry_blocks.hpp"
#include "program/vestromal_program.hpp"

namespace vestromal {

namespace {

using shared::kFalse;
using shared::kTrue;

template <typename T, long N>
FView<T, 1> column_view(FTable<T, N>& t) {
  return FView<T, 1>(t.data(), {N});
}
template <typename T, long N1, long N2>
FView<T, 2> table_view(FTable<T, N1, N2>& t) {
  return t.view2();
}

// A yes/no question with the default answer "Y"; any other character repeats the reading.
int yes_no(VestromalRun& vrun, const char* question) {
  auto& neigh_tables = vrun.neigh_tables;
  char answer = 'Y';
  if (!default_answer_run(vrun)) {
    ask(vrun, question);
    while (true) {
      answer = read_character_answer(vrun);
      const char u = upper(answer);
      if (u == 'Y' || u == 'N') break;
      ask(vrun, "Answer must be (Y/N)");
      refuse_answer(vrun, question, "Answer must be (Y/N)");
    }
  }
  journal_character(vrun, answer);
  neigh_tables.ans = answer;
  return upper(answer) == 'Y' ? kTrue : kFalse;
}

// The custom file name: asked until a file of that name exists, or the user finishes.
std::string custom_file_name(VestromalRun& vrun) {
  return ask_for_existing_file(vrun, "File name for custom file",
                               [](const std::string& name) { return fortio::file_exists(name); });
}

// Williams, FIT or custom atom types.
void type_scheme(VestromalRun& vrun) {
  auto& neigh_tables = vrun.neigh_tables;
  NeighTables& n = neigh_tables;
  char answer = 'Y';
  if (!default_answer_run(vrun)) {
    ask(vrun, "Do you want to use [W]illiams, [F]IT or [C]ustom types?");
    while (true) {
      answer = read_character_answer(vrun);
      const char u = upper(answer);
      if (u == 'Y' || u == 'W' || u == 'N' || u == 'F' || u == 'C') break;
      ask(vrun, "Answer must be (Y/N) (or W/F/C)");
      refuse_answer(vrun, "Do you want to use [W]illiams, [F]IT or [C]ustom types?", "Answer must be (Y/N) (or W/F/C)");
    }
  }
  journal_character(vrun, answer);
  n.ans = answer;
  const char u = upper(answer);
  n.williams = (u == 'Y' || u == 'W') ? kTrue : kFalse;
  n.custom_types = u == 'C' ? kTrue : kFalse;
  if (u == 'C') {
    n.filecust = custom_file_name(vrun);
    journal_name(vrun, n.filecust);
    getcust(vrun, n.custom, n.filecust);
  }
}

// One step of the symmetry reduction to the kernel of representation `rep`: the old cell
// becomes the candidate list of the equivalence check, which keeps one representative of every
// orbit of the subgroup as the new asymmetric unit; the molecule pipeline then runs again.
void reduce_symmetry(VestromalProgram& vrun, int rep) {
  auto& basrep = vrun.basrep;
  auto& csymrd = vrun.csymrd;
  auto& neigh_tables = vrun.neigh_tables;
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  NeighTables& n = neigh_tables;
  LaterStages& stages = vrun.stages;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  AtomPointer& temp = n.atom_pointer_temp;

  csymrd = kTrue;
  stages.resymm(vrun, rep);
  n.format_choice = 3;
  stages.defsym(vrun);

  for (int i = 1; i <= system.natoms; ++i) {
    system.atoms_old(i) = system.atoms(i);
    n.atoms_temp(i) = system.atoms(i);
    stages.cktr(vrun, FView<double, 1>(n.atoms_temp(i).position.data(), {3}));
  }
  atom_indices.atom_pointer_old = atom_pointer;

  // Each old species becomes the stretch of cell atoms generated from its asymmetric-unit atoms.
  for (int s = 1; s <= atom_indices_types.nspe; ++s) {
    temp.species(2, s) = atom_pointer.inequivalent(1, atom_pointer.species(2, s));
    temp.species(3, s) = atom_pointer.inequivalent(2, atom_pointer.species(3, s));
    temp.species(1, s) = temp.species(3, s) - temp.species(2, s) + 1;
    temp.species(4, s) = atom_pointer.species(4, s);
    for (int w = 1; w <= 4; ++w) temp.inequivalent(w, s) = atom_pointer.inequivalent(w, s);
  }
  for (int i = 1; i <= system.natoms; ++i) {
    temp.cell(1, i) = atom_pointer.cell(1, i);
    temp.cell(2, i) = atom_pointer.cell(2, i);
  }

  // Candidates: the whole cell, up to the last member of the last atom of the last species.
  // (Counting up to the species numbered like the first asymmetric unit would leave out atoms
  // once a reduction has made more species, or address a species that does not exist when
  // atoms share a species.)
  int ncandidates = atom_pointer.inequivalent(2, atom_pointer.species(3, atom_indices_types.nspe));
  int ncell = 0;
  int nnew = 0;
  basrep.nsymtype = 0;
  stages.baschk(vrun, table_view(atom_indices.elem_pointer), column_view(system.atoms), column_view(n.atoms_temp),
                kMaxCellAtoms, table_view(temp.species), kMaxInequivalent, table_view(temp.inequivalent),
                kMaxCellAtoms, table_view(temp.cell), kMaxCellAtoms, column_view(system.inequiv_atoms_currinput),
                kMaxInequivalent, atom_indices_types.nielem, ncandidates, ncell, nnew);

  system.n_inequiv = ncandidates;
  system.natoms = ncell;
  for (int k = 1; k <= system.n_inequiv; ++k) {
    for (int w = 1; w <= 4; ++w) atom_pointer.inequivalent(w, k) = temp.inequivalent(w, k);
  }
  for (int i = 1; i <= system.natoms; ++i) {
    temp.cell(2, i) = temp.cell(1, i);
    atom_pointer.cell(1, i) = temp.cell(1, i);
    atom_pointer.cell(2, i) = temp.cell(1, i);
  }

  int nspecies = 0;
  stages.basrlb(vrun, temp, nspecies);
  atom_indices_types.nspe = nspecies;
  for (int i = 1; i <= system.natoms; ++i) atom_pointer.cell(2, i) = atom_pointer.cell(1, i);

  stages.looprp(vrun, n.dbond, n.lattice_unit, n.nbond, n.bonds, n.nmol, n.nunit, n.nnghb, n.mndx, n.dndx, n.rlengt,
                n.standardise, n.williams, n.foreshorten, n.custom_types, n.custom);
}

// An answer to the subgroup question: zero ends the reductions, 1..nrep names a representation
// of the character table printed last. A number beyond the table, or below zero (taken as zero
// it would end the reductions, and a batch run's later answers would go to the wrong
// questions), is refused and the question asked again (only the accepted answer reaches the
// journal).
int subgroup_answer(VestromalRun& vrun, const char* question) {
  auto& cact = vrun.cact;
  auto& symmi = vrun.symmi;
  while (true) {
    const int n = read_integer_answer(vrun);
    if (n >= 0 && n <= symmi.nrep) return n;
    // The number as given, in a field wide enough for any (2147483647 as well).
    const std::string field = "I" + std::to_string(std::max<std::size_t>(4, std::to_string(n).size() + 1));
    fortio::write(cact.prompt_unit, R"(/," Representation",)" + field + R"(," does not exist; give 1 to",I3," or zero",/)", n,
                  symmi.nrep);
    refuse_answer(vrun, question, "Representation " + std::to_string(n) + " does not exist; give 1 to " + std::to_string(symmi.nrep) + " or zero");
    ask(vrun, question);
  }
}

// The atoms of a table with their names and flags, then their coordinates.
void list_atoms(VestromalRun& vrun, const Atom* first, int count, bool foreshortened) {
  auto& cact = vrun.cact;
  const int out = cact.listing_unit;
  fortio::write(out,
                R"(/,"  atom  "," atomic ",6X,"name",5X," input "," molecule "," invert ",/," index  "," number ",15X,"  name ","   number ","   flag ")");
  for (int k = 1; k <= count; ++k) {
    const Atom& a = first[k - 1];
    // The atomic number, not the library record: deuterium is hydrogen (1), not record 111.
    fortio::write(out, "I6,2X,I6,2X,A15,4X,A7,I6,3X,L5", k, shared::atom_library::elem_libr(a.element).atomic_number,
                  a.label, a.input_label, a.molecule,
                  fortio::Logical{a.inversion});
  }
  if (foreshortened) {
    fortio::write(out,
                  R"(/,"  atom  ",6X,"name",23X,"coordinates",/," index  ",33X,"orthonormal",/,41X,"foreshortened",/,41X,"crystallographic")");
  } else {
    fortio::write(out,
                  R"(/,"  atom  ",6X,"name",23X,"coordinates",/," index  ",33X,"orthonormal",/,41X,"crystallographic")");
  }
  for (int k = 1; k <= count; ++k) {
    const Atom& a = first[k - 1];
    if (foreshortened) {
      fortio::write(out, "I6,2X,A15,3E16.8,/,23X,3E16.8,/,23X,3E16.8", k, a.label, a.position, a.foreshortened,
                    a.fractional);
    } else {
      fortio::write(out, "I6,2X,A15,3E16.8,/,23X,3E16.8", k, a.label, a.position, a.fractional);
    }
  }
}

}  // namespace

void neigh(VestromalProgram& vrun) {
  auto& cact = vrun.cact;
  auto& csymrd = vrun.csymrd;
  auto& lattis = vrun.lattis;
  auto& neigh_tables = vrun.neigh_tables;
  auto& static_common2 = vrun.static_common2;
  auto& atom_indices = vrun.atom_indices;
  auto& polarizabilities = vrun.polarizabilities;
  auto& system = vrun.system;
  NeighTables& n = neigh_tables;
  LaterStages& stages = vrun.stages;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;

  for (int s = 1; s <= kMaxInequivalent; ++s) atom_pointer.species(4, s) = -1;

  getdat(vrun, static_common2.root, n.root_length, n.nbond, n.bonds, n.dbond, n.lattice_unit, n.midpnt, n.format_choice);
  stages.shxtfd(vrun, n.format_choice);
  system.n_inequiv_original = system.n_inequiv;
  n.custom.resize(2, kMaxInequivalent);
  for (long k = 1; k <= n.custom.size(); ++k) n.custom.flat(k) = std::string(7, ' ');

  n.standardise = yes_no(vrun, "Do you want to standardise bond lengths to hydrogen?");
  type_scheme(vrun);
  n.foreshorten = yes_no(vrun, "Do you want to foreshorten hydrogen bond lengths for Williams potential?");

  for (int k = 1; k <= system.n_inequiv; ++k) {
    Atom& a = system.inequiv_atoms_currinput(k);
    a.foreshortened = a.position;
  }

  stages.looprp(vrun, n.dbond, n.lattice_unit, n.nbond, n.bonds, n.nmol, n.nunit, n.nnghb, n.mndx, n.dndx, n.rlengt,
                n.standardise, n.williams, n.foreshorten, n.custom_types, n.custom);

  for (int i = 1; i <= system.natoms; ++i) {
    atom_pointer.cell(1, i) = i;
    atom_pointer.cell(2, i) = i;
  }
  system.atoms_original = system.atoms;
  atom_indices.atom_pointer_original = atom_pointer;
  csymrd = kFalse;

  int rep = 0;
  if (!default_answer_run(vrun)) {
    constexpr const char* kQuestion = "Input zero for no symmetry subgroup or n to remove representation n";
    ask(vrun, kQuestion);
    rep = subgroup_answer(vrun, kQuestion);
  }
  journal_integer(vrun, rep);
  while (rep > 0) {
    reduce_symmetry(vrun, rep);
    fortio::write(cact.prompt_unit,
                  R"(" Symmetry reduction for representation",I8," complete",/," input zero to end symmetry reduction or n"," to remove new representation n")",
                  rep);
    rep = subgroup_answer(vrun, " input zero to end symmetry reduction or n to remove new representation n");
    journal_integer(vrun, rep);
  }

  // The asymmetric unit takes the type suffix, inversion mark and molecule of its first member.
  for (int k = 1; k <= system.n_inequiv; ++k) {
    const Atom& m = system.atoms(atom_pointer.inequivalent(1, k));
    Atom& a = system.inequiv_atoms_currinput(k);
    a.label.replace(2, 3, m.label, 2, 3);
    a.molecule = m.molecule;
  }

  const bool foreshortened = shared::ltrue(n.foreshorten);
  fortio::write(cact.listing_unit, R"(/," Inequivalent basis atoms",/)");
  // Each at the place of its first member in the cell, the place the directive file gives it:
  // hydrogens moved to their standard bond length, and their foreshortened places beside them.
  std::vector<Atom> inequivalent(static_cast<std::size_t>(std::max(system.n_inequiv, 0)));
  for (int k = 1; k <= system.n_inequiv; ++k) {
    Atom& a = inequivalent[static_cast<std::size_t>(k - 1)];
    a = system.inequiv_atoms_currinput(k);
    const Atom& m = system.atoms(atom_pointer.inequivalent(1, k));
    a.position = m.position;
    a.foreshortened = m.foreshortened;
  }
  list_atoms(vrun, inequivalent.data(), system.n_inequiv, foreshortened);
  list_further_site_labels(vrun);
  fortio::write(cact.listing_unit, R"(/," Equivalent basis atoms",/)");
  list_atoms(vrun, system.atoms.data(), system.natoms, foreshortened);

  stages.comrep(vrun);
  stages.setwar(vrun, n.nmol);
  stages.getpun(vrun, static_common2.root, n.root_length, n.pufile);

  n.file = static_common2.root.substr(0, static_cast<std::size_t>(n.root_length)) + ".dmain";
  fortio::write(cact.prompt_unit, R"("KALMORT input file will be written to ",A)", n.file);
  // The file there is kept (as <root>.dmain.old, or the next free .old.N) when the run ends and
  // its directives differ; the closing lines name the copy.
  // Whether it will be kept, and under which name, is known only then: here the line says what
  // will happen, and nothing it cannot yet know.
  if (fortio::file_exists(n.file)) {
    ask(vrun, "A file of that name is there: should this run's directives differ from it, it will be kept under the");
    ask(vrun, "first free name of " + n.file + ".old, " + n.file + ".old.2, ... (the closing lines say which)");
  }
  // The file is emptied by its first record, so a run that stops before writing leaves an
  // existing directive file as it was.
  fortio::open_unit(kDirectiveUnit, n.file);

  int axes_flag = kFalse;
  int ndefinitions = 0;
  stages.getax(vrun, static_common2.root, n.root_length, axes_flag, n.nnghb, n.mndx, n.nmol, ndefinitions, n.lattice_unit,
               n.foreshorten, n.custom_types, n.filecust);
  if (shared::ltrue(polarizabilities.isdind)) stages.getpol(vrun, n.pufile);
  stages.shxtfd(vrun, n.format_choice);
  stages.interf(vrun, n.file, n.root_length, mat_store_view(vrun.crrep), trans_store_view(vrun.crrep), rot_store_view(vrun.crrep));
  stages.thbip(vrun, axes_flag, ndefinitions, lattis.vectors, n.dndx, n.lattice_unit, n.nnghb, n.mndx, n.nmol,
               n.foreshorten, n.custom_types, n.custom);

  n.custom = CustomTypes{};
}

}  // namespace vestromal
