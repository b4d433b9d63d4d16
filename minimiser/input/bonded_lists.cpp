// minimiser/input/bonded_lists.cpp — MOLE, THBO and TORS, and the lists a calculation receives.
#include "input/bonded_lists.hpp"

#include <new>
#include <utility>

#include "bonded/bonded_sections.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/mole_section.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

// Creates a work table, recording the outcome in allocation status word `word`.
template <typename T>
void create(AllocationStatus& ialloc, FArray<T, 2>& a, long n1, long n2, int word) {
  try {
    a.resize(n1, n2);
    ialloc(word) = 0;
  } catch (const std::bad_alloc&) {
    ialloc(word) = 1;
  }
}

template <typename T>
void release(FArray<T, 2>& a) {
  a = FArray<T, 2>();
}

// A new list of `records` records copied from the work records (replacing any old list).
void keep_list(FArray<int, 2>& list, const FArray<int, 2>& work, int words, int records, int site) {
  release(list);
  AllocationStatus ialloc;
  create(ialloc, list, words, records < 1 ? 1 : records, 1);
  check_alloc(ialloc, site, 1);
  for (int r = 1; r <= records; ++r) {
    for (int w = 1; w <= words; ++w) list(w, r) = work(w, r);
  }
}

// No species pair has two-body records.
void clear_pair_ranges(RunModel& model) {
  const long n = model.species_data.species_count;
  const long slots = n * (n + 1) / 2;
  for (long k = 1; k <= slots && k <= kSpeciesPairSlots; ++k) {
    model.pair_record_ranges.first(k) = 0;
    model.pair_record_ranges.last(k) = 0;
  }
}

[[noreturn]] void potentials_first() {
  if (output_on()) fortio::write(6, R"(/," ERROR - potentials must be read in before 3 or 4","body bonds")");
  fortio::stop(fortio::kFatal);
}

// Runs a section reader whose tables grow as it reads; memory refused on the way ends the run
// with the allocation report at SITE.
template <typename Read>
void read_section(int site, Read read) {
  AllocationStatus ialloc;
  try {
    read();
  } catch (const std::bad_alloc&) {
    ialloc(1) = 1;
  }
  check_alloc(ialloc, site, 2);
}

// Runs a step of the MOLE section, whose tables grow as it goes; memory refused on the way ends
// the run with the allocation report.
template <typename Step>
void mole_step(Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    AllocationStatus ialloc;
    ialloc(1) = 1;
    check_alloc(ialloc, 1, 1);
    fortio::stop(fortio::kFatal);
  }
}

// A one-record list standing in for a section that was not given.
void one_record_list(AllocationStatus& ialloc, FArray<int, 2>& list, int words, int& count, int word) {
  release(list);
  create(ialloc, list, words, 1, word);
  count = 1;
}

}  // namespace

MoleSection mole_section(RunModel& model, RunSettings& settings, AnisotropyAxes& coanis) {
  if (!ltrue(settings.directive_state.pote_given)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - Potential information must be read in"," before two body bonds",/)");
    }
    settings.directive_state.input_error = kTrue;
  }
  if (ltrue(settings.directive_state.thbo_given) || ltrue(settings.directive_state.tors_given)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - Two body bonds must be input before"," three or four body bonds",/)");
    }
    settings.directive_state.input_error = kTrue;
  }
  // The work tables are sized per basis atom: without atoms there is nothing to size them by.
  const int nbas = model.basis_atoms;
  if (nbas < 1) {
    if (output_on()) fortio::write(6, R"(/," ERROR - MOLE needs the basis atoms: no BASI section has given any",/)");
    fortio::stop(fortio::kFatal);
  }
  MoleSection section;
  mole_step([&] { section = read_mole_section(model, settings, coanis); });
  return section;
}

