// minimiser/potentials/species_mapping.cpp — species of the basis atoms and the cell's charge.
#include "potentials/species_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/species.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::kTrue;
using shared::ltrue;

// First species whose name equals the first 10 characters of the label; 0 when none does.
int species_of(const RunModel& model, const std::string& label) {
  const std::string key = label.substr(0, 10);
  for (int k = 1; k <= model.species_data.species_count; ++k) {
    if (model.species_names.name[static_cast<std::size_t>(k - 1)] == key) return k;
  }
  return 0;
}

}  // namespace

void setpot(RunModel& model, RunSettings& settings, PoteReaderState& potin) {
  int free_count = 0;
  int fixed_count = 0;
  model.free_atoms.fixed_atoms = 0;
  model.free_atoms.free_atoms = 0;
  for (int s = 1; s <= model.basis_species_count; ++s) {
    const int first = model.species_atoms(1, s);
    const int last = model.species_atoms(2, s);
    for (int a = first; a <= last; ++a) {
      const std::string& label = model.atom_records(a).label;
      const int k = species_of(model, label);
      if (k == 0) {
        if (pote_output_on()) {
          fortio::write(6, R"(/," ERROR - A BASIS SPECIES WITH SPECIES LABEL ",A15,/," DOES NOT HAVE A CORRESPONDING SPECIES TYPE IN THE POTENTIAL INPUT",/)",
                        label.substr(0, 10));
          explain_missing_species(model);
        }
        potin.lperr = kTrue;
        return;
      }
      if (label[4] == 'F') {  // an atom held fixed
        model.atom_species.species(a) = -k;
        ++fixed_count;
        model.free_atoms.free_position(a) = 0;
      } else {
        ++free_count;
        model.atom_species.species(a) = k;
        model.free_atoms.free_position(a) = free_count;
      }
      model.free_atoms.fixed_atoms = fixed_count;
      model.free_atoms.free_atoms = free_count;
    }
    model.species_charges.ispcas(s) = model.atom_species.species(last);
    model.species_charges.qspec(s) = model.species_data.charge(std::abs(model.species_charges.ispcas(s)));
  }
  model.free_atoms.free_coordinates = 3 * free_count;
  checkb(model, settings);
}

void checkb(const RunModel& model, RunSettings& settings) {
  const int n = model.molecule_counts.molecules;
  // Charge per molecule.
  const int held = std::clamp(n, 1, kMaxMolecules);
  FArray<double, 1> totmol(held);
  for (int s = 1; s <= model.basis_species_count; ++s) {
    for (int a = model.species_atoms(1, s); a <= model.species_atoms(2, s); ++a) {
      const int m = model.atom_records(a).molecule;
      // A molecule number outside the table was refused by BASI already.
      if (m >= 1 && m <= held) totmol(m) += model.species_charges.qspec(s);
    }
  }

  double total = 0.0;
  for (int m = 1; m <= n && m <= kMaxMolecules; ++m) total += totmol(m);
  settings.cell_charge.total_charge = total;

  // Six significant digits show a molecule's charge, but not the residual that charges rounded
  // to six decimals leave on an ion (0.999996 prints as 1.00000): a cell that is not neutral
  // shows every molecule's charge to the eighth decimal.
  const bool neutral = std::fabs(total) <= kNeutralCellCharge;
  fortio::write(6, R"L(/,"Charges on each molecule ",/,/,"molecule",10X,"charge (e)",/)L");
  for (int m = 1; m <= n && m <= kMaxMolecules; ++m) {
    // Molecule numbers of five digits take one column of the gap.
    if (neutral) {
      fortio::write(6, m < 10000 ? "I4,12X,G14.6" : "I5,11X,G14.6", m, totmol(m));
    } else {
      fortio::write(6, m < 10000 ? "I4,12X,F14.8" : "I5,11X,F14.8", m, totmol(m));
    }
  }

  if (neutral) return;
  if (!ltrue(settings.cell_charge.charged_cell_allowed)) {
    if (pote_output_on()) {
      fortio::write(6, R"(/,/,"ERROR: Unit cell not charge neutral - total charge = ",G16.7,/,7X,"You may force program to continue by including",/,7X,"the directive CHGC in your input file")",
                    total);
    }
    fortio::stop(fortio::kFatal);
  }
  if (pote_output_on()) {
    fortio::write(6, R"(7X,"Warning: Unit cell not charge neutral - total charge = ",G16.7,/,6X,"Program requested to continue with directive CHGC")",
                  total);
  }
}

}  // namespace kalmort
