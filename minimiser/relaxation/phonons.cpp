// minimiser/relaxation/phonons.cpp — zone-centre phonons by differences of analytic gradients.
#include "relaxation/phonons.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "eigen_solver.hpp"
#include "lattice_sums/assembly.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "math_constants.hpp"
#include "physical_constants.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::ltrue;

// Displacement of the differences: lattice units, radians or plain strain. With induction every
// displaced gradient is that of the lattice energy plus the induction energy, its dipoles made
// self-consistent to kDifferenceDipoleTolerance of their size: a displacement of kStep moves
// them by some 1e-6 of it, so the differences keep seven of their digits.
constexpr double kStep = 1e-6;
// e²/(4πε₀) over the atomic mass unit (m³ s⁻²), and 4π² × 10²⁴: an eigenvalue in
// e²/(4πε₀ L) per squared coordinate and amu, times kCoulombPerAmu / (kFourPiSquaredTera ×
// (L in m)³), is ν² in THz².
using shared::kCoulombPerAmu;
constexpr double kFourPiSquaredTera = 3.947841760435743e25;
// A principal moment this far below the molecule's largest is the axis of a linear molecule.
constexpr double kLinearMoment = 1e-8;

// The axis matrices of the rotating molecules of CRYSTAL, as rtaxes takes them.
FView<double, 3> axes_of(Crystal& crystal) {
  return FView<double, 3>(crystal.rotation.data(), {3, 3, crystal.rotation.extent(3)});
}

// The principal axes of inertia come with the molecule tables; a rotating molecule whose axes
// were never set (an all-zero matrix) cannot be given its librations: the run stops naming it
// rather than report rotations about no axis.
void require_principal_axes(const RunModel& model, int nrot) {
  for (int mol = 1; mol <= nrot; ++mol) {
    bool set = false;
    for (int j = 1; j <= 3 && !set; ++j) {
      for (int i = 1; i <= 3 && !set; ++i) set = model.molecule_frames.principal_axes(i, j, mol) != 0.0;
    }
    if (set) continue;
    if (output_on()) {
      fortio::write(6, R"(/,' ERROR - molecule ',I4,' has no principal axes of inertia: the phonon frequencies',)"
                       R"(' need the axes of every rotating molecule',/)",
                    fortio::wide(mol));
    }
    fortio::stop(fortio::kFatal);
  }
}

// Mass weights of the NPH molecular coordinates: 1/√mass for each translation of a molecule or
// ion, 1/√I for the rotation about a principal axis of moment I; 0 for the axis of a linear
// molecule (a moment below 1e-8 of the molecule's largest), which is noted once per molecule.
// A molecule without mass has no vibration to give: the run stops.
std::vector<double> mass_weights(const RunModel& model, int nph) {
  const int nmol = model.molecule_counts.molecules;
  const int nrot = model.molecule_counts.rotating();
  std::vector<double> w(static_cast<std::size_t>(nph) + 1, 0.0);
  for (int mol = 1; mol <= nmol; ++mol) {
    const double mass = model.molecule_data.mass(mol);
    if (!(mass > 0.0)) {
      if (output_on()) {
        fortio::write(6, R"(/,' ERROR - molecule ',I4,' has no mass: the phonon frequencies need the mass',)"
                         R"(' of every molecule and ion (masses are given in SPEC)',/)",
                      fortio::wide(mol));
      }
      fortio::stop(fortio::kFatal);
    }
    for (int c = 1; c <= 3; ++c) w[static_cast<std::size_t>(model.molecule_counts.translation_row(mol, c))] = 1.0 / std::sqrt(mass);
  }
  for (int mol = 1; mol <= nrot; ++mol) {
    double largest = 0.0;
    for (int a = 1; a <= 3; ++a) largest = std::max(largest, model.molecule_frames.moments(a, mol));
    bool linear = false;
    for (int a = 1; a <= 3; ++a) {
      const double moment = model.molecule_frames.moments(a, mol);
      const std::size_t k = static_cast<std::size_t>(model.molecule_counts.rotation_row(mol, a));
      if (moment > 0.0 && moment >= kLinearMoment * largest) {
        w[k] = 1.0 / std::sqrt(moment);
      } else {
        linear = true;
      }
    }
    if (linear && output_on()) {
      fortio::write(6, R"(/,' Note - molecule ',I4,' has a principal moment of inertia below 1e-8 of its',)"
                       R"(' largest (a linear molecule):',/,' its rotation about that axis is left out of the phonons',)"
                       R"(' and its mode is given as 0',/)",
                    fortio::wide(mol));
    }
  }
  return w;
}

