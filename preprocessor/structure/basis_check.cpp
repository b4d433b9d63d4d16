// preprocessor/structure/basis_check.cpp — the equivalent-basis check and the relabelling of a
// reduced asymmetric unit.
#include "structure/basis_check.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "numchar.hpp"
#include "sortpt.hpp"
#include "structure/atom_labels.hpp"
#include "structure/cell_generation.hpp"
#include "structure/cell_reduction.hpp"
#include "structure/orbits.hpp"
#include "structure/screen.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

// A table of the check is full: the atom message of the cell generation, or the count refusal.
[[noreturn]] void table_full(VestromalRun& vrun, const BasisCheckNames& names, int capacity) {
  if (names.units.empty()) {
    fatal(vrun.cact, R"(/," ERROR - TOO MANY BASIS ATOMS GENERATED",/)");
    fortio::stop(fortio::kFatal);
  }
  refuse_count(vrun, "cell", names.units, capacity);
}

bool coincide(VestromalRun& vrun, const Vec3& a, const Vec3& b) {
  auto& lattis = vrun.lattis;
  const double tol = lattis.tolerance;
  return std::abs(a[0] - b[0]) < tol && std::abs(a[1] - b[1]) < tol && std::abs(a[2] - b[2]) < tol;
}

}  // namespace

void baschk(VestromalRun& vrun, FView<int, 2> elem_table, FView<Atom, 1> cell, FView<Atom, 1> candidates, int cell_capacity,
            FView<int, 2> species, int species_size, FView<int, 2> records, int records_capacity,
            FView<int, 2> links, int links_capacity, FView<Atom, 1> new_asymmetric_unit, int new_capacity,
            int nelements, int& ncandidates, int& ncell, int& nnew) {
  check_equivalent_basis(vrun, elem_table, cell, candidates, cell_capacity, species, species_size, records,
                         records_capacity, links, links_capacity, new_asymmetric_unit, new_capacity, nelements,
                         ncandidates, ncell, nnew, BasisCheckNames{"", "inequivalent atoms"});
}

