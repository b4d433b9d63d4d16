// minimiser/lattice_sums/energy_driver.cpp — the energy driver.
#include "lattice_sums/energy_driver.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "bonded/bonded_blocks.hpp"
#include "bonded/bonded_energy.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "lattice_sums/lattice_ranges.hpp"
#include "lattice_sums/assembly.hpp"
#include "lattice_sums/contact_pairs.hpp"
#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "lattice_sums/ewald_field.hpp"
#include "lattice_sums/main_pair_batch.hpp"
#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/real_space_sum.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/site_matrix_completion.hpp"
#include "multipoles/pair_sum.hpp"
#include "potentials/pair_batch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "run_settings/timing.hpp"
#include "physical_constants.hpp"
#include "thread_work.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;
using shared::lword;

// Pressure in Pa to eV/Å³, and e²/(4πε₀·2 Å) in eV: the energy unit of the totals is
// kHalfCoulomb / L eV for a lattice unit of L Å.
constexpr double kPascalToEvPerA3 = shared::kPascalToEvPerCubicAngstrom;
constexpr double kHalfCoulomb = shared::kHalfCoulombEvAngstrom;

// The contact list of the evaluation emptied (its first-cycle copies kept) and its gathering
// started, before the contact pass.
void clear_contacts(ContactList& list, ContactGathering& gathering, int pairs_kept) {
  const int n = std::min(pairs_kept, kMaxContacts);
  for (int s = 1; s <= n; ++s) {
    list.link(s, 1) = 0;
    list.link(s, 3) = 0;
    list.link(s, 4) = 0;
    for (int c = 1; c <= 9; ++c) list.value(s, c) = 0.0;
  }
  list.count = 0;
  list.head = 0;
  start_contact_list(gathering);
}

// Printed force-constant matrix and gradient (DUMP level D of the run's settings, and V the
// thousands digit of the VARN print level as the request carries it).
void print_results(FView<double, 2> fcm, FView<double, 1> grad, int nvar, bool prtcyc, int d, int v) {
  if (!output_on()) return;
  const bool matrix = d == 2 || (d == 1 && prtcyc) || v == 2 || (v == 1 && prtcyc);
  const bool gradient = matrix || v == 4 || (v == 3 && prtcyc);
  // The matrix is printed when the caller's array holds it (a one-word dummy does not).
  if (matrix && fcm.extent(1) >= nvar && fcm.extent(2) >= nvar) {
    fortio::write(6, R"(1X,"The force constant matrix is as follows.")");
    for (int c0 = 1; c0 <= nvar; c0 += 8) {
      const int c1 = std::min(c0 + 7, nvar);
      fortio::ItemList head;
      // A supercell has thousands of variables: their numbers widen the fields.
      for (int c = c0; c <= c1; ++c) head.add(fortio::wide(c));
      fortio::write_items(6, "1X,1X,8(11X,I3)", head.items);
      for (int i = 1; i <= nvar; ++i) {
        fortio::ItemList row;
        row.add(fortio::wide(i));
        for (int c = c0; c <= c1; ++c) row.add(fcm(i, c));
        fortio::write_items(6, "1X,I3,3X,8D15.7", row.items);
      }
    }
  }
  if (gradient) {
    fortio::write(6, R"(/," The gradient vector is as follows",/)");
    for (int c0 = 1; c0 <= nvar; c0 += 8) {
      const int c1 = std::min(c0 + 7, nvar);
      fortio::ItemList head;
      fortio::ItemList row;
      for (int c = c0; c <= c1; ++c) {
        head.add(fortio::wide(c));
        row.add(grad(c));
      }
      fortio::write_items(6, "1X,1X,8(11X,I3)", head.items);
      fortio::write_items(6, "1X,8D15.7", row.items);
    }
  }
}

