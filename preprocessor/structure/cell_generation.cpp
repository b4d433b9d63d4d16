// preprocessor/structure/cell_generation.cpp — the cell from the asymmetric unit.
#include "structure/cell_generation.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "sortpt.hpp"
#include "structure/atom_labels.hpp"
#include "structure/cell_reduction.hpp"
#include "structure/dialogue.hpp"
#include "structure/orbits.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {


// The view spans the whole capacity kMaxCellAtoms rather than natoms, so basgen can write cell(f)
// for an atom that append_cell_atom has just counted.
FView<Atom, 1> cell_view(VestromalRun& vrun) {
  auto& system = vrun.system;
 return FView<Atom, 1>(system.atoms.data(), {kMaxCellAtoms}); }

void cell_overflow(VestromalRun& vrun) {
  fatal(vrun.cact, R"(/," ERROR - TO0 MANY BASIS ATOMS GENERATED",/)");
  fortio::stop(fortio::kFatal);
}

// One more cell atom; the run stops beyond the cell's capacity.
int append_cell_atom(VestromalRun& vrun) {
  auto& system = vrun.system;
  // The test comes before the increment. At natoms equal to the capacity, the next index would lie
  // past the view from cell_view, so the count never exceeds the capacity.
  if (system.natoms >= kMaxCellAtoms) cell_overflow(vrun);
  return ++system.natoms;
}

// Cell atoms ordered by x, so that a coincidence test looks only at atoms within the tolerance
// along x instead of at the whole cell.
class CoincidenceIndex {
 public:
  CoincidenceIndex(const CrystalLattice& lattice, const SystemTables& tables) : lattis(lattice), system(tables) {}
  // The key is the x of the atom at the moment it is added, and a later move of that atom would
  // leave its key stale. basgen adds each atom only after its position is final.
  void add(int r) { by_x_.emplace(system.atoms(r).position[0], r); }
  // Every cell atom within the tolerance of x in all three components, in index order.
  std::vector<int> near(const Vec3& x) const {
    const double tol = lattis.tolerance;
    std::vector<int> out;
    // Only keys in [x−tol, x+tol] are scanned, and the strict test below drops the edges. For
    // example, tol 0.001 and x[0] = 0.5 visit only keys 0.499 to 0.501.
    for (auto it = by_x_.lower_bound(x[0] - tol); it != by_x_.end() && it->first <= x[0] + tol; ++it) {
      const Vec3& p = system.atoms(it->second).position;
      if (std::abs(p[0] - x[0]) < tol && std::abs(p[1] - x[1]) < tol && std::abs(p[2] - x[2]) < tol) {
        out.push_back(it->second);
      }
    }
    // The multimap yields atoms in order of x; sorting gives the caller, and so its error
    // messages, index order.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  const CrystalLattice& lattis;
  const SystemTables& system;
  std::multimap<double, int> by_x_;
};

// The species of element e: those whose first sorted position lies in the element's range.
std::vector<int> species_of_element(VestromalRun& vrun, int e) {
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  std::vector<int> out;
  const int first = atom_indices.elem_pointer(e, 2);
  const int last = atom_indices.elem_pointer(e, 3);
  // Every species is checked, since species numbers run across all elements. basinp opens each
  // species inside one element's range, so each species falls to exactly one element.
  for (int s = 1; s <= atom_indices_types.nspe; ++s) {
    const int p = atom_pointer.species(2, s);
    if (p >= first && p <= last) out.push_back(s);
  }
  return out;
}

// The lattice translation nearest to d taken off d: the shortest of the differences d + lattice
// vector, for differences much shorter than the cell (the only ones asked about here).
Vec3 nearest_image(VestromalRun& vrun, Vec3 d) {
  auto& lattis = vrun.lattis;
  for (int k = 1; k <= 3; ++k) {
    // s is d along the k-th primitive vector, and rounding takes off the nearest whole
    // translation. For example, s = 0.97 subtracts one vector k, leaving −0.03 of it. Rounding
    // each axis alone is why the result is only surely the shortest for short differences.
    const double s = lattis.reciprocal(1, k) * d[0] + lattis.reciprocal(2, k) * d[1] + lattis.reciprocal(3, k) * d[2];
    const double n = std::nearbyint(s);
    for (int i = 1; i <= 3; ++i) d[static_cast<std::size_t>(i - 1)] -= n * lattis.vectors(i, k);
  }
  return d;
}

double length(const Vec3& d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); }

}  // namespace

