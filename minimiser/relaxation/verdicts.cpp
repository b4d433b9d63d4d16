// minimiser/relaxation/verdicts.cpp — the judgements of the structure a stage ends at and the
// advice printed with them.
#include "relaxation/verdicts.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "crystal/crystal.hpp"
#include "crystal/molecule_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "input/symmetry_tables.hpp"
#include "lapack.hpp"
#include "lattice_sums/assembly.hpp"
#include "math_constants.hpp"
#include "relaxation/held_variables.hpp"
#include "relaxation/step.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

// The start displaced along a soft direction moves no atom farther than this (Å): the largest
// step the minimiser takes by default (MAXD), far beyond the digits of a symmetric structure and
// small beside the distance to the structure below the saddle (displacements from 0.02 to
// 0.2 Å lead a benzene and a spinel saddle alike to the structure below).
constexpr double kSoftModeMove = 0.05;

// The leading N × N block of H as a copy of leading dimension N, or empty when there is no room
// for it.
std::vector<double> copy_of(FView<double, 2> h, int n) {
  std::vector<double> a;
  try {
    a.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return {};
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) a[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * n] = h(i, j);
  }
  return a;
}

const char* axis_name(int component) {
  static const char* const axes[3] = {"x", "y", "z"};
  return axes[std::clamp(component, 1, 3) - 1];
}

}  // namespace

CurvatureJudgement judge_curvature(FView<double, 2> h, int n, int m) {
  CurvatureJudgement out;
  if (n < 1) return out;
  std::vector<double> a = copy_of(h, n);
  if (a.empty()) return out;
  // A positive definite matrix has a Cholesky factor, and no direction of negative curvature:
  // the common case costs a third of an eigen-solution.
  if (shared::lapack::potrf_lower(n, a.data(), n) == 0) {
    out.judged = true;
    return out;
  }
  a = copy_of(h, n);
  std::vector<double> w(static_cast<std::size_t>(n));
  if (a.empty() || shared::lapack::syevd_lower(n, a.data(), n, w.data()) != 0) return out;
  out.judged = true;
  out.lowest = w[0];
  for (double v : w) {
    if (v < kNegativeCurvatureThreshold) ++out.negatives;
  }
  if (out.negatives > 0) {
    out.soft_mode.assign(static_cast<std::size_t>(m), 0.0);
    for (int i = 0; i < n; ++i) out.soft_mode[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(i)];
  }
  return out;
}