void mole_lists(RunModel& model, RunSettings& settings, const MoleSection& section, const SummationRanges& reach,
                BondedLists& bonded_lists, AnisotropyAxes& coanis) {
  // The work tables grow with the molecules found, up to the capacity; the two-body list comes
  // back sized by its records and is kept as it is.
  int columns = 0;
  PairSearchTables tables(kTwoBodyCapacity);
  FArray<int, 2> list;
  mole_step([&] { twobin1(model, settings, section, reach, list, tables, columns, coanis); });
  bonded_lists.twobody = std::move(list);
  settings.directive_state.mole_given = kTrue;
  model.mole_read = kTrue;
}

void thbo_section(RunModel& model, RunSettings& settings, BondedLists& bonded_lists) {
  if (!ltrue(settings.directive_state.pote_given)) potentials_first();
  if (ltrue(settings.directive_state.thbo_given)) {
    if (output_on()) fortio::write(6, R"(/," ERROR - ONLY ONE THBO DIRECTIVE IS PERMITTED",/)");
    fortio::stop(fortio::kFatal);
  }
  if (ltrue(settings.directive_state.tors_given)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR -THREE BODY BONDS MUST BE INPUT BEFORE"," FOUR BODY BONDS",/)");
    }
    settings.directive_state.input_error = kTrue;
    return;  // the section's lines are read as directives
  }
  if (!ltrue(settings.directive_state.mole_given)) clear_pair_ranges(model);
  settings.directive_state.thbo_given = kTrue;
  model.three_body_read = kTrue;
  // The work records grow with the entries read and the first list is sized by them.
  FArray<int, 2> w10, b9;
  int work_count = 0;
  read_section(3, [&] { work_count = thboin1(model, settings, b9, w10, kThreeBodyCapacity); });
  keep_list(bonded_lists.threebody, b9, 9, model.three_body_records, 5);
  release(b9);
  thboin2(model, settings, bonded_lists.threebody.view(), w10.view(), work_count);
}

void tors_section(RunModel& model, RunSettings& settings, BondedLists& bonded_lists) {
  if (!ltrue(settings.directive_state.pote_given)) potentials_first();
  if (ltrue(settings.directive_state.tors_given)) {
    if (output_on()) fortio::write(6, R"(/," ERROR - ONLY ONE TORS DIRECTIVE IS PERMITTED",/)");
    fortio::stop(fortio::kFatal);
  }
  if (!ltrue(settings.directive_state.mole_given) && !ltrue(settings.directive_state.thbo_given)) clear_pair_ranges(model);
  settings.directive_state.tors_given = kTrue;
  model.torsion_read = kTrue;
  // The work records grow with the quadruples found and the first list is sized by them.
  FArray<int, 2> w14, t14;
  read_section(6, [&] { torsin1(model, settings, t14, w14, kTorsionCapacity); });
  keep_list(bonded_lists.torsion, t14, 14, model.torsion_records, 8);
  release(t14);
  torsin2(model, settings, bonded_lists.torsion.view(), w14.view(), kTorsionCapacity);
}

void complete_bonded_lists(RunModel& model, const RunSettings& settings, BondedLists& bonded_lists) {
  AllocationStatus ialloc;  // a list already read leaves its word at 0
  if (!ltrue(settings.directive_state.mole_given)) {
    one_record_list(ialloc, bonded_lists.twobody, 7, model.two_body_records, 1);
    clear_pair_ranges(model);
  }
  if (!ltrue(model.three_body_read)) {
    one_record_list(ialloc, bonded_lists.threebody, 9, model.three_body_records, 2);
  }
  if (!ltrue(model.torsion_read)) {
    one_record_list(ialloc, bonded_lists.torsion, 14, model.torsion_records, 3);
  }
  check_alloc(ialloc, 9, 3);
}

void free_bonded_lists(BondedLists& bonded_lists) {
  release(bonded_lists.twobody);
  release(bonded_lists.threebody);
  release(bonded_lists.torsion);
}

}  // namespace kalmort
