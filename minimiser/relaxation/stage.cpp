// minimiser/relaxation/stage.cpp — the VARN calculation: settings, starting structure, one
// energy evaluation per cycle, the minimiser and the step, until the relaxation has ended.
#include "relaxation/stage.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "huge_pages.hpp"
#include "relaxation/calculation_outputs.hpp"
#include "relaxation/calculation_setup.hpp"
#include "relaxation/cell_charge.hpp"
#include "evaluation/contacts.hpp"
#include "input/interface_checks.hpp"
#include "input/molecule_geometry.hpp"
#include "lattice_sums/assembly.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/scatter.hpp"
#include "bonded/bonded_energy.hpp"
#include "evaluation/energy_terms.hpp"
#include "matrix.hpp"
#include "multipoles/pair_sum.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/divergence.hpp"
#include "relaxation/eigenvector_search.hpp"
#include "relaxation/held_variables.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/minimiser.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/phonons.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/report.hpp"
#include "relaxation/settings.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "relaxation/symmetry_projection.hpp"
#include "relaxation/verdicts.hpp"
#include "relaxation/void_scan.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "physical_constants.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// The two routes of a stage: VARN relaxes; PROP relaxes the same way and, in place of the final
// second derivatives, computes the zone-centre phonons, which with the elastic stiffness go to
// the summary file.
enum class StageRoute { Varn, PropertyResults };

// Allocates one work array, recording the outcome at its position of the allocation table.
// ZEROED: its elements start at zero (an array that is read before every element is written);
// else they are left as the memory holds them, and an array a pass never uses costs no page.
template <typename A, typename... E>
void allocate(AllocationStatus& ialloc, A& array, bool zeroed, int position, E... extents) {
  try {
    if (zeroed) {
      array.resize(extents...);
    } else {
      array.resize_for_overwrite(extents...);
    }
    ialloc(position) = 0;
  } catch (const std::bad_alloc&) {
    ialloc(position) = 1;
  }
}

// The same for a second-derivative matrix, which nothing reads before it is written in full:
// the energy driver clears the matrices itself before it sums into them, and the differences
// and the minimiser's identity start write every element. Its memory is then touched once, by
// those writes, instead of being zeroed here first.
//
// A large crystal's matrices take hundreds of megabytes to gigabytes: in pages of 4 KB their
// first touch is a page fault every 512 elements, which took a third of a 1728-ion evaluation,
// and the factorisations walk them with a TLB miss per page. The kernel is asked for its 2 MB
// pages for them (where it gives them only on request; a hint, nothing changes without it).
void allocate_for_overwrite(AllocationStatus& ialloc, FArray<double, 2>& array, int position, int n1, int n2) {
  allocate(ialloc, array, false, position, n1, n2);
  if (ialloc(position) == 0) shared::advise_huge_pages(array.data(), static_cast<std::size_t>(array.size()) * sizeof(double));
}

// The projection matrix TMAT only in runs with symmetry tables (one word otherwise). The two
// second-derivative matrices start as one word each: ensure_matrices gives them their full
// size before the first pass that writes or reads them. The gradients GSITE and GMOL, the
// gradient store GDIFF (a pass's own gradient and the induction's) and the search directions
// DEL and DELSYM start at zero: a report prints every gradient entry, and a cluster has no
// strain entries to write (its strain derivatives are zero); a step reads the whole direction,
// the minimiser writes only the entries of its variables. Every other array is written before
// it is read (the test build gives its elements a NaN, so that a read before the write shows in
// every result).
void allocate_arrays(StageArrays& a, StageRoute route, bool symmetric) {
  AllocationStatus ialloc;
  constexpr bool kZeroed = true, kUnfilled = false;
  allocate_for_overwrite(ialloc, a.hsite, 1, 1, 1);
  allocate(ialloc, a.gsite, kZeroed, 2, a.n, 2);
  allocate(ialloc, a.wk6n, kUnfilled, 4, 6 * a.n);
  allocate(ialloc, a.wkn1, kUnfilled, 5, a.n);
  allocate(ialloc, a.del, kZeroed, 6, a.n > a.m ? a.n : a.m);
  allocate_for_overwrite(ialloc, a.hmol, 7, 1, 1);
  allocate(ialloc, a.gmol, kZeroed, 8, a.m, 2);
  allocate(ialloc, a.wkl, kUnfilled, 10, a.l);
  allocate(ialloc, a.wkn2, kUnfilled, 11, a.n);
  allocate(ialloc, a.tmat, kUnfilled, 12, symmetric ? a.m : 1, symmetric ? a.m : 1);
  allocate(ialloc, a.wkn3, kUnfilled, 13, a.n);
  allocate(ialloc, a.symms, kUnfilled, 14, a.m, a.s);
  allocate(ialloc, a.symss, kUnfilled, 15, a.s, a.s);
  allocate(ialloc, a.symsm, kUnfilled, 16, a.s, a.m);
  allocate(ialloc, a.wkm, kUnfilled, 17, a.m);
  allocate(ialloc, a.hsym, kUnfilled, 18, a.t, a.t);
  allocate(ialloc, a.gsym, kUnfilled, 19, a.t, 2);
  allocate(ialloc, a.delsym, kZeroed, 20, a.t);
  allocate(ialloc, a.gdiff, kZeroed, 21, a.m, 9);
  if (route == StageRoute::PropertyResults) {
    allocate(ialloc, a.dyn, kUnfilled, 22, a.nph, a.nph);
    allocate(ialloc, a.evec, kUnfilled, 23, a.nph, a.nph);
    allocate(ialloc, a.freq, kUnfilled, 24, a.nph);
    check_alloc(ialloc, 10, 24);
  } else {
    check_alloc(ialloc, 10, 21);
  }
}

// HSITE and HMOL at their full sizes, N × N (one word while HMOL serves as the site matrix)
// and M × M. Each is (3N + 6)-square: 215 MB at 1728 ions, 1.2 GB at 4096. A pass of gradients
// alone neither writes nor reads them (the minimiser's steepest-descent start is held as a
// scale), so they are made only for a pass that computes second derivatives or updates the
// inverse Hessian, and then kept for the rest of the stage.
void ensure_matrices(StageArrays& a, StageRoute route) {
  if (a.matrices_full) return;
  AllocationStatus ialloc;  // the work arrays of allocate_arrays are in place (their words 0)
  if (!a.one_matrix) allocate_for_overwrite(ialloc, a.hsite, 1, a.n, a.n);
  allocate_for_overwrite(ialloc, a.hmol, 7, a.m, a.m);
  check_alloc(ialloc, 10, route == StageRoute::PropertyResults ? 24 : 21);
  a.matrices_full = true;
}

// The stage's arrays as the work of the second derivatives by differences (gradient column g),
// which go to HMOL.
DifferenceArrays difference_arrays(StageArrays& a, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int g) {
  return DifferenceArrays{twobody,      threebody,     torsion,       a.hmol.view(),  StageArrays::column(a.gsite, g),
                          a.wk6n.view(), a.wkn1.view(), a.wkn2.view(), a.wkl.view(),   a.wkn3.view(),
                          a.gdiff.view(), a.symms.view(), a.n,        a.m,            a.l};
}

