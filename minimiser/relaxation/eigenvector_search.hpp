// minimiser/relaxation/eigenvector_search.hpp — the search for a lower energy along chosen
// eigenvectors of the projected second-derivative blocks (SEIG), at the end of a
// symmetry-adapted relaxation: when the relaxed structure is a saddle, the crystal is moved to
// the lowest point found and the relaxation goes on from there.
#pragma once

#include <functional>
#include <vector>

#include "farray.hpp"
#include "relaxation/stage.hpp"

namespace kalmort {

// The energy of the crystal placed at the reference + DISPLACEMENT × DIRECTION (M values over
// the full variables).
using EnergyAlong = std::function<double(FView<double, 1> direction, double displacement)>;

// Where a search ends: with a point to move the crystal to, or back at the reference.
struct SearchOutcome {
  bool found = false;              // a point at least 1e-6 below the reference energy
  std::vector<double> direction;   // its eigenvector over the full variables
  double displacement = 0.0;       // and the displacement along it
};

// The scans of one search. LEVEL is the SEIG value, NEGATIVES the eigenvalues of the totally
// symmetric block below −1e-6, EREF the energy at the reference; TMAT, VECTORS and VALUES
// the symmetry-adapted functions, block eigenvectors and eigenvalues of the last projection
// with second derivatives; M the number of variables. Representations, eigenvectors, range and
// steps come from the SEIG settings EIGSH (the range is narrowed there). Each searched eigenvector is displaced h, −h,
// 2h, −2h, ... (h = (upper − lower)/(steps − 1)) and every point is written; along each sense
// a running minimum follows the energy while it falls, and the lower of the two competes for
// the best point of the scan, recorded only below EREF. Without a negative eigenvalue the
// scan is a survey and ends at the reference; otherwise a best point at least 1e-6 below EREF
// is the outcome, and without one the range is narrowed tenfold and scanned again, up to three
// scans, after which the run stops with a message. TABLES are the run's interface-file tables,
// which place each representation's block.
SearchOutcome search_eigenvectors(const InterfaceTables& tables, EigenvectorSearchSettings& eigsh, int level, int negatives, double eref, FView<double, 2> tmat,
                                  FView<double, 2> vectors, FView<double, 1> values, int m, bool constant_volume,
                                  const EnergyAlong& energy_at);

// SEIG at the final evaluation of a symmetry-adapted stage (`eigsch`), after the projection:
// the bonded lists and the stage's arrays (TMAT, SYMSM and WKM from that projection; the
// energy-driver arrays for the evaluations, gradient column G), the minimiser state IKIND (not read),
// ENERGY the energy of the structure as it stands (set back to it at the end), the strain
// mode and term mask of the stage's evaluations, and the minimiser's update flag. Energies
// are evaluated alone, with nothing printed, at trial structures placed from the crystal as it
// stands; only a point found becomes the run's structure.
// When the search moves the crystal it sets the loop state back to relaxing and asks for a new
// Hessian (request 3). The search runs once per stage: the SEIG value is cleared.
void eigsch(Stage& stage, FView<int, 2> twobody, FView<int, 2> threebody, FView<int, 2> torsion, StageArrays& a, int g,
            int ikind, double& energy, int strain_mode, int term_mask, int& update_flag);

}  // namespace kalmort
