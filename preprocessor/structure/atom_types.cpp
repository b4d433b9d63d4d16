// preprocessor/structure/atom_types.cpp — atom typing and hydrogen standardisation.
#include "structure/atom_types.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/dialogue.hpp"
#include "structure/molecules.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

enum class Element { Hydrogen, Carbon, Nitrogen, Oxygen, Fluorine, Chlorine, Sulphur, Potassium, Other };

Element element_of(VestromalRun& vrun, int i) {
  auto& system = vrun.system;
  // The element comes only from the first two characters of the working label. One-letter elements
  // need an underscore second, so a label starting "Ca" falls to Other, not Carbon; chlorine is
  // matched in three letter cases.
  const std::string e = system.atoms(i).label.substr(0, 2);
  if (e == "H_" || e == "h_") return Element::Hydrogen;
  if (e == "C_" || e == "c_") return Element::Carbon;
  if (e == "N_" || e == "n_") return Element::Nitrogen;
  if (e == "O_" || e == "o_") return Element::Oxygen;
  if (e == "F_" || e == "f_") return Element::Fluorine;
  if (e == "Cl" || e == "cl" || e == "CL") return Element::Chlorine;
  if (e == "S_" || e == "s_") return Element::Sulphur;
  if (e == "K_" || e == "k_") return Element::Potassium;
  return Element::Other;
}

// The atom nearest to atom i over the lattice translations, and its distance (lattice units).
std::pair<int, double> nearest_atom(VestromalRun& vrun, int i) {
  auto& system = vrun.system;
  auto& lattis = vrun.lattis;
  int best = 0;
  double shortest = 0.0;
  for (int j = 1; j <= system.natoms; ++j) {
    if (j == i) continue;
    std::array<double, 3> d{}, f{};
    // d is the separation from atom i to atom j in the Cartesian lattice units of the positions.
    for (int k = 0; k < 3; ++k) d[k] = system.atoms(j).position[k] - system.atoms(i).position[k];
    for (int q = 1; q <= 3; ++q) {
      // Row q of the reciprocal matrix turns d into its fractional component, and rounding it
      // gives the translation that brings j nearest to i. For example, a component of 0.7 rounds
      // to 1, so the image one cell back is the centre of the search.
      f[q - 1] = d[0] * lattis.reciprocal(1, q) + d[1] * lattis.reciprocal(2, q) + d[2] * lattis.reciprocal(3, q);
      f[q - 1] = std::round(f[q - 1]);
    }
    // The nearest image lies within one cell of the rounded one, however oblique the cell.
    for (int n1 = -1; n1 <= 1; ++n1) {
      for (int n2 = -1; n2 <= 1; ++n2) {
        for (int n3 = -1; n3 <= 1; ++n3) {
          const double t[3] = {f[0] + n1, f[1] + n2, f[2] + n3};
          double r2 = 0.0;
          for (int k = 1; k <= 3; ++k) {
            // x is component k of d less the translation t, so r2 is the squared distance to that
            // image of j.
            const double x = d[k - 1] - lattis.vectors(k, 1) * t[0] - lattis.vectors(k, 2) * t[1] - lattis.vectors(k, 3) * t[2];
            r2 += x * x;
          }
          // best == 0 means no image has been taken yet. Comparing with shortest squared avoids a
          // root per image, and the strict < keeps the earlier atom on ties.
          if (best == 0 || r2 < shortest * shortest) {
            best = j;
            shortest = std::sqrt(r2);
          }
        }
      }
    }
  }
  // With a single atom no j is visited, so {0, 0.0} comes back, which lone_hydrogen reports as no
  // atom to bond to.
  return {best, shortest};
}

