// minimiser/relaxation/step.cpp — moving cell and molecules by a step of the relaxation, and
// the final structure on the report and in fort.8.
#include "relaxation/step.hpp"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/crystal.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/basis.hpp"
#include "input/lattice.hpp"
#include "evaluation/energy_terms.hpp"
#include "input/molecule_geometry.hpp"
#include "lattice_sums/ewald_setup.hpp"
#include "potentials/pair_batch.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

constexpr double kDegreesPerRadian = 57.29577951;

bool write_on(const RunSettings& settings) { return ltrue(settings.logwr); }

// Hydrogen by its element symbol, label characters 1-2 ("H" followed by no second letter).
bool is_hydrogen(const std::string& label) {
  return !label.empty() && label[0] == 'H' && (label.size() < 2 || !std::isalpha(static_cast<unsigned char>(label[1])));
}

// The scale line of the proposed alterations: F14.6, or E14.6 when the step scale has grown
// too large for the fixed field (a long line search under negative curvature).
void write_scale(double alpha) {
  // The fixed form is tried as an internal write, whose asterisks are charged to no file.
  std::string field = fortio::format("F14.6", alpha)[0];
  if (field.find('*') != std::string::npos) field = fortio::edit_exponent(alpha, 14, 6, -1, 0, 'E');
  fortio::write(6, R"(1X,/,'All will be scaled by a factor of ',A)", field);
}

void write_atoms(const RunModel& model) {
  for (int i = 1; i <= model.basis_atoms; ++i) {
    const AtomRecord& a = model.atom_records(i);
    fortio::write(6, "1X,A15,3(3X,F20.15),I5", a.label, a.position[0], a.position[1], a.position[2], a.molecule);
  }
}

// EXTN: every bond to a hydrogen atom is made longer by the EXTN length, the hydrogen moving
// along the bond away from its partner (X-ray positions put hydrogens too close).
void reset_hydrogens(RunModel& model, FView<int, 2> twobody, const RunSettings& settings) {
  const double d = settings.exth / model.lattice.unit;
  for (int s = 1; s <= model.basis_atoms; ++s) {
    if (!is_hydrogen(model.atom_records(s).label)) continue;
    for (int b = 1; b <= model.two_body_records; ++b) {
      if (twobody(7, b) != 1) continue;
      int partner = 0;
      int sign = 0;
      if (twobody(1, b) == s) {
        partner = twobody(5, b);
        sign = 1;
      } else if (twobody(5, b) == s) {
        partner = twobody(1, b);
        sign = -1;
      } else {
        continue;
      }
      double p[3];
      double dv[3];
      double r2 = 0.0;
      for (int c = 1; c <= 3; ++c) {
        double v = model.atom_records(partner).position[static_cast<std::size_t>(c - 1)];
        for (int k = 1; k <= 3; ++k) v += sign * twobody(1 + k, b) * model.lattice.vectors(c, k);
        p[c - 1] = v;
        dv[c - 1] = v - model.atom_records(s).position[static_cast<std::size_t>(c - 1)];
        r2 += dv[c - 1] * dv[c - 1];
      }
      const double r = std::sqrt(r2);
      if (!(r > 0.0)) {
        // A bond of zero length has no direction to extend along.
        if (write_on(settings)) {
          fortio::write(6, R"(/,' Warning - bond of zero length to hydrogen atom ',I5,' not extended',/)", s);
        }
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        model.atom_records(s).position[static_cast<std::size_t>(c)] = p[c] - (r + d) * dv[c] / r;
      }
    }
  }
}

