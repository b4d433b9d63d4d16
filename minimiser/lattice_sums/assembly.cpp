// minimiser/lattice_sums/assembly.cpp — site derivatives into molecular derivatives.
#include "lattice_sums/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/line_axis.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "eigen_solver.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "thread_work.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

[[noreturn]] void refuse_layout() { fortio::stop(fortio::kFatal); }

// e_b × ρ for the unit vector of axis b (1..3): how a site at offset ρ moves when its molecule
// turns about axis b.
inline void turn(int b, const double rho[3], double w[3]) {
  switch (b) {
    case 1: w[0] = 0.0; w[1] = -rho[2]; w[2] = rho[1]; break;
    case 2: w[0] = rho[2]; w[1] = 0.0; w[2] = -rho[0]; break;
    default: w[0] = -rho[1]; w[1] = rho[0]; w[2] = 0.0; break;
  }
}

// Below this fraction of the largest diagonal entry a rotation counts as having no stiffness.
constexpr double kStiffnessFloor = 1e-10;

// The line axis of molecule M in the crystal frame, with the molecules' axis matrices ROTATION,
// when the molecule is linear: the axis that its first MOLX line defines (the other two are made
// up around it).
bool line_axis(const RunModel& model, FView<const double, 3> rotation, int m, double u[3]) {
  if (m > kMaxMolecules || m > model.molecule_frames.highest_explicit || !marked_linear(model, m)) return false;
  const int ax = line_axis(model, m);
  if (ax == 0) return false;
  for (int c = 0; c < 3; ++c) u[c] = rotation(c + 1, ax, m);
  return true;
}

inline void offset_of(const Crystal& crystal, const SiteMap& sitmap, int a, double rho[3]) {
  const int q = sitmap.list_position(a);
  for (int c = 0; c < 3; ++c) rho[c] = crystal.relative_position(c + 1, q);
}

}  // namespace

double translation_pin(FView<double, 2> fcm, int nm, int nvar) {
  double t = 0.0;
  for (int k = 1; k <= nm; ++k) t += std::fabs(fcm(k, k));
  if (t > 0.0) return t;
  double all = 0.0;
  for (int k = 1; k <= nvar; ++k) all += std::fabs(fcm(k, k));
  return all > 0.0 ? all / nvar : 1.0;
}

namespace {

// The pins of add_pins with the molecules' axis matrices ROTATION; the one on the crystal's
// uniform translation on the translations of molecule PINNED (none when 0).
void add_pins_turning(const RunModel& model, FView<const double, 3> rotation, FView<double, 2> matrix, int nm, double t,
                      int pinned) {
  double largest = 0.0;
  for (int k = 1; k <= nm; ++k) largest = std::max(largest, std::fabs(matrix(k, k)));
  const MoleculeCounts& counts = model.molecule_counts;
  if (pinned >= 1) {
    for (int c = 1; c <= 3; ++c) {
      const int k = counts.translation_row(pinned, c);
      if (k <= nm) matrix(k, k) += t;
    }
  }

  const int nrot = counts.rotating();
  if (nm < counts.layout_rows()) return;  // a layout without rotations
  for (int m = 1; m <= nrot; ++m) {
    const int base = counts.rotation_row(m, 1) - 1;
    double u[3];
    if (line_axis(model, rotation, m, u)) {
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) matrix(base + a + 1, base + b + 1) += t * u[a] * u[b];
      }
    }
    FTable<double, 3, 3> block, vectors;
    FTable<double, 3> e;
    for (int b = 1; b <= 3; ++b) {
      for (int a = 1; a <= 3; ++a) block(a, b) = matrix(base + a, base + b);
    }
    reign(block.view2(), vectors.view2(), FView<double, 1>(e.data(), {3}), 3, 3, 0, 1, 0);
    for (int k = 1; k <= 3; ++k) {
      if (!(std::fabs(e(k)) < kStiffnessFloor * largest)) continue;
      for (int a = 1; a <= 3; ++a) {
        for (int b = 1; b <= 3; ++b) matrix(base + a, base + b) += t * vectors(a, k) * vectors(b, k);
      }
    }
  }
}

}  // namespace