// Reached from type_code whenever a hydrogen does not have exactly one neighbour. It explains the
// failure in the user's input labels and never returns.
[[noreturn]] void lone_hydrogen(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int i) {
  auto& system = vrun.system;
  const Atom& h = system.atoms(i);
  const std::string name = h.label.substr(0, 10);
  const double c = vrun.lattis.cell[2];  // the lattice unit, Å
  if (nnghb(i) == 0) {
    fatal(vrun.cact, R"("set_atom_type: A hydrogen has no bonded neighbour. Exiting.")");
    fatal(vrun.cact, R"("Name:",A10," Neighbours:",I8)", name, nnghb(i));
    // In the user's names: the atom of the structure file, and the pair of the bond-length
    // table that would bond it to the atom it sits next to.
    const auto [x, r] = nearest_atom(vrun, i);
    if (x == 0) {
      fatal(vrun.cact, R"(" The hydrogen is atom ",A," of the structure file, and no other atom is there to bond it to.",/)",
            trim_trailing(h.input_label));
    } else {
      const Atom& a = system.atoms(x);
      fatal(vrun.cact, R"(" The hydrogen is atom ",A," of the structure file; the atom nearest to it is ",A,", ",F8.4," Angstrom away.")",
            trim_trailing(h.input_label), trim_trailing(a.input_label), r * c);
      // The pair may be in the table already, with a length too short for this bond.
      const NeighTables& table = vrun.neigh_tables;
      // A positive result is reported as the table line of the pair, and it indexes that pair's
      // length in dbond.
      const int entry = willbond(table.bonds, table.nbond, a.label, h.label);
      if (entry > 0) {
        fatal(vrun.cact,
              R"(" The bond-length table gives the pair ",A2,1X,A2," (line ",I0,") the length",F8.4," Angstrom:",)"
              R"(" lengthen it above",F8.4," (or remove the hydrogen).",/)",
              a.label.substr(0, 2), h.label.substr(0, 2), entry, table.dbond(entry) * c, r * c);
      } else {
        fatal(vrun.cact,
              R"(" Add the pair ",A2,1X,A2," with a length above that to the bond-length table (or remove the hydrogen).",/)",
              a.label.substr(0, 2), h.label.substr(0, 2));
      }
    }
  } else {
    fatal(vrun.cact, R"("set_atom_type: A hydrogen cannot be connected to ",/," more than one atom. Exiting.")");
    // The heading names only the first two neighbours; the loop below lists all of them.
    fatal(vrun.cact, R"("Name:",A10," Neighbours:",I8," Labels: ",A10,1X,A10)", name, nnghb(i),
          system.atoms(mndx(i, 1)).label.substr(0, 10), system.atoms(mndx(i, 2)).label.substr(0, 10));
    std::string list;
    for (int s = 1; s <= nnghb(i); ++s) {
      const Atom& a = system.atoms(mndx(i, s));
      // Separators build a readable list: three neighbours give "A (C_), B (N_) and D (O_)", and a
      // single one has no separator.
      list += std::string(s == 1 ? "" : s == nnghb(i) ? " and " : ", ") + trim_trailing(a.input_label) + " (" +
              a.label.substr(0, 2) + ")";
    }
    fatal(vrun.cact,
          R"(" The hydrogen is atom ",A," of the structure file, bonded to ",A,".",/,)"
          R"(" Shorten the bond-length table's lengths for these pairs until it bonds to one atom only.",/)",
          trim_trailing(h.input_label), list);
  }
  fortio::stop(fortio::kFatal);
}

