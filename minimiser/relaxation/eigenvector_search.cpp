// minimiser/relaxation/eigenvector_search.cpp — SEIG: scans along eigenvectors of the
// projected second-derivative blocks for a structure of lower energy than the relaxed one.
#include "relaxation/eigenvector_search.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "input/symmetry_tables.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "evaluation/energy_terms.hpp"
#include "potentials/pair_batch.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "relaxation/symmetry_projection.hpp"
#include "relaxation/verdicts.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {
namespace {

// A negative eigenvalue of the totally symmetric block: below −1e-6 as a single-precision
// constant holds it.
constexpr double kNegativeCurvature = -9.999999974752427e-7;
// An eigenvalue block holding uniform translations is searched only when its lowest value is
// clearly not one of their zeros.
constexpr double kZeroEigenvalue = 1.0e-6;
// The least energy gain (internal units) for which a point of the scan is taken.
constexpr double kLeastGain = 1.0e-6;
constexpr int kScans = 3;

// The lowest point along one sense of an eigenvector: followed while the energy falls.
struct RunningMinimum {
  double energy;
  int step = 0;          // the step of the last update (0: none)
  bool frozen = false;   // a point not below the minimum was met

  explicit RunningMinimum(double start) : energy(start) {}
  void see(double e, int s) {
    if (frozen) return;
    if (e < energy) {
      energy = e;
      step = s;
    } else {
      frozen = true;
    }
  }
};

// Displacement of step s: h, −h, 2h, −2h, ...
double displacement_of(int s, double h) { return (s % 2 == 1 ? 1.0 : -1.0) * ((s + 1) / 2) * h; }

struct BestPoint {
  bool found = false;
  double energy = 0.0;
  int step = 0;
  std::vector<double> direction;
};

// One scan over the representations and eigenvectors of the settings with step h.
BestPoint scan(const InterfaceTables& tables, const EigenvectorSearchSettings& eigsh, int level, int negatives, double eref, double h, FView<double, 2> tmat, FView<double, 2> vectors,
               FView<double, 1> values, int m, bool constant_volume, const EnergyAlong& energy_at) {
  BestPoint best;
  best.energy = eref;
  std::vector<double> direction(static_cast<std::size_t>(m));
  FView<double, 1> dir(direction.data(), {m});
  const bool out = output_on();
  for (int r = eigsh.first_rep; r <= eigsh.last_rep; ++r) {
    const int p = block_first_column(tables, r);
    const int functions = active_functions(tables, r, constant_volume);
    const int columns = functions * representation_kind(tables, r);
    if (columns <= 0) continue;
    if (tables.basxq.lin_fn_count(r) > 0 && !(std::fabs(values(p)) > kZeroEigenvalue)) continue;
    const int last = std::min(functions, level == 1 ? negatives : eigsh.last_vector);
    for (int j = eigsh.first_vector; j <= last; ++j) {
      for (int i = 1; i <= m; ++i) {
        double s = 0.0;
        for (int l = 1; l <= columns; ++l) s += tmat(i, p - 1 + l) * vectors(l, p - 1 + j);
        dir(i) = s;
      }
      RunningMinimum up(eref);
      RunningMinimum down(eref);
      for (int s = 1; s <= eigsh.steps; ++s) {
        const double d = displacement_of(s, h);
        const double e = energy_at(dir, d);
        if (out) fortio::write(6, "2I15,F16.4,E20.12", r, j, d, e);
        (s % 2 == 1 ? up : down).see(e, s);
      }
      const RunningMinimum& lower = down.energy < up.energy ? down : up;
      if (lower.step > 0 && lower.energy < best.energy) {
        best.found = true;
        best.energy = lower.energy;
        best.step = lower.step;
        best.direction = direction;
      }
    }
  }
  return best;
}

}  // namespace

SearchOutcome search_eigenvectors(const InterfaceTables& tables, EigenvectorSearchSettings& eigsh, int level, int negatives, double eref, FView<double, 2> tmat,
                                  FView<double, 2> vectors, FView<double, 1> values, int m, bool constant_volume,
                                  const EnergyAlong& energy_at) {
  if (output_on()) {
    fortio::write(6, R"(/,' REPRESENTATION     EIGENVALUE    DISPLACEMENT','              ENERGY',/,46X,E16.8)", eref);
  }
  SearchOutcome outcome;
  for (int k = 1; k <= kScans; ++k) {
    const double h = (eigsh.upper - eigsh.lower) / (eigsh.steps - 1);
    BestPoint best = scan(tables, eigsh, level, negatives, eref, h, tmat, vectors, values, m, constant_volume, energy_at);
    // Without a negative eigenvalue the scan only surveys the surface.
    if (negatives == 0) return outcome;
    if (best.found && eref - best.energy >= kLeastGain) {
      outcome.found = true;
      outcome.direction = std::move(best.direction);
      outcome.displacement = displacement_of(best.step, h);
      return outcome;
    }
    eigsh.lower *= 0.1;
    eigsh.upper *= 0.1;
  }
  fortio::write(6, R"(/,' Error - cannot locate a lower energy along a',' negative eigenvalue',/)");
  fortio::stop(fortio::kFatal);
}

