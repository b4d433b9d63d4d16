// minimiser/potentials/species.cpp — SPEC masses, multipoles in lattice units, potential labels.
#include "potentials/species.hpp"

#include <cmath>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "potentials/pote_reader.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

const std::string& species_name(const RunModel& model, int k) {
  return model.species_names.name[static_cast<std::size_t>(k - 1)];
}

// True when species k's column of `dmas` still holds exactly what the last conversion wrote:
// no BASI section has read the species since.
bool converted_column_unchanged(const RunModel& model, int k) {
  // Exact equality is intended. A column still matching what `convert_multipoles` stored, under
  // the same name and level, is already in lattice units and must not be taken as atomic again on
  // a later call.
  const MultipoleUnits& m = model.multipole_units;
  if (!ltrue(m.held(k))) return false;
  if (model.multipole_unit_names[static_cast<std::size_t>(k - 1)] != species_name(model, k) || m.level(k) != model.species_multipoles.level(k)) return false;
  for (int c = 1; c <= 25; ++c) {
    if (model.species_multipoles.components(c, k) != m.converted(c, k)) return false;
  }
  return true;
}

// Brings the atomic-unit copy of every species up to date with what BASI read.
void take_atomic_units(RunModel& model) {
  // Columns that BASI changed are copied into the atomic table; unchanged ones keep the atomic
  // values saved earlier.
  for (int k = 1; k <= model.species_data.species_count; ++k) {
    if (converted_column_unchanged(model, k)) continue;
    for (int c = 1; c <= 25; ++c) model.multipole_units.atomic(c, k) = model.species_multipoles.components(c, k);
  }
}

// Component c of rank l runs from l² + 1 to (l + 1)². A moment of rank l scales with length^l:
// in atomic units it is in e·bohr^l, in lattice units e·L^l, so it is divided by (L/bohr)^l.
void convert_multipoles(RunModel& model) {
  MultipoleUnits& units = model.multipole_units;
  // B is the lattice unit in bohr. With L ten bohr long, B = 10, so dipoles are divided by 10 and
  // quadrupoles by 100, while the charge in component 1 is unchanged.
  const double b = model.lattice.unit / kBohrAngstrom;
  for (int k = 1; k <= model.species_data.species_count; ++k) {
    // All 25 components start from the atomic copy, so those above the species' level are left
    // unscaled.
    for (int c = 1; c <= 25; ++c) model.species_multipoles.components(c, k) = units.atomic(c, k);
    // Rank is capped at 4, the highest rank the 25 = (4 + 1)² components hold.
    const int level = model.species_multipoles.level(k) < 4 ? model.species_multipoles.level(k) : 4;
    double factor = 1.0;
    for (int l = 1; l <= level; ++l) {
      factor *= b;
      for (int c = l * l + 1; c <= (l + 1) * (l + 1); ++c) {
        model.species_multipoles.components(c, k) = units.atomic(c, k) / factor;
      }
    }
    // The values, name and level are recorded so that a later `converted_column_unchanged` can
    // recognise this column.
    for (int c = 1; c <= 25; ++c) units.converted(c, k) = model.species_multipoles.components(c, k);
    model.multipole_unit_names[static_cast<std::size_t>(k - 1)] = species_name(model, k);
    units.level(k) = model.species_multipoles.level(k);
    units.held(k) = kTrue;
  }
}

void print_species(const RunModel& model) {
  fortio::write(6, R"(/," The species types input are as follows:",/)");
  fortio::write(6, R"(1X,"Index",5X,"Label Type",1X,"        Charge",1X,"          Mass")");
  if (model.molecule_axes.atom_lines > 0) {
    fortio::write(6, R"L(/," Distributed multipoles (Atomic Units: [electron charge and Bohr radii])",/)L");
  }
  for (int j = 1; j <= model.species_data.species_count; ++j) {
    fortio::write(6, "1X,I5,5X,A10,2(1X,E14.6)", j, species_name(model, j), model.species_data.charge(j), model.species_data.mass(j));
    const int level = model.species_multipoles.level(j);
    // The print reads the atomic copy, so values appear in atomic units even though the components
    // are converted right after.
    auto q = [&model, j](int c) { return model.multipole_units.atomic(c, j); };
    // Rank l occupies components l² + 1 to (l + 1)²: 2..4, 5..9, 10..16 and 17..25.
    if (level >= 1) fortio::write(6, R"(" Level 1 multipoles ",3D16.8)", q(2), q(3), q(4));
    if (level >= 2) {
      fortio::write(6, R"(" Level 2 multipoles ",3D16.8,/,20X,2D16.8)", q(5), q(6), q(7), q(8), q(9));
    }
    if (level >= 3) {
      fortio::write(6, R"(" Level 3 multipoles ",3D16.8,/,20X,2D16.8,/,20X,2D16.8)", q(10), q(11), q(12),
                    q(13), q(14), q(15), q(16));
    }
    if (level >= 4) {
      fortio::write(6, R"(" Level 4 multipoles ",3D16.8,/,20X,3D16.8,/,20X,3D16.8)", q(17), q(18), q(19),
                    q(20), q(21), q(22), q(23), q(24), q(25));
    }
  }
}

