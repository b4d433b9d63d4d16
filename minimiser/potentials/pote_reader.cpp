// minimiser/potentials/pote_reader.cpp — the POTE section: keyword dispatch, potential blocks,
// error recovery and the end of the section.
#include "potentials/pote_reader.hpp"

#include <array>
#include <string>
#include <string_view>

#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "run_settings/record_reader.hpp"
#include "potentials/bonded_constants.hpp"
#include "potentials/bspline.hpp"
#include "potentials/cubic_spline.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "potentials/potential_printout.hpp"
#include "potentials/special_input.hpp"
#include "potentials/species.hpp"
#include "potentials/species_mapping.hpp"
#include "potentials/two_body_input.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

// The section's keywords before the two-body forms; a keyword's position decides what it does.
// Position kPoteHarm + t is the keyword of the form of type code t (potentials/pair_forms.hpp).
constexpr std::array<const char*, kPoteHarm> kJcodf = {
    "SPEC", "ENDS", "RELB", "RETH", "LCON",                                  // 1-5
    "BOHA", "TRID", "MOLD", "QART", "SIXT", "BOHZ", "KUMA", "THRH", "RRHA",  // 6-14 three-body
    "TOHA",                                                                  // 15 four-body
    "HARM"};                                                                 // 16

constexpr int kRelb = 3;
constexpr int kReth = 4;
constexpr int kFirstThreeBody = 6;
constexpr int kLastThreeBody = 14;
constexpr int kToha = 15;
constexpr int kFirstTwoBody = kPoteHarm + 1;

void set_error(PoteReaderState& potin) { potin.lperr = kTrue; }

// Every stored value of the potential store goes back to its empty state, so that a second POTE
// section of a run replaces what the first one built; the SPEC table starts afresh. The MOLD and
// KUMA radial factors of the three-body constants keep their values, IDENT is cleared when SPEC
// is read. (The divisors of the harmonic series are constants of the store.)
void reset_store(RunModel& model, PoteReaderState& potin) {
  potin.ipfrst = 1;
  potin.ihnext = 1;
  model.pair_potentials.npot = 0;
  model.pair_potentials.nharm = 0;
  model.bond_angle_constants.nthbk = 0;
  model.torsion_constants.ntork = 0;
  potin.model.bond_labels.bond_label_count = 0;
  potin.lperr = kFalse;
  potin.model.pair_potentials.nrange.fill(0);
  potin.model.pair_potentials.next.fill(0);
  potin.model.bond_labels.label.fill("    ");
  model.anisotropy_coefficients.aniso.fill(0.0);
  model.anisotropy_coefficients.ianiso.fill(kFalse);
  potin.model.pair_potentials.itype.fill(0);
  for (int k = 1; k <= 8; ++k) potin.model.pair_potentials.param(k).fill(0.0);
  potin.model.pair_potentials.p2_opened = 0;  // P2 = 1 comes with each number (add_number)
  potin.model.pair_potentials.range.fill(0.0);
  potin.model.ellipsoid_constants.kel.fill(0.0);
  potin.model.ellipsoid_constants.ranh.fill(4.0);
  model.pair_potentials.hk.fill(0.0);
  model.bond_angle_constants.k3.fill(0.0);
  model.bond_angle_constants.theta0.fill(0.0);
  model.torsion_constants.k4.fill(0.0);
  model.torsion_constants.s.fill(0.0);
  model.torsion_constants.n.fill(0);
  model.bond_angle_constants.form.fill(0);
  model.torsion_constants.form.fill(0);
  model.species_types.count = 0;
  model.species_types.bmass.fill(0.0);
}

// Skips lines up to and including the next line whose first word is ENDS.
void skip_to_ends(PoteReaderState& potin) {
  while (true) {
    read_pote_line(potin);
    if (pote_keyword(pote_first_word()) == kPoteEnds) return;
  }
}

// Removes the potential being built (or, between blocks, the last one completed) from the store.
void roll_back(PoteReaderState& potin) {
  set_error(potin);
  const int head = potin.ipfrst;
  if (head < 1 || head > kMaxPotentials) return;
  for (int s = 1; s <= kMaxRanges; ++s) potin.model.pair_potentials.range(s, head) = 0.0;
  for (int p = head; p <= potin.model.pair_potentials.npot; ++p) {
    for (int s = 1; s <= kMaxRanges; ++s) potin.model.pair_potentials.itype(s, p) = 0;
  }
  potin.model.pair_potentials.npot = head - 1;
}

void recover(PoteReaderState& potin) {
  skip_to_ends(potin);
  roll_back(potin);
}

// Set-up of a tabulated type once all its lines are read. False when the set-up failed.
bool finish_type(PoteReaderState& potin) {
  // The tabulated forms are set up when their type is finished.
  if (potin.ityp == pairform::kBspl) bfix(potin);
  if (potin.ityp == pairform::kSplp) {
    int err = 1;
    splfix(potin, err);
    return err != 2;
  }
  return true;
}

