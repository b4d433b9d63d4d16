// minimiser/evaluation/evaluation_record.hpp — what one evaluation of the lattice energy records
// about itself while it runs: its totals by term, per-site energies, the layout of its derivative
// arrays and the like, read by the sums that follow within the evaluation and by the caller
// afterwards.
//
// The record lives in the caller's evaluation workspace (lattice_sums/evaluation_workspace.hpp)
// and the request points at it, so that every sum can reach it through the request and two
// evaluations, each with a workspace of its own, write nothing in common. A caller reads its
// last evaluation's record from the workspace it handed down.
#pragma once

#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_timing.hpp"
#include "evaluation/summation_ranges.hpp"

namespace kalmort {

struct EvaluationRecord {
  // --- results ---
  // The totals by term and the per-site energies, written by the sums as they run and summed
  // by the energy driver; what the report and the properties print after the evaluation.
  EnergyTerms engs;                   // totals by term, the P·V term among them
  NonEwaldTotals dngs;                // totals of the terms other than the Ewald sums
  EwaldDipoleSums rrfpol;             // the Ewald charge–dipole and dipole–dipole totals
  SiteEnergies engy;                  // per-site energies by block
  SiteAnisotropic site_anisotropic;   // per-site anisotropic repulsion energies
  PressureVolume enthalpy;            // pressure, cell, volume and the P·V strain derivatives
  // Two sites came closer than the smallest allowed separation (`cerrfl`): the evaluation's
  // energy means nothing, and the stage takes no step from it.
  int cerrfl = shared::kFalse;

  // --- ranges ---
  // The summation ranges of this evaluation's cell and cut-off (ncut), read by every sum.
  SummationRanges ranges;
  // The time spent in each timed section, for the caller to move into the run's timing table.
  EvaluationTiming timing;

  // --- layout ---
  // Where every basis atom lands in the derivative layouts (`sitmap`), filled before the sums
  // run, and where the six strains sit in the site layout (`nsind`), written when the
  // evaluation carries strains (an evaluation of the molecular variables alone leaves the
  // positions of an earlier one).
  SiteMap site_map;
  StrainPositions strain_positions;

  // --- contacts ---
  // Whether the contact pass ran in this evaluation (`contac` word 2): the listing is asked for
  // and the contact mode picks the evaluation's cycle. Read by the sums that book pair energies
  // into the list and by the stage that prints it.
  int contacts_active = shared::kFalse;
  // The close-contact list of the evaluation (`ceprs`): the closest pairs of its contact pass
  // with the energy parts of the main pass, and the first-cycle copies the stage keeps in the
  // record of its evaluations to print beside the final list.
  ContactList contacts;
};

}  // namespace kalmort