// The final structure: fort.8, the report, the EXTN reset, the centres and axes.
void final_output(RunModel& model, FView<int, 2> twobody, const RunSettings& settings,
                  const AnisotropyAxes& coanis) {
  if (write_on(settings)) {
    for (int k = 1; k <= 3; ++k) {
      const auto& a = model.lattice.vectors;
      fortio::write(8, "3(3X,F16.8)", a(1, k), a(2, k), a(3, k));
    }
    for (int i = 1; i <= model.basis_atoms; ++i) {
      const AtomRecord& a = model.atom_records(i);
      fortio::write(8, "1X,A15,3(3X,F16.8),I5", a.label, a.position[0], a.position[1], a.position[2], a.molecule);
    }
    std::vector<double> v;
    for (int k = 1; k <= 3; ++k) {
      for (int c = 1; c <= 3; ++c) v.push_back(model.lattice.vectors(c, k));
    }
    fortio::write(6, R"(/,' Final lattice vectors are',/,3(3X,3F20.15,/),/,' Final basis positions are',/)", v);
    write_atoms(model);
    if (ltrue(settings.logext)) {
      reset_hydrogens(model, twobody, settings);
      fortio::write(6, R"(/,' Final basis with hydrogen positions reset are',/)");
      write_atoms(model);
    }
  }
  fortio::rewind_unit(8);
  if (!write_on(settings)) return;
  fortio::write(6, R"(/,' Final molecular centres of mass',/,'Molecule',4X,'Centre of mass coords',/)");
  for (int m = 1; m <= model.molecule_counts.molecules; ++m) {
    fortio::write(6, "1X,I4,7X,3(F16.10,2X)", fortio::wide(m), model.molecule_pairs.centre(1, m), model.molecule_pairs.centre(2, m),
                  model.molecule_pairs.centre(3, m));
  }
  fortio::write(6, R"(/,' Final molecular axes ',/)");
  for (int m = 1; m <= model.molecule_counts.rotating(); ++m) {
    fortio::write(6, "'Axes for molecule ',I8", m);
    for (int k = 1; k <= 3; ++k) {
      fortio::write(6, "1X,3F16.10", model.molecule_frames.rotation(1, k, m), model.molecule_frames.rotation(2, k, m), model.molecule_frames.rotation(3, k, m));
    }
  }
  if (ltrue(coanis.given)) {
    fortio::write(6, R"(/,' Final anisotropic repulsion potential axes',' in global axis system',/,/,)"
                     R"(2X,'Index',8X,'Type',19X,'x(global)',7X,'y(global)',7X,'z(global)',/)");
    for (int s = 1; s <= model.basis_atoms; ++s) {
      if (!ltrue(coanis.site_flag(s))) continue;
      fortio::write(6,
                    R"(I8,8X,A15,4X,'x(axis)',3E16.8,/,28X,'y(axis)',3E16.8,/,28X,'z(axis)',3E16.8)",
                    s, model.atom_records(s).label, coanis.axes(1, 1, s), coanis.axes(2, 1, s), coanis.axes(3, 1, s),
                    coanis.axes(1, 2, s), coanis.axes(2, 2, s), coanis.axes(3, 2, s), coanis.axes(1, 3, s),
                    coanis.axes(2, 3, s), coanis.axes(3, 3, s));
    }
  }
}

// The current structure becomes the reference of a new search line, with its induced moments
// when the run induces any (without polarisabilities they stay zero and need no copy).
void save_reference(Stage& stage) {
  keep_structure(stage.model, stage.relsav, stage.coanis);
  if (!ltrue(stage.model.polarisabilities.induce)) return;
  for (int s = 1; s <= stage.model.basis_atoms; ++s) {
    for (int q = 1; q <= 25; ++q) stage.qindtmp(q, s) = stage.induced_moments.qind(q, s);
    for (int c = 1; c <= 3; ++c) stage.line_start_dipoles(c, s) = stage.induced_moments.dipoles(c, s);
  }
}

void restore_induced_moments(Stage& stage) {
  if (!ltrue(stage.model.polarisabilities.induce)) return;
  for (int s = 1; s <= stage.model.basis_atoms; ++s) {
    for (int q = 1; q <= 25; ++q) stage.induced_moments.qind(q, s) = stage.qindtmp(q, s);
    for (int c = 1; c <= 3; ++c) stage.induced_moments.dipoles(c, s) = stage.line_start_dipoles(c, s);
  }
}

// The proposed step on the report: translations, rotations, strains (lengths in MODEL's lattice
// unit).
void report_step(const RunModel& model, FView<double, 1> del, double alpha) {
  const double unit = model.lattice.unit;
  fortio::write(6, R"(/,'On returning from minimiser proposed',' alterations are:',/,/)");
  fortio::write(6, R"(1X,'Molecular translations (Angstroms)',/,/,1X,'Molecule No.      x         y          z     magnitude',/,/)");
  for (int i = 1; i <= model.molecule_counts.molecules; ++i) {
    const double x = del(model.molecule_counts.translation_row(i, 1)) * unit;
    const double y = del(model.molecule_counts.translation_row(i, 2)) * unit;
    const double z = del(model.molecule_counts.translation_row(i, 3)) * unit;
    fortio::write(6, "1X,I4,4(2X,F14.6)", fortio::wide(i), x, y, z, std::sqrt(x * x + y * y + z * z));
  }
  write_scale(alpha);
  fortio::write(6, R"(1X,/,/,'Molecular rotations:',/,/,1X,'Molecule No. Global [local] rotation axis      magnitude',/,)"
                   R"(1X,'                 x          y        z         (Degrees)',/,/)");
}

}  // namespace