void eigsch(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, StageArrays& a, int g,
            int /*ikind*/, double& energy, int strain_mode, int term_mask, int& update_flag) {
  StageControl& itcntl = stage.itcntl;
  StagePrintSwitches& varctl = stage.varctl;
  const int level = stage.settings.symmetry_switches.word5;
  const int units = varctl.varn_units;
  const int flag = update_flag;
  const int order = itcntl.order;
  const double eref = energy;
  const bool constant_volume = itcntl.mode == 1 || itcntl.mode == 3;

  int negatives = 0;
  if (level >= 1) {
    const int its = totally_symmetric_representation(stage.tables);
    const int p = block_first_column(stage.tables, its);
    const int n = active_functions(stage.tables, its, constant_volume);
    for (int i = 0; i < n; ++i) {
      if (a.wkm(p + i) < kNegativeCurvature) ++negatives;
    }
  }

  if (level == 1 && negatives == 0) {
    // The negative curvature that brought the user here lies, if anywhere, in the other
    // representations, which the search does not follow.
    int outside = 0;
    for (const NegativeRepresentation& r : negative_representations(stage.tables, a.wkm.view(), constant_volume)) outside += r.count;
    note_nothing_to_search(outside);
  }
  if (level >= 1 && !(level == 1 && negatives == 0)) {
    varctl.varn_units = 0;
    update_flag = 0;
    // The trial points are structures of their own, placed from the crystal as it stands.
    const Crystal reference = run_crystal(stage.model, stage.coanis);
    itcntl.order = 0;
    // The trial points must leave nothing behind: the energy terms and the close-sites flag
    // go back to those of the reference when the search ends.
    EvaluationRecord& record = stage.workspace->record;
    const EnergyTerms terms = record.engs;
    const NonEwaldTotals direct_terms = record.dngs;
    const EwaldDipoleSums polarisation = record.rrfpol;
    RealSpaceEnergies& real_space_energies = stage.workspace->real_space.batch.record;
    const RealSpaceEnergies ranges = real_space_energies;
    const int too_close = record.cerrfl;

    EnergyRequest request = stage_request(stage, strain_mode, term_mask, false, false);
    request.no_contacts = true;
    request.structure_moves = true;
    const EnergyAlong energy_at = [&](FView<double, 1> direction, double d) {
      const Crystal trial = placed_crystal(stage.model, stage.settings, reference, direction, d, itcntl.mode, stage.coanis);
      ++stage.varsav.evaluations;
      EnergyOutputs out{a.site_matrix(), a.hmol.view(), StageArrays::column(a.gsite, g),
                        StageArrays::column(a.gmol, g), a.wk6n.view(), a.wkn1.view(), a.wkn2.view(),
                        a.wkl.view(), a.wkn3.view(), a.n, a.m, a.l};
      frcnst(trial, twobody, threebody, torsion, request, out);
      take_evaluation_times(stage.settings, request);
      return out.etot;
    };
    SearchOutcome outcome = search_eigenvectors(stage.tables, stage.eigsh, level, negatives, eref, a.tmat.view(), a.symsm.view(), a.wkm.view(),
                                                a.m, constant_volume, energy_at);
    if (outcome.found) {
      // The structure moves: the point found becomes the run's.
      FView<double, 1> direction(outcome.direction.data(), {a.m});
      place_run_crystal(stage.model, stage.settings, reference, direction, outcome.displacement, itcntl.mode, stage.coanis);
      itcntl.loop_state = 1;
      stage.hessian_updates.request_search = shared::kTrue;
    }
    record.engs = terms;
    record.dngs = direct_terms;
    record.rrfpol = polarisation;
    real_space_energies = ranges;
    record.cerrfl = too_close;
  }

  itcntl.order = order;
  varctl.varn_units = units;
  update_flag = flag;
  energy = eref;
  stage.settings.symmetry_switches.word5 = 0;
}

}  // namespace kalmort