// A harmonic core-shell line inside a block: its entry ends the chain of the block's potential.
void harmonic_in_block(PoteReaderState& potin) {
  // The entry this line creates is the next free one. (Keeping the number of an earlier HARM
  // line would link the chain to that line's constants.)
  potin.ihnext = potin.model.pair_potentials.nharm + 1;
  // The entry is attached after the last member of the chain, so that members added for
  // overlapping terms stay linked.
  int p = potin.ipfrst;
  if (p >= 1 && p <= kMaxPotentials) {
    for (int step = 0; step < kMaxPotentials && potin.model.pair_potentials.next(p) > 0; ++step) p = potin.model.pair_potentials.next(p);
    potin.model.pair_potentials.next(p) = -potin.ihnext;
  }
  // The block's print-out names the block's own labels, not those of the HARM line.
  const std::array<std::string, 2> block_labels = potin.pinlit;
  int status = 1;
  ckspe(potin, status, kPoteHarm);
  if (status == 2) {
    set_error(potin);
  } else {
    inphrm(potin);
  }
  potin.pinlit = block_labels;
  outpot(potin, status);
}

void harmonic_between_blocks(PoteReaderState& potin) {
  potin.ihnext = potin.model.pair_potentials.nharm + 1;
  int status = 1;
  ckspe(potin, status, kPoteHarm);
  if (status == 2) {
    set_error(potin);
    return;
  }
  inphrm(potin);
}

// A type line closed by ENDS or HARM before any parameter line: the species pair would be
// given the potential number that the next block allocates, and so that block's parameters.
// The block is refused, naming its type line.
bool refuse_type_without_parameters(PoteReaderState& potin, int type_line) {
  if (potin.nlines > 0) return false;
  if (pote_output_on()) {
    fortio::write(6, R"(/," ERROR - THE ",A4," POTENTIAL BETWEEN ",A4," AND ",A4," ON LINE",I7," OF ",A,)"
                     R"(" HAS NO PARAMETER LINE",/," GIVE ITS PARAMETERS (A LINE OF VALUES WITH A DECIMAL POINT))"
                     R"( BEFORE THE LINE THAT CLOSES THE BLOCK",/)",
                  pair_form(potin.ityp).keyword, potin.pinlit[0], potin.pinlit[1], type_line,
                  fortio::unit_file_name(pote_unit(potin)));
  }
  roll_back(potin);
  return true;
}

// One potential block, from its first type line (already read, keyword position `key`) to the
// ENDS or HARM line that closes it.
void potential_block(PoteReaderState& potin, int key) {
  potin.ipfrst = potin.model.pair_potentials.npot + 1;
  potin.ibfrst = potin.model.bond_labels.bond_label_count + 1;
  potin.ntypes = 1;
  potin.nrcur = 0;
  potin.lbondp = kFalse;
  while (true) {
    potin.nlines = 0;
    potin.ityp = key - kPoteHarm;
    potin.ircur = 0;
    const int type_line = fortio::records_read(pote_unit(potin));
    int status = 1;
    ckspe(potin, status, kPoteHarm);
    if (status == 2) return recover(potin);
    if (potin.ityp != pairform::kAnis) {
      inpot(potin, status);
    } else {
      inanis(potin, status);
    }
    if (status == 2) return recover(potin);

    key = pote_keyword(pote_first_word());
    potin.ikey = key;
    // The ENDS or HARM line that closes the block is read: nothing to skip.
    if ((key == kPoteEnds || key == kPoteHarm) && refuse_type_without_parameters(potin, type_line)) return;
    if (key == kPoteEnds) {
      if (!finish_type(potin)) {
        roll_back(potin);  // the ENDS is read already: nothing to skip
        return;
      }
      outpot(potin, status);
      return;
    }
    if (key < kPoteHarm) {
      echo_pote_line();
      if (pote_output_on()) fortio::write(6, R"(/," ERROR - INVALID POTENTIAL GIVEN IN ABOVE LINE",/)");
      return recover(potin);
    }
    if (!finish_type(potin)) return recover(potin);
    if (key == kPoteHarm) return harmonic_in_block(potin);
    ++potin.ntypes;
    if (potin.nlines <= 0) {
      echo_pote_line();
      if (pote_output_on()) fortio::write(6, R"(/," ERROR - POTENTIAL TYPE GIVEN WITH NO RANGES ",/)");
      return recover(potin);
    }
  }
}

void invalid_directive() {
  echo_pote_line();
  if (pote_output_on()) fortio::write(6, R"(/," ERROR - Invalid directive given in above line",/)");
}

