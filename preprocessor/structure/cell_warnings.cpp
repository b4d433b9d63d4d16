// preprocessor/structure/cell_warnings.cpp — missing hydrogens and overlapping molecules.
#include "structure/cell_warnings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "math_constants.hpp"
#include "structure/dialogue.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

using Vec3 = std::array<double, 3>;

// Compared at the angle test of warn_missing_hydrogen with the angle between a two-bonded carbon's
// bonds: 120 degrees (a CH2 carbon) is below it and warns, 180 degrees (a linear carbon) is not.
constexpr double kBentCarbon = 150.0;       // degrees: below it a two-bonded carbon is no linear one
constexpr double kTripleBond = 1.28;        // Å: the longest triple bond to carbon (C≡C 1.20, C≡N 1.16)
constexpr double kHydrogenPair = 1.5;       // Å: closest H...H of two molecules (dihydrogen bonds reach 1.7)
constexpr double kHydrogenContact = 1.0;    // Å: closest H...X of two molecules (strong hydrogen bonds reach 1.2)
constexpr double kHeavyContact = 2.0;       // Å: closest X...Y of two molecules

// Only the first two characters are compared, so a label of a two-letter element that begins with
// H, such as "HE_", does not count as hydrogen.
bool is_hydrogen(const Atom& a) { return a.label.compare(0, 2, "H_") == 0; }
bool is_carbon(const Atom& a) { return a.label.compare(0, 2, "C_") == 0; }

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec3 from_to(const Atom& a, const Atom& b) {
  return {b.position[0] - a.position[0], b.position[1] - a.position[1], b.position[2] - a.position[2]};
}

std::string name_of(const Atom& a) { return trim_trailing(a.input_label); }

}  // namespace

// A single hydrogen anywhere in the cell ends the search with no warning; otherwise the first
// carbon that passes either test is named and the function returns, so at most one warning is
// given.
void warn_missing_hydrogen(VestromalRun& vrun, const BondCounts& nnghb, const BondNeighbours& mndx) {
  const auto& system = vrun.system;
  // Positions are in lattice units; the bond length is multiplied by this cell value to give
  // ångströms for the comparison with kTripleBond.
  const double c = vrun.lattis.cell[2];
  for (int i = 1; i <= system.natoms; ++i) {
    if (is_hydrogen(system.atoms(i))) return;
  }
  for (int i = 1; i <= system.natoms; ++i) {
    const Atom& carbon = system.atoms(i);
    // Atoms with a molecule number below 1 are free ions and are not tested.
    if (!is_carbon(carbon) || carbon.molecule < 1) continue;
    std::string why;
    if (nnghb(i) == 2) {
      // Bond vectors from the molecule's own positions: the bond search made the molecule whole.
      const Vec3 u = from_to(carbon, system.atoms(mndx(i, 1)));
      const Vec3 v = from_to(carbon, system.atoms(mndx(i, 2)));
      // Rounding can push the cosine just past ±1, so it is clamped before acos, which would
      // otherwise return NaN.
      const double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (length(u) * length(v));
      const double angle = std::acos(std::max(-1.0, std::min(1.0, cosine))) / shared::kRadiansPerDegree;
      // Written as a negation so that a NaN angle (a bond of zero length) also skips the carbon.
      if (!(angle < kBentCarbon)) continue;
      char text[120];
      std::snprintf(text, sizeof text, "is bonded to %s and %s only, at %.1f degrees", name_of(system.atoms(mndx(i, 1))).c_str(),
                    name_of(system.atoms(mndx(i, 2))).c_str(), angle);
      why = text;
    } else if (nnghb(i) == 1) {
      const double bond = length(from_to(carbon, system.atoms(mndx(i, 1)))) * c;
      // A 1.54 Å single bond exceeds 1.28 and warns; a 1.16 Å C≡N bond does not.
      if (!(bond > kTripleBond)) continue;
      char text[120];
      std::snprintf(text, sizeof text, "is bonded to %s only, %.3f Angstrom away", name_of(system.atoms(mndx(i, 1))).c_str(), bond);
      why = text;
    } else {
      continue;
    }
    tell(vrun.cact,
         R"(/," Warning - the structure holds no hydrogen atom, but its molecules hold carbon atoms that carry",/,)"
         R"(" hydrogens: carbon ",A," ",A,".",/,)"
         R"(" The structure file seems to lack its hydrogen atoms; without them the atoms are typed by their",/,)"
         R"(" heavy neighbours alone and the molecules lack the hydrogens' mass, shape and charge.",/,)"
         R"(" Give the structure with its hydrogen atoms (those of the refinement, or placed by a program).",/)",
         name_of(carbon), why);
    return;
  }
}