// One SPEC line: a new type is appended with its mass; a repeated type changes nothing.
void species_type_line(RunModel& model, PoteReaderState& potin, const std::string& type) {
  // The type is the first two characters of the SPEC word. The first line for a type wins: a
  // repeat reads and drops its two values.
  SpeciesTypes& t = model.species_types;
  double dropped = 0.0;
  for (int k = 1; k <= t.count; ++k) {
    if (t.stypl[static_cast<std::size_t>(k - 1)] != type) continue;
    shared::inpf(dropped);
    shared::inpf(dropped);
    return;
  }
  if (t.count >= kMaxSpecies) {
    if (pote_output_on()) fortio::write(6, R"(/," ERROR - The limit of ",I4," species has been exceeded",/)", kMaxSpecies);
    potin.lperr = kTrue;
    return;
  }
  const int k = ++t.count;
  t.stypl[static_cast<std::size_t>(k - 1)] = type;
  shared::inpf(dropped);  // the charge comes from the multipoles
  int kind = 0;
  shared::inpt(kind);
  // A mass written without a decimal point, such as `16`, is left unread, and BMASS(K) keeps what
  // it held before the check below.
  if (kind == 4) shared::inpf(t.bmass(k));  // a mass needs its decimal point
  if (t.bmass(k) <= 1.0e-6) {
    echo_pote_line();
    if (pote_output_on()) fortio::write(6, R"(/," Warning - A species has been given with zero or negative mass",/)");
    potin.lperr = kTrue;
    // Taking the count back lets the next new type reuse this slot and overwrite the name written
    // above.
    --t.count;
  }
}

}  // namespace

void inpspe(RunModel& model, PoteReaderState& potin) {
  const SpeciesTypes& types = model.species_types;
  while (true) {
    read_pote_line(potin);
    const std::string word = pote_first_word();
    if (pote_keyword(word) == kPoteEnds) break;
    // Types are keyed by two characters, and species names are matched on their first two below,
    // so species labelled `Si_c` and `Si_s` both take the mass given for `Si`.
    species_type_line(model, potin, word.substr(0, 2));
  }

  for (int j = 1; j <= model.species_data.species_count; ++j) {
    const std::string type = species_name(model, j).substr(0, 2);
    int found = 0;
    // The first type with that key supplies the mass; a species with no type gets mass 1.0 with a
    // warning, not an error.
    for (int k = 1; k <= types.count && found == 0; ++k) {
      if (types.stypl[static_cast<std::size_t>(k - 1)] == type) found = k;
    }
    if (found != 0) {
      model.species_data.mass(j) = types.bmass(found);
      continue;
    }
    if (pote_output_on()) {
      fortio::write(6, R"(/," Warning - no mass is given for species label ",A10,/," set to 1.0",/)", species_name(model, j));
    }
    model.species_data.mass(j) = 1.0;
  }

  // The atomic copy is refreshed before printing, which shows it, and the conversion comes last
  // because it overwrites the components in place.
  take_atomic_units(model);
  if (pote_printing_on(potin.settings)) print_species(model);
  convert_multipoles(model);
}

void explain_missing_species(const RunModel& model) {
  // With no species at all the labels are not at fault: a calculation after RESE gives its
  // sections again, the basis first.
  if (model.species_data.species_count > 0 || !pote_output_on()) return;
  fortio::write(6, R"(" NO BASIS SPECIES ARE DEFINED: BASI MUST COME BEFORE POTE, AND AGAIN AFTER RESE",/)");
}