// Phase 2: a line after SPEC. Returns false at the section's final ENDS.
bool after_species(PoteReaderState& potin, int key) {
  if (key == kPoteSpec) {
    echo_pote_line();
    if (pote_output_on()) {
      fortio::write(6, R"(/," ERROR - ABOVE LINE CONTAINS A SPEC DIRECTIVE - ONLY ONE IS PERMITTED ",/)");
    }
    recover(potin);
  } else if (key == kPoteEnds) {
    return false;
  } else if (key == kRelb) {
    if (pote_output_on()) fortio::write(6, R"(/," ERROR - IF RELB DIRECTIVE IS USED IT MUST BE THE FIRST DIRECTIVE",/)");
    recover(potin);
  } else if (key == kReth) {
    if (pote_output_on()) fortio::write(6, R"(/," ERROR - IF RETH DIRECTIVE IS USED IT MUST BE THE FIRST DIRECTIVE",/)");
    recover(potin);
  } else if (key >= kFirstThreeBody && key <= kLastThreeBody) {
    inpthb(potin, key - 5);
  } else if (key == kToha) {
    inptor(potin, key - 14);
  } else if (key == kPoteHarm) {
    harmonic_between_blocks(potin);
  } else if (key >= kFirstTwoBody) {
    potential_block(potin, key);
  } else {
    invalid_directive();
    recover(potin);
  }
  return true;
}

// Phase 1: a line before SPEC. Returns false at the section's final ENDS, sets `species_read`
// after the SPEC sub-section.
bool before_species(RunModel& model, PoteReaderState& potin, int key, bool& species_read) {
  if (key == kPoteSpec) {
    inpspe(model, potin);
    const int n = model.species_data.species_count;
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) model.species_pair_potentials.ident(i, j) = 0;
    }
    species_read = true;
  } else if (key == kPoteEnds) {
    return false;
  } else if (key >= kFirstThreeBody) {
    echo_pote_line();
    if (pote_output_on()) fortio::write(6, R"(/," ERROR - SPECIES MUST BE READ IN BEFORE POTENTIALS",/)");
    set_error(potin);
    if (key != kPoteHarm) skip_to_ends(potin);
  } else {
    invalid_directive();
    set_error(potin);
  }
  return true;
}

void final_processing(RunModel& model, RunSettings& settings, PoteReaderState& potin) {
  setpot(model, settings, potin);
  if (pote_unit(potin) == 13) fortio::rewind_unit(13);
  if (!ltrue(potin.lperr)) return;
  if (pote_output_on()) fortio::write(6, R"(/," EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS",/)");
  settings.directive_state.input_error = kTrue;
  fortio::stop(fortio::kFatal);
}

}  // namespace

int pote_keyword(const std::string& word) {
  for (int k = 1; k <= static_cast<int>(kJcodf.size()); ++k) {
    if (word.compare(0, 4, kJcodf[static_cast<std::size_t>(k - 1)]) == 0) return k;
  }
  const int type = pair_form_of_keyword(word);
  return type > 0 ? kPoteHarm + type : 0;
}

int pote_unit(const PoteReaderState& potin) { return potin.unit; }

void read_pote_line(const PoteReaderState& potin) {
  while (true) {
    int status = 0;
    int pos = 0;
    input(pote_unit(potin), status, pos);  // a read error stops the run there
    if (shared::tokenizer().work.count > 0) return;
  }
}

std::string pote_first_word() {
  shared::tokenizer().work.last_taken = 0;
  std::string word = "    ";
  shared::inpa(word, 4, 0);
  return word;
}

void echo_pote_line() {
  if (!pote_output_on()) return;
  const shared::Tokenizer& t = shared::tokenizer();
  const std::size_t length = static_cast<std::size_t>(t.work.record_length);
  fortio::write(6, "/,1X,80A1", fortio::Chars{std::string_view(t.workch).substr(0, length)});
}

bool pote_output_on() { return output_on(); }

bool pote_printing_on(const RunSettings& settings) { return pote_output_on() && settings.print_levels.option(potwrt) >= 0; }

void potent(RunModel& model, RunSettings& settings) {
  PoteReaderState potin{model, settings};
  potin.unit = ltrue(settings.readpt) ? 13 : 5;
  if (pote_unit(potin) == 13 && !fortio::unit_file_exists(13)) {
    fortio::write(6, R"(/," ERROR - PT13 was given but the potential file ",A," does not exist",/)",
                  fortio::unit_file_name(13));
    fortio::stop(fortio::kFatal);
  }
  if (pote_printing_on(settings)) fortio::write(6, R"(/,/,/," START OF REPULSION-DISPERSION POTENTIAL PROCESSING")");
  reset_store(model, potin);

  bool species_read = false;
  while (true) {
    read_pote_line(potin);
    const int key = pote_keyword(pote_first_word());
    potin.ikey = key;
    const bool more = species_read ? after_species(potin, key) : before_species(model, potin, key, species_read);
    if (!more) break;
  }
  final_processing(model, settings, potin);
  potin.model.pair_potentials.pote_count = potin.model.pair_potentials.npot;
}

}  // namespace kalmort