// H ← P·H·P with P the projector onto the complement of the crystal's uniform translations
// (1 on every molecule's translation along one axis): a uniform translation costs no energy,
// so this takes away only the noise of the differences. H is symmetric on entry and on exit.
void remove_uniform_translation(const RunModel& model, FView<double, 2> h, int m) {
  const MoleculeCounts& counts = model.molecule_counts;
  const int nmol = counts.molecules;
  if (nmol < 1) return;
  // Rows, then columns: subtract the mean over the molecules of each axis.
  for (int i = 1; i <= m; ++i) {
    for (int c = 1; c <= 3; ++c) {
      double mean = 0.0;
      for (int mol = 1; mol <= nmol; ++mol) mean += h(i, counts.translation_row(mol, c));
      mean /= nmol;
      for (int mol = 1; mol <= nmol; ++mol) h(i, counts.translation_row(mol, c)) -= mean;
    }
  }
  for (int j = 1; j <= m; ++j) {
    for (int c = 1; c <= 3; ++c) {
      double mean = 0.0;
      for (int mol = 1; mol <= nmol; ++mol) mean += h(counts.translation_row(mol, c), j);
      mean /= nmol;
      for (int mol = 1; mol <= nmol; ++mol) h(counts.translation_row(mol, c), j) -= mean;
    }
  }
  for (int i = 1; i <= m; ++i) {
    for (int j = i + 1; j <= m; ++j) {
      const double s = 0.5 * (h(i, j) + h(j, i));
      h(i, j) = s;
      h(j, i) = s;
    }
  }
}

// HMOL from phonon coordinates into the crystal frame of the relaxation variables:
// H ← J·H·Jᵀ, J turning each molecule's rotations from its principal axes into the crystal
// frame (J is orthogonal, so this undoes the turn the differences were taken in).
void to_crystal_frame(const RunModel& model, FView<double, 2> h, int m, FView<double, 3> axes) {
  const int off = model.molecule_counts.rotation_row(1, 1) - 1;  // the translations come first
  if (model.molecule_counts.rotating() < 1) return;
  std::vector<double> in(static_cast<std::size_t>(m)), out(static_cast<std::size_t>(m));
  FView<double, 1> vin(in.data(), {m});
  FView<double, 1> vout(out.data(), {m});
  for (int j = 1; j <= m; ++j) {
    for (int i = 1; i <= m; ++i) vin(i) = vout(i) = h(i, j);
    rtaxes(model, vin, vout, 0, off, 2, axes);
    for (int i = 1; i <= m; ++i) h(i, j) = vout(i);
  }
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= m; ++j) vin(j) = vout(j) = h(i, j);
    rtaxes(model, vin, vout, 0, off, 2, axes);
    for (int j = 1; j <= m; ++j) h(i, j) = vout(j);
  }
}

// A frequency in THz from an eigenvalue of the weighted matrix: signed, 0 below the smallest
// frequency shown (never a negative zero).
double frequency(double lambda, double scale) {
  const double x = lambda * scale;
  const double f = x >= 0.0 ? std::sqrt(x) : -std::sqrt(-x);
  return std::fabs(f) < kZeroFrequency ? 0.0 : f;
}