// Each inequivalent atom is taken to Cartesian lattice units, then pulled by the mean offset of
// its symmetry copies within the merge distance. An atom δ from a mirror plane has its copy 2δ
// away; with copies 2 and sum 2δ, the mean moves it δ, exactly onto the plane. The moved
// fractional coordinates are written back and reported.
void settle_special_positions(VestromalRun& vrun) {
  auto& latice = vrun.latice;
  auto& lattis = vrun.lattis;
  auto& symmi = vrun.symmi;
  auto& system = vrun.system;
  // Positions are in units of lattis.cell[2], so the Å distance is divided by it here and moved is
  // multiplied back for the message.
  const double unit = lattis.cell[2];  // the lattice unit, Å
  const double merge = kMergeDistance / unit;
  constexpr int kPasses = 5;  // the mean is fixed after one pass; more only guard rounding
  for (int n = 1; n <= system.n_inequiv; ++n) {
    Atom& a = system.inequiv_atoms_input(n);
    Vec3 x{};
    for (int i = 1; i <= 3; ++i) {
      x[static_cast<std::size_t>(i - 1)] = latice.to_orthonormal(i, 1) * a.fractional[0] +
                                           latice.to_orthonormal(i, 2) * a.fractional[1] +
                                           latice.to_orthonormal(i, 3) * a.fractional[2];
    }
    const Vec3 start = x;
    for (int pass = 0; pass < kPasses; ++pass) {
      // The copies of the atom within the merge distance of it, each as its offset from it;
      // the identity's offset is zero.
      Vec3 sum{};
      // The identity counts as one copy with zero offset, so the loop starts at operator 2 and the
      // mean still divides by all close copies.
      int copies = 1;
      bool apart = false;
      for (int k = 2; k <= symmi.nsym; ++k) {
        const Vec3 y = apply_operator(vrun, k, x);
        const Vec3 d = nearest_image(vrun, {y[0] - x[0], y[1] - x[1], y[2] - x[2]});
        const double r = length(d);
        // Copies at the merge distance or farther are separate atoms of the orbit and do not pull.
        if (r >= merge) continue;
        ++copies;
        for (std::size_t i = 0; i < 3; ++i) sum[i] += d[i];
        // A close copy that is still outside the tolerance means the atom is not yet on the
        // position. When every close copy coincides, or none is close, the passes stop.
        apart = apart || r >= lattis.tolerance;
      }
      if (!apart) break;
      for (std::size_t i = 0; i < 3; ++i) x[i] += sum[i] / copies;
    }
    const double moved = length({x[0] - start[0], x[1] - start[1], x[2] - start[2]});
    // An atom that broke out on its first pass has moved exactly zero: its coordinates are not
    // rewritten and no message is written.
    if (moved == 0.0) continue;
    // Only fractional is rewritten here; the Cartesian position is recomputed from it by ortbas,
    // which run reaches through basinp.
    for (int i = 1; i <= 3; ++i) {
      a.fractional[static_cast<std::size_t>(i - 1)] =
          latice.to_fractional(i, 1) * x[0] + latice.to_fractional(i, 2) * x[1] + latice.to_fractional(i, 3) * x[2];
    }
    tell(vrun.cact, R"(/," Atom ",A7," lies",F9.5," Angstrom from a special position: its symmetry copies",)"
         R"(" closer than",F4.1," Angstrom",/," are one atom, now placed on the position at",3F10.6,/)",
         a.input_label, moved * unit, kMergeDistance, a.fractional);
  }
}

// Settling comes first so that ortbas computes positions from the corrected fractional
// coordinates. Every slot is copied into currinput, and linbas starts as the identity order, which
// basinp then permutes into sorted order.
void run(VestromalRun& vrun) {
  auto& system = vrun.system;
  settle_special_positions(vrun);
  FTable<int, kMaxInequivalent> linbas;
  for (int k = 1; k <= kMaxInequivalent; ++k) {
    linbas(k) = k;
    system.inequiv_atoms_currinput(k) = system.inequiv_atoms_input(k);
  }
  basinp(vrun, FView<int, 1>(linbas.data(), {kMaxInequivalent}));
  basgen(vrun);
}

