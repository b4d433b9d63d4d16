// preprocessor/structure/molecules.cpp — translations, the bond-table look-up, molecule
// numbering and the free-ion check.
#include "structure/molecules.hpp"

#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "sortpt.hpp"
#include "structure/atom_types.hpp"
#include "structure/cell_generation.hpp"
#include "structure/centres.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

// Index j (0..6) of this table gives the cell step tried j-th; step_number below is its inverse,
// so kStep[step_number(n)] == n for n in -3..3.
constexpr int kStep[7] = {0, -1, 1, -2, 2, -3, 3};  // nearest cells first along each axis

// Maps a step in -3..3 to its place in kStep: 0→0, -1→1, 1→2, -2→3, 2→4, -3→5, 3→6.
int step_number(int n) { return n == 0 ? 0 : (n < 0 ? -2 * n - 1 : 2 * n); }

}  // namespace

void translat(double* x, int k, const FTable<double, 3, 3>& vectors, std::array<int, 3>& n) {
  // k is read as three base-7 digits, lowest first; k must lie in 0..342. For k = 58: 58 % 7 = 2
  // gives 1, (58 / 7) % 7 = 1 gives -1, 58 / 49 = 1 gives -1, so n = {1, -1, -1}.
  n = {kStep[k % 7], kStep[(k / 7) % 7], kStep[k / 49]};
  for (int i = 1; i <= 3; ++i) {
    // Column j of vectors is primitive vector j, so row i sums component i of n[0]·a + n[1]·b +
    // n[2]·c; x is shifted in place.
    x[i - 1] += n[0] * vectors(i, 1) + n[1] * vectors(i, 2) + n[2] * vectors(i, 3);
  }
}

// Encodes back into translat's numbering, e.g. (1, -1, -1) → 2 + 7·1 + 49·1 = 58.
int translation_number(int na, int nb, int nc) { return step_number(na) + 7 * step_number(nb) + 49 * step_number(nc); }

double bond_distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  const double dz = a[2] - b[2];
  // Plain Euclidean distance of the two positions, with no lattice wrapping.
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int willbond(const BondSymbols& bonds, int nbond, const std::string& a, const std::string& b) {
  // Only the first two characters are compared; a shorter label is taken whole.
  const std::string ea = a.substr(0, 2);
  const std::string eb = b.substr(0, 2);
  int index = 0;
  for (int k = 1; k <= nbond; ++k) {
    const std::string w1 = bonds(k, 1).substr(0, 2);
    const std::string w2 = bonds(k, 2).substr(0, 2);
    // There is no break, so a later matching entry replaces an earlier one; with nbond ≤ 0 or no
    // match the result stays 0.
    if ((w1 == ea && w2 == eb) || (w1 == eb && w2 == ea)) index = k;
  }
  return index;
}

void findmoles(VestromalRun& vrun, BondCounts& nnghb, BondNeighbours& mndx, int& nmol, int& nunit) {
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  nmol = 0;
  nunit = 0;
  std::vector<int> queue;  // every atom may wait here once
  queue.reserve(static_cast<std::size_t>(system.natoms));
  for (int i = 1; i <= system.natoms; ++i) {
    // A molecule value of -1 marks an atom not yet numbered; atoms reached from an earlier seed
    // are skipped here.
    if (system.atoms(i).molecule != -1) continue;
    // nunit counts every unit, both molecules and free ions.
    ++nunit;
    // An atom with no bonds is a free ion: molecule 0, and nmol is not advanced.
    if (nnghb(i) == 0) {
      system.atoms(i).molecule = 0;
      continue;
    }
    ++nmol;
    queue.assign(1, i);
    // The loop uses an index, not an iterator, because push_back may reallocate the queue while it
    // is being walked.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const int a = queue[head];
      for (int s = 1; s <= nnghb(a); ++s) {
        const int b = mndx(a, s);
        // An atom is marked before it is queued, so later neighbours that list it again skip it.
        if (system.atoms(b).molecule != -1) continue;
        system.atoms(b).molecule = nmol;
        queue.push_back(b);
      }
    }
  }
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  for (int s = 1; s <= atom_indices_types.nspe; ++s) {
    // For each species, the molecule number of the first cell atom of its inequivalent atom
    // (species word 2) goes into word 4, so 0 there means a free ion.
    atom_pointer.species(4, s) = system.atoms(atom_pointer.inequivalent(1, atom_pointer.species(2, s))).molecule;
  }
}

void srttyp(VestromalRun& vrun, int& next, FView<int, 1> list) {
  auto& system = vrun.system;
  FArray<int, 1> in_molecule(kMaxCellAtoms);
  FArray<int, 1> work(kMaxCellAtoms);
  // The sort key is 1 for an atom in a molecule and 0 for a free ion.
  for (int i = 1; i <= system.natoms; ++i) in_molecule(i) = shared::lword(system.atoms(i).molecule != 0);
  shared::sortpt(list, in_molecule.view(), work.view(), 1, system.natoms, next);
}

}  // namespace vestromal
