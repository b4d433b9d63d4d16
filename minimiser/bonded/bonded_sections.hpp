// minimiser/bonded/bonded_sections.hpp — the THBO and TORS section readers.
#pragma once

#include "crystal/run_model.hpp"
#include "farray.hpp"

namespace kalmort {

struct RunSettings;

// THBO: reads the bond-angle section into MODEL's three-body list pointers and sets its
// three-body record count. An error in the section sets the input-error flag of SETTINGS (here
// and in the readers below). SCRATCH receives the work records (10, room),
// grown with the entries read up to CAP records; RECORDS the grouped list (9, room), sized by
// the work records (at least one). Returns the number of work records read.
int thboin1(RunModel& model, RunSettings& settings, FArray<int, 2>& records, FArray<int, 2>& scratch, int cap);
// Completes the three-body set-up on the list the directive loop keeps; SCRATCH holds the
// WORK_COUNT work records thboin1 read, in reading order (the summary lists the indices by
// their first appearance there). A bond angle farther from its equilibrium than the angle
// tolerance of SETTINGS (CUTO) is an input error.
void thboin2(RunModel& model, RunSettings& settings, FView<int, 2> list, FView<int, 2> scratch, int work_count);
// TORS: reads the torsion section into MODEL's torsion list pointers and sets its torsion
// record count. SCRATCH receives the work records (14, room),
// grown with the quadruples found up to CAP records; RECORDS the grouped list (14, room),
// sized by the work records (at least one). The default window of a torsion reaches three
// repulsion–dispersion cut-offs of SETTINGS.
void torsin1(RunModel& model, RunSettings& settings, FArray<int, 2>& records, FArray<int, 2>& scratch, int cap);
// Prints the torsion list the directive loop keeps.
void torsin2(const RunModel& model, const RunSettings& settings, FView<int, 2> list, FView<int, 2> scratch, int cap);

}  // namespace kalmort