// The type code of atom i from its element and its bonded neighbours.
int type_code(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int i) {
  const int nb = nnghb(i);
  switch (element_of(vrun, i)) {
    case Element::Hydrogen: {
      // lone_hydrogen does not return, so from here on mndx(i, 1) is the hydrogen's only
      // neighbour.
      if (nb != 1) lone_hydrogen(vrun, nnghb, mndx, i);
      const int x = mndx(i, 1);
      switch (element_of(vrun, x)) {
        case Element::Carbon: return 501;
        case Element::Nitrogen: return 504;
        case Element::Oxygen: {
          // 502 is a hydroxyl hydrogen by default. It becomes 503 when another neighbour of the
          // oxygen is a carbon that also holds an oxygen with only one neighbour.
          int code = 502;
          for (int s = 1; s <= nnghb(x); ++s) {
            const int y = mndx(x, s);
            if (y == i) continue;
            if (element_of(vrun, y) == Element::Carbon) {
              // A carboxylic acid: the carbon carries an oxygen with no other neighbour.
              for (int t = 1; t <= nnghb(y); ++t) {
                const int z = mndx(y, t);
                if (z != x && element_of(vrun, z) == Element::Oxygen && nnghb(z) == 1) {
                  code = 503;
                  break;
                }
              }
            }
            // This returns at once, so an oxygen with exactly two neighbours, both hydrogens, is
            // water (505) whatever the carbon test found.
            if (nnghb(x) == 2 && element_of(vrun, y) == Element::Hydrogen) return 505;  // water
          }
          return code;
        }
        // A hydrogen on any element other than C, N or O is untyped (0), and both suffix tables
        // give it "01".
        default: return 0;
      }
    }
    // Carbon is typed by its neighbour count: 4 gives 511, 3 gives 512, 2 gives 513, and any other
    // count gives 0.
    case Element::Carbon: return nb == 4 ? 511 : nb == 3 ? 512 : nb == 2 ? 513 : 0;
    case Element::Nitrogen: {
      // A nitrogen with one neighbour is 521. Otherwise its hydrogen neighbours decide: none gives
      // 522, one gives 523, and two or more give 524 (for example an NH3 group bonded to carbon).
      if (nb == 1) return 521;
      int hydrogens = 0;
      for (int s = 1; s <= nb; ++s) hydrogens += element_of(vrun, mndx(i, s)) == Element::Hydrogen ? 1 : 0;
      return hydrogens == 0 ? 522 : hydrogens == 1 ? 523 : 524;
    }
    case Element::Oxygen: return nb == 1 ? 531 : nb == 2 ? 532 : 0;
    case Element::Fluorine: return 540;
    case Element::Chlorine: return 541;
    case Element::Sulphur: return 542;
    case Element::Potassium: return 543;
    case Element::Other: return 0;
  }
  // Not reached for a valid Element.
  return 0;
}

// The same suffix serves different codes: W1 marks 501, 521 and 531. The element prefix of the
// label is what tells them apart; codes 540-543 and 0 give "01".
const char* williams_suffix(int code) {
  switch (code) {
    case 501: return "W1";
    case 502: return "W2";
    case 503: return "W3";
    case 504: return "W4";
    case 505: return "Wa";
    case 511: return "W4";
    case 512: return "W3";
    case 513: return "W2";
    case 521: return "W1";
    case 522: return "W2";
    case 523: return "W3";
    case 524: return "W4";
    case 531: return "W1";
    case 532: return "W2";
    default: return "01";
  }
}

// Hydroxyl, acid and amine hydrogens share F2, and water hydrogens keep Wa. Every other nonzero
// code, heavy atoms included, gives F1.
const char* fit_suffix(int code) {
  switch (code) {
    case 501: return "F1";
    case 502: case 503: case 504: return "F2";
    case 505: return "Wa";
    case 0: return "01";
    default: return "F1";
  }
}

// Standard length (Å) of the bond from a hydrogen of type `h` to its neighbour of type `x`.
double standard_length(int h, int x) {
  // Water is tested first, so its hydrogens get 1.0 Å whatever the neighbour's code.
  if (h == 505) return 1.0;
  if (x >= 511 && x <= 513) return 1.083;
  if (x >= 521 && x <= 524) return 1.009;
  if (x == 531 || x == 532) {
    if (h == 502) return 0.976;
    if (h == 503) return 1.015;
  }
  // Reached when the neighbour's code is 0, for example a carbon with five neighbours, or an O-H
  // pair not typed 502 or 503.
  return 1.02;
}

}  // namespace

void set_atom_type(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int i, int& code) {
  auto& system = vrun.system;
  // The scheme must be read before `code` is overwritten by the type.
  const int scheme = code;
  code = type_code(vrun, nnghb, mndx, i);
  // Under the custom scheme the label is left alone; normalise applies the custom table
  // afterwards.
  if (scheme == 3) return;
  system.atoms(i).label.replace(2, 2, scheme == 2 ? williams_suffix(code) : fit_suffix(code));
}

void join(const std::array<double, 3>& a, const std::array<double, 3>& b, std::array<double, 3>& c) {
  for (int k = 0; k < 3; ++k) c[k] = b[k] - a[k];
}