void ckspe(PoteReaderState& potin, int& status, int harmonic) {
  status = 1;
  // Labels are four characters, compared with the first four characters of each species name, so
  // one label can name several species.
  std::string label1 = "    ";
  std::string label2 = "    ";
  shared::inpa(label1, 4, 0);
  shared::inpa(label2, 4, 0);
  potin.pinlit = {label1, label2};
  // A label that matches nothing leaves its ISPEC at 0 and triggers the invalid-label error;
  // otherwise ISPEC ends as the last matching species.
  potin.ispec = {0, 0};

  const bool harmonic_line = potin.ikey == harmonic;
  // NTYPES is 1 on a block's first range line, the only non-harmonic line allowed to claim new
  // species pairs.
  const bool first_type_line = potin.ntypes == 1;
  // The charge-dependent forms fold one product qi·qj into their parameters; all the pairs the
  // labels name must share it.
  const int t = potin.ityp;
  const bool charge_dependent = !harmonic_line && t >= 1 && t <= pairform::kLastType && pair_form(t).charge_dependent;
  bool have_product = false;
  bool products_differ = false;
  double product = 0.0;

  const int n = potin.model.species_data.species_count;
  for (int i = 1; i <= n; ++i) {
    if (species_name(potin.model, i).compare(0, 4, label1) != 0) continue;
    potin.ispec[0] = i;
    for (int j = 1; j <= n; ++j) {
      if (species_name(potin.model, j).compare(0, 4, label2) != 0) continue;
      potin.ispec[1] = j;
      if (charge_dependent) {
        const double q = potin.model.species_data.charge(i) * potin.model.species_data.charge(j);
        if (!have_product) {
          product = q;
          have_product = true;
        } else if (std::fabs(q - product) > 1.0e-10 * (1.0 + std::fabs(product))) {
          products_differ = true;
        }
      }
      // IDENT(i, j) gets the block head IPFRST and IDENT(j, i) the head plus 1000, so `id % 1000`
      // recovers the head from either order; with IPFRST = 7 they hold 7 and 1007. For i = j the
      // entry ends as 1007, which the modulo still accepts.
      int& id = potin.model.species_pair_potentials.ident(i, j);
      if (id == 0) {
        // An unclaimed pair may be claimed only by a harmonic line or the block's first range
        // line. A later range line naming a new pair means the labels changed inside a block.
        if (harmonic_line || first_type_line) {
          id = potin.ipfrst;
          potin.model.species_pair_potentials.ident(j, i) = potin.ipfrst + 1000;
          continue;
        }
        echo_pote_line();
        if (pote_output_on()) {
          fortio::write(6, R"(/," ERROR - EACH POTENTIAL MUST BE MADE UP OF INTERACTIONS BETWEEN THE SAME TWO SPECIES",/," CHECK THAT AN ENDS DIRECTIVE IS NOT MISSING",/)");
        }
        status = 2;
      } else if (harmonic_line) {
        echo_pote_line();
        if (pote_output_on()) {
          fortio::write(6, R"(/," ERROR - A POTENTIAL HAS ALREADY BEEN SUPPLIED BETWEEN THESE TWO SPECIES",/," HARMONIC CORE-SHELL INTERACTIONS CANNOT HAVE ADDITIONAL POTENTIALS",/)");
        }
        status = 2;
      } else if (id % 1000 != potin.ipfrst) {
        echo_pote_line();
        if (pote_output_on()) {
          if (first_type_line) {
            fortio::write(6, R"(/," ERROR - THE POTENTIAL BETWEEN THE ABOVE TWO SPECIES IS DUPLICATED",/," CHECK THAT AN UNNECESSARY ENDS DIRECTIVE HAS NOT BEEN INCLUDED",/)");
          } else {
            fortio::write(6, R"(/," ERROR - EACH POTENTIAL MUST BE MADE UP OF INTERACTIONS BETWEEN THE SAME TWO SPECIES",/," CHECK THAT AN ENDS DIRECTIVE IS NOT MISSING",/)");
          }
        }
        status = 2;
      }
    }
  }
  // STATUS 2 does not stop the loops, so every pair is checked and each error echoes the line; a
  // label matching no species is caught only here, after the loops.
  if (potin.ispec[0] == 0 || potin.ispec[1] == 0) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - IN ABOVE LINE AN INVALID SPECIES LABEL WAS GIVEN ON A POTENTIAL DIRECTIVE",/)");
      explain_missing_species(potin.model);
    }
    status = 2;
  }
  if (products_differ) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - THE LABELS OF THIS CHARGE-DEPENDENT POTENTIAL NAME SPECIES PAIRS WITH DIFFERENT CHARGE PRODUCTS",/)");
    }
    status = 2;
  }
}

}  // namespace kalmort
