// minimiser/multipoles/quadrupole_block5.cpp — quadrupole–quadrupole block 5: a site's Q21s with
// the other site's Q21s, and with Q22c and Q22s both ways.
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/quadrupole_block_table.hpp"

namespace kalmort {

namespace {

using namespace term_engine;
using namespace quadrupole_blocks;

// The Q21s–Q21s form holds 5 ax bx − 6 cxx (it relies on cxx = cyy czz − cyz czy, true for two
// frames of one handedness); the other four are two pairs of mirror terms.
constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  t.add(term(kQ21s, kQ21s), 35 * ay * az * by * bz - 10 * (ay * bz * czy + az * by * cyz) +
                                5 * ax * bx + 2 * cyy * czz - 6 * cxx);
  t.add(term(kQ21s, kQ22c),
        17.5 * ay * az * (bx * bx - by * by) -
            5 * (ay * bx * czx + az * bx * cyx - ay * by * czy - az * by * cyy) + cyx * czx -
            cyy * czy);
  t.add(term(kQ22c, kQ21s),
        17.5 * (ax * ax - ay * ay) * by * bz -
            5 * (ax * by * cxz + ax * bz * cxy - ay * by * cyz - ay * bz * cyy) + cxy * cxz -
            cyy * cyz);
  t.add(term(kQ21s, kQ22s),
        35 * ay * az * bx * by -
            5 * (ay * bx * czy + ay * by * czx + az * bx * cyy + az * by * cyx) + cyx * czy +
            cyy * czx);
  t.add(term(kQ22s, kQ21s),
        35 * ax * ay * by * bz -
            5 * (ax * by * cyz + ax * bz * cyy + ay * by * cxz + ay * bz * cxy) + cxy * cyz +
            cyy * cxz);
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

void qudqud5(const term_engine::KernelArgs& batch) { term_engine::evaluate_block<kTable>(batch); }

}  // namespace kalmort