void rotation_matrix(const double a[3], double r[3][3]) {
  const double theta = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  // sin(θ/2)/θ, by its series where the quotient would lose its digits.
  const double f = theta > 1e-6 ? std::sin(0.5 * theta) / theta : 0.5 - theta * theta / 48.0;
  const double q0 = std::cos(0.5 * theta);
  const double q1 = f * a[0];
  const double q2 = f * a[1];
  const double q3 = f * a[2];
  r[0][0] = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
  r[1][1] = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
  r[2][2] = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
  r[1][0] = 2.0 * (q1 * q2 + q0 * q3);
  r[0][1] = 2.0 * (q1 * q2 - q0 * q3);
  r[2][0] = 2.0 * (q1 * q3 - q0 * q2);
  r[0][2] = 2.0 * (q1 * q3 + q0 * q2);
  r[2][1] = 2.0 * (q2 * q3 + q0 * q1);
  r[1][2] = 2.0 * (q2 * q3 - q0 * q1);
}

namespace {

// BASE moved by SCALE × X (see relmov); STRAIN receives the six strains applied (modes 2 and 4).
Crystal move_crystal(const RunModel& model, const RunSettings& settings, const Crystal& base, FView<double, 1> x, double scale, int mode,
                     double strain[6], const AnisotropyAxes& coanis) {
  Crystal moved = base;
  // 1. Strain: E = 1 + ε, the off-diagonal strains entering halved.
  double e[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (mode == 2 || mode == 4) {
    double* s = strain;
    for (int m = 0; m < 6; ++m) s[m] = scale * x(model.molecule_counts.strain_row(m + 1));
    e[0][0] = 1.0 + s[0];
    e[1][1] = 1.0 + s[1];
    e[2][2] = 1.0 + s[2];
    e[1][2] = e[2][1] = 0.5 * s[3];
    e[0][2] = e[2][0] = 0.5 * s[4];
    e[0][1] = e[1][0] = 0.5 * s[5];
    for (int k = 1; k <= 3; ++k) {
      for (int i = 1; i <= 3; ++i) {
        double v = 0.0;
        for (int j = 1; j <= 3; ++j) v += e[i - 1][j - 1] * base.lattice.vectors(j, k);
        moved.lattice.vectors(i, k) = v;
      }
    }
    rcplat(moved.lattice);
  }
  const auto& vectors = moved.lattice.vectors;

  // 2. Centres: strained with the cell, then translated.
  for (int i = 1; i <= model.molecule_counts.molecules; ++i) {
    for (int c = 1; c <= 3; ++c) {
      double v = 0.0;
      for (int j = 1; j <= 3; ++j) v += e[c - 1][j - 1] * base.centre(j, i);
      moved.centre(c, i) = v + scale * x(model.molecule_counts.translation_row(i, c));
    }
  }

  // 3. Rotations of the molecules: new axes R·EDMT, and the sites about the centre.
  const MoleculeCounts& counts = model.molecule_counts;
  const int nrot = counts.rotating();
  for (int k = 1; k <= nrot; ++k) {
    const double a[3] = {scale * x(counts.rotation_row(k, 1)), scale * x(counts.rotation_row(k, 2)), scale * x(counts.rotation_row(k, 3))};
    double r[3][3];
    rotation_matrix(a, r);
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) {
        double v = 0.0;
        for (int l = 1; l <= 3; ++l) v += r[i - 1][l - 1] * base.rotation(l, j, k);
        moved.rotation(i, j, k) = v;
      }
    }
    for (int p = model.molecule_lists.start(k) + 1; p <= model.molecule_lists.start(k + 1); ++p) {
      for (int i = 1; i <= 3; ++i) {
        double v = 0.0;
        for (int l = 1; l <= 3; ++l) v += moved.rotation(i, l, k) * model.molecule_data.local_position(l, p);
        moved.relative_position(i, p) = v;
      }
      const int s = model.molecule_lists.list(p);
      if (ltrue(coanis.given) && ltrue(coanis.site_flag(s))) {
        for (int j = 1; j <= 3; ++j) {
          for (int i = 1; i <= 3; ++i) {
            double v = 0.0;
            for (int l = 1; l <= 3; ++l) v += r[i - 1][l - 1] * base.aniso_axes(l, j, s);
            moved.aniso_axes(i, j, s) = v;
          }
        }
      }
    }
  }

