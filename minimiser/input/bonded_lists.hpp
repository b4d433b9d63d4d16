// minimiser/input/bonded_lists.hpp — the bonded lists the directive loop owns (two-body,
// three-body, torsion), the sections that build them, and the lists a calculation receives.
#pragma once

#include "crystal/bond_tables.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/run_model.hpp"
#include "evaluation/summation_ranges.hpp"
#include "farray.hpp"
#include "input/mole_section.hpp"
#include "logical.hpp"

namespace kalmort {

struct RunSettings;

// The lists, one record per column, kept for the rest of the run: the run owns them (in its
// run context) and hands them to the sections that build them and to every calculation.
struct BondedLists {
  FArray<int, 2> twobody;    // (7, RunModel::two_body_records)
  FArray<int, 2> threebody;  // (9, RunModel::three_body_records)
  FArray<int, 2> torsion;    // (14, RunModel::torsion_records)
};

// Work capacities of the section readers, in records.
inline constexpr int kTwoBodyCapacity = 769230;
inline constexpr int kThreeBodyCapacity = 526315;
inline constexpr int kTorsionCapacity = 357142;

// MOLE: the section read (its ANIS sites into the run's COANIS), then, once the caller has
// found the supercell REACH its search cut-off spans on the lattice, its end sequence, which
// builds the two-body list in LISTS and the molecules of MODEL (and the axes of the ANIS sites).
MoleSection mole_section(RunModel& model, RunSettings& settings, AnisotropyAxes& coanis);
void mole_lists(RunModel& model, RunSettings& settings, const MoleSection& section, const SummationRanges& reach,
                BondedLists& lists, AnisotropyAxes& coanis);

// THBO and TORS, each building its list in LISTS.
void thbo_section(RunModel& model, RunSettings& settings, BondedLists& lists);
void tors_section(RunModel& model, RunSettings& settings, BondedLists& lists);

// Before a calculation: a one-record list stands in for every section that was not given (and
// without MOLE no species pair has two-body records). A failed allocation ends the run.
void complete_bonded_lists(RunModel& model, const RunSettings& settings, BondedLists& lists);

void free_bonded_lists(BondedLists& lists);

}  // namespace kalmort