// Stops the run when the total energy, one of the first NGRAD gradient entries or one of the
// NMAT × NMAT matrix entries is not finite.
void stop_unless_finite(double etot, FView<double, 1> grad, FView<double, 2> fcm, int ngrad, int nmat) {
  bool finite = std::isfinite(etot);
  for (int k = 1; k <= ngrad && finite; ++k) finite = std::isfinite(grad(k));
  // A large crystal's matrix is hundreds of megabytes: its columns are shared out over the
  // threads, each column read whole (a finite matrix is read whole anyway).
  bool matrix_finite = true;
#pragma omp parallel for schedule(static) reduction(&& : matrix_finite) if (shared::worth_threads(static_cast<double>(nmat) * nmat))
  for (int c = 1; c <= nmat; ++c) {
    bool column_finite = true;
    for (int r = 1; r <= nmat; ++r) column_finite &= std::isfinite(fcm(r, c));
    matrix_finite = matrix_finite && column_finite;
  }
  finite = finite && matrix_finite;
  if (finite) return;
  fortio::write(6, R"L(" ERROR - the lattice energy is not finite (sites too close or a potential without a minimum?)")L");
  fortio::stop(fortio::kFatal);
}

}  // namespace

void take_evaluation_times(RunSettings& settings, const EnergyRequest& request) {
  if (request.workspace == nullptr) return;
  const EvaluationTiming& timing = request.workspace->record.timing;
  TimingTable& rmtime = settings.timing_table;
  // The set-up time is the stretch before the run's first evaluation: a later calculation's
  // first evaluation would count every evaluation before it a second time.
  if (timing.setup_taken && !rmtime.setup_taken) {
    rmtime.setup_taken = true;
    rmtime.latest = timing.setup_clock;
    rmtime.setup = timing.setup;
  }
  // Each section's time over the whole run (a section the evaluation did not run added zero).
  rmtime.reciprocal += timing.reciprocal;
  rmtime.real_space += timing.real_space;
  rmtime.short_range += timing.short_range;
  rmtime.multipole_energy += timing.multipole_energy;
  rmtime.multipole_first += timing.multipole_first;
  rmtime.multipole_second += timing.multipole_second;
}

void dummy() {}