// The numerical second derivatives over the relaxation variables into HMOL (gradient column g).
void numerical_matrix(InducedMoments& induced_moments, RunSettings& settings, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, StageArrays& a, int g,
                      int ikind, const EnergyRequest& request, const AnisotropyAxes& coanis) {
  frcdif(induced_moments, settings, difference_arrays(a, twobody, threebody, torsion, g), ikind, request, coanis);
}

// The property route's records of the summary file, after the end-of-run report: the phonon
// frequencies in cm-1 when the phonons were computed in this stage (the MODES of the free
// molecules), the elastic stiffness when it was; nothing for what was not computed.
void property_summary(const PropertyResults& prop, bool phonons, const StageArrays& a, int modes) {
  if (phonons) {
    fortio::write(kSummaryUnit, R"(/,/,' Zone Centre Phonon Frequencies  (cm-1)')");
    std::vector<fortio::Wide> cm;
    for (int i = 1; i <= modes; ++i) cm.push_back(fortio::wide(a.freq(i) * kCmPerTerahertz));
    for (std::size_t k = 0; k < cm.size(); k += 6) {
      const std::vector<fortio::Wide> group(cm.begin() + static_cast<long>(k),
                                            cm.begin() + static_cast<long>(std::min(k + 6, cm.size())));
      fortio::write(kSummaryUnit, "F10.4,3X,F10.4,3X,F10.4,3X,F10.4,3X,F10.4,3X,F10.4", group);
    }
  }
  if (ltrue(prop.stiffness_valid)) {
    fortio::write(kSummaryUnit, R"(/,/,1X,'Elastic stiffness tensor (Cij): GPa',1X,'(10**10 DYNE/CM**2)')");
    for (int i = 1; i <= 6; ++i) {
      fortio::write(kSummaryUnit, "6(3X,A)", fixed_field(prop.stiffness(i, 1), 10, 5),
                    fixed_field(prop.stiffness(i, 2), 10, 5), fixed_field(prop.stiffness(i, 3), 10, 5),
                    fixed_field(prop.stiffness(i, 4), 10, 5), fixed_field(prop.stiffness(i, 5), 10, 5),
                    fixed_field(prop.stiffness(i, 6), 10, 5));
    }
  }
}

// The stage's arrays as the outputs of one evaluation (gradient column g); FCS and FCM may be
// replaced by one-word dummies for gradient-only evaluations.
EnergyOutputs stage_outputs(StageArrays& a, int g, FView<double, 2> fcs, FView<double, 2> fcm) {
  return EnergyOutputs{fcs,           fcm,           StageArrays::column(a.gsite, g), StageArrays::column(a.gmol, g),
                       a.wk6n.view(), a.wkn1.view(), a.wkn2.view(),                   a.wkl.view(),
                       a.wkn3.view(), a.n,           a.m,                             a.l};
}

// One full energy evaluation with the stage's arrays (gradient column g) of the structure the
// stage is at: the pending trial point of the line search, or the run's; returns the energy.
double evaluate(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, StageArrays& a,
                int g, const EnergyRequest& request) {
  ++stage.varsav.evaluations;
  EnergyOutputs out = stage_outputs(a, g, a.site_matrix(), a.hmol.view());
  if (stage.line_trial) {
    evaluate_structure(stage.settings, stage.line_trial->crystal, twobody, threebody, torsion, request, out);
  } else {
    evaluate_structure(stage.settings, run_crystal(stage.model, stage.coanis), twobody, threebody, torsion, request, out);
  }
  return out.etot;
}

// The second derivatives of the final properties without induced moments: the energy driver's
// analytic matrix over the relaxation variables with the six strains (strain mode 2) into HMOL,
// written to fort.30 for a later R2ND run, or, under R2ND, the matrix read back from fort.30
// instead. Differences of gradients over steps of 0.001 would take into the matrix every pair
// that a displaced structure carries across a plain cut-off, or across an end of a taper window
// (where the curvature of the taper jumps), and the elastic constants formed from it would lose
// the crystal's symmetry and move with the cut-off. PASS_MATRIX: HMOL already holds this matrix,
// from the pass's own evaluation of the same structure with the strains; otherwise the structure
// is evaluated once more, without print-out and without contact pass, its gradient going to
// GDIFF so that the pass's own gradient (GMOL, and what the report prints of it) stays.
void analytic_final_matrix(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion,
                           StageArrays& a, int g, const EnergyRequest& request, bool pass_matrix) {
  if (request.order < 2) return;
  if (ltrue(stage.settings.symmetry_switches.word2)) {
    read_derivative_file(a.hmol.view(), a.m);
    stage.settings.symmetry_switches.word2 = shared::kFalse;
    return;
  }
  if (!pass_matrix) {
    EnergyRequest quiet = request;
    quiet.first_or_final = false;
    quiet.print_ranges = false;
    quiet.no_contacts = true;
    // The contact state the pass's evaluation left stays for the properties to print.
    EvaluationRecord& record = stage.workspace->record;
    const int contacts_active = record.contacts_active;
    ++stage.varsav.evaluations;
    EnergyOutputs out = stage_outputs(a, g, a.site_matrix(), a.hmol.view());
    out.grad = FView<double, 1>(a.gdiff.at(1, 1), {a.m});
    evaluate_structure(stage.settings, run_crystal(stage.model, stage.coanis), twobody, threebody, torsion, quiet, out);
    record.contacts_active = contacts_active;
  }
  write_derivative_file(a.hmol.view(), a.m);
}

// The gradient of the structure as it stands with the converged induced dipoles in place: the
// induction iteration's last evaluation leaves it in GSITE column 1 and GDIFF column 1. At
// self-consistency the gradient at fixed induced dipoles is that of the lattice energy plus the
// induction energy, which the minimiser and the properties must see; the evaluations that give
// the second derivatives afterwards overwrite those columns, so a copy is kept.
struct InducedGradient {
  std::vector<double> site, mol;
  void keep(const StageArrays& a) {
    site.assign(static_cast<std::size_t>(a.n), 0.0);
    mol.assign(static_cast<std::size_t>(a.m), 0.0);
    for (int k = 1; k <= a.n; ++k) site[static_cast<std::size_t>(k - 1)] = a.gsite(k, 1);
    for (int k = 1; k <= a.m; ++k) mol[static_cast<std::size_t>(k - 1)] = a.gdiff(k, 1);
  }
  // Into column G of GSITE and GMOL.
  void give(StageArrays& a, int g) const {
    for (int k = 1; k <= a.n && k <= static_cast<int>(site.size()); ++k) a.gsite(k, g) = site[static_cast<std::size_t>(k - 1)];
    for (int k = 1; k <= a.m && k <= static_cast<int>(mol.size()); ++k) a.gmol(k, g) = mol[static_cast<std::size_t>(k - 1)];
  }
};

