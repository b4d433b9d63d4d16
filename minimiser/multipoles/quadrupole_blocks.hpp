// minimiser/multipoles/quadrupole_blocks.hpp — the six blocks of the quadrupole–quadrupole
// kernel. The driver `qudqud` prepares a batch (projections, powers of 1/R, taper) and hands the
// same prepared batch to the blocks in order; each adds the terms of its share of the 25
// quadrupole component pairs.
//
// The prepared batch (term_engine.hpp's KernelArgs) gives A's and B's multipole sets (25), X1R
// and X2R (3, n) holding e · a_k and e · b_k, XXX (3, 3, n) the cosines a_i · b_j, the scratch
// columns WORK (column length WORK_LD) with R⁻ᵏ in column k (k = 1..9) and the taper S, S' in
// columns 11, 12, GRAD (16, n), SEC (136, n), the number of pairs N, the derivative order, the
// linear-molecule flags of A's and B's molecules and the column BLOCK_ENERGY (column 10 of WORK).
//
// A block adds each pair's untapered energy K P R⁻⁵ over its terms to BLOCK_ENERGY, the tapered
// first derivatives to GRAD (order ≥ 1) and the untapered second derivatives to SEC
// (order ≥ 2), and touches nothing else. A term whose component on a site other than Q20 meets
// a molecule flagged linear is left out. Each block is the term engine's block evaluation of its
// own table of terms (the form of a term in quadrupole_block_table.hpp, the six tables in
// quadrupole_blocks.cpp).
#pragma once

namespace kalmort {

namespace term_engine {
struct KernelArgs;
}

// Q20 with Q20, and Q21c, Q21s with the other site's Q20.
void qudqud1(const term_engine::KernelArgs& batch);
// Q22c, Q22s with the other site's Q20.
void qudqud2(const term_engine::KernelArgs& batch);
// Q21c with Q21c.
void qudqud3(const term_engine::KernelArgs& batch);
// Q21c with Q21s, Q22c and Q22s, both ways.
void qudqud4(const term_engine::KernelArgs& batch);
// Q21s with Q21s, and with Q22c and Q22s both ways.
void qudqud5(const term_engine::KernelArgs& batch);
// Q22c, Q22s with Q22c, Q22s.
void qudqud6(const term_engine::KernelArgs& batch);

}  // namespace kalmort
