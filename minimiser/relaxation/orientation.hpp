// minimiser/relaxation/orientation.hpp — the middle of the end-of-run report: how each rigid
// molecule turned (direction cosines, Euler angles, the single equivalent rotation), how far
// the molecular centres moved, the figure of merit of the whole change of structure, and the
// atom positions before and after with the displacements sorted by size.
#pragma once

#include <vector>

#include "farray.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// Work matrices of `change`, shared with the structure writers.
struct ChangeWork {
  FTable<double, 3, 3> xlatp1, xlatp2;  // initial and final centred cell vectors (columns)
  FTable<double, 3, 3> xrcpp1, xrcpp2;  // their inverses: fractions = XRCPP·(Cartesian position)
  FTable<double, 6> sizlat;             // edge lengths (lattice units): 1-3 initial, 4-6 final
  FTable<double, 6> anglat;             // alpha, beta, gamma (degrees): 1-3 initial, 4-6 final
  // The primitive cell of the calculation (the LATT cell, the same with and without SYMM)
  // before and after: edges in lattice units and alpha, beta, gamma in degrees, 1-3 initial and
  // 4-6 final. F's cell terms are measured on it, so that F is one number on every route.
  FTable<double, 6> primitive_edges, primitive_angles;
  // The rigid turn of the cell over the stage (R of the polar decomposition of its deformation):
  // movements and orientations are measured against the crystal with it removed.
  FTable<double, 3, 3> turn;
  std::vector<double> delxml;           // movement of every molecular centre, Å (index m - 1)
  double sumsq = 0.0;                   // Σ |d(m)|² over the molecules, lattice units²
  double sumrot = 0.0;                  // Σ (single rotation angle in degrees)² over the molecules
  double shift = 0.0;                   // the rigid shift of the whole crystal removed from d, Å
  bool shift_removed = false;           // the crystal was free to shift (no atom held fixed)
};

// How one molecule turned, from its starting axes O and its final axes N (column j = local
// axis j in the global frame).
struct OrientationChange {
  FTable<double, 3, 3> dircos;    // N_i·O_j / (|N_i| |O_j|), limited to [−1, 1]
  FTable<double, 3, 3> raw;       // the same before the limit
  FTable<int, 3, 3> out_of_range; // 1 where |raw| exceeded 1.001 (taken as 1)
  FTable<double, 3, 3> angles;    // arccos of the limited cosines, degrees
  double phi = 0.0;               // Euler angles (z, then y, then z again) of the new axes in
  double theta = 0.0;             //   the old ones: R_old→new = Rz(phi)·Ry(theta)·Rz(psi) in the
  double psi = 0.0;               //   starting local frame; degrees
  bool euler_warning = false;     // the axes are not orthonormal: the angles do not describe them
  double rotation = 0.0;          // angle of the single equivalent rotation, degrees, 0..180
  bool rotated = false;           // the angle exceeds 1e-6 radians
  FTable<double, 3> axis;         // its unit axis in the global frame, turning right-handed
  FTable<double, 3> axis_local;   // the axis in the molecule's starting local axes
};
OrientationChange orientation_change(const FTable<double, 3, 3>& o, const FTable<double, 3, 3>& n);

// The final axes N of a linear molecule whose line is its local axis K (1 x, 2 y, 3 z), with
// its spin about that line taken out: the starting axes O turned by the smallest rotation that
// takes the old line into the new one. A turn about its own line moves no atom of a linear
// molecule and is no change of the structure.
FTable<double, 3, 3> without_spin(const FTable<double, 3, 3>& o, const FTable<double, 3, 3>& n, int k);

// The figure of merit of a change of structure and its four terms.
struct FigureOfMerit {
  double t1 = 0.0;  // (0.5 × RMS rotation in degrees)²
  double t2 = 0.0;  // (10 × RMS movement of the molecular centres in Å)²
  double t3 = 0.0;  // Σ over a, b, c of the primitive cell of the squared percentage change
  double t4 = 0.0;  // Σ over its alpha, beta, gamma of the squared change in degrees
  double f = 0.0;   // t1 + t2 + t3 + t4
};
FigureOfMerit figure_of_merit(const ChangeWork& w, int nmol, int nmc, double unit);

// The orientation analysis of every molecule with axes of MODEL, from START's axes to the
// model's turned back by the cell's rigid turn w.turn, a linear molecule's spin about its line
// left out (report records on unit 6); adds the squared rotation angles to w.sumrot.
void orientation_changes(const RunModel& model, const StageStart& start, ChangeWork& w);

// The movement table, the figure-of-merit block and the atom tables on unit 6; returns F.
FigureOfMerit movement_and_atoms(Stage& stage, const ChangeWork& w);

}  // namespace kalmort
