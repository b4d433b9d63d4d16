// minimiser/relaxation/numerical_hessian.cpp — second derivatives by differences of gradients,
// and the derivative file fort.30.
#include "relaxation/numerical_hessian.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "lattice_sums/assembly.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::ltrue;

constexpr double kStep = 0.001;  // lattice units, radians or plain strain
constexpr const char* kHeader = "KALMORT second derivatives, order M =";
constexpr int kHeaderLength = 37;

[[noreturn]] void derivative_file_error(const std::string& what) {
  fortio::write(6, R"(/,' ERROR - R2ND: ',A,/,' The stored second derivatives cannot be used',/)", what);
  fortio::stop(fortio::kFatal);
}

// The strains e1 .. e6 (xx, yy, zz, yz, zx, xy; the shears engineering shears) move the cell by
// 1 + ε(e), ε(e) symmetric with the shears halved off the diagonal: the row and column of
// strain s, and the matrix of a unit strain s.
constexpr int kStrainRow[6] = {0, 1, 2, 1, 0, 0};
constexpr int kStrainColumn[6] = {0, 1, 2, 2, 2, 1};
std::array<std::array<double, 3>, 3> unit_strain(int s) {
  std::array<std::array<double, 3>, 3> e{};
  const int i = kStrainRow[s - 1], j = kStrainColumn[s - 1];
  e[i][j] = i == j ? 1.0 : 0.5;
  e[j][i] = e[i][j];
  return e;
}

}  // namespace

void remove_stress_terms(FView<double, 2> hmol, FView<double, 1> g, const MoleculeCounts& counts) {
  // The strain gradient of a displaced structure is taken for a strain δ applied to that
  // strained cell: (1 + ε(δ))(1 + ε(e)) = 1 + ε(e) + ε(δ) + ε(δ)ε(e), whose strain is e + δ plus
  // the strain of ½ (ε(δ)ε(e) + ε(e)ε(δ)) (the rest of the product is a turn of the whole
  // crystal). Differencing it over e therefore adds to ∂²E/∂e_a∂e_b the gradient times the
  // strain of ½ (ε_a ε_b + ε_b ε_a), which is taken out here.
  for (int a = 1; a <= 6; ++a) {
    const auto ea = unit_strain(a);
    for (int b = a; b <= 6; ++b) {
      const auto eb = unit_strain(b);
      double term = 0.0;
      for (int k = 1; k <= 6; ++k) {
        const int i = kStrainRow[k - 1], j = kStrainColumn[k - 1];
        double product = 0.0;  // component (i, j) of ½ (ε_a ε_b + ε_b ε_a)
        for (int l = 0; l < 3; ++l) product += 0.5 * (ea[i][l] * eb[l][j] + eb[i][l] * ea[l][j]);
        // A shear strain is twice its off-diagonal component.
        term += g(counts.strain_row(k)) * (i == j ? product : 2.0 * product);
      }
      const int ra = counts.strain_row(a), rb = counts.strain_row(b);
      hmol(ra, rb) -= term;
      if (rb != ra) hmol(rb, ra) -= term;
    }
  }
}

void write_derivative_file(FView<double, 2> h, int m) {
  fortio::write(kDerivativeUnit, "A,I8", kHeader, m);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(m) * static_cast<std::size_t>(m));
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= m; ++i) values.push_back(h(i, j));
  }
  fortio::write(kDerivativeUnit, "5E16.8", values);
}

void read_derivative_file(FView<double, 2> h, int m) {
  fortio::rewind_unit(kDerivativeUnit);
  if (!fortio::unit_file_exists(kDerivativeUnit)) {
    derivative_file_error("the derivative file " + fortio::unit_file_name(kDerivativeUnit) + " does not exist");
  }
  std::string header(kHeaderLength, ' ');
  int stored = 0;
  fortio::ReadOutcome r = fortio::read_status(kDerivativeUnit, "A37,I8", header, stored);
  if (r.status != 0 || header != kHeader) {
    derivative_file_error("the derivative file " + fortio::unit_file_name(kDerivativeUnit) +
                          " does not begin with a matrix header");
  }
  if (stored != m) {
    fortio::write(6, R"(/,' ERROR - R2ND: the derivative file holds a matrix of order',I8,/,)"
                     R"(' but this structure has',I8,' relaxation variables',/)",
                  stored, m);
    fortio::stop(fortio::kFatal);
  }
  std::vector<double> values(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
  r = fortio::read_status(kDerivativeUnit, "5E16.8", values);
  if (r.status != 0) {
    derivative_file_error("the matrix on " + fortio::unit_file_name(kDerivativeUnit) + " is short or unreadable (" +
                          r.message + ")");
  }
  std::size_t k = 0;
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= m; ++i) h(i, j) = values[k++];
  }
  fortio::rewind_unit(kDerivativeUnit);
}