// Pins on the matrix of the run's own structure: its molecules' axes.
void add_pins(const RunModel& model, FView<double, 2> matrix, int nm, double t, bool translation) {
  add_pins_turning(model, FView<const double, 3>(model.molecule_frames.rotation.data(), {3, 3, kMaxMolecules}), matrix, nm, t,
                   translation ? 1 : 0);
}

void add_springs(const RunModel& model, const RelaxationVariables& variables, FView<double, 2> matrix, int nvar) {
  pin_translation(model, matrix, variables.body, nvar, variables.pinned_molecule() > 0);
}

const RelaxationVariables& variables_of(const EnergyRequest& request, RelaxationVariables& own) {
  if (request.variables != nullptr) return *request.variables;
  own = relaxation_variables(model_of(request), request.held_atoms, ltrue(settings_of(request).symmetry_switches.symm_run));
  return own;
}

void pin_translation(const RunModel& model, FView<double, 2> fcm, int nm, int nvar, bool translation) {
  add_pins(model, fcm, nm, translation_pin(fcm, nm, nvar), translation);
}

void map_sites(const RunModel& model, const Crystal& crystal, SiteMap& sitmap, bool held_atoms) {
  const int nbas = model.basis_atoms;
  const int nmol = model.molecule_counts.molecules;
  for (int a = 1; a <= nbas; ++a) {
    sitmap.list_position(a) = 0;
    sitmap.slot(a) = a;
  }
  for (int m = 1; m <= nmol; ++m) {
    for (int q = model.molecule_lists.start(m) + 1; q <= model.molecule_lists.start(m + 1); ++q) {
      const int a = model.molecule_lists.list(q);
      if (a >= 1 && a <= nbas) sitmap.list_position(a) = q;
    }
  }
  sitmap.centred = true;
  for (int a = 1; a <= nbas; ++a) {
    const int q = sitmap.list_position(a);
    if (q > 0) {
      for (int c = 1; c <= 3; ++c) {
        sitmap.offset(c, a) = crystal.relative_position(c, q);
        sitmap.centred = sitmap.centred && sitmap.offset(c, a) == 0.0;
      }
      continue;
    }
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - Atom ",I5," (",A15,") is in no molecule list:",/," the molecule tables have not been built for this basis",/)",
                    a, model.atom_records(a).label);
    }
    refuse_layout();
  }
  if (!held_atoms) return;
  for (int m = 1; m <= nmol; ++m) {
    int held = 0;
    int free = 0;
    for (int q = model.molecule_lists.start(m) + 1; q <= model.molecule_lists.start(m + 1); ++q) {
      if (model.free_atoms.free_position(model.molecule_lists.list(q)) > 0) {
        ++free;
      } else {
        ++held;
      }
    }
    if (held == 0 || free == 0) continue;
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - Molecule ",I4," has both fixed and free atoms: under FIX a molecule",/," must be held fixed or left free as a whole",/)",
                    m);
    }
    refuse_layout();
  }
}

bool one_matrix_layout(const RunModel& model, const RunSettings& settings, bool atoms_held) {
  const int nbas = model.basis_atoms;
  if (atoms_held || nbas < 1 || model.molecule_counts.molecules != nbas || model.molecule_counts.free_ions != nbas) return false;
  if (ltrue(model.atom_flags.high_level) || ltrue(settings.cluster) || ltrue(model.polarisabilities.induce) || ltrue(model.three_body_read) ||
      ltrue(model.torsion_read)) {
    return false;
  }
  for (int a = 1; a <= nbas; ++a) {
    if (model.atom_records(a).molecule != a) return false;
  }
  return true;
}