// The totals by term of one evaluation, kept while other evaluations run through the same
// record. With induction the lattice energy of a pass is that of the permanent moments plus
// the induction energy; the evaluations that follow the first one (the induction iteration,
// with the induced dipoles in place, and the differences at displaced structures) must not
// leave their terms in the table of the pass.
struct TermTotals {
  EnergyTerms engs;
  NonEwaldTotals dngs;
  EwaldDipoleSums rrfpol;
  explicit TermTotals(const EvaluationRecord& record) : engs(record.engs), dngs(record.dngs), rrfpol(record.rrfpol) {}
  void restore(EvaluationRecord& record) const {
    record.engs = engs;
    record.dngs = dngs;
    record.rrfpol = rrfpol;
  }
};

// The close-contact list of the first evaluation, kept for the comparison at the end in the
// first-cycle columns of the same list (the record of the stage's evaluations).
void contact_snapshot(ContactList& list, int pairs_kept) {
  const int n = pairs_kept;
  int p = list.head;
  for (int k = 1; k <= n && p > 0; ++k) {
    for (int c = 1; c <= 9; ++c) list.value(p, 9 + c) = list.value(p, c);
    list.link(p, 2) = list.link(p, 1);
    list.link(p, 5) = list.link(p, 3);
    list.link(p, 6) = list.link(p, 4);
    p = list.link(p, 1);
  }
  list.first_count = list.count;
  list.first_head = list.head;
}

// Without second derivatives before the first set-up (ENGO 1) there is no Hessian to invert:
// the minimiser starts from a multiple of the identity whose first step has MAXD as its
// largest component, a steepest-descent step of the allowed length. W is HMOL with the
// gradient G1 of GMOL, held by its scale until an update reads it as a matrix; or HSYM with
// that of GSYM in a symmetry-adapted run, written out (T × T, small), as the projection of
// later passes reads its eigenvalues.
void identity_start(Stage& stage, FArray<double, 2>& w, const FArray<double, 2>& g, bool written_out) {
  const RelaxationSettings& wupd = stage.settings.wupd;
  const int n = stage.mstmi.nvar;
  double gmax = 0.0;
  for (int i = 1; i <= n; ++i) gmax = std::max(gmax, std::fabs(g(i, 1)));
  const double scale = gmax > 0.0 ? wupd.maxd / gmax : 1.0;
  shared::scaled_identity_inverse(scale, n, stage.inverse_hessian);
  if (written_out) shared::form_inverse(w.view(), stage.inverse_hessian);
}

// The Hessian made ready for the minimiser: factorised in place, so that a set-up call forms its
// direction by a solve (fminv's singular-matrix stop kept). After a Cholesky step that did not
// take (CHOLESKY_TRIED), only the remaining steps are made.
void factor_hessian(Stage& stage, FArray<double, 2>& h, StageArrays& a, bool cholesky_tried = false) {
  if (cholesky_tried) {
    shared::factor_without_cholesky(h.view(), stage.mstmi.nvar, stage.mstmi.lda, a.wk6n.view(), 1e-100, stage.inverse_hessian);
  } else {
    shared::factor_for_inverse(h.view(), stage.mstmi.nvar, stage.mstmi.lda, a.wk6n.view(), 1e-100, stage.inverse_hessian);
  }
}

// After a pass, W stays a factor only while nothing will read it as a matrix. A relaxation that
// goes on with gradients alone updates W in the passes to come, so its inverse is formed now;
// any other next pass (new second derivatives, the final pass, the end of the stage)
// factorises afresh or never reads W.
void settle_inverse_hessian(Stage& stage, FArray<double, 2>& w) {
  shared::FactoredInverse& inverse_hessian = stage.inverse_hessian;
  const StageControl& itcntl = stage.itcntl;
  if (!inverse_hessian.factored()) return;
  if (itcntl.loop_state == 1 && itcntl.order < 2) {
    shared::form_inverse(w.view(), inverse_hessian);
  } else {
    inverse_hessian.kind = shared::FactoredInverse::Kind::None;
  }
}

// eV per site of the cell of a lattice energy in the program's units (those of MODEL's lattice).
double energy_per_site(const RunModel& model, double e) {
  constexpr double kHalfCoulomb = shared::kHalfCoulombEvAngstrom;  // eV·Å: energy unit of the totals × L
  return e * kHalfCoulomb / model.lattice.unit / std::max(model.basis_atoms, 1);
}

// A relaxation that has left every crystal behind (see divergence.hpp) ends at once, with the
// energy it reached, rather than after its cycle limit with a structure that means nothing.
[[noreturn]] void stop_falling_energy(double per_site, int cycle) {
  constexpr double kKjPerEv = shared::kKjPerMolPerEv;
  fortio::write(6, R"(/," ERROR - the relaxation diverges: at cycle",I6," the lattice energy has fallen to",1P,E12.4,)"
                   R"(" eV per site",/,"         (",E12.4," kJ/mol per site), far below that of any crystal, and goes on falling.",/,)"
                   R"("         No minimum lies ahead: look for a charge, multipole or polarisability far beyond an",/,)"
                   R"("         atom's, or sites falling into the short-range attraction of a potential. The run stops.",/)",
                cycle, per_site, per_site * kKjPerEv);
  fortio::stop(fortio::kFatal);
}

// The cycle lines show the lattice energy in internal units with ten digits before the point:
// an energy beyond them (some 7E10/L eV a cell) belongs to no crystal, and a relaxation that
// carried on from it would print nothing but asterisks until its cycle limit.
inline constexpr double kLargestShownEnergy = 1.0e10;

[[noreturn]] void stop_energy_beyond_any_crystal(const RunModel& model, double etot, int cycle) {
  if (!std::isfinite(etot)) {
    fortio::write(6, R"(/," ERROR - the relaxation diverges: at cycle",I6," the lattice energy is not a finite number;",)"
                     R"(" the run stops",/)",
                  cycle);
    fortio::stop(fortio::kFatal);
  }
  fortio::write(6, R"(/," ERROR - the relaxation diverges: at cycle",I6," the lattice energy is",1P,E12.4," eV per cell,",/,)"
                   R"("         beyond that of any crystal and beyond what the report can show. Look for a charge,",/,)"
                   R"("         multipole or polarisability far beyond an atom's. The run stops.",/)",
                cycle, etot * shared::kHalfCoulombEvAngstrom / model.lattice.unit);
  fortio::stop(fortio::kFatal);
}

// Pair potentials without any repulsion (pair_potentials_without_repulsion): what VESTROMAL
// writes for pairs its potential file does not hold. A relaxation on them has no minimum to
// find: the charges or the dispersion pull the sites together until the cell is too small to
// sum, many cycles later. It is refused before its first cycle, with the cause; a calculation
// that only evaluates the structure (MAXI 0) goes on, warned that its energy has no
// repulsion–dispersion part.
void check_repulsion(const Stage& stage) {
  if (!pair_potentials_without_repulsion(stage.model)) return;
  const char* const cause =
      R"(/,"         every block of the POTE section has A = 0 (and most often C = 0 too): VESTROMAL writes",/,)"
      R"("         such blocks for every pair of potential types that its potential file does not hold",/,)"
      R"("         (no potential file, or a file for other types); give the potentials, in the potential",/,)"
      R"("         file VESTROMAL reads or in the POTE section")";
  if (stage.itcntl.cycle_limit > 0) {
    fortio::write(6, std::string(R"(/," ERROR - no pair potential has a repulsion: nothing holds the sites apart, and a relaxation",/,)"
                                 R"("         pulls the crystal together until it collapses;",)") +
                         cause + R"(,/," The relaxation is not started.",/)");
    fortio::stop(fortio::kFatal);
  }
  fortio::screen_and_report(output_on(), std::string(R"(/," Warning - no pair potential has a repulsion: the lattice energy holds no repulsion between",/,)"
                                                     R"("         any two sites;",)") +
                                             cause + R"(,/)");
}