void check_equivalent_basis(VestromalRun& vrun, FView<int, 2> elem_table, FView<Atom, 1> cell, FView<Atom, 1> candidates,
                            int cell_capacity, FView<int, 2> species, int species_size, FView<int, 2> records,
                            int records_capacity, FView<int, 2> links, int links_capacity,
                            FView<Atom, 1> new_asymmetric_unit, int new_capacity, int nelements, int& ncandidates,
                            int& ncell, int& nnew, const BasisCheckNames& names, CandidateKinds kinds) {
  auto& basrep = vrun.basrep;
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const int p = prcntl.lattice;
  const int out = cact.listing_unit;
  const int capacity = std::min({cell_capacity, static_cast<int>(cell.extent(1)), links_capacity,
                                 static_cast<int>(links.extent(2))});
  nnew = 0;
  if (p >= 0) fortio::write(out, R"(/," BASIS ATOMS. CORES",/)");
  int removed = 0;

  for (int e = 1; e <= nelements; ++e) {
    int v = 0;
    for (int s = elem_table(e, 2); s <= elem_table(e, 3); ++s) {
      ++v;
      const int first = species(2, s);  // initial positions of the species' candidates
      const int last = species(3, s);
      const int removed_before = removed;
      if (p >= 0 && first <= last) {
        fortio::write(out, R"(/," BASIS ATOMS FOR ELEMENT ",A2,/)", candidates(first).label.substr(0, 2));
        print_coordinate_heading(vrun);
      }
      struct Kept {
        int first, last;  // its orbit in the cell
        int initial;      // its initial position
      };
      std::vector<Kept> kept;
      for (int q = first; q <= last; ++q) {
        const int c = q - removed;  // its position once the removed candidates are gone
        // The molecule number for the candidate's cell entries: word 4 of the species record at
        // its initial position, where the table has one (the centre-of-mass call); otherwise
        // the candidate's own, which the molecule pipeline recomputes anyway.
        const int molecule = q <= species_size ? species(4, q) : candidates(q).molecule;
        const Vec3 x = candidates(q).position;

        bool equivalent = false;
        for (const Kept& k : kept) {
          if (!kinds.empty() && kinds[static_cast<std::size_t>(k.initial)] != kinds[static_cast<std::size_t>(q)]) continue;
          for (int r = k.first; r <= k.last; ++r) {
            if (!coincide(vrun, cell(r).position, x)) continue;
            equivalent = true;
            cell(r).molecule = molecule;
            links(1, r) = links(2, q);
          }
        }
        if (equivalent) {
          ++removed;
          continue;
        }
        if (c != q) candidates(c) = candidates(q);

        if (ncell >= capacity) table_full(vrun, names, cell_capacity);
        if (c > records_capacity || c > records.extent(2)) table_full(vrun, names, records_capacity);
        const int n = ++ncell;
        const int b = basrep.nsymtype + 1;
        records(1, c) = n;
        Atom& representative = cell(n);
        representative = candidates(c);
        put_label_serial(representative.label, v);
        put_cell_serial(representative.label, n);
        representative.molecule = molecule;
        links(1, n) = links(2, q);

        symmf.op_member(1, b) = 1;
        for (int k = 2; k <= symmi.nsym; ++k) {
          Vec3 y = apply_operator(vrun, k, x);
          cktr(vrun, FView<double, 1>(y.data(), {3}));
          const int r = find_member(vrun, cell, n, ncell, y);
          if (r != 0) {
            symmf.op_member(k, b) = r - n + 1;
            continue;
          }
          if (ncell >= capacity) table_full(vrun, names, cell_capacity);
          const int added = ++ncell;
          symmf.op_member(k, b) = added - n + 1;
          Atom& member = cell(added);
          const Atom& preceding = cell(added - 1);
          member = candidates(c);
          member.position = y;
          member.fractional = fractional_of(vrun, y);
          member.label.replace(0, 2, preceding.label, 0, 2);
          put_label_serial(member.label, v);
          put_cell_serial(member.label, added);
          member.molecule = preceding.molecule;
        }
        const int m = ncell - n + 1;
        records(2, c) = ncell;
        const int type = settle_basis_type(vrun, b, m, cell, n);
        const std::vector<bool> image = inversion_images(vrun, type, m);
        for (int u = 1; u <= m; ++u) {
          Atom& member = cell(n + u - 1);
          member.label[4] = image[static_cast<std::size_t>(u)] ? 'I' : '_';
          member.inversion = shared::lword(image[static_cast<std::size_t>(u)]);
        }

        if (p >= 0) print_orbit_line(vrun, c, type, m, cell(n).position);
        if (nnew >= new_capacity || nnew >= new_asymmetric_unit.extent(1)) {
          refuse_count(vrun, "cell", names.inequivalent_units, new_capacity);
        }
        new_asymmetric_unit(++nnew) = cell(n);
        records(3, c) = type;
        print_member_lines(vrun, cell, n, m);
        kept.push_back({n, ncell, q});
      }
      species(2, s) = first - removed_before;
      species(3, s) = last - removed;
      species(1, s) -= removed - removed_before;
    }
  }
  ncandidates -= removed;
  finish_basis_types(vrun);
}