// A cell atom keeps its stored parent while that parent is still an original atom on the same
// site, differing only by lattice translations. Otherwise the first original atom on its site is
// taken, and if none matches, the stored parent is left as it was.
void link_parents_by_position(VestromalRun& vrun) {
  auto& lattis = vrun.lattis;
  auto& system = vrun.system;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  // Fractional coordinates along the primitive translations: two sites are one when these
  // differ by whole numbers.
  auto primitive = [&](const Atom& a) {
    Vec3 f{};
    for (int q = 1; q <= 3; ++q) {
      f[q - 1] = a.position[0] * lattis.reciprocal(1, q) + a.position[1] * lattis.reciprocal(2, q) +
                 a.position[2] * lattis.reciprocal(3, q);
    }
    return f;
  };
  auto same_site = [&](const Atom& a, const Atom& b) {
    if (a.element != b.element) return false;
    const Vec3 fa = primitive(a);
    const Vec3 fb = primitive(b);
    Vec3 d{};
    // The difference is reduced to its fractional part nearest zero; for example, 0.999 becomes
    // −0.001. Each Cartesian component is then tested against the tolerance on its own.
    for (int q = 0; q < 3; ++q) d[q] = fa[q] - fb[q] - std::round(fa[q] - fb[q]);
    for (int i = 1; i <= 3; ++i) {
      const double r = lattis.vectors(i, 1) * d[0] + lattis.vectors(i, 2) * d[1] + lattis.vectors(i, 3) * d[2];
      if (std::abs(r) >= lattis.tolerance) return false;
    }
    return true;
  };
  // A reduction keeps the crystal: the cell holds as many atoms as the structure as first typed.
  const int n = system.natoms;
  for (int i = 1; i <= n; ++i) {
    const Atom& a = system.atoms(i);
    int parent = atom_pointer.cell(1, i);
    if (parent < 1 || parent > n || !same_site(a, system.atoms_original(parent))) {
      for (int j = 1; j <= n; ++j) {
        if (!same_site(a, system.atoms_original(j))) continue;
        parent = j;
        break;
      }
    }
    atom_pointer.cell(1, i) = parent;
    atom_pointer.cell(2, i) = parent;
  }
}

// Atoms are grouped by element, then gathered into species by equal input label, or one per atom
// when one_atom_species is set. species(1,s) holds the count, and (2,s) and (3,s) hold the first
// and last sorted positions. The records are then rearranged into sorted order and ortbas gives
// their positions.
void basinp(VestromalRun& vrun, FView<int, 1> order, bool one_atom_species) {
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  auto& elem_pointer = vrun.atom_indices.elem_pointer;
  auto& nielem = vrun.atom_indices_types.nielem;
  const int n = system.n_inequiv;
  auto& work = system.inequiv_atoms_currinput;

  // Every slot is zeroed because the loop below only increments species(1,s).
  for (int s = 1; s <= kMaxInequivalent; ++s) atom_pointer.species(1, s) = 0;
  group_by_element(vrun, order, n, [&](int atom) { return work(atom).element; });

  // Species: atoms of one element with the same input label, gathered behind the first of
  // them. (The grouping stays inside the element, so species never straddle two elements.)
  std::vector<int> sorted;
  sorted.reserve(static_cast<std::size_t>(n));
  // placed is indexed by sorted position p, not by atom number.
  std::vector<bool> placed(static_cast<std::size_t>(n) + 1, false);
  atom_indices_types.nspe = 0;
  for (int e = 1; e <= nielem; ++e) {
    for (int p = elem_pointer(e, 2); p <= elem_pointer(e, 3); ++p) {
      if (placed[static_cast<std::size_t>(p)]) continue;
      const int s = ++atom_indices_types.nspe;
      atom_pointer.species(2, s) = static_cast<int>(sorted.size()) + 1;
      for (int q = p; q <= elem_pointer(e, 3); ++q) {
        if (placed[static_cast<std::size_t>(q)]) continue;
        // The first atom p always opens its species; others join only when their input label
        // matches and one_atom_species is off.
        if (q != p && (one_atom_species || work(order(q)).input_label != work(order(p)).input_label)) continue;
        placed[static_cast<std::size_t>(q)] = true;
        sorted.push_back(order(q));
        ++atom_pointer.species(1, s);
      }
      atom_pointer.species(3, s) = static_cast<int>(sorted.size());
    }
  }

  // The records are gathered into a copy first. Writing work(p) in place would overwrite records
  // that a later order(p) still has to read.
  std::vector<Atom> records(static_cast<std::size_t>(n));
  for (int p = 1; p <= n; ++p) {
    order(p) = sorted[static_cast<std::size_t>(p - 1)];
    records[static_cast<std::size_t>(p - 1)] = work(order(p));
  }
  for (int p = 1; p <= n; ++p) {
    system.inequiv_atoms_sorted(p) = records[static_cast<std::size_t>(p - 1)];
    work(p) = records[static_cast<std::size_t>(p - 1)];
  }
  ortbas(vrun);
}