  // 4. Atoms: centre + relative position, each atom kept in the cell image it had.
  for (int i = 1; i <= model.molecule_counts.molecules; ++i) {
    for (int p = model.molecule_lists.start(i) + 1; p <= model.molecule_lists.start(i + 1); ++p) {
      const int s = model.molecule_lists.list(p);
      for (int c = 1; c <= 3; ++c) {
        double v = moved.centre(c, i) + moved.relative_position(c, p);
        for (int k = 1; k <= 3; ++k) v -= model.molecule_pairs.cell_offset(k, s) * vectors(c, k);
        moved.position(c, s) = v;
      }
    }
  }

  // 5. Derived tables. The molecule pairs of the multipole pair sum follow the structure
  // whenever the pair sum runs (higher multipoles or anisotropy, a cluster, induction): the
  // sum and the induction fields read them at every evaluation of every structure placed here.
  catocr(model, moved);
  if (ltrue(model.atom_flags.high_level) || ltrue(settings.cluster) || ltrue(model.polarisabilities.induce)) tblcnt(model, settings, moved);
  return moved;
}

}  // namespace

Crystal placed_crystal(const RunModel& model, const RunSettings& settings, const Crystal& base, FView<double, 1> x,
                       double scale, int mode, const AnisotropyAxes& coanis) {
  double strain[6];
  return move_crystal(model, settings, base, x, scale, mode, strain, coanis);
}

namespace {

// The structure a move starts from: the run's structure with the reference put in (the cell
// XLATT in modes 2 and 4, the centres COFMAT, the axes EDMT of the rotating molecules and the
// anisotropy axes ANIEDT of their sites). In modes 1 and 3 the cell is the run's own; axes of
// molecules that do not turn and anisotropy axes of the sites that the move does not turn stay
// as the run has them.
template <class Cell, class Centres, class Axes, class AnisoAxes>
Crystal reference_crystal(const RunModel& model, const Cell& xlatt, const Centres& cofmat, const Axes& edmt,
                          const AnisoAxes& aniedt, int mode, const AnisotropyAxes& coanis) {
  Crystal base = run_crystal(model, coanis);
  if (mode == 2 || mode == 4) {
    for (int k = 1; k <= 3; ++k) {
      for (int c = 1; c <= 3; ++c) base.lattice.vectors(c, k) = xlatt(c, k);
    }
  }
  for (int i = 1; i <= model.molecule_counts.molecules; ++i) {
    for (int c = 1; c <= 3; ++c) base.centre(c, i) = cofmat(c, i);
  }
  for (int k = 1; k <= model.molecule_counts.rotating(); ++k) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) base.rotation(i, j, k) = edmt(i, j, k);
    }
    for (int p = model.molecule_lists.start(k) + 1; p <= model.molecule_lists.start(k + 1); ++p) {
      const int s = model.molecule_lists.list(p);
      if (!(ltrue(coanis.given) && ltrue(coanis.site_flag(s)))) continue;
      for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= 3; ++i) base.aniso_axes(i, j, s) = aniedt(i, j, s);
      }
    }
  }
  return base;
}

// MOVED becomes the run's structure; a move that strained the cell (modes 2 and 4) leaves its
// strains STRAIN and the Ewald constant of the new cell behind.
void write_run_structure(RunModel& model, RunSettings& settings, const Crystal& moved, const double strain[6], bool strained,
                         AnisotropyAxes& coanis) {
  set_run_crystal(model, moved, coanis);
  if (strained) {
    for (int m = 0; m < 6; ++m) settings.pressure_and_strain.strain(m + 1) = strain[m];
    prmrst(model, settings);
  }
}

// The axis matrices (3 × 3 × molecule) of the structure the stage evaluated last: the pending
// trial point's while there is one, otherwise the run's.
FView<const double, 3> evaluated_axes(const Stage& stage) {
  if (stage.line_trial) return stage.line_trial->crystal.rotation.view();
  return FView<const double, 3>(stage.model.molecule_frames.rotation.data(), {3, 3, kMaxMolecules});
}

}  // namespace

