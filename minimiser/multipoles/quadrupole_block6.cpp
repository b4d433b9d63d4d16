// minimiser/multipoles/quadrupole_block6.cpp — quadrupole–quadrupole block 6: Q22c and Q22s with
// Q22c and Q22s. Only the x and y projections and the four cosines among the x and y axes occur.
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/quadrupole_block_table.hpp"

namespace kalmort {

namespace {

using namespace term_engine;
using namespace quadrupole_blocks;

constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  t.add(term(kQ22c, kQ22c),
        8.75 * (ax * ax - ay * ay) * (bx * bx - by * by) -
            5 * (ax * bx * cxx - ax * by * cxy - ay * bx * cyx + ay * by * cyy) +
            0.5 * (cxx * cxx - cxy * cxy - cyx * cyx + cyy * cyy));
  t.add(term(kQ22c, kQ22s),
        17.5 * (ax * ax - ay * ay) * bx * by -
            5 * (ax * bx * cxy + ax * by * cxx - ay * bx * cyy - ay * by * cyx) + cxx * cxy -
            cyx * cyy);
  t.add(term(kQ22s, kQ22c),
        17.5 * ax * ay * (bx * bx - by * by) -
            5 * (ax * bx * cyx - ax * by * cyy + ay * bx * cxx - ay * by * cxy) + cxx * cyx -
            cxy * cyy);
  t.add(term(kQ22s, kQ22s),
        35 * ax * ay * bx * by -
            5 * (ax * bx * cyy + ax * by * cyx + ay * bx * cxy + ay * by * cxx) + cxx * cyy +
            cxy * cyx);
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

void qudqud6(const term_engine::KernelArgs& batch) { term_engine::evaluate_block<kTable>(batch); }

}  // namespace kalmort