// For each run starting at a, the element of order(a) is recorded and all its atoms from a on are
// marked and counted in elem_pointer(e,1). elem_pointer(e,2) and (e,3) are the positions grouped
// so far plus that count. With n = 0 the loop never runs and nielem stays 0.
void group_by_element(VestromalRun& vrun, FView<int, 1> order, int n, const std::function<int(int)>& element_of) {
  auto& elem_pointer = vrun.atom_indices.elem_pointer;
  auto& elem_cell = vrun.atom_indices_types.elem_cell;
  auto& nielem = vrun.atom_indices_types.nielem;
  for (int e = 1; e <= kMaxElements; ++e) elem_pointer(e, 1) = 0;
  nielem = 0;
  const int size = std::max(n, 1);
  // mark is indexed by atom number order(p), not by position, so it is sized to at least order's
  // extent, and at least 1.
  FArray<int, 1> mark(std::max(size, static_cast<int>(order.extent(1))));
  FArray<int, 1> scratch(std::max(size, static_cast<int>(order.extent(1))));
  int grouped = 0;
  for (int a = 1; a <= n;) {
    const int element = element_of(order(a));
    ++nielem;
    elem_cell(nielem) = element;
    elem_pointer(nielem, 2) = grouped + 1;
    for (int p = a; p <= n; ++p) {
      if (element_of(order(p)) == element) {
        mark(order(p)) = shared::kTrue;
        ++elem_pointer(nielem, 1);
      }
    }
    int next = a;
    shared::sortpt(order, mark.view(), scratch.view(), a, n, next);
    grouped += elem_pointer(nielem, 1);
    elem_pointer(nielem, 3) = grouped;
    a = next;
  }
}

void ortbas(VestromalRun& vrun) {
  auto& latice = vrun.latice;
  auto& system = vrun.system;
  for (int c = 1; c <= system.n_inequiv; ++c) {
    Atom& a = system.inequiv_atoms_currinput(c);
    for (int i = 1; i <= 3; ++i) {
      a.position[i - 1] = latice.to_orthonormal(i, 1) * a.fractional[0] + latice.to_orthonormal(i, 2) * a.fractional[1] +
                          latice.to_orthonormal(i, 3) * a.fractional[2];
    }
    cktr(vrun, FView<double, 1>(a.position.data(), {3}));
  }
}

