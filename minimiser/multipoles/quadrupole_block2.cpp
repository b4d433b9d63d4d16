// minimiser/multipoles/quadrupole_block2.cpp — quadrupole–quadrupole block 2: a site's Q22c and
// Q22s with the other site's Q20.
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/quadrupole_block_table.hpp"

namespace kalmort {

namespace {

using namespace term_engine;
using namespace quadrupole_blocks;

// Each polynomial has parts of degree 4, 2 and 0 in the projections; the second and fourth terms
// are the first and third with the sites exchanged (projections a ↔ b, every c_ij → c_ji).
constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  t.add(term(kQ22c, kQ20, kSqrt3),
        (8.75 * bz * bz - 1.25) * (ax * ax - ay * ay) + 0.5 * (cxz * cxz - cyz * cyz) -
            5 * bz * (ax * cxz - ay * cyz));
  t.add(term(kQ20, kQ22c, kSqrt3),
        (8.75 * az * az - 1.25) * (bx * bx - by * by) + 0.5 * (czx * czx - czy * czy) -
            5 * az * (bx * czx - by * czy));
  t.add(term(kQ22s, kQ20, kSqrt3),
        2.5 * (7 * bz * bz - 1) * ax * ay + cxz * cyz - 5 * bz * (ax * cyz + ay * cxz));
  t.add(term(kQ20, kQ22s, kSqrt3),
        2.5 * (7 * az * az - 1) * bx * by + czx * czy - 5 * az * (bx * czy + by * czx));
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

void qudqud2(const term_engine::KernelArgs& batch) { term_engine::evaluate_block<kTable>(batch); }

}  // namespace kalmort