void frcnst(const Crystal& crystal, FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4,
            const EnergyRequest& caller_request, EnergyOutputs& out) {
  // Every sum below reads the structure from CRYSTAL, handed down with the request or as an
  // argument, never from the run's blocks.
  EnergyRequest request_for_crystal = caller_request;
  request_for_crystal.crystal = &crystal;
  std::unique_ptr<EvaluationWorkspace> own_workspace;
  if (request_for_crystal.workspace == nullptr) {
    own_workspace = std::make_unique<EvaluationWorkspace>();
    request_for_crystal.workspace = own_workspace.get();
  }
  EvaluationWorkspace& workspace = *request_for_crystal.workspace;
  request_for_crystal.record = &workspace.record;
  // One matrix handed as both FCS and FCM serves only a layout where the two are one.
  request_for_crystal.one_matrix = caller_request.order >= 2 && out.fcs.data() == out.fcm.data();
  if (request_for_crystal.one_matrix &&
      !one_matrix_layout(model_of(caller_request), settings_of(caller_request), caller_request.held_atoms)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - One matrix was given for the site and the molecular second derivatives",/," of a crystal whose two layouts differ",/)");
    }
    fortio::stop(fortio::kFatal);
  }
  const EnergyRequest& request = request_for_crystal;
  const RunModel& model = model_of(request);
  const RunSettings& settings = settings_of(request);
  EvaluationRecord& record = workspace.record;
  const CrystalLattice& lattice = crystal.lattice;
  const CompletionSteps& completion = request.completion != nullptr ? *request.completion : kSiteMatrixCompletion;
  FView<double, 2> fcs = out.fcs, fcm = out.fcm;
  FView<double, 1> drec = out.drec, grad = out.grad, dsite = out.dsite, dpair = out.dpair;
  FView<double, 1> dextra = out.dextra, dsix = out.dsix, daux = out.daux;
  const int lsite = out.lsite, nvar = out.nvar, lsix = out.lsix;
  const double unit = lattice.unit;
  const int order = request.order;
  const int mode = request.mode;
  const bool print_cycle = request.first_or_final;

  // 1. Pressure in energy units per cubic lattice unit.
  record.enthalpy.pressure = settings.pressure_and_strain.pressure_pa * kPascalToEvPerA3 * unit * unit * unit / (kHalfCoulomb / unit);

  // 2. Current cell with its volume.
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) record.enthalpy.current_cell(c, k) = lattice.vectors(c, k);
  }
  const auto& cell = record.enthalpy.current_cell;
  record.enthalpy.volume = std::fabs(cell(1, 1) * (cell(2, 2) * cell(3, 3) - cell(3, 2) * cell(2, 3)) -
                                     cell(1, 2) * (cell(2, 1) * cell(3, 3) - cell(3, 1) * cell(2, 3)) +
                                     cell(1, 3) * (cell(2, 1) * cell(3, 2) - cell(3, 1) * cell(2, 2)));

  // 3. Set-up time before the first evaluation. The evaluation times itself in its record;
  //    the caller moves the times into the run's table.
  EvaluationTiming& timing = workspace.record.timing;
  timing = EvaluationTiming{};
  if (print_cycle && request.cycle == 0) {
    timing.setup_taken = true;
    timing.setup_clock = cputim();
    timing.setup = timing.setup_clock - settings.timing_table.run_start;
  }

  // 4. The close-contact flag.
  record.cerrfl = kFalse;

  // 5. Layout counts and the strain positions.
  const int nbas = model.basis_atoms;
  const int nsite = nbas;
  const int nell = 0;  // no input defines ellipsoid sites
  if (mode != 1) {
    for (int k = 1; k <= 6; ++k) record.strain_positions.position(k) = 3 * nsite + 6 * nell + k;
  }
  const int ll = 3 * nsite + 6 * nell + (mode != 1 ? 6 : 0);
  const int nmol = model.molecule_counts.molecules;
  const int nm = 6 * nmol - 3 * model.molecule_counts.free_ions;
  map_sites(model_of(request), crystal, record.site_map);
  const bool vectors_short = drec.size() < ll || dsite.size() < ll || dpair.size() < ll ||
                             dextra.size() < ll || daux.size() < ll || grad.size() < nm + 6 ||
                             dsix.size() < 6 * nsite + 6 * nell + 6;
  const bool matrices_short = fcs.extent(1) < ll || fcs.extent(2) < ll || fcm.extent(1) < nvar ||
                              fcm.extent(2) < nvar;
  if ((order >= 1 && (lsite < ll || nvar < nm + 6 || lsix < 6 * nsite + 6 * nell + 6 || vectors_short)) ||
      (order >= 2 && matrices_short)) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - Derivative arrays too short for the crystal: LSITE =",I8," NVAR =",I8," LSIX =",I8,/," needed",3I8,/)",
                    lsite, nvar, lsix, ll, nm + 6, 6 * nsite + 6 * nell + 6);
    }
    fortio::stop(fortio::kFatal);
  }

  // 6. Terms of this evaluation.
  const int iterm = request.terms;
  const TermSwitches partyp = terms_of(iterm);
  const bool ewald_on = ltrue(partyp.ewald);
  const bool short_on = ltrue(partyp.short_range);

  // 7. Summation ranges for the larger cut-off in play (the larger of the two when neither
  //    real-space term is on, so that the ranges cover whatever is asked of them).
  const CutoffRadii& cutoffs = settings.cutoffs;
  double cut = std::max(cutoffs.ewald_cutoff, cutoffs.rd_cutoff);
  if (ewald_on && !short_on) cut = cutoffs.ewald_cutoff;
  if (short_on && !ewald_on) cut = cutoffs.rd_cutoff;
  const SummationRanges& ranges = workspace.record.ranges =
      ncut(lattice, cut, cutoffs.gcut, lword(request.print_ranges && request.cycle == 0));
  // A supercell the real-space pass cannot hold is refused from these ranges, before the
  // reciprocal tables and the pair list of a run that cannot finish are sized.
  if (ewald_on || short_on) refuse_supercell(ranges, cut, record.enthalpy.volume, request.start_volume);

  // 8. Energy slots. The Ewald slots and the pair-sum total are zero whenever their terms do
  //    not run, never values of an earlier evaluation.
  record.engs.ewald_charge = 0.0;
  record.engs.ewald_dipole = 0.0;
  record.rrfpol.charge_dipole = 0.0;
  record.rrfpol.charge_dipole_copy = 0.0;
  record.rrfpol.dipole_dipole = 0.0;
  record.dngs.repulsion_dispersion = short_on ? 0.0 : record.engs.rd_when_off;
  record.dngs.three_body = ltrue(partyp.three_body) ? 0.0 : record.engs.three_when_off;
  record.dngs.torsion = ltrue(partyp.torsion) ? 0.0 : record.engs.torsion_when_off;
  record.dngs.anisotropic = 0.0;
  record.dngs.pair_sum = 0.0;

  // 9. Derivative arrays (none at order 0; the matrices only at order 2 or more).
  FArray<double, 1> auxr_store(std::max(1, lsite));
  FView<double, 1> auxr = auxr_store.view();
  if (order >= 1) {
    const int ngrad = nm + (mode >= 2 ? 6 : 0);
    for (int k = 1; k <= ngrad; ++k) grad(k) = 0.0;
    for (int k = 1; k <= 6 * nsite; ++k) dsix(k) = 0.0;
    if (mode >= 2) {
      for (int k = 1; k <= 6; ++k) dsix(6 * nsite + 6 * nell + k) = 0.0;
    }
    if (order >= 2) {
      // Large crystals: most of this is the first touch of the matrices' pages, which the
      // threads share column by column.
#pragma omp parallel for schedule(static) if (shared::worth_threads(static_cast<double>(nvar) * nvar))
      for (int c = 1; c <= nvar; ++c) {
        for (int r = 1; r <= nvar; ++r) fcm(r, c) = 0.0;
      }
      if (!request.one_matrix) {
#pragma omp parallel for schedule(static) if (shared::worth_threads(static_cast<double>(ll) * ll))
        for (int c = 1; c <= ll; ++c) {
          for (int r = 1; r <= ll; ++r) fcs(r, c) = 0.0;
        }
      }
    }
    for (int k = 1; k <= ll; ++k) {
      drec(k) = 0.0;
      dsite(k) = 0.0;
      dpair(k) = 0.0;
      dextra(k) = 0.0;
      daux(k) = 0.0;
    }
  }

  // 10. Per-site energies and the real-space totals.
  for (int b = 1; b <= 10; ++b) {
    for (int a = 1; a <= nbas; ++a) record.engy.energy(a, b) = 0.0;
  }
  workspace.real_space.batch.record.esum.fill(0.0);
  double erecip = 0.0;

  // 11. Ewald reciprocal sum and the real-space passes.
  timing.interval_start = cputim();
  if (ewald_on || short_on) {
    timing.sums_timed = true;
    if (ewald_on && !ltrue(settings.cluster)) {
      recip(drec, dsix, fcm, fcs, erecip, request, workspace.reciprocal);
      neutralising_background(request, erecip);
      timing.lap(timing.reciprocal, cputim());
    }
    timing.interval_start = cputim();
    const int m = settings.contact_settings.mode;
    ContactList& contacts = workspace.record.contacts;
    int& contacts_active = workspace.record.contacts_active;
    contacts_active = lword(ltrue(settings.contact_switch.requested) &&
                            ((m > 0 && print_cycle) || (m >= 2 && request.cycle % 10 == 0) || m == 3));
    auto pass = [&](PairBatchProcedure procedure) {
      direct(list2, auxr, daux, dsite, dextra, dsix, fcs, fcm, lsite, nvar, lsix, request, kTrue, kFalse,
             procedure, dummy);
    };
    if (ltrue(contacts_active) && !request.no_contacts) {
      clear_contacts(contacts, workspace.real_space.contacts, settings.contact_settings.pairs_kept);
      pass(setpbl);
      finish_contact_list(workspace.real_space.contacts, contacts, settings.contact_settings.pairs_kept);
    }
    pass(setpp);
    timing.lap(timing.short_range, cputim());
    completion.wtwof(fcs, request, nsite);
  }

  // The field of the charges and dipoles of the whole crystal at every site, from the Ewald sum
  // as the energy has it: the induction iteration polarises the sites with it (the pair sum
  // adds the fields of the higher multipoles).
  if (order >= 1 && ewald_on && !ltrue(settings.cluster) && ltrue(model_of(request).polarisabilities.induce)) {
    ewald_field(list2, daux, lsite, nvar, request, workspace.reciprocal);
  }

  // 12. Multipole pair sum: higher multipoles or anisotropy, cluster electrostatics, induction.
  if ((ltrue(partyp.pair_sum) && ltrue(model_of(request).atom_flags.high_level)) || ltrue(settings.cluster) ||
      ltrue(model_of(request).polarisabilities.induce)) {
    timing.pair_sum_timed = true;
    for (int a = 1; a <= nbas; ++a) record.site_anisotropic.energy(a) = 0.0;
    pair(dextra, daux, dpair, fcs, grad, fcm, FView<double, 1>(record.site_anisotropic.energy.data(), {kMaxBasis}),
         nvar, lsite, settings.cluster, request, workspace.pair_sum);
    record.dngs.pair_sum *= 2.0;
    for (int a = 1; a <= nbas; ++a) record.dngs.anisotropic += record.site_anisotropic.energy(a);
  }

  // 13. Self blocks.
  if (order >= 2) completion.symtwo(fcs, nsite);

  // 14, 15. Bond-angle and torsion terms (single-counted sums, doubled). Their strain members
  //         add their molecular translation– and rotation–strain blocks to FCM themselves.
  const BondedMolecularMatrix lent_fcm{fcm, true};
  if (ltrue(partyp.three_body) && ltrue(model_of(request).three_body_read)) {
    double e3 = 0.0;
    thbvec(model_of(request), crystal, record, lent_fcm, fcs, dsite, lsite, e3, list3, order, mode, thbvbk, thbvbs);
    record.dngs.three_body = e3;
  }
  record.dngs.three_body *= 2.0;
  if (ltrue(partyp.torsion) && ltrue(model_of(request).torsion_read)) {
    double e4 = 0.0;
    torvec(model_of(request), crystal, record, lent_fcm, e4, dsite, fcs, lsite, list4, order, mode, torvbs, torvbk);
    record.dngs.torsion = e4;
  }
  record.dngs.torsion *= 2.0;

  // 16. Strain completion.
  if (order >= 1) completion.frcsym(fcs, drec, dsite, dextra, erecip, request, nsite);

  // 17. Molecular derivatives.
  corpse(fcs, lsite, fcm, nvar, dsite, dpair, dextra, dsix, drec, grad, erecip, request);

  // 18. The fields of the real-space pass join those of the pair sum.
  if (order >= 1) {
    for (int k = 1; k <= ll; ++k) daux(k) += auxr(k);
  }

  // 19. Totals. Per-site energies are held by atom number, so every basis atom is summed.
  double s1 = 0.0, s2 = 0.0, s3 = 0.0, s10 = 0.0;
  for (int a = 1; a <= nbas; ++a) {
    s1 += record.engy.energy(a, 1);
    s2 += record.engy.energy(a, 2);
    s3 += record.engy.energy(a, 3);
    s10 += record.engy.energy(a, 10);
  }
  if (short_on) record.dngs.repulsion_dispersion += s10;
  if (ewald_on) {
    record.rrfpol.charge_dipole = s2;
    record.engs.ewald_dipole = s2 + s3;
    record.engs.intramolecular = model_of(request).species_multipoles.intramolecular_charge;
    record.engs.ewald_charge = s1;
    record.rrfpol.charge_dipole_copy = s2;
    record.rrfpol.dipole_dipole = s3;
  }
  record.engs.electrostatic = record.engs.intramolecular + record.engs.ewald_charge;
  record.engs.pv = record.enthalpy.pressure * record.enthalpy.volume;
  const NonEwaldTotals& dngs = record.dngs;
  out.etot = dngs.three_body + dngs.torsion + dngs.pair_sum + dngs.anisotropic + dngs.repulsion_dispersion +
             record.engs.ewald_charge + record.engs.ewald_dipole + record.engs.pv;

  // An energy, gradient or matrix entry that is not finite would be minimised, printed and
  // written as if it meant something: the run stops here.
  stop_unless_finite(out.etot, grad, fcm, order >= 1 ? nm + (mode >= 2 ? 6 : 0) : 0, order >= 2 ? nvar : 0);

  // 20. Print-out.
  print_results(fcm, grad, nvar, print_cycle, settings.print_levels.dump_level, request.matrix_print);
}

}  // namespace kalmort