void frcdif(InducedMoments& induced_moments, RunSettings& settings, const DifferenceArrays& arrays, int ikind,
            const EnergyRequest& request, const AnisotropyAxes& coanis) {
  const FView<int, 2> list2 = arrays.list2, list3 = arrays.list3, list4 = arrays.list4;
  const FView<double, 2> hmol = arrays.hmol;
  const FView<double, 2> gdiff = arrays.gdiff;
  const FView<double, 2> symms = arrays.symms;
  const int m = arrays.m;
  // A gradient-only pass has no use for a matrix: its HMOL is the minimiser's inverse Hessian,
  // which neither a stored matrix nor a computed one may replace.
  if (request.order < 2) return;
  const int mode = request.mode;

  if (ltrue(settings.symmetry_switches.word2)) {
    read_derivative_file(hmol, m);
    settings.symmetry_switches.word2 = kFalse;
    return;
  }
  const RunModel& model = model_of(request);
  const bool induction = ltrue(model.polarisabilities.induce);

  // Every displaced structure is placed from the crystal as it stands; the run's own structure
  // is left as it is.
  const Crystal reference = run_crystal(model, coanis);
  Crystal trial;
  // The displaced evaluations make no contact pass; the caller's contact state (in the record
  // of the workspace it hands down, which they share) stays as its own evaluation left it.
  EvaluationRecord* const caller_record = request.workspace != nullptr ? &request.workspace->record : nullptr;
  const int contacts_active = caller_record != nullptr ? caller_record->contacts_active : kFalse;
  FView<double, 1> x(symms.data(), {m});
  for (int i = 1; i <= m; ++i) x(i) = 0.0;
  // Gradients of the displaced structures, without print-out and without contact pass.
  EnergyRequest displaced = request;
  displaced.structure_moves = true;
  displaced.order = 1;
  displaced.first_or_final = false;
  displaced.print_ranges = false;
  displaced.no_contacts = true;

  // The displacements are placed as the relaxation mode of the request's layout would place
  // them (3 and 4 under FIX); the strain rows need the cell to follow the strain variables,
  // also in a constant-volume relaxation (the analytic final evaluation is made with strain
  // derivatives as well).
  RelaxationVariables own_variables;
  const RelaxationVariables& variables = variables_of(request, own_variables);
  const int place_mode = (variables.fix ? 3 : 1) + (mode >= 2 ? 1 : 0);
  // Under FIX the molecules held fixed are no variables: their rows and columns stay empty, as in
  // the energy driver's own matrix. Displacing them would couple them to the free molecules
  // around them (by halves, after the symmetrising) and hand the minimiser steps for atoms that
  // are to stay where they are: the differences below pass over their rows.

  FArray<double, 2> work_site(1, 1);  // the matrix arguments are not written at order 1
  FArray<double, 2> work_mol(1, 1);
  auto place = [&] { trial = placed_crystal(model, settings, reference, x, 1.0, place_mode, coanis); };
  auto outputs = [&](int column) {
    return EnergyOutputs{work_site.view(), work_mol.view(), arrays.gsite, FView<double, 1>(gdiff.at(1, column), {m}),
                         arrays.wk6n, arrays.wkn1, arrays.wkn2, arrays.wkl, arrays.wkn3, arrays.n, m, arrays.l};
  };

  // Five gradients per variable, at +h, +2h, -2h, -h and back at the reference; the gradient
  // columns 1, 2, 3, 4 and 9 of GDIFF receive them. With induction each is the gradient with the
  // induced dipoles of its own displaced structure in place, which at self-consistency is that of
  // the lattice energy plus the induction energy (the energy is stationary in the dipoles), the
  // gradient the stage hands the minimiser. The dipoles of one displacement start the next, and
  // those of the reference are left for the rest of the stage. Differencing these gradients costs
  // five induction iterations per variable, where second differences of energies would cost nine
  // per pair of variables, and it keeps the digits the energies' differences lose.
  constexpr double kSteps[5] = {kStep, kStep, -4.0 * kStep, kStep, kStep};
  constexpr int kColumns[5] = {1, 2, 3, 4, 9};
  for (int i = 1; i <= m; ++i) {
    if (variables.is_held(i)) {
      for (int j = 1; j <= m; ++j) hmol(i, j) = 0.0;
      continue;
    }
    for (int k = 0; k < 5; ++k) {
      x(i) += kSteps[k];
      if (k == 4) x(i) = 0.0;  // exactly the reference, not a sum of steps
      place();
      EnergyOutputs out = outputs(kColumns[k]);
      if (induction) {
        iterate(induced_moments, settings, trial, list2, list3, list4, displaced, out, ikind, kDifferenceDipoleTolerance);
      } else {
        evaluate_structure(settings, trial, list2, list3, list4, displaced, out);
      }
    }
    // Row i: the derivative of every gradient component j along variable i,
    // [8 (g(+h) − g(−h)) − (g(+2h) − g(−2h))] / (12 h).
    for (int j = 1; j <= m; ++j) {
      hmol(i, j) = (8.0 * (gdiff(j, 1) - gdiff(j, 4)) - gdiff(j, 2) + gdiff(j, 3)) / (12.0 * kStep);
    }
    x(i) = 0.0;
  }
  for (int i = 1; i <= m; ++i) {
    for (int j = i + 1; j <= m; ++j) {
      const double s = 0.5 * (hmol(i, j) + hmol(j, i));
      hmol(i, j) = s;
      hmol(j, i) = s;
    }
  }
  // The strain rows are never held, so column 9 holds the gradient of the structure as it stands.
  if (mode >= 2) remove_stress_terms(hmol, FView<double, 1>(gdiff.at(1, 9), {m}), model.molecule_counts);

  // The same springs as the energy driver gives its own matrix, so that this one can take its
  // place wherever that one is inverted.
  if (variables.springs_in_evaluations() && variables.counts.molecules >= 1) add_springs(model, variables, hmol, m);

  if (caller_record != nullptr) caller_record->contacts_active = contacts_active;
  write_derivative_file(hmol, m);
}

}  // namespace kalmort
