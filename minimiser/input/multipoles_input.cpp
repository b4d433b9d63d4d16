// minimiser/input/multipoles_input.cpp — multipole species and their moments.
#include "input/multipoles_input.hpp"

#include "crystal/capacities.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "run_settings/record_reader.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kTrue;
using shared::ltrue;

// The next line of the block; a line without words is skipped, never read as values or keyword.
void read_line() { input_line_with_words(5); }

// Value lines of a block of level n: charge; dipole; quadrupole; octupole; hexadecapole on
// two lines (Q40..Q43s, then Q44c Q44s). Returns the number of values on each line.
int values_on_line(int line) {
  static const int counts[6] = {1, 3, 5, 7, 7, 2};
  return counts[line - 1];
}

// A level n up to 3 has n + 1 value lines: level 2 has three lines (1 + 3 + 5 = 9 values). Level 4
// has six because its hexadecapole takes two lines. These counts also apply to a rejected level,
// whose lines are skipped.
int lines_of_level(int n) {
  if (n <= 0) return 1;
  if (n >= 4) return 6;
  return n + 1;
}

}  // namespace

// DUPL reuses the level of an earlier species with the same name and reads no value lines. LEVEL n
// appends a new species and fills its components in order from the value lines.
void inpdma(RunModel& model, RunSettings& settings, const std::string& label, int& level) {
  std::string keyword = "    ";
  read_line();
  // Only 4 characters are kept, so LEVEL arrives as LEVE.
  shared::inpa(keyword, 4, 0);
  // Names are compared and printed as 10 characters (A10), so longer labels that share their first
  // 10 characters are the same species.
  const std::string name = label.substr(0, 10);

  if (keyword == "DUPL") {
    for (int j = 1; j <= model.species_data.species_count; ++j) {
      if (model.species_names.name[static_cast<std::size_t>(j - 1)] == name) {
        level = model.species_multipoles.level(j);
        return;
      }
    }
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - The species type ",A10," is labelled DUPL",/," but no duplicate has been read in yet",/)",
                    name);
    }
    settings.directive_state.input_error = kTrue;
    return;
  }
  if (keyword != "LEVE") {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR in distributed multipole input - "," expected keyword LEVEL or DUPL, found: ",A4,/)",
                    keyword);
    }
    settings.directive_state.input_error = kTrue;
    return;
  }

  int n = 0;
  shared::inpi(n);
  // LEVEL is set before the check, so the caller gets the value read even when it is rejected.
  level = n;
  bool rejected = false;
  // Levels run from 0 (charge) to 4 (hexadecapole); anything else has no components to hold.
  if (n < 0 || n > 4) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - multipole level",I8," for species ",A10," is outside 0 to 4",/)", n, name);
    }
    rejected = true;
  }
  int k = 0;
  if (!rejected) {
    // The count is raised before the limit test and pulled back to kMaxSpecies, so it never passes
    // the table's size.
    k = ++model.species_data.species_count;
    if (k > kMaxSpecies) {
      if (output_on()) fortio::write(6, R"(/," ERROR - The limit of ",I4," species has been exceeded",/)", kMaxSpecies);
      model.species_data.species_count = kMaxSpecies;
      rejected = true;
    }
  }
  if (!rejected) {
    model.species_multipoles.level(k) = n;
    model.species_names.name[static_cast<std::size_t>(k - 1)] = name;
    for (int j = 1; j < k; ++j) {
      if (model.species_names.name[static_cast<std::size_t>(j - 1)] != name) continue;
      if (output_on()) {
        fortio::write(6, R"(/," ERROR - The species type ",A10," is",/," duplicated.",/," Use the DUPL keyword for second molecule",/)",
                      model.species_names.name[static_cast<std::size_t>(j - 1)]);
      }
      // Dropping the count back to k - 1 frees slot k, and the next species overwrites it.
      model.species_data.species_count = k - 1;
      rejected = true;
      break;
    }
  }
  // A rejected block's value lines are still consumed; left unread, the next line would be taken
  // as a keyword.
  const int lines = lines_of_level(n);
  if (rejected) {
    for (int l = 1; l <= lines; ++l) read_line();
    settings.directive_state.input_error = kTrue;
    return;
  }
  const bool scale = ltrue(model.atom_flags.scal_given);
  int component = 0;
  for (int l = 1; l <= lines; ++l) {
    read_line();
    for (int v = 1; v <= values_on_line(l); ++v) {
      double q = 0.0;
      shared::inpf(q);
      if (scale) q *= model.species_multipoles.scale_factor;
      model.species_multipoles.components(++component, k) = q;
    }
  }
  // The charge is always the first component.
  model.species_data.charge(k) = model.species_multipoles.components(1, k);
}

}  // namespace kalmort
