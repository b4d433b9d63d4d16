// minimiser/relaxation/orientation.cpp — molecular rotations, movements, the figure of merit
// and the atom tables of the end-of-run report.
#include "relaxation/orientation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/line_axis.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "potentials/potential_blocks.hpp"
#include "relaxation/cell_turn.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {
namespace {

constexpr double kDegreesPerRadian = 57.29577951;
constexpr double kPi = 3.14159265358979323846;

double dot_columns(const FTable<double, 3, 3>& a, int i, const FTable<double, 3, 3>& b, int j) {
  return a(1, i) * b(1, j) + a(2, i) * b(2, j) + a(3, i) * b(3, j);
}

double column_length(const FTable<double, 3, 3>& a, int i) { return std::sqrt(dot_columns(a, i, a, i)); }

// Molecules with a starting axis matrix: those the starting structure recorded.
int molecules_with_axes(const RunModel& model) {
  return std::min({model.molecule_counts.molecules, model.molecule_frames.highest_explicit, kMaxMolecules});
}

std::string species_label(const RunModel& model, int atom) {
  const int s = std::abs(model.atom_species.species(atom));
  return s >= 1 ? model.species_names.name[static_cast<std::size_t>(s - 1)] : std::string();
}

void axis_heading() { fortio::write(6, R"('new axis           old axis',/,'  ||',8X,'X',9X,'Y',9X,'Z',/,'  //')"); }

void report_molecule(int m, const OrientationChange& c) {
  static const char* const kLabel[3] = {"X", "Y", "Z"};
  fortio::write(6, R"(/,'Direction cosines between axes before and after ','program run for molecule ',I4,/)", fortio::wide(m));
  axis_heading();
  for (int i = 1; i <= 3; ++i) {
    fortio::write(6, "3X,A1,4X,3(F8.6,2X)", kLabel[i - 1], c.raw(i, 1), c.raw(i, 2), c.raw(i, 3));
  }
  fortio::write(6, R"(/,'Actual angles between axes (Degrees):',/)");
  axis_heading();
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      if (c.out_of_range(i, j) == 0) continue;
      fortio::write(6, R"('ERROR - Cosine of angle between axes not in range',/,'element ',2I8,'of DIRCOS=',E16.8)", i, j,
                    c.raw(i, j));
    }
    fortio::write(6, "3X,A1,4X,3(F10.6,2X)", kLabel[i - 1], c.angles(i, 1), c.angles(i, 2), c.angles(i, 3));
  }
  if (c.euler_warning) {
    for (int k = 0; k < 2; ++k) {
      fortio::write(6, R"('WARNING- in CHANGES subroutine, a Euler angle','         for molecule ',I8,' is unphysical')", m);
    }
  }
  fortio::write(6, R"(/,/,'Euler (y-convention) angles of new system in old:',/,/,' first  rotation about z Phi  = ',F11.6,/,)"
                   R"(' first  rotation about y Theta= ',F11.6,/,' second rotation about z Psi  = ',F11.6,/)",
                c.phi, c.theta, c.psi);
  if (!c.rotated) {
    fortio::write(6, R"(/,' i.e. no rotation has occured.',/)");
  } else {
    fortio::write(6, R"('Equivalent to a single rotation of ',F10.6,' degrees',/,/,'    around the global axis vector: ',)"
                     R"(3(2X,F10.6),/,/,'[local axis {orig. system} vector: ',3(2X,F10.6),' ]',/)",
                  c.rotation, c.axis(1), c.axis(2), c.axis(3), c.axis_local(1), c.axis_local(2), c.axis_local(3));
  }
}

}  // namespace