// For each species atom, basgen appends it to the cell, rejects any coincidence with an atom
// already placed, and applies every operator. Each image is folded into the home cell and either
// matched to an existing member or appended. op_member(k,b) is the member reached by operator k,
// counted from f.
void basgen(VestromalRun& vrun) {
  auto& basrep = vrun.basrep;
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  const int p = prcntl.lattice;
  const int out = cact.listing_unit;
  const int n_inequiv = system.n_inequiv;
  auto& work = system.inequiv_atoms_currinput;
  FView<Atom, 1> cell = cell_view(vrun);
  if (p >= 0) fortio::write(out, R"(/," BASIS ATOMS. CORES",/)");
  system.natoms = 0;
  // g starts at n_inequiv and rises by one per generated member, so the first member made by
  // symmetry carries cell serial n_inequiv + 1.
  int g = n_inequiv;
  bool coincident = false;
  CoincidenceIndex index(vrun.lattis, system);
  // Entry 0 is a placeholder so that owner[r] lines up with the one-based cell atom r. Each append
  // below must push its owner to keep the two in step.
  std::vector<int> owner(1, 0);  // the inequivalent atom of every cell atom

  for (int e = 1; e <= atom_indices_types.nielem; ++e) {
    int v = 0;
    for (int s : species_of_element(vrun, e)) {
      ++v;
      if (p >= 0) fortio::write(out, R"(/," BASIS ATOMS FOR ELEMENT ",A2,/)", work(atom_pointer.species(2, s)).label.substr(0, 2));
      for (int c = atom_pointer.species(2, s); c <= atom_pointer.species(3, s); ++c) {
        Atom& atom = work(c);
        if (p >= 0) {
          fortio::write(out, R"(/," BASIS ATOM TYPE ",A15,/," NUMBER  SYMMETRY TYPE  MEMBERS",17X,"X",11X,"Y",11X,"Z")",
                        atom.label);
          print_coordinate_heading(vrun);
        }
        // f is appended before the coincidence test, but index.add(f) only after it, so near never
        // finds the atom itself.
        const int f = append_cell_atom(vrun);
        const int b = basrep.nsymtype + 1;
        atom_pointer.inequivalent(1, c) = f;

        // Two inequivalent atoms on one site, whatever their species.
        for (int r : index.near(atom.position)) {
          fatal(vrun.cact, R"(/," ERROR - BASIS ATOM WITH INEQUIVALENT BASIS NUMBER",I8," COORDINATES ",3F12.8,/," IS THE SAME AS BASIS ATOM WITH"," INEQUIVALENT BASIS NUMBER ",I8," AND EQUIVALENT BASIS NUMBER ",I8,/)",
                c, atom.position, owner[static_cast<std::size_t>(r)], r);
          // The numbers are the sorted asymmetric unit's; the user knows the atoms by the
          // names of the structure file.
          const Atom& other = work(owner[static_cast<std::size_t>(r)]);
          fatal(vrun.cact,
                R"(" These are atoms ",A," and ",A," of the structure file: the first lies on the second or on a",)"
                R"(" symmetry copy of it.",/)",
                trim_trailing(atom.input_label), trim_trailing(other.input_label));
          // Setting a flag rather than stopping lets every coincidence be reported before the run
          // stops once all orbits are built.
          coincident = true;
        }

        put_label_serial(atom.label, v);
        cell(f) = atom;
        index.add(f);
        owner.push_back(c);

        // The orbit: every operator's image in the home cell, coinciding images merged.
        symmf.op_member(1, b) = 1;
        for (int k = 2; k <= symmi.nsym; ++k) {
          Vec3 y = apply_operator(vrun, k, atom.position);
          cktr(vrun, FView<double, 1>(y.data(), {3}));
          const int r = find_member(vrun, cell, f, system.natoms, y);
          if (r != 0) {
            // r is a cell atom number, and the member is stored relative to f: for example, r =
            // f+2 gives 3.
            symmf.op_member(k, b) = r - f + 1;
            continue;
          }
          const int added = append_cell_atom(vrun);
          symmf.op_member(k, b) = added - f + 1;
          ++g;
          Atom& member = cell(added);
          member = Atom{};
          member.element = atom.element;
          member.position = y;
          member.fractional = fractional_of(vrun, y);
          member.foreshortened = y;
          // The element symbol is padded with 13 spaces to the 15-character label that the A15
          // heading prints.
          member.label = atom.label.substr(0, 2) + std::string(13, ' ');
          put_label_serial(member.label, v);
          put_cell_serial(member.label, g);
          member.input_label = atom.input_label;
          index.add(added);
          owner.push_back(c);
        }
        // Each orbit is appended contiguously, so its m members are f..natoms.
        const int m = system.natoms - f + 1;
        atom_pointer.inequivalent(2, c) = system.natoms;
        const int type = settle_basis_type(vrun, b, m, cell, f);

        // Members reached only by improper operators are inversion images.
        const std::vector<bool> image = inversion_images(vrun, type, m);
        for (int u = 1; u <= m; ++u) {
          Atom& member = cell(f + u - 1);
          if (image[static_cast<std::size_t>(u)]) {
            // Character 5 of the label marks inversion images with 'I'. Their serial v + n_inequiv
            // keeps them apart from proper members; for example, v = 2 and n_inequiv = 5 give
            // serial 7.
            member.label[4] = 'I';
            put_label_serial(member.label, v + n_inequiv);
            member.inversion = shared::kTrue;
          } else {
            member.label[4] = '_';
            member.inversion = shared::kFalse;
          }
        }

        if (p >= 0) print_orbit_line(vrun, c, type, m, cell(f).position);
        atom_pointer.inequivalent(3, c) = type;
        print_member_lines(vrun, cell, f, m);
      }
    }
  }

  // Basis types are finished only after every orbit is built, and the stop for coincidences comes
  // after that.
  finish_basis_types(vrun);
  if (coincident) {
    fatal(vrun.cact, R"(/," EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS",/)");
    fortio::stop(fortio::kFatal);
  }
}

}  // namespace vestromal