void relmov(RunModel& model, RunSettings& settings, FView<double, 1> x, FView<double, 2> xlatt,
            FView<double, 2> cofmat, FView<double, 3> edmt, FView<double, 3> aniedt, double scale, int /*state*/,
            int mode, AnisotropyAxes& coanis) {
  place_run_crystal(model, settings, reference_crystal(model, xlatt, cofmat, edmt, aniedt, mode, coanis), x, scale, mode,
                    coanis);
}

void place_run_crystal(RunModel& model, RunSettings& settings, const Crystal& base, FView<double, 1> x,
                       double scale, int mode, AnisotropyAxes& coanis) {
  double strain[6];
  const Crystal moved = move_crystal(model, settings, base, x, scale, mode, strain, coanis);
  write_run_structure(model, settings, moved, strain, mode == 2 || mode == 4, coanis);
}

LineTrial line_trial(const RunModel& model, const RunSettings& settings, const LineReference& ref, FView<double, 1> x,
                     double scale, int mode,
                     const AnisotropyAxes& coanis) {
  const Crystal base = reference_crystal(model, ref.vectors, ref.centres, ref.axes, ref.aniso_axes, mode, coanis);
  LineTrial trial;
  trial.strained = mode == 2 || mode == 4;
  trial.crystal = move_crystal(model, settings, base, x, scale, mode, trial.strain.data(), coanis);
  return trial;
}

void accept_line_trial(Stage& stage) {
  if (!stage.line_trial) return;
  write_run_structure(stage.model, stage.settings, stage.line_trial->crystal, stage.line_trial->strain.data(), stage.line_trial->strained,
                      stage.coanis);
  stage.line_trial.reset();
}

void keep_structure(const RunModel& model, LineReference& ref, const AnisotropyAxes& coanis) {
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) ref.vectors(c, k) = model.lattice.vectors(c, k);
  }
  for (int m = 1; m <= model.molecule_counts.molecules; ++m) {
    for (int c = 1; c <= 3; ++c) ref.centres(c, m) = model.molecule_pairs.centre(c, m);
  }
  for (int m = 1; m <= model.molecule_counts.rotating(); ++m) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) ref.axes(i, j, m) = model.molecule_frames.rotation(i, j, m);
    }
  }
  for (int s = 1; s <= model.basis_atoms; ++s) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) ref.aniso_axes(i, j, s) = coanis.axes(i, j, s);
    }
  }
}

void place_from(RunModel& model, RunSettings& settings, LineReference& ref, FView<double, 1> x, double scale, int state, int mode,
                AnisotropyAxes& coanis) {
  relmov(model, settings, x, ref.vectors.view2(), ref.centres.view2(), FView<double, 3>(ref.axes.data(), {3, 3, kMaxMolecules}),
         FView<double, 3>(ref.aniso_axes.data(), {3, 3, kMaxBasis}), scale, state, mode, coanis);
}

void rsetpl(Stage& stage) {
  StageControl& itcntl = stage.itcntl;
  MinimiserSizes& mstmi = stage.mstmi;
  HessianUpdates& hessian_updates = stage.hessian_updates;
  itcntl.order = 3;
  itcntl.gradient_column = 1;
  mstmi.ikind_start = 0;
  hessian_updates.update_count = 0;
  hessian_updates.negcurv_count = 0;
  hessian_updates.request_wcal = kFalse;
  hessian_updates.request_search = kFalse;
}

