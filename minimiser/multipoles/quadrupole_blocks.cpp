// minimiser/multipoles/quadrupole_blocks.cpp — the six blocks of the quadrupole–quadrupole
// kernel: each is the term engine's block evaluation of its own table of terms, K · P · R⁻⁵ with
// P in the normalised projections and the cosines, in the form in which the derivatives are
// taken.
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/quadrupole_block_table.hpp"

namespace kalmort {

namespace {

using namespace term_engine;
using namespace quadrupole_blocks;

// Block 1: the Q20–Q20 term, which every pair receives, and the terms that couple a site's Q21c or
// Q21s to the other site's Q20.
// The Q21 terms exist only for a site whose molecule is not linear.
constexpr KernelTable block1() {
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

// Block 2: a site's Q22c and Q22s with the other site's Q20.
//
// Each polynomial has parts of degree 4, 2 and 0 in the projections; the second and fourth terms
// are the first and third with the sites exchanged (projections a ↔ b, every c_ij → c_ji).
constexpr KernelTable block2() {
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

// Block 3: Q21c with Q21c.
//
// The form holds 5 ay by − 6 cyy where a contraction of Cartesian tensors would hold products of
// two projections and a cosine: it equals the Q21c–Q21c share of the interaction for two frames
// of one handedness (molecular frames are right-handed), and its derivatives are taken as written.
constexpr KernelTable block3() {
  using namespace vars;
  KernelTable t;
  t.projections_always = true;
  t.add(term(kQ21c, kQ21c),
        35 * ax * az * bx * bz - 10 * (az * bx * cxz + ax * bz * czx) + 2 * cxx * czz +
            5 * ay * by - 6 * cyy);
  t.finish();
  return t;
}

// Block 4: a site's Q21c with the other site's Q21s, Q22c and Q22s, both ways.
//
// Three pairs of mirror terms (sites exchanged: a ↔ b, c_ij → c_ji). The first pair holds
// −5 ay bx + 6 cyx and −5 ax by + 6 cxy where a Cartesian contraction would hold products of two
// projections and a cosine: equal on frames of one handedness, differentiated as written.
constexpr KernelTable block4() {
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

// Block 5: a site's Q21s with the other site's Q21s, and with Q22c and Q22s both ways.
//
// The Q21s–Q21s form holds 5 ax bx − 6 cxx (it relies on cxx = cyy czz − cyz czy, true for two
// frames of one handedness); the other four are two pairs of mirror terms.
constexpr KernelTable block5() {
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

// Block 6: Q22c and Q22s with Q22c and Q22s. Only the x and y projections and the four cosines
// among the x and y axes occur.
constexpr KernelTable block6() {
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

constexpr KernelTable kBlock1 = block1();
constexpr KernelTable kBlock2 = block2();
constexpr KernelTable kBlock3 = block3();
constexpr KernelTable kBlock4 = block4();
constexpr KernelTable kBlock5 = block5();
constexpr KernelTable kBlock6 = block6();

}  // namespace

void qudqud1(const term_engine::KernelArgs& batch) { evaluate_block<kBlock1>(batch); }
void qudqud2(const term_engine::KernelArgs& batch) { evaluate_block<kBlock2>(batch); }
void qudqud3(const term_engine::KernelArgs& batch) { evaluate_block<kBlock3>(batch); }
void qudqud4(const term_engine::KernelArgs& batch) { evaluate_block<kBlock4>(batch); }
void qudqud5(const term_engine::KernelArgs& batch) { evaluate_block<kBlock5>(batch); }
void qudqud6(const term_engine::KernelArgs& batch) { evaluate_block<kBlock6>(batch); }

}  // namespace kalmort
