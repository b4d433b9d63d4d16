// minimiser/multipoles/quadrupole_block4.cpp — quadrupole–quadrupole block 4: a site's Q21c with
// the other site's Q21s, Q22c and Q22s, both ways.
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/quadrupole_block_table.hpp"

namespace kalmort {

namespace {

using namespace term_engine;
using namespace quadrupole_blocks;

// Three pairs of mirror terms (sites exchanged: a ↔ b, c_ij → c_ji). The first pair holds
// −5 ay bx + 6 cyx and −5 ax by + 6 cxy where a Cartesian contraction would hold products of two
// projections and a cosine: equal on frames of one handedness, differentiated as written.
constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  t.add(term(kQ21c, kQ21s), 35 * ax * az * by * bz - 10 * (ax * bz * czy + az * by * cxz) -
                                5 * ay * bx + 2 * cxy * czz + 6 * cyx);
  t.add(term(kQ21s, kQ21c), 35 * ay * az * bx * bz - 10 * (ay * bz * czx + az * bx * cyz) -
                                5 * ax * by + 2 * cyx * czz + 6 * cxy);
  t.add(term(kQ21c, kQ22c),
        17.5 * ax * az * (bx * bx - by * by) -
            5 * (ax * bx * czx - ax * by * czy + az * bx * cxx - az * by * cxy) + cxx * czx -
            cxy * czy);
  t.add(term(kQ22c, kQ21c),
        17.5 * (ax * ax - ay * ay) * bx * bz -
            5 * (ax * bx * cxz + ax * bz * cxx - ay * bx * cyz - ay * bz * cyx) + cxx * cxz -
            cyx * cyz);
  t.add(term(kQ21c, kQ22s),
        35 * ax * az * bx * by -
            5 * (ax * bx * czy + ax * by * czx + az * bx * cxy + az * by * cxx) + cxx * czy +
            cxy * czx);
  t.add(term(kQ22s, kQ21c),
        35 * ax * ay * bx * bz -
            5 * (ax * bx * cyz + ax * bz * cyx + ay * bx * cxz + ay * bz * cxx) + cxx * cyz +
            cxz * cyx);
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

void qudqud4(const term_engine::KernelArgs& batch) { term_engine::evaluate_block<kTable>(batch); }

}  // namespace kalmort
