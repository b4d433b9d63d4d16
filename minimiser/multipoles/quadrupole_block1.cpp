// minimiser/multipoles/quadrupole_block1.cpp — quadrupole–quadrupole block 1: the Q20–Q20 term,
// which every pair receives, and the terms that couple a site's Q21c or Q21s to the other
// site's Q20.
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/quadrupole_block_table.hpp"

namespace kalmort {

namespace {

using namespace term_engine;
using namespace quadrupole_blocks;

// Each term is K · P · R⁻⁵ with P in the normalised projections and the cosines, in the form in
// which the derivatives are taken. The Q21 terms exist only for a site whose molecule is not
// linear.
constexpr KernelTable make_table() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  t.add(term(kQ20, kQ20, 0.75),
        35 * az * az * bz * bz - 5 * (az * az + bz * bz) + 2 * czz * czz - 20 * az * bz * czz + 1);
  t.add(term(kQ21c, kQ20, kSqrt3),
        (17.5 * bz * bz - 2.5) * ax * az + cxz * czz - 5 * bz * (az * cxz + ax * czz));
  t.add(term(kQ20, kQ21c, kSqrt3),
        (17.5 * az * az - 2.5) * bx * bz + czx * czz - 5 * az * (bz * czx + bx * czz));
  t.add(term(kQ21s, kQ20, kSqrt3),
        (17.5 * bz * bz - 2.5) * ay * az + cyz * czz - 5 * bz * (az * cyz + ay * czz));
  t.add(term(kQ20, kQ21s, kSqrt3),
        (17.5 * az * az - 2.5) * by * bz + czy * czz - 5 * az * (bz * czy + by * czz));
  t.finish();
  return t;
}

constexpr KernelTable kTable = make_table();

}  // namespace

void qudqud1(const term_engine::KernelArgs& batch) { term_engine::evaluate_block<kTable>(batch); }

}  // namespace kalmort
