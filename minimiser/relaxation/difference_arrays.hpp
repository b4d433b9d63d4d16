// minimiser/relaxation/difference_arrays.hpp — what the second derivatives by differences of
// gradients (`frcdif`, `phondif`) take from the stage: the bonded lists the displaced
// evaluations need, the arrays they evaluate into, the matrix they fill and the layouts' lengths.
// The stage fills one and hands it to either by reference.
#pragma once

#include "farray.hpp"

namespace kalmort {

struct DifferenceArrays {
  FView<int, 2> list2;     // bonded two-body list
  FView<int, 2> list3;     // bond-angle list
  FView<int, 2> list4;     // torsion list
  FView<double, 2> hmol;   // M × M: receives the matrix over the relaxation variables
  FView<double, 1> gsite;  // site gradient of the displaced evaluations
  FView<double, 1> wk6n;   // the displaced evaluations' work vectors
  FView<double, 1> wkn1;
  FView<double, 1> wkn2;
  FView<double, 1> wkl;
  FView<double, 1> wkn3;
  FView<double, 2> gdiff;  // M × 9: the gradients of the displaced evaluations
  FView<double, 2> symms;  // the displacement (its first M entries; phondif: two columns of M)
  int n = 0;               // N, the length of the molecular layout
  int m = 0;               // M, the relaxation variables
  int l = 0;               // L, the length of the site layout
};

// The phonons' own results: the mass-weighted dynamical matrix, its eigenvectors and the signed
// frequencies (THz, ascending) of the NPH molecular coordinates.
struct PhononModes {
  FView<double, 2> dyn;   // NPH × NPH
  FView<double, 2> evec;  // NPH × NPH
  FView<double, 1> freq;  // NPH
  int nph = 0;
};

}  // namespace kalmort
