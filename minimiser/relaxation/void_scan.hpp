// minimiser/relaxation/void_scan.hpp — the VOID scan at the end of a relaxation: the molecule or
// ion with the highest number is moved to each point of a list read from void.input and the
// lattice energy there is written to outvoid followed by the five-digit number of the first
// point evaluated.
#pragma once

#include <string>

#include "farray.hpp"
#include "relaxation/stage.hpp"

namespace kalmort {

// Unit of void.input and unit of the outvoid file.
inline constexpr int kVoidInputUnit = 89;
inline constexpr int kVoidOutputUnit = 95;

// The stage's part of the scan (after its end-of-run report): "VOID SECTION" on the report,
// void.input opened and its two header records read (NPTS; J1, J2), then zzvoid with the
// stage's arrays (gradient column G). A missing file, a missing value or a malformed number
// stops the run with a message naming the file and the record. Before any output file is
// opened the scan requires NPTS ≥ 0, 1 ≤ J1 ≤ 99999, J1 ≤ J2 ≤ NPTS and Z ≥ 1 (the energies are
// per formula unit); otherwise a message and the run stops: a range that ends before it starts
// is a header written wrongly, not a request for no points. The points
// are trial structures: the run's structure stays the one the scan started from. After the scan
// the derivative order is what it was and void.input is closed, so a later stage reads it from
// its start again.
void void_section(Stage& stage, FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4, StageArrays& a, int g);

// void.input read through and checked before the calculation, as the scan will read it: its
// header, the range and Z as void_section requires them, and every point record. A fault stops
// the run with the scan's own message, before the relaxation spends its time. Returns the file the
// scan will write, "outvoid" and the first point J1 in five digits; void.input is closed again.
std::string checked_void_scan_file(const Stage& stage);

// The scan itself: reads the NPTS points (x, y, z, Cartesian, lattice units, one read each),
// and for every point p = J1 .. J2 puts the centre of the last molecule there (everything else
// as the structure stands), evaluates the energy (electrostatics, repulsion–dispersion and
// three-body terms; no strain part; the molecule-pair table rebuilt for each placement) and
// writes p and the energy in kJ/mol per formula unit (I8,E16.8) to outvoid<J1, five digits>.
void zzvoid(Stage& stage, int npts, int j1, int j2, FView<int, 2> list2, FView<int, 2> list3, FView<int, 2> list4,
            FView<double, 1> gmol, FView<double, 2> hmol, FView<double, 1> gsite, FView<double, 1> wk6n,
            FView<double, 1> wkn1, FView<double, 1> wkn2, FView<double, 1> wkl, FView<double, 1> wkn3, int n, int m,
            int l);

}  // namespace kalmort