void print_eigenvectors(const RunModel& model, FView<double, 2> evec, int nph) {
  const MoleculeCounts& counts = model.molecule_counts;
  const int nmol = counts.molecules;
  const int nrot = counts.rotating();
  const int nion = counts.free_ions;
  fortio::write(6, R"('Zone Centre phonon eigenvectors',/,'For each mode:  ')");
  for (int mol = 1; mol <= nrot; ++mol) {
    fortio::write(6, R"('molecule ',I2,3X,' Trans(X),   Trans(Y),   Trans(Z),  ','   Rot(X),     Rot(Y),     Rot(Z)')",
                  fortio::wide(mol));
  }
  if (nion > 0) {
    for (int mol = nrot + 1; mol <= nmol; ++mol) {
      fortio::write(6, R"('molecule ',I2,3X,' Trans(X),   Trans(Y),   Trans(Z),  ')", mol);
    }
  }
  fortio::write(6, "'  -------------------  '");
  for (int i = 1; i <= nph; ++i) {
    if (nrot > 0) {
      // The mode's number leads the record of the first molecule.
      for (int mol = 1; mol <= nrot; ++mol) {
        const int t = counts.translation_row(mol, 1) - 1;
        const int r = counts.rotation_row(mol, 1) - 1;
        const double v[6] = {evec(t + 1, i), evec(t + 2, i), evec(t + 3, i), evec(r + 1, i), evec(r + 2, i), evec(r + 3, i)};
        if (mol == 1) {
          fortio::write(6, "I8,4X,6F12.6", i, v[0], v[1], v[2], v[3], v[4], v[5]);
        } else {
          fortio::write(6, "12X,6F12.6", v[0], v[1], v[2], v[3], v[4], v[5]);
        }
      }
    } else {
      // Without rotating molecules the first record holds the first ion's translations alone.
      fortio::write(6, "I8,4X,3F12.6", i, evec(1, i), evec(2, i), evec(3, i));
    }
    for (int mol = nrot > 0 ? nrot + 1 : 2; mol <= nmol; ++mol) {
      const int t = counts.translation_row(mol, 1) - 1;
      fortio::write(6, "12X,3F12.6", evec(t + 1, i), evec(t + 2, i), evec(t + 3, i));
    }
  }
}

void print_frequencies(FView<double, 1> freq, int nph) {
  fortio::write(6, R"(' Zone Centre Phonon Frequencies ',/,'    THz               cm-1',/,)"
                   R"('  --------          --------  ')");
  for (int i = 1; i <= nph; ++i) fortio::write(6, "F12.4,6X,F12.4", freq(i), freq(i) * kCmPerTerahertz);
}

}  // namespace

void rtaxes(const RunModel& model, FView<double, 1> v, FView<double, 1> out, int, int off, int kind,
            FView<double, 3> axes) {
  for (int i = 1; i <= off; ++i) out(i) = v(i);
  const int nrot = model.molecule_counts.rotating();
  for (int mol = 1; mol <= nrot; ++mol) {
    // Q = R·P: column a is principal axis a in the crystal frame.
    double q[3][3];
    for (int i = 1; i <= 3; ++i) {
      for (int a = 1; a <= 3; ++a) {
        double s = 0.0;
        for (int k = 1; k <= 3; ++k) s += axes(i, k, mol) * model.molecule_frames.principal_axes(k, a, mol);
        q[i - 1][a - 1] = s;
      }
    }
    const int b = off + 3 * (mol - 1);
    const double x[3] = {v(b + 1), v(b + 2), v(b + 3)};
    for (int i = 0; i < 3; ++i) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += (kind == 1 ? q[k][i] : q[i][k]) * x[k];
      out(b + i + 1) = s;
    }
  }
}

