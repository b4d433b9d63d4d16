// minimiser/relaxation/later_stages.cpp — placeholders for the later parts of the stage, and
// the intramolecular electrostatics of structures that hold no pair of sites in a molecule.
#include "relaxation/later_stages.hpp"

#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "fortio/format.hpp"
#include "input/pending_actions.hpp"
#include "multipoles/pair_sum.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// A site whose multipoles enter the intramolecular sum: not a free ion.
bool counts(int atom) { return !ltrue(ldma.free_ion(atom)); }

bool has_intramolecular_pair() {
  for (int l = 1; l <= idma.molecules; ++l) {
    int sites = 0;
    for (int p = imlcul.start(l) + 1; p <= imlcul.start(l + 1); ++p) {
      if (counts(imlcul.list(p))) ++sites;
    }
    if (sites >= 2) return true;
  }
  return false;
}

// The multipole set of every atom: the set of its species (sign of the set number ignored).
int set_of_atom(int atom) {
  for (int k = 1; k <= basis.species_count; ++k) {
    if (atom >= atom_indices::new_equiv_atom_pointer(1, k) && atom <= atom_indices::new_equiv_atom_pointer(2, k)) {
      return std::abs(beqlst.ispcas(k));
    }
  }
  return 0;
}

}  // namespace


void intramolecular_electrostatics() {
  if (has_intramolecular_pair()) {
    intra2();
    return;
  }
  // No two sites share a molecule: every class total is zero. A single-site molecule still
  // carries the dipole of its site (its charge sits at the centre).
  dmas.intramolecular_charge = 0.0;
  const int nmol = dmamol.highest_explicit;
  double cell[3] = {0.0, 0.0, 0.0};
  for (int l = 1; l <= nmol; ++l) {
    double mu[3] = {0.0, 0.0, 0.0};
    if (l <= idma.molecules) {
      for (int p = imlcul.start(l) + 1; p <= imlcul.start(l + 1); ++p) {
        const int a = imlcul.list(p);
        const int set = set_of_atom(a);
        if (!counts(a) || set < 1) continue;
        const double q = dmas.components(1, set);
        mu[0] += q * molcul.local_position(1, p);
        mu[1] += q * molcul.local_position(2, p);
        mu[2] += q * molcul.local_position(3, p);
        if (dmas.level(set) >= 1) {
          mu[0] += dmas.components(3, set);  // Q11c: x
          mu[1] += dmas.components(4, set);  // Q11s: y
          mu[2] += dmas.components(2, set);  // Q10:  z
        }
      }
    }
    for (int c = 1; c <= 3; ++c) {
      start.molecule_dipole(c, l) = mu[c - 1];
      for (int k = 1; k <= 3; ++k) cell[c - 1] += dmamol.rotation(c, k, l) * mu[k - 1];
    }
  }
  for (int c = 0; c < 3; ++c) start.cell_dipole[static_cast<std::size_t>(c)] = cell[c];
  if (!output_on()) return;
  static const char* const kClass[9] = {"CHAR-CHAR", "CHAR-DIPL", "DIPL-DIPL", "QUAD-CHAR", "QUAD-DIPL",
                                        "OCTO-CHAR", "QUAD-QUAD", "OCTO-DIPL", "HEXA-CHAR"};
  fortio::write(6, R"(/,' Contributions to intra-molecular electrostatics',/,' (eV per unit cell [kJ/mol])',/,' Z = ',I8)",
                molcul.z);
  for (const char* c : kClass) fortio::write(6, R"(A10,4X,F12.4,4X,'(',2X,F12.4,2X,')')", c, 0.0, 0.0);
  fortio::write(6, R"(/,'Number of Energy calculations = ',I8,/)", 0);
  fortio::write(6, R"(/,'Molecular dipole moments in local axis systems (eA)',/)");
  fortio::write(6, R"(1X,'Molecule',22X,'dipole',18X,'magnitude',/,17X,'x',13X,'y',13X,'z',/)");
  const double unit = lattis.unit;
  for (int l = 1; l <= nmol; ++l) {
    const double x = start.molecule_dipole(1, l) * unit;
    const double y = start.molecule_dipole(2, l) * unit;
    const double z = start.molecule_dipole(3, l) * unit;
    fortio::write(6, "3X,I4,3X,4(F12.7,2X)", l, x, y, z, std::sqrt(x * x + y * y + z * z));
  }
  fortio::write(6, R"(/,'Dipole per unit cell in global axis system (eA)',/,7X,'x',13X,'y',13X,'z',7X,'total dipole')");
  const double x = cell[0] * unit;
  const double y = cell[1] * unit;
  const double z = cell[2] * unit;
  fortio::write(6, "4(F12.7,2X)", x, y, z, std::sqrt(x * x + y * y + z * z));
}

void iterate(FView<int, 2>, FView<int, 2>, FView<int, 2>, const EnergyRequest&, EnergyOutputs&, int) {
  not_available("the induction iteration (polarisabilities)");
}

void zzvoid() { not_available("the VOID scan"); }

}  // namespace kalmort