void rellat(Stage& stage, FView<int, 2> twobody, FView<double, 1> del, double alpha, int ikind) {
  const RunSettings& settings = stage.settings;
  StageControl& itcntl = stage.itcntl;
  RelaxationOutcome& cexit = stage.cexit;
  const EvaluationRecord& record = stage.workspace->record;  // of the point just evaluated
  const bool print = output_on() &&
                     (stage.settings.print_levels.mini >= 3 || ikind == 1 || itcntl.cycle_limit_reached());
  if (print) report_step(stage.model, del, alpha);
  // The search goes on along a line (rather than end with this point).
  const bool line_goes_on = itcntl.loop_state == 1 && itcntl.cycle_limit > 0 && !ltrue(record.cerrfl);

  // The axes of the point just evaluated turn the rotations into the molecules' frames.
  const FView<const double, 3> axes = evaluated_axes(stage);
  const MoleculeCounts& counts = stage.model.molecule_counts;
  const int nrot = counts.rotating();
  for (int k = 1; k <= nrot; ++k) {
    double u[3] = {del(counts.rotation_row(k, 1)), del(counts.rotation_row(k, 2)), del(counts.rotation_row(k, 3))};
    const double theta = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& c : u) c = theta > 1e-10 ? c / theta : 0.0;
    // The axis in the molecule's own frame: Mᵀu.
    double local[3];
    for (int j = 1; j <= 3; ++j) {
      local[j - 1] = 0.0;
      for (int i = 1; i <= 3; ++i) local[j - 1] += axes(i, j, k) * u[i - 1];
    }
    if (print) {
      fortio::write(6, R"(1X,I4,4(2X,F14.6),/,5X,'[ ',3(2X,F14.6),' ]')", fortio::wide(k), u[0], u[1], u[2],
                    theta * kDegreesPerRadian, local[0], local[1], local[2]);
    }
  }
  if (print) {
    for (int i = nrot + 1; i <= stage.model.molecule_counts.molecules; ++i) {
      fortio::write(6, R"(1X,I4,' this molecules is a lone ion therefore',' no rotation')", fortio::wide(i));
    }
    write_scale(alpha);
    fortio::write(6, R"(1X,/,/,'Strain matrix to be applied:',/,/)");
    fortio::write(6, R"(1X,6(2X,A5,6X),/,8X,A1,5(12X,A1),/)", "    E", "    E", "    E", "    E", "    E", "    E",
                  "1", "2", "3", "4", "5", "6");
    fortio::write(6, R"(1X,6(F10.6,3X),/)", del(counts.strain_row(1)), del(counts.strain_row(2)), del(counts.strain_row(3)),
                  del(counts.strain_row(4)), del(counts.strain_row(5)), del(counts.strain_row(6)));
  }

  // The point just evaluated becomes the run's structure when the minimiser accepts it as the
  // start of a new line (IKIND below 3), or when the relaxation ends with it. A trial point the
  // line goes on from is dropped: the run's structure stays the line start.
  if (ikind < 3 || !line_goes_on) {
    accept_line_trial(stage);
  } else {
    stage.line_trial.reset();
  }
  if (ikind < 3) {
    save_reference(stage);
  } else {
    restore_induced_moments(stage);
  }

  stage.workspace->real_space.batch.record.esum.fill(0.0);
  ++itcntl.cycle;

  if (itcntl.loop_state == 1 && itcntl.cycle_limit > 0 && !ltrue(record.cerrfl)) {
    if (itcntl.cycle_limit_reached()) {
      if (write_on(settings)) {
        fortio::write(6, R"(/,' Number of cycles has reached maximum permitted',1X,'by the MAXI directive:',1X,)"
                         R"(' Coordinates dumped',/)");
      }
      rsetpl(stage);
      itcntl.loop_state = 2;
      cexit.outcome = kCycleLimit;
    } else if (ikind == 1) {
      if (write_on(settings)) fortio::write(6, R"(/,' Coordinates dumped',/)");
      rsetpl(stage);
      itcntl.loop_state = 2;
    } else if (stage.hessian_updates.update_count <= 0) {
      // From here on the minimiser updates W itself: gradients are enough.
      itcntl.order = 1;
      itcntl.gradient_column = 2;
    }
    // The next point of the line, from its start: evaluated as a trial, not yet the run's.
    stage.line_trial = line_trial(stage.model, stage.settings, stage.relsav, del, stage.mstsav.alpha2, itcntl.mode, stage.coanis);
    return;
  }

  const bool too_close = ltrue(record.cerrfl);
  if (too_close) {
    cexit.outcome = kAtomsTooClose;
    if (write_on(settings)) fortio::write(6, R"(/,' Coordinates dumped',/)");
  }
  itcntl.loop_state = 3;
  final_output(stage.model, twobody, stage.settings, stage.coanis);
  if (too_close) {
    stopped_stage_summary(stage);  // the summary file records why the run ends here
    // The report ends with the final structure; say at its end why the run fails.
    fortio::write(6, R"(/,' ERROR - sites came closer than the smallest allowed separation (see above): the run stops',/)");
    fortio::stop(fortio::kFatal);
  }
}

}  // namespace kalmort