void unit(const std::array<double, 3>& c, std::array<double, 3>& d) {
  const double r = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  for (int k = 0; k < 3; ++k) d[k] = c[k] / r;
}

void dadd(const std::array<double, 3>& a, const std::array<double, 3>& d, std::array<double, 3>& b) {
  for (int k = 0; k < 3; ++k) b[k] = a[k] + d[k];
}

void convrt(VestromalRun& vrun, int x, int h, double length, int mode) {
  auto& system = vrun.system;
  const std::array<double, 3> a = system.atoms(x).position;
  std::array<double, 3> b = system.atoms(h).position;
  std::array<double, 3> c{};
  std::array<double, 3> d{};
  join(a, b, c);
  unit(c, d);
  // d now has the wanted length, so b = a + d places h that far from x, in the direction it
  // already lay.
  for (double& v : d) v *= length;
  dadd(a, d, b);
  if (mode == 1) {
    system.atoms(h).position = b;
  } else {
    system.atoms(h).foreshortened = b;
  }
}

void normalise(VestromalRun& vrun, double c, BondSlotLengths& rlengt, BondCounts& nnghb, BondNeighbours& mndx, int standardise,
               int foreshorten, int williams, int custom, CustomTypes& custom_table) {
  auto& system = vrun.system;
  // Williams takes precedence when both the Williams and the custom flags are set.
  const int scheme = shared::ltrue(williams) ? 2 : shared::ltrue(custom) ? 3 : 1;
  // With foreshortening off, f is 0, so the subtraction below changes nothing.
  const double f = shared::ltrue(foreshorten) ? kForeshortening : 0.0;
  for (int i = 1; i <= system.natoms; ++i) {
    int code = scheme;
    set_atom_type(vrun, nnghb, mndx, i, code);
    // Only hydrogens typed 501-505 are moved or shortened; every other atom is only typed.
    if (code < 501 || code > 505) continue;
    const int x = mndx(i, 1);
    // The neighbour's type is recomputed without touching its label, and it selects the standard
    // length.
    const int xcode = type_code(vrun, nnghb, mndx, x);
    double length = 0.0;
    if (shared::ltrue(standardise)) {
      // Lengths are held in lattice units: a C-H bond of 1.083 Å with c = 10 Å gives 0.1083.
      length = standard_length(code, xcode) / c;
      convrt(vrun, x, i, length, 1);
    } else {
      // Without standardising, the hydrogen's current bond length, held in Å in its first slot, is
      // kept.
      length = rlengt(i, 1) / c;
    }
    length -= f / c;
    if (shared::ltrue(foreshorten)) convrt(vrun, x, i, length, 2);
    // The stored length includes the foreshortening. With standardising and foreshortening on, a
    // C-H bond is stored as about 1.083 - 0.1 = 0.983 Å.
    rlengt(i, 1) = length * c;
    // The neighbour's slot that holds this hydrogen gets the same length, so the bond reads alike
    // from both ends.
    for (int s = 1; s <= nnghb(x); ++s) {
      if (mndx(x, s) == i) {
        rlengt(x, s) = length * c;
        break;
      }
    }
  }

  if (!shared::ltrue(custom)) return;
  fortio::write(6, R"(1X,"Matching custom types...")");
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  for (int k = 1; k <= system.n_inequiv; ++k) {
    // inequivalent(1..2, k) is the range of cell atoms in the orbit of inequivalent atom k.
    const int first = atom_pointer.inequivalent(1, k);
    const int last = atom_pointer.inequivalent(2, k);
    for (int m = 1; m <= system.n_inequiv; ++m) {
      // Rows are matched by the input label of the orbit's first atom; no loop stops at a match,
      // so the last matching row wins.
      if (custom_table(1, m) != system.atoms(first).input_label) continue;
      // Every member of the orbit takes the custom suffix in characters 3-4, replacing whatever
      // the typing wrote there.
      for (int a = first; a <= last; ++a) system.atoms(a).label.replace(2, 2, custom_table(2, m).substr(0, 2));
    }
  }
}

}  // namespace vestromal