OrientationChange orientation_change(const FTable<double, 3, 3>& o, const FTable<double, 3, 3>& n) {
  OrientationChange c;
  // 1, 2. Direction cosines between new axis i and old axis j, and their angles.
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      const double v = dot_columns(n, i, o, j) / (column_length(n, i) * column_length(o, j));
      c.raw(i, j) = v;
      double d = v;
      if (std::fabs(v) > 1.001) {
        c.out_of_range(i, j) = 1;
        d = 1.0;
      } else if (std::fabs(v) > 1.0) {
        d = v / std::fabs(v);
      }
      c.dircos(i, j) = d;
      c.angles(i, j) = std::acos(d) * kDegreesPerRadian;
    }
  }
  const double trace = c.raw(1, 1) + c.raw(2, 2) + c.raw(3, 3);

  // 3. Euler angles from A = Oᵀ N, the new axes in components of the old ones:
  //    A = Rz(phi)·Ry(theta)·Rz(psi). With the new z axis along ±(old z) the line of nodes is
  //    undefined; the whole turn about z is then given to phi.
  FTable<double, 3, 3> a;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) a(i, j) = dot_columns(o, i, n, j);
  }
  double deviation = 0.0;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      deviation = std::max(deviation, std::fabs(dot_columns(a, i, a, j) - (i == j ? 1.0 : 0.0)));
    }
  }
  c.euler_warning = !(deviation <= 1e-4);
  const double st = std::hypot(a(1, 3), a(2, 3));
  const double theta = std::atan2(st, a(3, 3));
  double phi = 0.0;
  double psi = 0.0;
  if (st > 1e-9) {
    phi = std::atan2(a(2, 3), a(1, 3));
    psi = std::atan2(a(3, 2), -a(3, 1));
  } else if (a(3, 3) > 0.0) {
    phi = std::atan2(a(2, 1), a(1, 1));
  } else {
    phi = std::atan2(-a(2, 1), -a(1, 1));
  }
  c.phi = phi * kDegreesPerRadian;
  c.theta = theta * kDegreesPerRadian;
  c.psi = psi * kDegreesPerRadian;

  // 4. The single rotation R = N·Oᵀ that takes every old axis into its new one. Its angle
  //    from the trace and the antisymmetric part (R − Rᵀ = 2 sin θ [u]×); the axis from that
  //    antisymmetric part while sin θ carries it, from the symmetric part
  //    (R + Rᵀ)/2 − cos θ = (1 − cos θ) u uᵀ near a half turn, signed by the antisymmetric part.
  FTable<double, 3, 3> r;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) r(i, j) = n(i, 1) * o(j, 1) + n(i, 2) * o(j, 2) + n(i, 3) * o(j, 3);
  }
  const double w[3] = {r(3, 2) - r(2, 3), r(1, 3) - r(3, 1), r(2, 1) - r(1, 2)};
  const double wn = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  const double cosine = std::clamp(0.5 * (trace - 1.0), -1.0, 1.0);
  const double angle = std::atan2(0.5 * wn, cosine);
  c.rotation = angle * kDegreesPerRadian;
  c.rotated = angle > 1e-6;
  if (c.rotated) {
    double u[3] = {0.0, 0.0, 0.0};
    if (angle < 0.5 * kPi) {
      for (int k = 0; k < 3; ++k) u[k] = w[k] / wn;
    } else {
      double b[3][3];
      int best = 0;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) b[i][j] = 0.5 * (r(i + 1, j + 1) + r(j + 1, i + 1)) - (i == j ? cosine : 0.0);
        if (b[i][i] > b[best][best]) best = i;
      }
      const double len = std::sqrt(b[0][best] * b[0][best] + b[1][best] * b[1][best] + b[2][best] * b[2][best]);
      for (int k = 0; k < 3; ++k) u[k] = b[k][best] / len;
      if (u[0] * w[0] + u[1] * w[1] + u[2] * w[2] < 0.0) {
        for (double& x : u) x = -x;
      }
    }
    for (int k = 1; k <= 3; ++k) c.axis(k) = u[k - 1];
    for (int j = 1; j <= 3; ++j) {
      c.axis_local(j) = (o(1, j) * u[0] + o(2, j) * u[1] + o(3, j) * u[2]) / column_length(o, j);
    }
  }
  return c;
}