StationaryJudgement judge_stationary(const RunModel& model, const RelaxationVariables& variables, FView<double, 2> h,
                                     FView<double, 1> g, const ConvergenceLimits& limits, const StepTolerance& tolerance) {
  StationaryJudgement out;
  const int n = variables.body;
  if (n < 1) return out;
  std::vector<double> a = copy_of(h, n);
  if (a.empty()) return out;
  FView<double, 2> av(a.data(), {n, n});
  // The molecules held fixed are no variables: their rows meet no force.
  hold_variables(av, n, variables);
  std::vector<double> r(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i <= n; ++i) {
    if (!variables.is_held(i)) r[static_cast<std::size_t>(i - 1)] = g(i);
  }
  // The crystal's uniform translation is a free motion unless held atoms keep the crystal in
  // place: the net force on the cell is rounding, and the spring the relaxation puts on it takes
  // it out of the matrix.
  const MoleculeCounts& counts = variables.counts;
  const bool free_translation = variables.pinned_molecule() > 0;
  if (free_translation) {
    for (int c = 1; c <= 3; ++c) {
      double mean = 0.0;
      for (int mol = 1; mol <= counts.molecules; ++mol) mean += r[static_cast<std::size_t>(counts.translation_row(mol, c) - 1)];
      mean /= counts.molecules;
      for (int mol = 1; mol <= counts.molecules; ++mol) r[static_cast<std::size_t>(counts.translation_row(mol, c) - 1)] -= mean;
    }
  }
  // The springs of the relaxation on the motions that cost no energy (they are in the matrix
  // already where the evaluations put them; a second set changes no step).
  pin_translation(model, av, n, n, free_translation);

  // The Newton step −H⁻¹·G from the eigen-solution, which also says where the curvature is
  // missing: a component of the gradient along a direction of no curvature has no step.
  std::vector<double> w(static_cast<std::size_t>(n));
  if (shared::lapack::syevd_lower(n, a.data(), n, w.data()) != 0) return out;
  double largest_curvature = 0.0;
  for (double v : w) largest_curvature = std::max(largest_curvature, std::fabs(v));
  const double floor = 1e-10 * largest_curvature;
  double gmax = 0.0;
  for (double x : r) gmax = std::max(gmax, std::fabs(x));
  std::vector<double> step(static_cast<std::size_t>(n), 0.0);
  int flat = 0;  // the variable that carries most of a force along a direction of no curvature
  for (int k = 0; k < n; ++k) {
    const double* v = a.data() + static_cast<std::size_t>(k) * n;
    double p = 0.0;
    for (int i = 0; i < n; ++i) p += v[i] * r[static_cast<std::size_t>(i)];
    if (std::fabs(w[static_cast<std::size_t>(k)]) <= floor) {
      // Rounding of a gradient is no force.
      if (std::fabs(p) > 1e-8 * gmax && std::fabs(p) > 0.0 && flat == 0) {
        int big = 0;
        for (int i = 1; i < n; ++i) {
          if (std::fabs(v[i]) > std::fabs(v[big])) big = i;
        }
        flat = big + 1;
      }
      continue;
    }
    for (int i = 0; i < n; ++i) step[static_cast<std::size_t>(i)] -= v[i] * p / w[static_cast<std::size_t>(k)];
  }
  out.judged = true;
  if (flat > 0) {
    out.stationary = false;
    out.curvature_positive = false;
    out.variable = flat;
    return out;
  }
  double delmax = 0.0, gd = 0.0, worst = -1.0;
  bool within = true;
  for (int i = 1; i <= n; ++i) {
    if (variables.is_held(i)) continue;
    const double s = step[static_cast<std::size_t>(i - 1)];
    gd += r[static_cast<std::size_t>(i - 1)] * s;
    delmax = std::max(delmax, std::fabs(s));
    const double tol = tolerance.of(i);
    within = within && std::fabs(s) <= tol;
    const double ratio = tol > 0.0 ? std::fabs(s) / tol : std::fabs(s);
    if (ratio > worst) {
      worst = ratio;
      out.variable = i;
      out.step = s;
    }
  }
  out.stationary = delmax < limits.displacement_limit || std::fabs(gd) < limits.gradient_limit || within;
  return out;
}

std::vector<NegativeRepresentation> negative_representations(const InterfaceTables& tables, FView<double, 1> values,
                                                             bool constant_volume) {
  std::vector<NegativeRepresentation> out;
  const int its = totally_symmetric_representation(tables);
  int table_number = 0;
  for (int r = 1; r <= tables.symmi.nrep; ++r) {
    const int c = representation_kind(tables, r);
    ++table_number;
    const int here = table_number;
    // A complex-conjugate pair is one representation of the file and two of the character table.
    if (c == 2) ++table_number;
    if (r == its) continue;
    const int p = block_first_column(tables, r);
    const int n = active_functions(tables, r, constant_volume) * c;
    NegativeRepresentation rep{r, here, 0, 0.0};
    for (int i = 0; i < n; i += c) {
      const double v = values(p + i);
      if (v < kNegativeCurvatureThreshold) {
        if (rep.count == 0 || v < rep.lowest) rep.lowest = v;
        ++rep.count;
      }
    }
    if (rep.count > 0) out.push_back(rep);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.lowest < y.lowest; });
  return out;
}

