// minimiser/relaxation/stage.hpp — the calculations STAR starts: the VARN relaxation stage with
// its work arrays, the recording of the starting structure and the settings alternatives.
#pragma once

#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// Route VARN: relaxation of the crystal, with the directive loop's bonded lists, in the run's
// stage blocks STAGE (a stage without a settings block continues from them).
void varno(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int void_flag);
// Route PROP: the same relaxation, whose final evaluation gives the zone-centre phonons; their
// frequencies and the elastic stiffness join the summary file. No VOID scan.
void props(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, int void_flag);

// Records the starting structure of a stage (atoms, cell, axes, centres) for the final report.
void remem(Stage& stage);
// The empty alternative to the settings block (a STAR line with a word after the route word).
void osetpl();

// Copies the multipole sets of the species to the basis sites; under FIX (FIXF) the free atoms
// take the first columns and the atoms held fixed follow.
void chset(const RunModel& model, FView<double, 2> qsrc, FView<double, 2> qdst, FView<int, 1> level, int fixf);

// The request of one evaluation of the stage as its blocks stand: the derivative order, the
// free-site layout and the cycle from itcntl, the matrix print digit from varctl, rigid
// molecules from cstiff; MODE, the term mask and the print flags as
// given. Contact passes are allowed.
EnergyRequest stage_request(const Stage& stage, int mode, int terms, bool print_ranges, bool first_or_final);

// Work arrays of one stage, allocated once at its start and reused by every cycle. N is the
// site-layout length, M the number of relaxation variables, L the six-per-site length; S and T
// the block sizes of the symmetry-adapted projection (1 without symmetry tables; S at least 2
// in the property route, whose phonons use two columns of SYMMS); NPH = M − 6 the molecular
// coordinates of the phonons (property route only).
struct StageArrays {
  int n = 1, m = 1, l = 1, s = 1, t = 1, nph = 1;
  // HMOL serves as the site matrix as well (a crystal of free ions, one_matrix_layout); HSITE
  // is then one word.
  bool one_matrix = false;
  // HSITE and HMOL have their full sizes; until a pass needs them they hold one word each.
  bool matrices_full = false;
  FArray<double, 2> hsite;   // N × N site second derivatives
  FArray<double, 2> gsite;   // N × 2 site gradient (two columns)
  FArray<double, 1> wk6n;    // 6N energy-driver work; inversion and minimiser work
  FArray<double, 1> wkn1;    // N
  FArray<double, 1> del;     // search direction
  FArray<double, 2> hmol;    // M × M second derivatives, inverted in place into W
  FArray<double, 2> gmol;    // M × 2 gradient: column 1 G1, column 2 G2
  FArray<double, 1> wkl;     // L
  FArray<double, 1> wkn2;    // N
  FArray<double, 2> tmat;    // M × M symmetry-adapted basis
  FArray<double, 1> wkn3;    // N
  FArray<double, 2> symms;   // M × S
  FArray<double, 2> symss;   // S × S
  FArray<double, 2> symsm;   // S × M
  FArray<double, 1> wkm;     // M
  FArray<double, 2> hsym;    // T × T
  FArray<double, 2> gsym;    // T × 2
  FArray<double, 1> delsym;  // T
  FArray<double, 2> gdiff;   // M × 9 gradient store
  FArray<double, 2> dyn;     // NPH × NPH mass-weighted dynamical matrix (property route)
  FArray<double, 2> evec;    // NPH × NPH phonon eigenvectors (property route)
  FArray<double, 1> freq;    // NPH phonon frequencies, THz, ascending (property route)

  // The site second-derivative matrix an evaluation writes: HSITE, or HMOL when it serves.
  FView<double, 2> site_matrix() { return one_matrix ? hmol.view() : hsite.view(); }

  // Column c (1 or 2) of a two-column gradient array.
  static FView<double, 1> column(FArray<double, 2>& a, int c) {
    return FView<double, 1>(a.at(1, c), {a.extent(1)});
  }
};

}  // namespace kalmort