FigureOfMerit figure_of_merit(const ChangeWork& w, int nmol, int nmc, double unit) {
  FigureOfMerit f;
  f.t1 = nmol > 0 ? 0.25 * w.sumrot / nmol : 0.0;
  f.t2 = nmc > 0 ? 100.0 * unit * unit * w.sumsq / nmc : 0.0;
  for (int i = 1; i <= 3; ++i) {
    const double p = 100.0 * (w.primitive_edges(3 + i) - w.primitive_edges(i)) / w.primitive_edges(i);
    const double d = w.primitive_angles(3 + i) - w.primitive_angles(i);
    f.t3 += p * p;
    f.t4 += d * d;
  }
  f.f = f.t1 + f.t2 + f.t3 + f.t4;
  return f;
}

FTable<double, 3, 3> without_spin(const FTable<double, 3, 3>& o, const FTable<double, 3, 3>& n, int k) {
  const double lo = column_length(o, k);
  const double ln = column_length(n, k);
  double u0[3];
  double u1[3];
  for (int i = 0; i < 3; ++i) {
    u0[i] = o(i + 1, k) / lo;
    u1[i] = n(i + 1, k) / ln;
  }
  // The smallest turn from u0 to u1: about u0 × u1, by the angle between them.
  double axis[3] = {u0[1] * u1[2] - u0[2] * u1[1], u0[2] * u1[0] - u0[0] * u1[2], u0[0] * u1[1] - u0[1] * u1[0]};
  const double s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double c = u0[0] * u1[0] + u0[1] * u1[1] + u0[2] * u1[2];
  if (s > 1e-12) {
    for (double& x : axis) x /= s;
  } else if (c > 0.0) {
    return o;  // the line kept its direction: no turn at all
  } else {
    // The line reversed: a half turn about an axis across it. Of those, the one nearest the axis
    // of the molecule's whole turn, else its first other local axis.
    const OrientationChange whole = orientation_change(o, n);
    const double along = whole.axis(1) * u0[0] + whole.axis(2) * u0[1] + whole.axis(3) * u0[2];
    for (int i = 0; i < 3; ++i) axis[i] = whole.axis(i + 1) - along * u0[i];
    double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (len < 1e-6) {
      const int other = k % 3 + 1;
      const double d = (o(1, other) * u0[0] + o(2, other) * u0[1] + o(3, other) * u0[2]);
      for (int i = 0; i < 3; ++i) axis[i] = o(i + 1, other) - d * u0[i];
      len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    }
    for (double& x : axis) x /= len;
  }
  const double angle = std::atan2(s, c);
  const double ca = std::cos(angle);
  const double sa = std::sin(angle);
  // Rodrigues: Q = cos θ I + sin θ [a]× + (1 − cos θ) a aᵀ; the new axes Q·O.
  FTable<double, 3, 3> q;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) q(i, j) = (i == j ? ca : 0.0) + (1.0 - ca) * axis[i - 1] * axis[j - 1];
  }
  q(1, 2) -= sa * axis[2];
  q(1, 3) += sa * axis[1];
  q(2, 1) += sa * axis[2];
  q(2, 3) -= sa * axis[0];
  q(3, 1) -= sa * axis[1];
  q(3, 2) += sa * axis[0];
  FTable<double, 3, 3> turned;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) turned(i, j) = q(i, 1) * o(1, j) + q(i, 2) * o(2, j) + q(i, 3) * o(3, j);
  }
  return turned;
}

void orientation_changes(const RunModel& model, const StageStart& start, ChangeWork& w) {
  const int nmol = molecules_with_axes(model);
  for (int m = 1; m <= nmol; ++m) {
    FTable<double, 3, 3> o;
    FTable<double, 3, 3> turned;
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) {
        o(i, j) = start.axes(i, j, m);
        turned(i, j) = model.molecule_frames.rotation(i, j, m);
      }
    }
    // The molecule's axes against the crystal: the cell's rigid turn taken back, and a linear
    // molecule's spin about its own line left out.
    FTable<double, 3, 3> n = turned_back(w.turn, turned);
    const int line = marked_linear(model, m) ? line_axis(model, m) : 0;
    if (line != 0) n = without_spin(o, n, line);
    const OrientationChange c = orientation_change(o, n);
    w.sumrot += c.rotation * c.rotation;
    if (output_on()) report_molecule(m, c);
  }
}