void warn_symmetric_saddle(const std::vector<NegativeRepresentation>& representations, int nneg) {
  const bool out = output_on();
  fortio::screen_and_report(
      out,
      R"(/," Warning - the relaxed structure is a stationary point of the symmetry-adapted coordinates, but",)"
      R"(/,"           outside them its curvature is negative (",I4," eigenvalues below -1E-06): a structure",)"
      R"(/,"           of lower symmetry has a lower energy. The report gives the eigenvalues of each",)"
      R"(/,"           representation (EIGENVALUES FOR REPRESENTATION n); the negative ones are those of")",
      fortio::wide(nneg));
  for (const NegativeRepresentation& r : representations) {
    fortio::screen_and_report(out, R"("             representation",I4,":",I4," below -1E-06, the lowest",1P,E11.3)", fortio::wide(r.representation),
                              fortio::wide(r.count), r.lowest);
  }
  if (representations.empty()) return;
  const NegativeRepresentation& first = representations.front();
  fortio::screen_and_report(
      out,
      R"("           To reach that structure, run VESTROMAL again on this crystal and answer its question 8",)"
      R"(/,"           (remove a representation) with ",I0,"; it writes the directive file and fort.20 of the",)"
      R"(/,"           subgroup, with SEIG 1, whose search follows the negative curvature and relaxes from",)"
      R"(/,"           the point it finds.")",
      fortio::wide(first.table_number));
  if (first.table_number != first.representation) {
    // After a pair of complex-conjugate representations the character table counts one more.
    fortio::screen_and_report(out,
                              R"x("           (Representation ",I0," here is ",I0," in VESTROMAL's character table, fort.21,",)x"
                              R"x(/,"           whose numbers question 8 asks for.)")x",
                              fortio::wide(first.representation), fortio::wide(first.table_number));
  }
  fortio::screen_and_report(
      out,
      R"("           SEIG here searches the totally symmetric coordinates only, and a relaxation without",)"
      R"(/,"           SYMM from this symmetric structure keeps its symmetry: neither leaves this saddle",)"
      R"(/,"           point.",/)");
}

void warn_plain_saddle(const RunModel& model, const RunSettings& settings, const AnisotropyAxes& coanis,
                       const StageStart& start, const CurvatureJudgement& judged, int mode) {
  const bool out = output_on();
  fortio::screen_and_report(
      out,
      R"(/," Warning - the relaxed structure is not a minimum: beyond the motions that cost no energy,",)"
      R"(/,"           its final second derivatives have",I4," eigenvalues below -1E-06, the lowest",1P,E11.3,".",)"
      R"(/,"           The relaxation ended on a saddle point: the energy falls along that direction, but no",)"
      R"(/,"           force points along it (it breaks a symmetry that the start has and a relaxation",)"
      R"(/,"           keeps), and a relaxation from here stays here. Relax again from the start displaced",)"
      R"(/,"           along it (every atom moved by at most",0P,F6.3," Angstrom), whose LATT vectors and BASI",)"
      R"(/,"           coordinates the report gives after this warning, with WCAL GDPO among the settings",)"
      R"(/,"           (near a saddle point a step may climb; this takes new second derivatives there).",/)",
      fortio::wide(judged.negatives), judged.lowest, kSoftModeMove);
  if (!out || judged.soft_mode.empty()) return;

  // The start of the stage moved along the soft direction: a relaxation from it descends with
  // the forces of a structure far from the saddle, and the symmetry it no longer has lets it
  // pass the saddle by (one from the saddle itself sets out with forces as small as the
  // displacement, where the minimiser's tests may take it for converged, or meets the negative
  // curvature of the saddle's neighbourhood). Near the saddle the quasi-Newton direction may
  // point uphill, which the minimiser reverses and follows through regions of negative
  // curvature until it gives up; WCAL GDPO takes new second derivatives after such a line
  // instead (a published iodine crystal reaches its minimum only so). The direction is scaled so that its largest atom
  // displacement is kSoftModeMove, measured on a small multiple, where the displacements are
  // linear in the scale.
  const int m = static_cast<int>(judged.soft_mode.size());
  std::vector<double> x = judged.soft_mode;
  FView<double, 1> xv(x.data(), {m});
  auto ref = std::make_unique<LineReference>();
  keep_structure(model, *ref, coanis);
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) ref->vectors(c, k) = start.vectors(c, k);
  }
  for (int mol = 1; mol <= model.molecule_counts.molecules; ++mol) {
    for (int c = 1; c <= 3; ++c) ref->centres(c, mol) = start.centres(c, mol);
  }
  for (int mol = 1; mol <= model.molecule_counts.rotating(); ++mol) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) ref->axes(i, j, mol) = start.axes(i, j, mol);
    }
  }
  std::vector<double> zero(static_cast<std::size_t>(m), 0.0);
  const Crystal base = line_trial(model, settings, *ref, FView<double, 1>(zero.data(), {m}), 0.0, mode, coanis).crystal;
  const int atoms = model.basis_atoms;
  auto largest_move = [&](const Crystal& c) {
    double d = 0.0;
    for (int a = 1; a <= atoms; ++a) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += (c.position(k, a) - base.position(k, a)) * (c.position(k, a) - base.position(k, a));
      d = std::max(d, std::sqrt(s));
    }
    return d * model.lattice.unit;
  };
  constexpr double kProbe = 1e-4;
  const double probe = largest_move(line_trial(model, settings, *ref, xv, kProbe, mode, coanis).crystal);
  if (!(probe > 0.0)) return;
  const Crystal moved = line_trial(model, settings, *ref, xv, kProbe * kSoftModeMove / probe, mode, coanis).crystal;

  fortio::write(6, R"(/," The start displaced along the softest direction of the relaxed structure, in lattice units:",)"
                   R"(/," these lattice vectors replace those of LATT, and these coordinates those of the BASI atom",)"
                   R"(/," lines, atom by atom in the order of the directive file; then relax again, with WCAL GDPO.",/,"LATT")");
  for (int k = 1; k <= 3; ++k) {
    fortio::write(6, "3F18.10", fortio::wide(moved.lattice.vectors(1, k)), fortio::wide(moved.lattice.vectors(2, k)),
                  fortio::wide(moved.lattice.vectors(3, k)));
  }
  fortio::write(6, "'BASI'");
  // Atom i of the run came from position input_order(i) of the BASI section, whose CENT
  // origin the run's coordinates are measured from.
  std::vector<int> atom_at(static_cast<std::size_t>(atoms) + 1, 0);
  for (int i = 1; i <= atoms; ++i) {
    const int p = model.input_order(i);
    if (p >= 1 && p <= atoms) atom_at[static_cast<std::size_t>(p)] = i;
  }
  const auto& origin = model.lattice.origin;
  for (int p = 1; p <= atoms; ++p) {
    const int i = atom_at[static_cast<std::size_t>(p)];
    if (i == 0) continue;
    fortio::write(6, "A15,3F18.10", model.atom_records(i).label, fortio::wide(moved.position(1, i) + origin[0]),
                  fortio::wide(moved.position(2, i) + origin[1]), fortio::wide(moved.position(3, i) + origin[2]));
  }
  fortio::write(6, "");
}

