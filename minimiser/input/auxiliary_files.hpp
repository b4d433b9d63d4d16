// minimiser/input/auxiliary_files.hpp — auxiliary files: the structure as frames of a
// molecular-structure archive file ("graphic", unit 10), and the upper triangle of a symmetric
// matrix saved and restored through the unformatted unit 14 or a packed array.
#pragma once

#include "crystal/run_model.hpp"
#include "farray.hpp"

namespace kalmort {

struct RunModel;  // the run's model (crystal/run_model.hpp)

inline constexpr int kGraphicUnit = 10;
inline constexpr int kMatrixUnit = 14;

// MODE 1 opens "graphic" (emptied), writes the archive header, the cell line and a first frame;
// MODE 3 writes a further frame and closes the file; any other MODE does nothing. A frame lists
// every atom of every molecule at its centre plus its offset (Å), named by its species.
void video(const RunModel& model, int mode);

// Saves the upper triangle of the symmetric N × N matrix A: MODE 2 packs columns 1..N
// (A(1..j, j) for each j in turn) into P; any other MODE writes them as N unformatted records
// to unit 14 when output is on, and rewinds the unit in every case.
void wcopy(FView<double, 2> a, FView<double, 1> p, int n, int mode);

// Restores columns I1..I2 of a symmetric matrix into A (leading dimension LDA), each value
// also at its mirror position: MODE 2 from the packed P (column j begins after the first
// j(j−1)/2 values), any other MODE from unit 14 (records I1..I2 after skipping I1 − 1), which
// is rewound afterwards. A missing or short file stops the run with a message.
void wread(FView<double, 2> a, FView<double, 1> p, int i1, int i2, int lda, int mode);

}  // namespace kalmort