[[noreturn]] void stop_step_not_finite(int cycle) {
  fortio::write(6, R"(/," ERROR - the relaxation diverges: the step proposed at cycle",I6," is not a finite number",/,)"
                   R"("         (second derivatives without an inverse); the run stops",/)",
                cycle);
  fortio::stop(fortio::kFatal);
}

}  // namespace

EnergyRequest stage_request(const Stage& stage, int mode, int terms, bool print_ranges, bool first_or_final) {
  const StageControl& itcntl = stage.itcntl;
  EnergyRequest r;
  r.order = itcntl.order;
  r.mode = mode;
  r.terms = terms;
  // Under FIX every site stays in the layout, at constant volume as with a variable cell: the
  // held atoms' pairs, fields and induced dipoles are the crystal's, and the printed energy is
  // the crystal's; the molecules they make up are only no variables.
  r.held_atoms = itcntl.atoms_held();
  r.variables = stage.variables ? &*stage.variables : nullptr;
  r.first_or_final = first_or_final;
  r.print_ranges = print_ranges;
  r.matrix_print = stage.varctl.varn_thousands;
  r.no_contacts = false;
  r.cycle = itcntl.cycle;
  r.start_volume = stage.start.volume;
  r.structure_moves = itcntl.cycle_limit > 0;  // MAXI 0: no relaxation steps
  r.rigid_molecules = ltrue(stage.cstiff);
  r.model = &stage.model;
  r.settings = &stage.settings;
  r.replacement = &stage.replacement_evaluation;
  use_workspace(r, *stage.workspace);
  return r;
}

void remem(Stage& stage) {
  StageStart& start = stage.start;
  for (int i = 1; i <= stage.model.basis_atoms; ++i) stage.atoms_original(i) = stage.model.atom_records(i);
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) {
      start.vectors(c, k) = stage.model.lattice.vectors(c, k);
      start.reciprocal(c, k) = stage.model.lattice.reciprocal(c, k);
    }
  }
  const int naxes = std::min(stage.model.molecule_counts.molecules, stage.model.molecule_frames.highest_explicit);
  for (int m = 1; m <= naxes; ++m) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) start.axes(i, j, m) = stage.model.molecule_frames.rotation(i, j, m);
    }
  }
  for (int m = 1; m <= stage.model.molecule_counts.molecules; ++m) {
    for (int c = 1; c <= 3; ++c) start.centres(c, m) = stage.model.molecule_pairs.centre(c, m);
  }
  start.volume = stage.model.lattice.volume;
}

void osetpl() {}

void chset(const RunModel& model, FView<double, 2> qsrc, FView<double, 2> qdst, FView<int, 1> level, int fixf) {
  int t = 1;
  for (int pass = 1; pass <= 2; ++pass) {
    for (int j = 1; j <= model.basis_species_count; ++j) {
      const int c = model.species_charges.ispcas(j);
      // Without FIX every species in the first pass; with FIX the free species first, then
      // the species held fixed, the order of the FIX site layout.
      const bool handled = ltrue(fixf) ? (pass == 1 ? c > 0 : c <= 0) : pass == 1;
      if (!handled) continue;
      const int first = model.species_atoms(1, j);
      const int last = model.species_atoms(2, j);
      if (last < first) continue;
      const int lv = level(j);
      const int n = lv >= 0 ? (lv + 1) * (lv + 1) : 0;
      const int src = std::abs(c);
      for (int a = first; a <= last; ++a) {
        for (int q = 1; q <= n; ++q) qdst(q, t) = qsrc(q, src);
        ++t;
      }
    }
  }
}

namespace {

// The variable of the molecular layout of VARIABLES in words: "the x translation of molecule 2",
// with its unit.
void name_variable(const RelaxationVariables& variables, int i, std::string& variable, const char*& unit) {
  const char* axis[3] = {"x", "y", "z"};
  const VariableRow row = variables.describe(i);
  switch (row.kind) {
    case VariableRow::Kind::Translation:
      variable = std::string("the ") + axis[row.component - 1] + " translation of molecule " + std::to_string(row.molecule);
      unit = "lattice units";
      break;
    case VariableRow::Kind::Rotation:
      variable = std::string("the ") + axis[row.component - 1] + " rotation of molecule " + std::to_string(row.molecule);
      unit = "radians";
      break;
    case VariableRow::Kind::Strain:
      variable = "strain component " + std::to_string(row.component);
      unit = "(strain)";
      break;
  }
}

// A relaxation in symmetry-adapted coordinates converges on the totally symmetric part of the
// gradient alone. It is a minimum only when the rest of the gradient is converged too, as it is
// (to rounding) for a crystal that has the symmetry of the tables: otherwise the outcome says
// that the minimisation is invalid, with the variable whose step (or, without a positive
// curvature, whose force) is largest, and the run ends with the failure status. A symmetric
// structure that passes, but whose curvature outside the symmetric coordinates is negative (NNEG
// eigenvalues of the projected blocks, those of NEGATIVE), is a stationary point that is no
// minimum in lower symmetry: the screen and the report say so, as the summary's eigenvalue
// verdict does, with the symmetry reduction that leads below it.
void judge_full_gradient(const RelaxationVariables& variables, const ResidualGradient& residual, int nneg,
                         const std::vector<NegativeRepresentation>& negative, RelaxationOutcome& cexit) {
  if (!converged_outcome(cexit.outcome)) return;
  if (residual.converged) {
    if (nneg > 0) warn_symmetric_saddle(negative, nneg);
    return;
  }
  cexit.outcome = kFullGradientNotConverged;
  std::string variable;
  const char* unit = "lattice units";
  name_variable(variables, residual.variable, variable, unit);
  if (residual.curvature_positive) {
    fortio::write(6, R"(/," ERROR - the relaxation converged in its symmetry-adapted coordinates, but not in the full",)"
                     R"(/,"         gradient. Outside those coordinates, which cannot take it, the gradient asks for a",)"
                     R"(/,"         further step of",1P,E11.3,1X,A," in ",A," (gradient",E11.3,").",)"
                     R"(/,"         The crystal does not have the symmetry of the tables of fort.20, and the structure",)"
                     R"(/,"         reached is no minimum. Relax it without SYMM, or with the fort.20 that VESTROMAL",)"
                     R"(/,"         writes for this crystal.",/)",
                  -residual.step, unit, variable, residual.gradient);
  } else {
    fortio::write(6, R"(/," ERROR - the relaxation converged in its symmetry-adapted coordinates, but not in the full",)"
                     R"(/,"         gradient. Outside those coordinates, which cannot take it, ",A," feels a",)"
                     R"(/,"         gradient of",1P,E11.3," (curvature",E11.3,"), which no rounding explains.",)"
                     R"(/,"         The crystal does not have the symmetry of the tables of fort.20, and the structure",)"
                     R"(/,"         reached is no stationary point. Relax it without SYMM, or with the fort.20 that",)"
                     R"(/,"         VESTROMAL writes for this crystal.",/)",
                  variable, residual.gradient, residual.curvature);
  }
  fortio::note_failure();
}

// A stage as it runs: its route, its arrays and what passes on from one relaxation pass to the
// next (the minimiser's state word, the energies, the projection's block, the gradient with
// the induced dipoles in place).
struct StageRun {
  Stage& stage;
  FView<int, 2> twobody, threebody, torsion;
  StageRoute route = StageRoute::Varn;
  bool with_block = false;  // the STAR line was followed by a settings block
  StageArrays a;
  int ikind = 0;            // the minimiser's state word
  int update_flag = 0;      // the minimiser's update flag
  double alpha = 0.0;       // the minimiser's change of step length
  double e = 0.0;           // the lattice energy of the last evaluation (permanent moments)
  double etot = 0.0;        // with the induction energy
  double e0 = 0.0;          // the energy of the first pass
  int nneg = 0;             // negative eigenvalues outside the totally symmetric block
  int symmetric_block = 1;  // first column of the totally symmetric block of TMAT
  bool first_pass = true;
  bool phonons = false;     // the phonons were computed in this stage
  // The eigenvector search moved the crystal when the relaxation had used up its cycles: the
  // next pass is the final pass, at the point found.
  bool final_pass_at_search_point = false;
  InducedGradient induced_gradient;
  DivergenceWatch divergence;
  ResidualGradient residual;                  // the full gradient at the final pass, outside the symmetric coordinates
  // The final pass's judgements of the structure it ends at: the representations whose blocks
  // have negative curvature (with symmetry tables), the curvature of the second derivatives
  // (without them), and whether the structure of the phonons is a stationary point.
  std::vector<NegativeRepresentation> negative_representations;
  CurvatureJudgement curvature;
  StationaryJudgement stationary;
  std::optional<TermTotals> permanent_terms;  // with induction: the terms of the permanent moments