void warn_not_stationary(const RunModel& model, const RelaxationVariables& variables, const StationaryJudgement& judged,
                         int outcome) {
  const bool out = output_on();
  const VariableRow row = variables.describe(judged.variable);
  const bool translation = row.kind == VariableRow::Kind::Translation;
  const char* const what = translation ? "translation" : "rotation";
  if (!judged.curvature_positive) {
    // Along a direction where the energy does not curve no step measures the slope.
    fortio::screen_and_report(
        out,
        R"(/," Warning - the structure whose phonons are printed is not a stationary point: a force is left",)"
        R"(/,"           along a direction of no curvature, mostly the ",A,1X,A," of molecule ",I0,".")",
        axis_name(row.component), what, row.molecule);
  } else {
    const double step = translation ? judged.step * model.lattice.unit : judged.step / shared::kRadiansPerDegree;
    fortio::screen_and_report(
        out,
        R"(/," Warning - the structure whose phonons are printed is not a stationary point: the gradient",)"
        R"(/,"           is not converged. Its largest step would be",1P,E11.3,1X,A," (the ",A,1X,A,)"
        R"(/,"           of molecule ",I0,").")",
        step, translation ? "Angstrom" : "degrees", axis_name(row.component), what, row.molecule);
  }
  fortio::screen_and_report(
      out,
      R"("           The frequencies are not those of a crystal at rest, and a negative one may come from",)"
      R"(/,"           the forces rather than from an instability: ",A,)"
      R"(/,"           and take its phonons there.",/)",
      outcome == kNoMinimisation ? "relax the structure first (STAR VARN with MAXI above 0)"
                                 : "relax it until the minimisation is valid (its outcome above)");
}

void note_nothing_to_search(int nneg) {
  const bool out = output_on();
  fortio::screen_and_report(
      out,
      R"(/," SEIG 1: the totally symmetric coordinates have no eigenvalue below -1E-06, so the search has",)"
      R"(/," nothing to follow and the structure stays where it is.")");
  if (nneg > 0) {
    fortio::screen_and_report(out, R"(" The negative curvature of this structure lies outside those coordinates: the warning",)"
                                   R"(/," at the end of the stage says how to follow it.")");
  }
  fortio::screen_and_report(out, "");
}

void note_search_not_run() {
  fortio::screen_and_report(output_on(),
                            R"(/," Note - SEIG searches along the eigenvectors of the symmetry-adapted coordinates (SYMM):",)"
                            R"(/," without SYMM there was nothing for it to search.",/)");
}

}  // namespace kalmort