bool phondif(InducedMoments& induced_moments, RunSettings& settings, const DifferenceArrays& arrays,
             const PhononModes& modes, const EnergyRequest& request, const AnisotropyAxes& coanis) {
  const FView<int, 2> list2 = arrays.list2, list3 = arrays.list3, list4 = arrays.list4;
  const FView<double, 2> hmol = arrays.hmol;
  const FView<double, 2> gdiff = arrays.gdiff;
  const FView<double, 2> symms = arrays.symms;
  const int m = arrays.m;
  const FView<double, 2> dyn = modes.dyn, evec = modes.evec;
  const FView<double, 1> freq = modes.freq;
  const int nph = modes.nph;
  if (request.order < 1) return false;
  if (ltrue(settings.symmetry_switches.word2)) {
    read_derivative_file(hmol, m);
    settings.symmetry_switches.word2 = kFalse;
    return false;
  }

  const RunModel& model = model_of(request);
  const int nrot = model.molecule_counts.rotating();
  require_principal_axes(model, nrot);
  const std::vector<double> w = mass_weights(model, nph);

  // Every displaced structure is placed from the crystal as it stands; the run's own structure
  // is left as it is.
  Crystal reference = run_crystal(model, coanis);
  const FView<double, 3> reference_axes = axes_of(reference);
  // The displaced evaluations make no contact pass; the caller's contact state (in the record
  // of the workspace it hands down, which they share) stays as its own evaluation left it.
  EvaluationRecord* const caller_record = request.workspace != nullptr ? &request.workspace->record : nullptr;
  const int contacts_active = caller_record != nullptr ? caller_record->contacts_active : kFalse;
  FView<double, 1> x(symms.at(1, 1), {m});       // displacement in phonon coordinates
  FView<double, 1> xc(symms.at(1, 2), {m});      // the same in the crystal frame
  for (int i = 1; i <= m; ++i) x(i) = xc(i) = 0.0;
  EnergyRequest displaced = request;
  displaced.structure_moves = true;
  displaced.order = 1;
  displaced.first_or_final = false;
  displaced.print_ranges = false;
  displaced.no_contacts = true;
  RelaxationVariables own_variables;
  const RelaxationVariables& variables = variables_of(request, own_variables);
  // The strains move the cell whatever the relaxation mode, so the strain rows are second
  // derivatives as the other rows are.
  const int place_mode = (variables.fix ? 3 : 1) + 1;

  FArray<double, 2> work_site(1, 1);  // the matrix arguments are not written at order 1
  FArray<double, 2> work_mol(1, 1);
  const int off = variables.rotation(1, 1) - 1;
  // Under FIX the molecules whose atoms are held are no coordinates: displacing them would only
  // couple them, by halves after the symmetrising, to the free molecules around them. Their rows
  // and columns stay empty, as in the energy driver's own matrix, and the dynamical matrix below
  // leaves them out.
  const bool induction = ltrue(model.polarisabilities.induce);
  auto column = [&](int c) { return FView<double, 1>(gdiff.at(1, c), {m}); };

  // Five gradients per coordinate, at +h, +2h, −2h, −h and back at the reference; the first
  // four, turned into phonon coordinates, go to GDIFF columns 5 to 8.
  constexpr double kSteps[5] = {kStep, kStep, -4.0 * kStep, kStep, kStep};
  for (int k = 1; k <= m; ++k) {
    if (variables.is_held(k)) {
      for (int j = 1; j <= m; ++j) hmol(k, j) = 0.0;
      continue;
    }
    for (int p = 0; p < 5; ++p) {
      x(k) += kSteps[p];
      if (p == 4) x(k) = 0.0;  // exactly the reference, not a sum of steps
      rtaxes(model, x, xc, nph, off, 2, reference_axes);
      for (int j = nph + 1; j <= m; ++j) xc(j) = x(j);
      const Crystal trial = placed_crystal(model, settings, reference, xc, 1.0, place_mode, coanis);
      const int c = p < 4 ? p + 1 : 9;
      EnergyOutputs out{work_site.view(),  work_mol.view(), arrays.gsite, column(c), arrays.wk6n, arrays.wkn1,
                        arrays.wkn2,       arrays.wkl,      arrays.wkn3,  arrays.n,  m,           arrays.l};
      if (induction) {
        // The gradient with the induced dipoles of the displaced structure in place, which at
        // self-consistency is that of the total energy; the dipoles of one displacement start
        // the next, and those of the reference are left for the rest of the stage.
        iterate(induced_moments, settings, trial, list2, list3, list4, displaced, out, 0, kDifferenceDipoleTolerance);
      } else {
        frcnst(trial, list2, list3, list4, displaced, out);
        take_evaluation_times(settings, displaced);
      }
      if (p < 4) {
        FView<double, 1> g = column(c);
        FView<double, 1> gp = column(c + 4);
        rtaxes(model, g, gp, nph, off, 1, reference_axes);
        for (int j = nph + 1; j <= m; ++j) gp(j) = g(j);
      }
    }
    // Row k: [8 (g(+h) − g(−h)) − (g(+2h) − g(−2h))] / (12 h).
    for (int j = 1; j <= m; ++j) {
      hmol(k, j) = (8.0 * (gdiff(j, 5) - gdiff(j, 8)) - gdiff(j, 6) + gdiff(j, 7)) / (12.0 * kStep);
    }
  }
  for (int i = 1; i <= m; ++i) {
    for (int j = i + 1; j <= m; ++j) {
      const double s = 0.5 * (hmol(i, j) + hmol(j, i));
      hmol(i, j) = s;
      hmol(j, i) = s;
    }
  }
  // The strain block as the energy's second derivatives, not those of the strain gradient.
  remove_stress_terms(hmol, column(9), model.molecule_counts);
  // The crystal's uniform translation is a zero mode, unless atoms held fixed keep the crystal
  // in place.
  if (variables.pinned_molecule() > 0) remove_uniform_translation(model, hmol, m);

  // The dynamical matrix: the molecular block weighted by masses and moments, diagonalised. Under
  // FIX the held molecules do not vibrate: their coordinates are left out of it, whose modes are
  // those of the free molecules alone (a held coordinate kept in would give a mode of frequency 0,
  // which reads as an acoustic mode the constrained crystal does not have).
  std::vector<int> coordinate;
  for (int k = 1; k <= nph; ++k) {
    if (!variables.is_held(k)) coordinate.push_back(k);
  }
  const int nmodes = static_cast<int>(coordinate.size());
  for (int j = 1; j <= nmodes; ++j) {
    const int cj = coordinate[static_cast<std::size_t>(j - 1)];
    for (int i = 1; i <= nmodes; ++i) {
      const int ci = coordinate[static_cast<std::size_t>(i - 1)];
      dyn(i, j) = hmol(ci, cj) * w[static_cast<std::size_t>(ci)] * w[static_cast<std::size_t>(cj)];
    }
  }
  reign(dyn, evec, freq, nph, nmodes, 0, 1, 0);
  // Each eigenvector over every coordinate, 0 on the held ones (moved down from the last row, as
  // coordinate i of the free ones is row coordinate[i] ≥ i of all).
  if (nmodes < nph) {
    for (int mode = 1; mode <= nmodes; ++mode) {
      for (int i = nmodes; i >= 1; --i) evec(coordinate[static_cast<std::size_t>(i - 1)], mode) = evec(i, mode);
      for (int k = 1; k <= nph; ++k) {
        if (variables.is_held(k)) evec(k, mode) = 0.0;
      }
    }
    for (int mode = nmodes + 1; mode <= nph; ++mode) {
      for (int k = 1; k <= nph; ++k) evec(k, mode) = 0.0;
      freq(mode) = 0.0;
    }
  }
  const double metres = 1e-10 * model.lattice.unit;
  const double scale = kCoulombPerAmu / (kFourPiSquaredTera * metres * metres * metres);
  for (int i = 1; i <= nmodes; ++i) freq(i) = frequency(freq(i), scale);
  if (output_on()) {
    if (nmodes < nph) {
      fortio::write(6, R"(/,' Note - FIX: the',I5,' translations and rotations of the molecules held fixed are no',)"
                       R"(' coordinates',/,' of the phonons; the',I5,' modes below are those of the free molecules, and the',)"
                       R"(' held',/,' molecules'' components of every eigenvector are 0',/)",
                    nph - nmodes, nmodes);
    }
    print_eigenvectors(model, evec, nmodes);
    print_frequencies(freq, nmodes);
  }

  // The matrix the rest of the stage reads, over the relaxation variables.
  to_crystal_frame(model, hmol, m, reference_axes);
  if (variables.springs_in_evaluations() && variables.counts.molecules >= 1) add_springs(model, variables, hmol, m);
  if (caller_record != nullptr) caller_record->contacts_active = contacts_active;
  write_derivative_file(hmol, m);
  return true;
}

}  // namespace kalmort