FigureOfMerit movement_and_atoms(Stage& stage, const ChangeWork& w) {
  const int nmc = stage.model.molecule_counts.molecules;
  const int nmol = molecules_with_axes(stage.model);
  const double unit = stage.model.lattice.unit;
  const FigureOfMerit f = figure_of_merit(w, nmol, nmc, unit);
  if (!output_on()) return f;

  // 5. Movement of the molecular centres.
  fortio::write(6, R"('Molecular movement including strains (Angstroms)',/,' Mol.       | Dx |',/)");
  for (int m = 1; m <= nmc; ++m) fortio::write(6, "1X,I4,5X,F10.6", fortio::wide(m), w.delxml[static_cast<std::size_t>(m - 1)]);
  fortio::write(6, R"(/,'RMS Aver. ',F10.6)", nmc > 0 ? unit * std::sqrt(w.sumsq / nmc) : 0.0);
  // A shift or turn of the whole crystal is no change of structure: how the centres were
  // measured.
  if (w.shift_removed) {
    fortio::write(6, R"(' Movements are measured against the crystal: its rigid shift (the mean shift of all',/,)"
                     R"(' centres, ',F10.6,' Angstroms) and the rigid turn of the cell are removed')",
                  fortio::wide(w.shift));
  } else {
    fortio::write(6, R"(' Movements are measured against the crystal: the rigid turn of the cell is removed',/,)"
                     R"(' (atoms held fixed keep the crystal in place)')");
  }

  // 6. The figure of merit.
  fortio::write(6, R"(/,/,'Figure of shame F: one number for the whole change of structure, from the',)"
                   R"(' rotations, the movements and the cell',/,'in our case RMS values are',)"
                   R"(' used to take the place of symmetry ','independent factors so ',/)");
  fortio::write(6, "A", "    |                |2      |           |2                 |        |2");
  fortio::write(6, "A", "F = |0.5 RMS D THETA |     + | 10 RMS Dx |  + SUM (d=a,b,c) | 100 Dd | ");
  fortio::write(6, "A", "    |                |       |           |                  |        | ");
  fortio::write(6, R"(/,/,'                                  2',/,'   + SUM (d= alpha,beta,gamma) Dd',/,/,)"
                   R"(' D THETA: the turn of each molecule against the crystal (a linear molecule''s spin',/,)"
                   R"(' about its own line is no turn); Dx: the movement of each centre as above; a, b, c,',/,)"
                   R"(' alpha, beta, gamma: the primitive cell of the calculation (LATT), with or without SYMM',/,/,)"
                   R"('In this case: F= ',F12.6,/)",
                fortio::wide(f.f));
  fortio::write(6, R"(' Terms in order are as follows: ',/,4(F12.6,2X))", fortio::wide(f.t1), fortio::wide(f.t2),
                fortio::wide(f.t3), fortio::wide(f.t4));

  // 7. Atom positions in the centred cell before and after, and their change. A change of
  //    fraction along an edge is turned into Ångström by the final length of that edge.
  const int total = stage.model.molecule_lists.start(nmc + 1);
  std::vector<double> initial(static_cast<std::size_t>(3 * total)), final_(static_cast<std::size_t>(3 * total));
  FArray<double, 2> change(4, std::max(total, stage.model.basis_atoms));
  double edge[3];
  for (int i = 0; i < 3; ++i) edge[i] = w.sizlat(4 + i) * unit;
  for (int k = 1; k <= total; ++k) {
    const int a = stage.model.molecule_lists.list(k);
    const auto& r0 = stage.atoms_original(a).position;
    const auto& r1 = stage.model.atom_records(a).position;
    double sq = 0.0;
    for (int i = 1; i <= 3; ++i) {
      const double f0 = w.xrcpp1(i, 1) * r0[0] + w.xrcpp1(i, 2) * r0[1] + w.xrcpp1(i, 3) * r0[2];
      const double f1 = w.xrcpp2(i, 1) * r1[0] + w.xrcpp2(i, 2) * r1[1] + w.xrcpp2(i, 3) * r1[2];
      initial[static_cast<std::size_t>(3 * (k - 1) + i - 1)] = f0;
      final_[static_cast<std::size_t>(3 * (k - 1) + i - 1)] = f1;
      change(i, k) = (f1 - f0) * edge[i - 1];
      sq += change(i, k) * change(i, k);
    }
    change(4, k) = std::sqrt(sq);
  }
  const char* const heading = R"('  No.',1X,'Label',1X,'Type',6X,'a-vectors',5X,'b-vectors',5X,'c-vectors',/)";
  auto atom_row = [&](int k, const std::vector<double>& v) {
    const int a = stage.model.molecule_lists.list(k);
    const std::size_t b = static_cast<std::size_t>(3 * (k - 1));
    fortio::write(6, "I4,2X,A10,3(4X,F10.6)", fortio::wide(stage.model.free_atoms.free_position(a)), species_label(stage.model, a), v[b], v[b + 1], v[b + 2]);
  };
  for (int m = 1; m <= nmc; ++m) {
    fortio::write(6, R"(/,' Initial crystalographic positions of atoms',' for molecule',1X,I4,/)", fortio::wide(m));
    fortio::write(6, heading);
    for (int k = stage.model.molecule_lists.start(m) + 1; k <= stage.model.molecule_lists.start(m + 1); ++k) atom_row(k, initial);
  }
  for (int m = 1; m <= nmc; ++m) {
    fortio::write(6, R"(/,/,'Final crystalographic positions of atoms',' for molecule',1X,I4,/)", fortio::wide(m));
    fortio::write(6, heading);
    for (int k = stage.model.molecule_lists.start(m) + 1; k <= stage.model.molecule_lists.start(m + 1); ++k) atom_row(k, final_);
  }

  // 8. Displacements sorted by size within every molecule with axes, largest first; equal
  //    sizes keep their order.
  std::vector<int> isort(static_cast<std::size_t>(std::max(total, stage.model.basis_atoms)) + 1);
  for (std::size_t k = 0; k < isort.size(); ++k) isort[k] = static_cast<int>(k);
  for (int m = 1; m <= std::min(nmol, nmc); ++m) {
    const int first = stage.model.molecule_lists.start(m) + 1;
    const int last = stage.model.molecule_lists.start(m + 1);
    for (int p = first; p <= last; ++p) {
      for (int q = p + 1; q <= last; ++q) {
        if (change(4, q) > change(4, p)) {
          for (int i = 1; i <= 4; ++i) std::swap(change(i, p), change(i, q));
          std::swap(isort[static_cast<std::size_t>(p)], isort[static_cast<std::size_t>(q)]);
        }
      }
    }
  }
  for (int m = 1; m <= nmc; ++m) {
    fortio::write(6, R"(' Sorted displacements for molecule ',1X,I4,/)", fortio::wide(m));
    fortio::write(6, R"('No.',1X,'Label',1X,'Type',3X,'Displacement, including strain (Angstroms)',/,)"
                     R"(17X,'a-vectors',6X,'b-vectors',6X,'c-vectors',6X,'magnitude',/)");
    for (int k = stage.model.molecule_lists.start(m) + 1; k <= stage.model.molecule_lists.start(m + 1); ++k) {
      const int a = stage.model.molecule_lists.list(isort[static_cast<std::size_t>(k)]);
      fortio::write(6, "I4,2X,A10,4(3X,F10.6)", fortio::wide(stage.model.free_atoms.free_position(a)), species_label(stage.model, a), change(1, k), change(2, k),
                    change(3, k), change(4, k));
    }
  }
  return f;
}

}  // namespace kalmort