void corpse(FView<double, 2> fcs, int /*lsite*/, FView<double, 2> fcm, int nvar,
            FView<double, 1> dsite, FView<double, 1> dpair, FView<double, 1> dextra,
            FView<double, 1> dsix, FView<double, 1> drec, FView<double, 1> grad, double erecip,
            const EnergyRequest& request) {
  const Crystal& crystal = crystal_of(request);
  const RunModel& model = model_of(request);
  const int mode = request.mode;
  SiteMap& sitmap = record_of(request).site_map;
  map_sites(model, crystal, sitmap, request.held_atoms);

  // 1. Pressure–volume tables: half the strain derivatives of P·V at zero strain, the strain
  //    matrix carrying halved off-diagonal elements.
  PressureVolume& pressure_volume = record_of(request).enthalpy;
  const auto& cell = pressure_volume.current_cell;
  const double det = cell(1, 1) * (cell(2, 2) * cell(3, 3) - cell(3, 2) * cell(2, 3)) -
                     cell(1, 2) * (cell(2, 1) * cell(3, 3) - cell(3, 1) * cell(2, 3)) +
                     cell(1, 3) * (cell(2, 1) * cell(3, 2) - cell(3, 1) * cell(2, 2));
  pressure_volume.volume = std::fabs(det);
  const double pv = pressure_volume.pressure * pressure_volume.volume;
  pressure_volume.pv_first.fill(0.0);
  pressure_volume.pv_second.fill(0.0);
  for (int k = 1; k <= 3; ++k) pressure_volume.pv_first(k) = 0.5 * pv;
  const int normal_pairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  for (const auto& p : normal_pairs) {
    pressure_volume.pv_second(p[0], p[1]) = 0.5 * pv;
    pressure_volume.pv_second(p[1], p[0]) = 0.5 * pv;
  }
  for (int k = 4; k <= 6; ++k) pressure_volume.pv_second(k, k) = -0.25 * pv;

  const int order = request.order;
  if (order < 1) return;

  const int nbas = model.basis_atoms;
  RelaxationVariables own_variables;
  const RelaxationVariables& variables = variables_of(request, own_variables);
  const int nmol = variables.counts.molecules;
  const int nrot = variables.counts.rotating();
  const int nm = variables.body;
  auto trow = [&variables](int m, int a) { return variables.translation(m, a); };
  auto rrow = [&variables](int m, int a) { return variables.rotation(m, a); };

  // 3. Strain gradient and strain–strain block.
  if (mode >= 2) {
    for (int k = 1; k <= 6; ++k) {
      grad(nm + k) = dsite(3 * nbas + k) + dpair(3 * nbas + k) - drec(3 * nbas + k) - dsix(6 * nbas + k) -
                     (k <= 3 ? erecip : 0.0) + pressure_volume.pv_first(k);
    }
    if (order >= 2 && request.one_matrix) {
      // The translation–strain entries: the real-space sum wrote the strain columns only
      // (molsct); every term added the same values to the rows, so the rows are the columns.
      for (int k = 1; k <= 6; ++k) {
        for (int r = 1; r <= nm; ++r) fcm(nm + k, r) = fcm(r, nm + k);
      }
      // The strain block of the site layout is this block: its upper triangle and diagonal
      // hold what the sums wrote, its lower triangle what they wrote below the diagonal.
      for (int k = 1; k <= 6; ++k) {
        fcm(nm + k, nm + k) += pressure_volume.pv_second(k, k);
        for (int l = k + 1; l <= 6; ++l) {
          const double v = fcm(nm + k, nm + l) + fcm(nm + l, nm + k) + pressure_volume.pv_second(k, l);
          fcm(nm + k, nm + l) = v;
          fcm(nm + l, nm + k) = v;
        }
      }
    } else if (order >= 2) {
      for (int k = 1; k <= 6; ++k) {
        fcm(nm + k, nm + k) += fcs(3 * nbas + k, 3 * nbas + k) + pressure_volume.pv_second(k, k);
        for (int l = k + 1; l <= 6; ++l) {
          const double v = fcm(nm + k, nm + l) + fcs(3 * nbas + k, 3 * nbas + l) +
                           fcs(3 * nbas + l, 3 * nbas + k) + pressure_volume.pv_second(k, l);
          fcm(nm + k, nm + l) = v;
          fcm(nm + l, nm + k) = v;
        }
      }
    }
  }

  // 4. Total derivative of every site, summed into the translations of its molecule.
  for (int g = 1; g <= model.basis_species_count; ++g) {
    for (int i = model.species_atoms(1, g); i <= model.species_atoms(2, g); ++i) {
      const int s = sitmap.slot(i);
      if (s == 0) continue;
      const int m = model.atom_records(i).molecule;
      for (int a = 1; a <= 3; ++a) {
        const int r = 3 * (s - 1) + a;
        const double t = drec(r) + dextra(r) + dsix(r) + dsite(r);
        drec(r) = t;
        grad(trow(m, a)) += t;
      }
    }
  }

  // 5. Torques of the rotating molecules: ρ × F of every site, plus the orientation terms.
  for (int m = 1; m <= nrot; ++m) {
    for (int q = model.molecule_lists.start(m) + 1; q <= model.molecule_lists.start(m + 1); ++q) {
      const int s = sitmap.slot(model.molecule_lists.list(q));
      if (s == 0) continue;
      double rho[3], f[3];
      for (int c = 0; c < 3; ++c) {
        rho[c] = crystal.relative_position(c + 1, q);
        f[c] = drec(3 * (s - 1) + c + 1) + dpair(3 * (s - 1) + c + 1);
      }
      grad(rrow(m, 1)) += rho[1] * f[2] - rho[2] * f[1] + dsix(3 * nbas + 3 * (s - 1) + 1);
      grad(rrow(m, 2)) += rho[2] * f[0] - rho[0] * f[2] + dsix(3 * nbas + 3 * (s - 1) + 2);
      grad(rrow(m, 3)) += rho[0] * f[1] - rho[1] * f[0] + dsix(3 * nbas + 3 * (s - 1) + 3);
    }
  }

  // 6. Second derivatives.
  if (order >= 2) {
    // Translation–translation, rotation–rotation and translation–rotation blocks from the
    // site blocks: a translation moves every site of its molecule alike, a turn about axis b
    // moves site i by e_b × ρ_i.
    if (request.one_matrix) {
      // Each site block is already the translation block of its molecule pair.
    } else if (nrot == 0) {
      // Free ions only: every molecule is one site, so each site block is the translation block
      // of one pair of molecules, added once. Taken column by column of both matrices (the
      // threads share the columns), each element receives the same single sum as below.
#pragma omp parallel for schedule(static) if (shared::worth_threads(9.0 * nbas * nbas))
      for (int j = 1; j <= nbas; ++j) {
        const int sj = sitmap.slot(j);
        if (sj == 0) continue;
        const int mj = model.atom_records(j).molecule;
        for (int b = 1; b <= 3; ++b) {
          const int cs = 3 * (sj - 1) + b;
          const int cm = trow(mj, b);
          for (int i = 1; i <= nbas; ++i) {
            const int si = sitmap.slot(i);
            if (si == 0) continue;
            const int mi = model.atom_records(i).molecule;
            for (int a = 1; a <= 3; ++a) fcm(trow(mi, a), cm) += fcs(3 * (si - 1) + a, cs);
          }
        }
      }
    }
    for (int i = 1; i <= nbas && nrot > 0; ++i) {
      const int si = sitmap.slot(i);
      if (si == 0) continue;
      const int mi = model.atom_records(i).molecule;
      double rho_i[3], wi[3][3];
      offset_of(crystal, sitmap, i, rho_i);
      for (int b = 1; b <= 3; ++b) turn(b, rho_i, wi[b - 1]);
      for (int j = 1; j <= nbas; ++j) {
        const int sj = sitmap.slot(j);
        if (sj == 0) continue;
        const int mj = model.atom_records(j).molecule;
        double blk[3][3];
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) blk[a][b] = fcs(3 * (si - 1) + a + 1, 3 * (sj - 1) + b + 1);
        }
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) fcm(trow(mi, a + 1), trow(mj, b + 1)) += blk[a][b];
        }
        if (mj > nrot) continue;
        double rho_j[3], wj[3][3];
        offset_of(crystal, sitmap, j, rho_j);
        for (int b = 1; b <= 3; ++b) turn(b, rho_j, wj[b - 1]);
        // B·w_j(b): the change of site i's force when molecule mj turns about b.
        double bw[3][3];
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            bw[a][b] = blk[a][0] * wj[b][0] + blk[a][1] * wj[b][1] + blk[a][2] * wj[b][2];
          }
        }
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            fcm(trow(mi, a + 1), rrow(mj, b + 1)) += bw[a][b];
            fcm(rrow(mj, b + 1), trow(mi, a + 1)) += bw[a][b];
          }
        }
        if (mi > nrot) continue;
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            fcm(rrow(mi, a + 1), rrow(mj, b + 1)) +=
                wi[a][0] * bw[0][b] + wi[a][1] * bw[1][b] + wi[a][2] * bw[2][b];
          }
        }
      }
    }
    // Second-order rotation terms: the forces on the sites of a turning molecule do work on
    // the second-order part of the turn, ½(e_a×(e_b×ρ) + e_b×(e_a×ρ)).
    for (int m = 1; m <= nrot; ++m) {
      for (int q = model.molecule_lists.start(m) + 1; q <= model.molecule_lists.start(m + 1); ++q) {
        const int s = sitmap.slot(model.molecule_lists.list(q));
        if (s == 0) continue;
        double rho[3], f[3];
        for (int c = 0; c < 3; ++c) {
          rho[c] = crystal.relative_position(c + 1, q);
          f[c] = drec(3 * (s - 1) + c + 1);
        }
        const double fr = f[0] * rho[0] + f[1] * rho[1] + f[2] * rho[2];
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            fcm(rrow(m, a + 1), rrow(m, b + 1)) += 0.5 * (f[a] * rho[b] + f[b] * rho[a]) - (a == b ? fr : 0.0);
          }
        }
      }
    }
    // The rotation block becomes its symmetric part.
    for (int r = variables.rotation(1, 1); r <= nm; ++r) {
      for (int c = r + 1; c <= nm; ++c) {
        const double v = 0.5 * (fcm(r, c) + fcm(c, r));
        fcm(r, c) = v;
        fcm(c, r) = v;
      }
    }
    // The springs on the motions that cost no energy, where the variables put them into the
    // evaluation's matrix (the molecules' axes those of the structure evaluated).
    if (variables.springs_in_evaluations() && nmol >= 1) {
      add_pins_turning(model, crystal.rotation.view(), fcm, nm, translation_pin(fcm, nm, nvar), variables.pinned_molecule());
    }
  }

  // 7. Translations from the multipole pair sum's site derivatives.
  for (int i = 1; i <= nbas; ++i) {
    const int s = sitmap.slot(i);
    if (s == 0) continue;
    const int m = model.atom_records(i).molecule;
    for (int a = 1; a <= 3; ++a) grad(trow(m, a)) += dpair(3 * (s - 1) + a);
  }

  // 8. Held atoms (FIX): the molecules they make up are no variables. Every sum has written
  //    their entries as for any molecule; they are cleared here.
  if (variables.any_held) {
    const int last = std::min(nm, nvar);
    for (int k = 1; k <= last; ++k) {
      if (!variables.is_held(k)) continue;
      grad(k) = 0.0;
      if (order < 2) continue;
      for (int j = 1; j <= nvar; ++j) {
        fcm(k, j) = 0.0;
        fcm(j, k) = 0.0;
      }
    }
  }
}

}  // namespace kalmort