  StageRun(Stage& s, FView<int, 2> two, FView<int, 2> three, FView<int, 2> four, StageRoute r)
      : stage(s), twobody(two), threebody(three), torsion(four), route(r) {}
  const RelaxationVariables& variables() const { return *stage.variables; }
  bool properties_route() const { return route == StageRoute::PropertyResults; }
  // Symmetry-adapted coordinates (SYMM).
  bool symmetric() const { return variables().symmetric; }
};

// What one pass asks of its evaluations.
struct PassSettings {
  int strain_mode = 1;       // 1 the molecular variables, 2 with the strains
  int term_mask = 63;
  int first_or_final = 0;    // the first cycle of the stage or its final pass
  int print = 0;             // the evaluation prints its tables
  int g = 1;                 // the gradient column the pass fills
  double eind = 0.0;         // the induction energy of the pass
  bool initial = false;      // the first pass of the stage
  bool last_pass = false;    // the minimiser has ended the relaxation, or its cycles are used up
  bool final_properties = false;  // the pass computes the final properties
  bool phonons = false;           // the pass computed the phonons
};

// The strain mode of the stage's relaxation mode: strains only at constant pressure.
int relaxation_strain_mode(const StageControl& itcntl) { return itcntl.constant_volume() ? 1 : 2; }

// The stage's start: the settings block (or the settings of the stage before), the files its
// settings write, the intramolecular electrostatics, the print digits, the sizes of the
// layouts, the relaxation variables and the work arrays. A charged cell is refused here, before
// the first evaluation of a stage that relaxes.
void begin_stage(StageRun& run, int void_flag) {
  Stage& stage = run.stage;
  StageControl& itcntl = stage.itcntl;
  // The squared cut-offs of the real-space pass and the last range of every potential
  // stretched past the repulsion–dispersion cut-off.
  prepare_calculation(stage);

  // A settings block unless the STAR line goes on.
  int kind = 0;
  shared::inpt(kind);
  run.with_block = kind == 1;
  run.update_flag = stage.varsav.update_flag;
  if (run.with_block) {
    setpl(stage);
    remem(stage);
    run.update_flag = 0;
  } else {
    osetpl();
  }
  // The files this calculation's settings ask for must have somewhere to go before it spends its
  // time.
  check_stage_outputs(stage, run.properties_route(), ltrue(void_flag));
  // A charged cell has no lattice energy to relax: the summary file records why the run ends
  // before its first cycle.
  if (itcntl.loop_state < 3 && itcntl.cycle_limit > 0 && charged_cell(stage.model, stage.settings)) {
    stage.cexit.outcome = kChargedCell;
    stopped_stage_summary(stage);
    refuse_charged_cell(stage.model, stage.settings);
  }
  if (itcntl.loop_state < 3) check_repulsion(stage);

  if (!ltrue(stage.settings.cluster)) intra2(stage.model, stage.settings);
  StagePrintSwitches& varctl = stage.varctl;
  const int varn = stage.settings.print_levels.varn;
  varctl.varn_units = varn % 10;
  varctl.varn_tens = varn / 10 % 10;
  varctl.varn_hundreds = varn / 100 % 10;
  varctl.varn_thousands = varn / 1000 % 10;
  varctl.varn_high = varn / 10000;

  // The relaxation variables, and the sizes of the projection and of the layouts. Every site
  // is in the site layout, under FIX as well. The phonons of the property route take two
  // columns of SYMMS as their displacement work.
  stage.variables = relaxation_variables(stage.model, itcntl.atoms_held(), ltrue(stage.settings.symmetry_switches.symm_run));
  StageArrays& a = run.a;
  if (run.symmetric()) {
    a.t = symmetric_coordinate_count(stage.tables, true);
    a.s = projection_block_size(stage.tables);
  }
  if (run.properties_route()) a.s = std::max(a.s, 2);
  const int sites = stage.model.basis_atoms;
  a.n = 3 * sites + 6;
  a.m = run.variables().count;
  a.l = 6 * sites + 6;
  a.nph = run.variables().body;
  // A crystal of free ions needs no site matrix beside the molecular one: at 4096 ions each is
  // 1.2 GB.
  a.one_matrix = a.n == a.m && one_matrix_layout(stage.model, stage.settings, run.variables().fix);
  if (run.symmetric()) {
    check_symmetry_tables(stage.model, stage.tables, a.m, a.s);
    check_held_orbits(stage.tables, run.variables());
  }

  // Arrays sized in full: every routine may then index them by the full counts; unit 8 is
  // opened by its first write.
  allocate_arrays(a, run.route, run.symmetric());

  stage.cexit.outcome = kNoMinimisation;
  stage.varsav.evaluations = 0;
  run.ikind = stage.mstmi.ikind_start;
  run.etot = stage.varsav.etot;
  run.e0 = stage.varsav.e0;
  stage.prop.stiffness_valid = shared::kFalse;
}

// What the pass asks of its evaluations; the pass's structure made the run's where it needs
// more than an energy and a gradient of it, and the matrices for a pass that computes or
// updates them. A new Hessian asked for restarts the minimiser from its set-up first.
PassSettings begin_pass(StageRun& run) {
  Stage& stage = run.stage;
  const StageControl& itcntl = stage.itcntl;
  const HessianUpdates& hessian_updates = stage.hessian_updates;
  if (itcntl.loop_state == 1 &&
      (ltrue(hessian_updates.request_maxu) || ltrue(hessian_updates.request_wcal) || ltrue(hessian_updates.request_search))) {
    rsetpl(stage);
    run.ikind = stage.mstmi.ikind_start;
  }
  if (run.final_pass_at_search_point) {
    stage.itcntl.loop_state = 2;
    run.final_pass_at_search_point = false;
  }
  PassSettings p;
  p.strain_mode = relaxation_strain_mode(itcntl);
  p.term_mask = ltrue(stage.settings.nion) ? 62 : 63;
  for (int k : {1, 2, 3, 4, 5, 7}) stage.workspace->record.engs.word(k) = 0.0;
  p.first_or_final = shared::lword(itcntl.loop_state > 1 || itcntl.cycle == 0);
  const int units = stage.varctl.varn_units;
  p.print = shared::lword(
      (stage.settings.print_levels.mini >= 3 || (ltrue(p.first_or_final) && (units == 1 || units == 2)) || units >= 3) && output_on());
  p.g = std::clamp(itcntl.gradient_column, 1, 2);
  p.last_pass = run.ikind == 1 || itcntl.cycle_limit_reached();
  // With symmetry tables the strains of the final evaluation are always wanted.
  if (run.symmetric() && p.last_pass) p.strain_mode = 2;
  // A trial point of the line search is evaluated as a value while the pass needs no more than
  // its energy and gradient (with the induced moments made self-consistent there); a pass that
  // does more with the structure (second derivatives, the final pass and its properties) makes
  // the point the run's first.
  const bool line_search_pass = itcntl.loop_state == 1 && itcntl.order < 2 && !p.last_pass;
  if (!line_search_pass) accept_line_trial(stage);
  // The matrices, for a pass that computes second derivatives (this pass's order, the final
  // properties) or whose minimiser call may read W as a matrix (a continuing call updates it;
  // MINI 4 prints it). A pass that computes them overwrites W, whatever it held. With
  // induction a gradient-only pass makes no differences either: W stays the minimiser's, held
  // by its scale until an update writes it out.
  p.final_properties = ltrue(stage.settings.symmetry_switches.word4) && p.last_pass;
  const bool second_derivatives = itcntl.order >= 2 || p.final_properties;
  if (second_derivatives || run.ikind >= 2 || (stage.settings.print_levels.mini >= 4 && output_on())) {
    ensure_matrices(run.a, run.route);
  }
  if (second_derivatives && stage.inverse_hessian.kind == shared::FactoredInverse::Kind::ScaledIdentity) {
    stage.inverse_hessian.kind = shared::FactoredInverse::Kind::None;
  }
  return p;
}

// The pass's evaluation: the energy and its derivatives at the pass's structure; with
// polarisabilities the induced moments are made self-consistent first, and the second
// derivatives (where the pass wants them) come from the energy driver, or in the property route
// from differences. A relaxation that diverges stops the run here.
void evaluate_pass(StageRun& run, PassSettings& p, const EnergyRequest& request) {
  Stage& stage = run.stage;
  StageArrays& a = run.a;
  if (!ltrue(stage.model.polarisabilities.induce)) {
    run.e = evaluate(stage, run.twobody, run.threebody, run.torsion, a, p.g, request);
    run.etot = run.e;
  } else {
    // The lattice energy of the permanent moments. Its gradient goes to the column this pass
    // fills, never over G1, which a gradient-only pass still needs for the update.
    EnergyRequest gradient_only = request;
    gradient_only.order = 1;
    FArray<double, 2> dummy4(1, 1), dummy5(1, 1);
    ++stage.varsav.evaluations;
    EnergyOutputs out = stage_outputs(a, p.g, dummy4.view(), dummy5.view());
    std::optional<Crystal> run_structure;
    const Crystal& point = stage.line_trial ? stage.line_trial->crystal : run_structure.emplace(run_crystal(stage.model, stage.coanis));
    evaluate_structure(stage.settings, point, run.twobody, run.threebody, run.torsion, gradient_only, out);
    run.e = out.etot;
    run.permanent_terms.emplace(stage.workspace->record);
    FArray<double, 2> dummy1(1, 1), dummy2(1, 1);
    EnergyOutputs induced = stage_outputs(a, 1, dummy1.view(), dummy2.view());
    induced.grad = FView<double, 1>(a.gdiff.data(), {a.gdiff.size()});
    // The induced dipoles made self-consistent; then the second derivatives, after which the
    // gradient with the induced dipoles in place goes to column g.
    // The curvature in the dipoles is checked where the stage starts and where it ends.
    iterate(stage.induced_moments, stage.settings, point, run.twobody, run.threebody, run.torsion, request, induced, run.ikind,
            0.0, ltrue(p.first_or_final));
    p.eind = induced.etot;
    run.etot = run.e + p.eind;
    run.induced_gradient.keep(a);
    // The minimiser's matrix is the energy driver's analytic one of the permanent moments, with
    // symmetry tables or without: the induction's curvature comes in through the minimiser's
    // updates. Differences of gradients with the dipoles made self-consistent at every displaced
    // structure cost five induction iterations per variable (120 for the 24 variables of four
    // small molecules); they are made for the final properties and in the property route, also
    // with symmetry tables. A matrix stored by R2ND is read instead.
    const bool stored_matrix = ltrue(stage.settings.symmetry_switches.word2) && !run.symmetric();
    if (!run.properties_route() && !stored_matrix) {
      if (run.symmetric() || request.order >= 2) run.e = evaluate(stage, run.twobody, run.threebody, run.torsion, a, p.g, request);
    } else {
      numerical_matrix(stage.induced_moments, stage.settings, run.twobody, run.threebody, run.torsion, a, p.g, run.ikind, request,
                       stage.coanis);
    }
    run.induced_gradient.give(a, p.g);
    // The differences leave the induction energy of a displaced structure behind; the report
    // shows that of the structure as it stands.
    stage.induced_moments.eeind = p.eind;
  }
  // An energy that keeps falling far below any crystal's: the relaxation diverges.
  if (!ltrue(stage.workspace->record.cerrfl)) {
    const StageControl& itcntl = stage.itcntl;
    if (!(std::fabs(run.etot) < kLargestShownEnergy)) stop_energy_beyond_any_crystal(stage.model, run.etot, itcntl.cycle);
    if (run.divergence.falls_without_bound(energy_per_site(stage.model, run.etot))) {
      stop_falling_energy(energy_per_site(stage.model, run.etot), itcntl.cycle);
    }
  }
  // The first contact list of the stage.
  p.initial = stage.itcntl.cycle == 0 || (run.first_pass && !run.with_block);
  if (ltrue(stage.settings.contact_switch.requested) && p.initial) {
    contact_snapshot(stage.workspace->record.contacts, stage.settings.contact_settings.pairs_kept);
  }
}

// The final second derivatives, when the pass computes the final properties: in the property
// route the phonons give them (and the rest of the pass prints nothing more); with induction the
// differences, with symmetry tables or without (the elastic constants, the projected blocks and
// their eigenvalues are those of the lattice energy plus the induction energy, whose curvature
// the permanent moments' matrix lacks); otherwise with symmetry tables the energy driver, without
// them its analytic matrix kept in fort.30.
void final_properties_matrix(StageRun& run, PassSettings& p, const EnergyRequest& request) {
  Stage& stage = run.stage;
  StageArrays& a = run.a;
  const EnergyRequest final_request = stage_request(stage, 2, p.term_mask, ltrue(p.print), ltrue(p.first_or_final));
  if (run.properties_route()) {
    const PhononModes modes{a.dyn.view(), a.evec.view(), a.freq.view(), a.nph};
    p.phonons = phondif(stage.induced_moments, stage.settings, difference_arrays(a, run.twobody, run.threebody, run.torsion, p.g),
                        modes, final_request, stage.coanis);
    run.phonons = p.phonons || run.phonons;
    p.print = shared::kFalse;
  } else if (ltrue(stage.model.polarisabilities.induce)) {
    // The induced moments have no analytic second derivatives: differences of the gradients with
    // the induction made self-consistent at every displaced structure.
    numerical_matrix(stage.induced_moments, stage.settings, run.twobody, run.threebody, run.torsion, a, p.g, run.ikind,
                     final_request, stage.coanis);
  } else if (run.symmetric()) {
    run.e = evaluate(stage, run.twobody, run.threebody, run.torsion, a, p.g, final_request);
  } else {
    analytic_final_matrix(stage, run.twobody, run.threebody, run.torsion, a, p.g, final_request,
                          request.order >= 2 && request.mode == 2);
  }
  if (ltrue(stage.model.polarisabilities.induce)) {
    run.induced_gradient.give(a, p.g);
    stage.induced_moments.eeind = p.eind;
  }
  // The rest of the pass (the eigenvector search) evaluates with the stage's own strain mode.
  p.strain_mode = relaxation_strain_mode(stage.itcntl);
}

// The minimiser's step: in a symmetry-adapted run in the totally symmetric coordinates (with
// the judgement of the full gradient at the final pass, and the eigenvector search of SEIG);
// the Hessian made ready for it where the pass computed one (factorised, HMOL's Cholesky step
// possibly taken already), or a scaled identity where it starts without one.
void minimiser_step(StageRun& run, const PassSettings& p, bool factor_hmol, bool hmol_cholesky) {
  Stage& stage = run.stage;
  StageControl& itcntl = stage.itcntl;
  MinimiserSizes& mstmi = stage.mstmi;
  StageArrays& a = run.a;
  if (run.symmetric()) {
    run.nneg = 0;
    projct(stage.model, stage.tables, run.variables(), a.hmol.view(), StageArrays::column(a.gmol, p.g), a.tmat.view(),
           a.symms.view(), a.symss.view(), a.symsm.view(), a.wkm.view(), a.hsym.view(), StageArrays::column(a.gsym, p.g), a.m,
           a.t, itcntl.order, run.symmetric_block, run.nneg, itcntl.mode, ltrue(p.print));
    // The final pass has the second derivatives (the pass before it reset the order to 3).
    if (itcntl.loop_state >= 2 && itcntl.order >= 2) {
      run.residual = residual_gradient(stage.tables, run.variables(), a.hmol.view(), StageArrays::column(a.gmol, p.g),
                                       a.tmat.view(), run.symmetric_block, itcntl.mode, stage.settings.acrlx,
                                       symmetric_site_tolerance(stage.model, run.variables()));
      run.negative_representations = negative_representations(stage.tables, a.wkm.view(), itcntl.constant_volume());
    }
    if (p.final_properties) {
      eigsch(stage, run.twobody, run.threebody, run.torsion, a, p.g, run.ikind, run.e, p.strain_mode, p.term_mask,
             run.update_flag);
    }
    if (ltrue(stage.hessian_updates.request_search)) {
      // MAXI bounds the search's relaxation too: with the cycles used up, the point found is
      // evaluated once more as the final structure, and the relaxation does not go on from it.
      if (itcntl.cycle_limit > 0 && itcntl.cycle_limit_reached()) run.final_pass_at_search_point = true;
      return;
    }
    if (ltrue(stage.cstiff) && itcntl.order >= 2) {
      factor_hessian(stage, a.hsym, a);
    } else if (run.ikind <= 0 && itcntl.order == 1) {
      identity_start(stage, a.hsym, a.gsym, true);
    }
    if (itcntl.loop_state == 1 && itcntl.order >= 1) {
      mstmin(stage, a.hsym.view(), StageArrays::column(a.gsym, 1), StageArrays::column(a.gsym, 2), a.delsym.view(),
             a.wk6n.view(), run.alpha, mstmi.nvar, run.ikind, mstmi.lda, run.update_flag);
    }
    prodel(stage.tables, a.delsym.view(), a.del.view(), a.tmat.view(), a.m, a.t, run.symmetric_block);
    return;
  }
  if (factor_hmol) {
    if (!hmol_cholesky) factor_hessian(stage, a.hmol, a, true);
  } else if (run.ikind <= 0 && itcntl.order == 1) {
    identity_start(stage, a.hmol, a.gmol, false);
  }
  // An energy-only pass has no gradient to follow.
  if (itcntl.loop_state == 1 && itcntl.order >= 1) {
    mstmin(stage, a.hmol.view(), StageArrays::column(a.gmol, 1), StageArrays::column(a.gmol, 2), a.del.view(), a.wk6n.view(),
           run.alpha, mstmi.nvar, run.ikind, mstmi.lda, run.update_flag);
  }
}

// One pass of the relaxation: its evaluation, the final properties where they are due, the
// lattice properties and the minimiser's step, then the move to the next trial point (rellat).
// Returns false when the relaxation has ended.
bool relaxation_pass(StageRun& run) {
  Stage& stage = run.stage;
  StageControl& itcntl = stage.itcntl;
  StageArrays& a = run.a;
  PassSettings p = begin_pass(run);
  const EnergyRequest request = stage_request(stage, p.strain_mode, p.term_mask, ltrue(p.print), ltrue(p.first_or_final));
  evaluate_pass(run, p, request);
  p.print = shared::lword(p.last_pass || stage.settings.print_levels.mini >= 3);
  // Sites too close: no properties and no step; the step routine ends the run.
  if (!ltrue(stage.workspace->record.cerrfl)) {
    if (p.final_properties) final_properties_matrix(run, p, request);
    // The table of the pass: the terms of the permanent moments at the structure as it stands,
    // beside the induction energy, which with them make up ETOT.
    if (ltrue(stage.model.polarisabilities.induce) && run.permanent_terms) run.permanent_terms->restore(stage.workspace->record);
    // Under FIX the molecules held fixed are no variables: the matrix the pass computed (or read
    // back) leaves their rows and columns empty, and they are taken out of it before it is
    // factorised, projected or its elastic constants are formed. In symmetry-adapted coordinates
    // the turns that move nothing take their springs here, before the projection. fort.30 keeps
    // the matrix as computed.
    if ((run.variables().fix || run.symmetric()) && itcntl.order >= 2) {
      hold_fixed_molecules(stage.model, a.hmol.view(), run.variables());
    }
    // Where the pass goes on to factorise HMOL for the minimiser, its Cholesky step is taken
    // first: the relaxed elastic stiffness is then read off the factor (the Schur complement of
    // the strains is the trailing 6 × 6 block's L·Lᵀ) instead of factorising the molecular block
    // a second time, the largest cost of a large crystal's pass.
    const MinimiserSizes& mstmi = stage.mstmi;
    const bool factor_hmol = !run.symmetric() && ltrue(stage.cstiff) && itcntl.order >= 2;
    // The structure whose phonons this pass computed is judged as the relaxation judges its
    // convergence, before the matrix is factorised.
    if (p.phonons) {
      run.stationary = judge_stationary(stage.model, run.variables(), a.hmol.view(), StageArrays::column(a.gmol, p.g),
                                        stage.settings.acrlx,
                                        run.symmetric() ? symmetric_site_tolerance(stage.model, run.variables()) : StepTolerance{});
    }
    const bool hmol_cholesky = factor_hmol && mstmi.nvar == a.m && mstmi.lda == a.m &&
                               shared::factor_cholesky(a.hmol.view(), mstmi.nvar, mstmi.lda, 1e-100, stage.inverse_hessian);
    // Without symmetry tables the structure a relaxation ends at is judged by the curvature of
    // its final second derivatives, over the variables it relaxed: a positive definite matrix
    // (the minimiser's Cholesky factor exists) is a minimum; otherwise the eigenvalues say. (The
    // verdict is given where the relaxation converged, which with MAXI 0 the minimiser's call of
    // this pass decides.)
    if (factor_hmol && p.last_pass) {
      if (hmol_cholesky) {
        run.curvature = CurvatureJudgement{};
        run.curvature.judged = true;
      } else {
        run.curvature = judge_curvature(a.hmol.view(), mstmi.nvar, a.m);
      }
    }
    ltprop(stage, a.site_matrix(), StageArrays::column(a.gsite, p.g), StageArrays::column(a.gmol, p.g), a.hmol.view(),
           a.wk6n.view(), run.etot, a.n, a.m, run.update_flag, run.ikind);
    if (p.initial) run.e0 = run.etot;
    minimiser_step(run, p, factor_hmol, hmol_cholesky);
  }
  run.first_pass = false;
  // A new Hessian asked for: the next pass recomputes it at the same structure.
  const HessianUpdates& hessian_updates = stage.hessian_updates;
  FArray<double, 2>& w = run.symmetric() ? a.hsym : a.hmol;
  if (ltrue(hessian_updates.request_maxu) || ltrue(hessian_updates.request_wcal) ||
      (run.symmetric() && ltrue(hessian_updates.request_search))) {
    settle_inverse_hessian(stage, w);
    return itcntl.loop_state < 3;
  }
  if (itcntl.loop_state >= 3) return false;
  if (itcntl.loop_state == 1 && !step_finite(a.del.view(), stage.mstsav.alpha2)) stop_step_not_finite(itcntl.cycle);
  rellat(stage, run.twobody, a.del.view(), run.alpha, run.ikind);
  settle_inverse_hessian(stage, w);
  return itcntl.loop_state < 3;
}

// The stage's end: the judgements of the outcome (the residual charge, the full gradient of a
// symmetry-adapted relaxation), the energies kept for a later stage, the iteration count and
// the end-of-run report; the property route's records of the summary file, or the VOID scan.
void end_stage(StageRun& run, int void_flag) {
  Stage& stage = run.stage;
  StageEnergies& varsav = stage.varsav;
  stage.inverse_hessian = shared::FactoredInverse();
  warn_residual_charge(stage.model, stage.settings);
  // The verdicts on the structure the stage ends at, not on one it passed on the way (a saddle
  // point that the eigenvector search left).
  bool route_given = false;
  // The curvature of the final second derivatives is judged without symmetry tables alone.
  const bool curvature_judged = run.curvature.judged && converged_outcome(stage.cexit.outcome);
  if (run.symmetric()) {
    judge_full_gradient(run.variables(), run.residual, run.nneg, run.negative_representations, stage.cexit);
    route_given = converged_outcome(stage.cexit.outcome) && run.nneg > 0 && !run.negative_representations.empty();
  } else if (curvature_judged) {
    run.nneg = run.curvature.negatives;
    if (run.curvature.negatives > 0) {
      warn_plain_saddle(stage.model, stage.settings, stage.coanis, stage.start, run.curvature, stage.itcntl.mode);
      route_given = true;
    }
  }
  varsav.curvature_judged = curvature_judged;
  if (ltrue(stage.prop.stiffness_valid)) warn_if_unstable(stage.settings, stage.prop.stiffness, route_given);
  // The phonons of a structure the relaxation accepted are those of a stationary point.
  if (run.stationary.judged && !run.stationary.stationary && !converged_outcome(stage.cexit.outcome)) {
    warn_not_stationary(stage.model, run.variables(), run.stationary, stage.cexit.outcome);
  }
  if (stage.settings.symmetry_switches.word5 > 0 && !run.symmetric()) note_search_not_run();
  varsav.e0 = run.e0;
  varsav.etot = run.etot;
  varsav.nneg = run.nneg;
  varsav.update_flag = run.update_flag;

  // The iteration count and the end-of-run report; the property route always reports and adds
  // its records to the summary file, the relaxation route scans the VOID points.
  if (stage.settings.rest.dbas == 1 && output_on()) fortio::write(6, R"(/,'Number of iterations = ',I8,/)", stage.itcntl.cycle);
  if (stage.settings.rest.dbas == 1 || run.properties_route()) change(stage, run.e0, run.etot, run.nneg);
  if (run.properties_route()) {
    property_summary(stage.prop, run.phonons, run.a, run.variables().free_body_rows());
  } else if (ltrue(void_flag)) {
    ensure_matrices(run.a, run.route);
    void_section(stage, run.twobody, run.threebody, run.torsion, run.a, std::clamp(stage.itcntl.gradient_column, 1, 2));
  }
  varsav.matrix_elements = run.a.hsite.size() + run.a.hmol.size();
}

// One stage of either route.
void run_stage(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int void_flag,
               StageRoute route) {
  // The stage's variables hold while it runs (the requests it makes name them); an evaluation
  // made outside a stage takes those its own layout implies.
  struct HeldWhileRunning {
    Stage& stage;
    ~HeldWhileRunning() { stage.variables.reset(); }
  } variables_held{stage};
  StageRun run(stage, twobody, threebody, torsion, route);
  begin_stage(run, void_flag);
  // A finished stage (loop state 3) continued by a STAR line without a settings block only
  // reports.
  if (stage.itcntl.loop_state < 3) {
    while (relaxation_pass(run)) {
    }
  }
  end_stage(run, void_flag);
}

}  // namespace

void varno(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int void_flag) {
  run_stage(stage, twobody, threebody, torsion, void_flag, StageRoute::Varn);
}

void props(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int void_flag) {
  run_stage(stage, twobody, threebody, torsion, void_flag, StageRoute::PropertyResults);
}

}  // namespace kalmort