// Atoms are binned on a grid over the primitive cell, and each atom is compared only with atoms in
// its own and the 26 neighbouring grid cells, across cell faces by lattice translation, which
// finds every pair within kHeavyContact without testing all pairs.
void warn_overlapping_molecules(VestromalRun& vrun) {
  const auto& system = vrun.system;
  const auto& lattis = vrun.lattis;
  const double c = vrun.lattis.cell[2];
  const int natoms = system.natoms;
  // With fewer than two atoms, or a cell value that is not positive (or is NaN), there is nothing
  // to compare.
  if (natoms < 2 || !(c > 0.0)) return;

  // Cells of a grid over the primitive cell at least as wide as the longest contact looked for:
  // two atoms closer than it lie in the same or in neighbouring cells of the grid.
  const double reach = kHeavyContact / c;  // lattice units
  std::array<int, 3> n{};
  for (int q = 1; q <= 3; ++q) {
    // b is the length of reciprocal column q, and 1/b is the spacing between the cell faces across
    // vector q.
    const double b = std::sqrt(lattis.reciprocal(1, q) * lattis.reciprocal(1, q) + lattis.reciprocal(2, q) * lattis.reciprocal(2, q) +
                               lattis.reciprocal(3, q) * lattis.reciprocal(3, q));
    const double width = b > 0.0 ? 1.0 / b : 0.0;  // distance between the faces across vector q
    // Limited before the conversion: a cell of any width, however absurd, gives a count an int holds.
    n[static_cast<std::size_t>(q - 1)] = static_cast<int>(std::clamp(width / reach, 1.0, 50.0));
  }
  std::vector<Vec3> frac(static_cast<std::size_t>(natoms) + 1);
  std::vector<std::vector<int>> bins(static_cast<std::size_t>(n[0] * n[1] * n[2]));
  // Flattens the grid cell (g0, g1, g2) into one index, with g0 varying fastest.
  auto bin_of = [&n](const std::array<int, 3>& g) {
    return static_cast<std::size_t>((g[2] * n[1] + g[1]) * n[0] + g[0]);
  };
  std::vector<std::array<int, 3>> cell_of(static_cast<std::size_t>(natoms) + 1);
  for (int i = 1; i <= natoms; ++i) {
    const Atom& a = system.atoms(i);
    // Free ions are neither binned nor checked.
    if (a.molecule < 1) continue;
    Vec3& f = frac[static_cast<std::size_t>(i)];
    for (int q = 1; q <= 3; ++q) {
      double x = a.position[0] * lattis.reciprocal(1, q) + a.position[1] * lattis.reciprocal(2, q) + a.position[2] * lattis.reciprocal(3, q);
      // Wraps each fractional coordinate into [0, 1); the min below guards against x × n rounding
      // up to n for an x just under 1.
      x -= std::floor(x);
      f[static_cast<std::size_t>(q - 1)] = x;
      cell_of[static_cast<std::size_t>(i)][static_cast<std::size_t>(q - 1)] =
          std::min(n[static_cast<std::size_t>(q - 1)] - 1, static_cast<int>(x * n[static_cast<std::size_t>(q - 1)]));
    }
    bins[bin_of(cell_of[static_cast<std::size_t>(i)])].push_back(i);
  }

  int first = 0, second = 0;
  double closest = 0.0;  // Å
  for (int i = 1; i <= natoms; ++i) {
    const Atom& a = system.atoms(i);
    if (a.molecule < 1) continue;
    const auto& g = cell_of[static_cast<std::size_t>(i)];
    for (int d0 = -1; d0 <= 1; ++d0) {
      for (int d1 = -1; d1 <= 1; ++d1) {
        for (int d2 = -1; d2 <= 1; ++d2) {
          const std::array<int, 3> d = {d0, d1, d2};
          std::array<int, 3> h{};
          Vec3 shift{};  // lattice translation, in fractions, of the neighbouring grid cell
          for (std::size_t q = 0; q < 3; ++q) {
            const int j = g[q] + d[q];
            // A neighbour index past a face wraps to the far side and records the lattice shift:
            // with n = 5, j = 5 gives h = 0 and shift +1, and j = -1 gives h = 4 and shift -1.
            // When n is 1, all three offsets visit the same cell with shifts -1, 0 and +1.
            const int t = j < 0 ? -1 : (j >= n[q] ? 1 : 0);
            h[q] = j - t * n[q];
            shift[q] = t;
          }
          for (int j : bins[bin_of(h)]) {
            const Atom& b = system.atoms(j);
            // j > i counts each pair once; atoms of the same molecule may sit as close as bonds
            // put them.
            if (j <= i || b.molecule == a.molecule) continue;
            const bool ha = is_hydrogen(a), hb = is_hydrogen(b);
            const double limit = ha && hb ? kHydrogenPair : (ha || hb ? kHydrogenContact : kHeavyContact);
            Vec3 df{};
            // The fractional difference from atom i to atom j, plus the shift that puts j in the
            // lattice image of the neighbouring cell, is turned into an orthonormal vector.
            for (std::size_t q = 0; q < 3; ++q) df[q] = frac[static_cast<std::size_t>(j)][q] + shift[q] - frac[static_cast<std::size_t>(i)][q];
            Vec3 r{};
            for (int k = 1; k <= 3; ++k) {
              r[static_cast<std::size_t>(k - 1)] = lattis.vectors(k, 1) * df[0] + lattis.vectors(k, 2) * df[1] + lattis.vectors(k, 3) * df[2];
            }
            const double distance = length(r) * c;
            // Keeps only the closest pair under its limit; first stays 0 while none is found.
            if (distance < limit && (first == 0 || distance < closest)) {
              first = i;
              second = j;
              closest = distance;
            }
          }
        }
      }
    }
  }
  if (first == 0) return;
  const Atom& a = system.atoms(first);
  const Atom& b = system.atoms(second);
  // The pair and the three contact limits are written on the screen and in the listing.
  tell(vrun.cact,
       R"(/," Warning - molecules of the cell overlap: atom ",A," of molecule",I4," and atom ",A," of molecule",I4,/,)"
       R"(" are",F7.3," Angstrom apart, closer than atoms of two molecules come",/,)"
       R"(" (H...H",F4.1,", H...X",F4.1,", other pairs",F4.1," Angstrom).",/,)"
       R"(" The usual cause is a symmetry the crystal has not: a positive LATT (centrosymmetric) for a structure",/,)"
       R"(" without a centre of symmetry, or a SYMM too many, puts molecules on top of each other.",/,)"
       R"(" Check LATT and SYMM against the published space group (LATT -n for a non-centrosymmetric one);",/,)"
       R"(" if they are right, check these atoms in the structure file (hydrogens placed towards each other,",/,)"
       R"(" a disordered site given twice).",/)",
       name_of(a), a.molecule, name_of(b), b.molecule, closest, kHydrogenPair, kHydrogenContact, kHeavyContact);
}

}  // namespace vestromal
