// minimiser/relaxation/step.hpp — applying a vector of rigid-body variables to the crystal:
// the strained cell, translated centres, rotated molecules and the new atom positions
// (`relmov`), and the end-of-cycle step of the relaxation with the final structure (`rellat`).
#pragma once

#include "crystal/crystal.hpp"
#include "farray.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// Places the crystal at reference + scale × X: X holds 3 translations per molecule or free ion,
// 3 rotation-vector components per rotating molecule, then the strains e1..e6 (applied in modes
// 2 and 4 only). The reference is the cell XLATT (3 × 3, column k = vector k), the centres
// COFMAT (3 × 80), the axis matrices EDMT (3 × 3 × 200) and the anisotropy axes ANIEDT
// (3 × 3 × 5000); it is only read. The molecule-pair table of the multipole pair sum is rebuilt
// whenever the pair sum runs (higher multipoles or anisotropy, a cluster, MODEL's induction), whatever
// the minimiser's state STATE (not read). The anisotropy axes of the sites with axes of their own
// (the run's COANIS) turn with their molecules and are written back into COANIS. A strained cell
// leaves its strains in the run's SETTINGS.
void relmov(RunModel& model, RunSettings& settings, FView<double, 1> x, FView<double, 2> xlatt,
            FView<double, 2> cofmat, FView<double, 3> edmt, FView<double, 3> aniedt, double scale, int state, int mode,
            AnisotropyAxes& coanis);

// The structure relmov places, as a value, from the reference BASE (its cell, centres, axes and
// anisotropy axes; in modes 1 and 3 its cell is kept): BASE + SCALE × X, with the cell
// coordinates and, when the pair sum runs, the molecule pairs of the moved structure. The run's
// blocks are neither read for the geometry nor written. A cell made flat or a site thrown
// beyond the cell coordinates the basis allows stops the run, as relmov does. COANIS says which
// sites have anisotropy axes of their own, which turn with their molecules.
Crystal placed_crystal(const RunModel& model, const RunSettings& settings, const Crystal& base, FView<double, 1> x,
                       double scale, int mode, const AnisotropyAxes& coanis);
// The structure placed_crystal gives becomes the run's (its blocks written, with the strain
// applied and the Ewald constant of the new cell, its anisotropy axes into COANIS), as relmov
// leaves them.
void place_run_crystal(RunModel& model, RunSettings& settings, const Crystal& base, FView<double, 1> x,
                       double scale, int mode,
                       AnisotropyAxes& coanis);

// The trial point REF + SCALE × X of a search line whose start is REF, as place_from places it,
// as a value with the strains it applies; the run's blocks are not written.
LineTrial line_trial(const RunModel& model, const RunSettings& settings, const LineReference& ref, FView<double, 1> x,
                     double scale, int mode,
                     const AnisotropyAxes& coanis);
// The stage's pending trial point becomes the run's structure, its blocks written as place_from
// leaves them (strains and Ewald constant of the new cell included); nothing without one.
void accept_line_trial(Stage& stage);

// A routine that moves the crystal keeps its own reference: the cell, the centres, the axes of
// the rotating molecules and the anisotropy axes (the run's COANIS) as they stand now go into REF;
// the cell is MODEL's.
void keep_structure(const RunModel& model, LineReference& ref, const AnisotropyAxes& coanis);
// relmov from the reference REF.
void place_from(RunModel& model, RunSettings& settings, LineReference& ref, FView<double, 1> x, double scale, int state, int mode,
                AnisotropyAxes& coanis);

// End of a relaxation cycle: reports the proposed step, makes the point just evaluated the run's
// structure and the reference of a new search line when the minimiser accepted it (IKIND below
// 3), counts the cycle, decides between going on, the final pass and finishing, places the next
// trial point line start + ALPHA2 × DEL (the stage's line_trial, evaluated before it becomes
// the run's), and at the end writes the final structure, the point evaluated last.
void rellat(Stage& stage, FView<int, 2> twobody, FView<double, 1> del, double alpha, int ikind);

// The stage reset before a Hessian recalculation or the final pass: second derivatives again,
// gradient column 1, the minimiser restarting from its set-up.
void rsetpl(Stage& stage);

// Rotation matrix of the rotation vector a (angle |a| about a/|a|, right-handed), from the unit
// quaternion (cos θ/2, sin θ/2 · a/θ).
void rotation_matrix(const double a[3], double r[3][3]);

}  // namespace kalmort
