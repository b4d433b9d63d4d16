// minimiser/multipoles/quadrupole_block3.cpp — quadrupole–quadrupole block 3: Q21c with Q21c.
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/quadrupole_block_table.hpp"

namespace kalmort {

namespace {

using namespace term_engine;
using namespace quadrupole_blocks;

// The form holds 5 ay by − 6 cyy where a contraction of Cartesian tensors would hold products of
// two projections and a cosine: it equals the Q21c–Q21c share of the interaction for two frames
// of one handedness (molecular frames are right-handed), and its derivatives are taken as written.
constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  t.add(term(kQ21c, kQ21c),
        35 * ax * az * bx * bz - 10 * (az * bx * cxz + ax * bz * czx) + 2 * cxx * czz +
            5 * ay * by - 6 * cyy);
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

void qudqud3(const term_engine::KernelArgs& batch) { term_engine::evaluate_block<kTable>(batch); }

}  // namespace kalmort