void basrlb(VestromalRun& vrun, AtomPointer& scratch, int& nspecies) {
  auto& basrep = vrun.basrep;
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  auto& elem_pointer = vrun.atom_indices.elem_pointer;
  auto& nielem = vrun.atom_indices_types.nielem;
  const int p = prcntl.lattice;
  const int out = cact.listing_unit;
  const int n = system.n_inequiv;
  auto& work = system.inequiv_atoms_currinput;
  std::vector<Atom> unit(work.data(), work.data() + n);  // the new asymmetric unit as baschk left it
  if (p >= 0) fortio::write(out, R"(/," BASIS ATOMS RELABELLED FOR REDUCED SYMMETRY",/)");

  // Every remaining candidate opens a species of its own; the j-th one of an old species takes
  // the serial v + j·R (R the cell count raised to a multiple of 100), so that atoms that were
  // equivalent before the reduction are told apart. The serials are kept as numbers: they only
  // order the atoms below, and may exceed the five digits of a label.
  const int r_step = ((system.natoms + 99) / 100) * 100;
  std::vector<long> serial(static_cast<std::size_t>(n) + 1, 0);
  int k = 0;
  for (int s = 1; s <= atom_indices_types.nspe; ++s) {
    int j = 0;
    for (int c = scratch.species(2, s); c <= scratch.species(3, s); ++c, ++j) {
      ++k;
      atom_pointer.species(1, k) = 1;
      atom_pointer.species(2, k) = k;
      atom_pointer.species(3, k) = k;
      serial[static_cast<std::size_t>(c)] = label_serial(unit[static_cast<std::size_t>(c - 1)].label) +
                                            static_cast<long>(j) * r_step;
    }
  }
  nspecies = k;

  // Regroup by element as the sorting of a fresh asymmetric unit does.
  FArray<int, 1> order(std::max(n, 1));
  for (int c = 1; c <= n; ++c) order(c) = c;
  group_by_element(vrun, order.view(), n, [&](int atom) { return unit[static_cast<std::size_t>(atom - 1)].element; });

  // Within each element, by serial (the first of equal serials first); serials become the
  // positions 1, 2, ... within the element.
  for (int e = 1; e <= nielem; ++e) {
    const int first = elem_pointer(e, 2);
    const int last = elem_pointer(e, 3);
    for (int q = first; q <= last; ++q) {
      int best = q;
      for (int r = q + 1; r <= last; ++r) {
        if (serial[static_cast<std::size_t>(order(r))] < serial[static_cast<std::size_t>(order(best))]) best = r;
      }
      const int chosen = order(best);
      for (int r = best; r > q; --r) order(r) = order(r - 1);
      order(q) = chosen;
    }
  }

  // Reorder the asymmetric unit and the cell. Each atom takes its own orbit along (its own
  // member count and basis symmetry type), so orbits of unequal size move intact.
  const AtomPointer before = atom_pointer;
  std::vector<Atom> old_cell(system.atoms.data(), system.atoms.data() + system.natoms);
  int next_cell = 1;
  for (int j = 1; j <= n; ++j) {
    const int a = order(j);
    int first_of_element = 1;
    for (int e = 1; e <= nielem; ++e) {
      if (j >= elem_pointer(e, 2) && j <= elem_pointer(e, 3)) first_of_element = elem_pointer(e, 2);
    }
    Atom record = unit[static_cast<std::size_t>(a - 1)];
    put_label_serial(record.label, j - first_of_element + 1);
    work(j) = record;

    const int from = before.inequivalent(1, a);
    const int to = before.inequivalent(2, a);
    const int type = before.inequivalent(3, a);
    const int m = to - from + 1;
    for (int i = 0; i < m; ++i) {
      Atom& atom = system.atoms(next_cell + i);
      atom = old_cell[static_cast<std::size_t>(from + i - 1)];
      atom.label.replace(0, 10, record.label, 0, 10);
      atom_pointer.cell(1, next_cell + i) = before.cell(2, from + i);
    }
    // Members reached only by improper operators are inversion images.
    const std::vector<bool> image = inversion_images(vrun, type, m);
    for (int u = 1; u <= m; ++u) {
      Atom& atom = system.atoms(next_cell + u - 1);
      if (image[static_cast<std::size_t>(u)]) {
        atom.label[4] = 'I';
        put_label_serial(atom.label, j - first_of_element + 1 + n);
        atom.inversion = shared::kTrue;
      } else {
        atom.label[4] = '_';
        atom.inversion = shared::kFalse;
      }
    }
    atom_pointer.inequivalent(1, j) = next_cell;
    atom_pointer.inequivalent(2, j) = next_cell + m - 1;
    atom_pointer.inequivalent(3, j) = type;
    for (int w = 1; w <= 3; ++w) scratch.inequivalent(w, j) = atom_pointer.inequivalent(w, j);
    next_cell += m;
  }

  for (int j = 1; j <= nspecies; ++j) {
    const int type = atom_pointer.inequivalent(3, j);
    const int m = basrep.type_members(type);
    const int f = atom_pointer.inequivalent(1, j);
    if (p >= 0) {
      fortio::write(out, R"(/," BASIS ATOM TYPE ",A15,/," NUMBER  SYMMETRY TYPE  MEMBERS",17X,"X",11X,"Y",11X,"Z")",
                    work(j).label);
      print_coordinate_heading(vrun);
      print_orbit_line(vrun, 1, type, m, system.atoms(f).position);
    }
    print_member_lines(vrun, FView<Atom, 1>(system.atoms.data(), {kMaxCellAtoms}), f, m);
  }
}

}  // namespace vestromal
