// preprocessor/symmetry/subgroup.cpp — subgroup reduction, merging of complex-conjugate
// representations and the coordinate counts per representation.
#include "symmetry/subgroup.hpp"

#include <algorithm>
#include <cmath>

#include "fortio/format.hpp"
#include "structure/centre_blocks.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/basis_function_block.hpp"
#include "structure/projection_block.hpp"
#include "structure/symmetry_blocks.hpp"

namespace vestromal {

namespace {

// Moves entry `from` of a representation-indexed table to `to`.
template <typename Table>
void move_rep(Table& t, int from, int to) {
  t(to) = t(from);
}
// Copies column `from` to column `to` for each basis symmetry type 1..nsymtype. With move_rep it
// shifts the representation-indexed tables down one slot.
template <typename Table>
void move_rep_of_types(VestromalRun& vrun, Table& t, int from, int to) {
  auto& basrep = vrun.basrep;
  for (int type = 1; type <= basrep.nsymtype; ++type) t(type, to) = t(type, from);
}

}  // namespace

void resymm(VestromalRun& vrun, int n) {
  auto& crrep = vrun.crrep;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  // A character whose real part is the dimension is the dimension itself: the kernel.
  const double d = symmi.rep_dim(n);
  // kept counts the operators retained so far and is also the slot the next retained one goes to.
  // Since kept never exceeds k, copying into slot kept never overwrites an operator that is still
  // to be examined.
  int kept = 0;
  for (int k = 1; k <= symmi.nsym; ++k) {
    if (std::abs(crrep.char_re(symmi.op_class(k), n) - d) > 1.0e-6) continue;
    ++kept;
    if (kept != k) {
      for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 4; ++i) symmf.sym_op(i, j, kept) = symmf.sym_op(i, j, k);
    }
  }
  symmi.nsym = kept;
}

void comrep(VestromalRun& vrun) {
  auto& basrep = vrun.basrep;
  auto& basxq = vrun.basxq;
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  for (int n = 1; n <= symmi.nrep; ++n) {
    // A rep_kind other than 1 marks n as the first of a complex-conjugate pair whose partner is n
    // + 1. rep_kind(n) keeps that value after the merge, and setwar multiplies it into the
    // projected block size.
    if (symmi.rep_kind(n) == 1) continue;
    // n and n + 1 are a complex-conjugate pair: together one real representation of
    // dimension 2, which holds the functions of both.
    basxq.lin_fn_count(n) *= 2;
    basxq.quad_fn_count(n) *= 2;
    basxq.rot_fn_count(n) *= 2;
    symmi.rep_dim(n) = 2;
    // Shifts every representation after n + 1 down one slot, overwriting the partner's entries.
    // For example, with nrep = 5 and pair (2, 3), entries 4 and 5 move to 3 and 4, and the stale
    // copy left in slot 5 falls outside once nrep drops. rep_totsym follows its representation.
    for (int r = n + 2; r <= symmi.nrep; ++r) {
      move_rep(basxq.lin_fn_count, r, r - 1);
      move_rep(basxq.quad_fn_count, r, r - 1);
      move_rep(basxq.rot_fn_count, r, r - 1);
      move_rep(symmi.rep_dim, r, r - 1);
      move_rep(symmi.rep_kind, r, r - 1);
      move_rep_of_types(vrun, basrep.trans_first, r, r - 1);
      move_rep_of_types(vrun, basrep.trans_count, r, r - 1);
      move_rep_of_types(vrun, basrep.rot_first, r, r - 1);
      move_rep_of_types(vrun, basrep.rot_count, r, r - 1);
      if (symmi.rep_totsym == r) symmi.rep_totsym = r - 1;
    }
    // A function's representation above n drops by one, so one of the partner n + 1 becomes n. For
    // example, lin_fn_rep = 3 with n = 2 becomes 2, in the merged representation.
    for (int k = 1; k <= 3; ++k) {
      if (basxq.lin_fn_rep(k) > n) --basxq.lin_fn_rep(k);
      if (basxq.rot_fn_rep(k) > n) --basxq.rot_fn_rep(k);
    }
    for (int k = 1; k <= 6; ++k) {
      if (basxq.quad_fn_rep(k) > n) --basxq.quad_fn_rep(k);
    }
    // With nrep one smaller, the loop's next n is the slot that held n + 2, so the merged partner
    // is never visited again.
    --symmi.nrep;
  }
  // The notice is written whenever function printing is on, even if no pair was merged.
  if (prcntl.functions > 0) {
    fortio::write(cact.listing_unit,
                  R"(/," REPRESENTATIONS RENUMBERED, COMPLEX CONJUGATE"," REPRESENTATIONS DELETED ",/)");
  }
}

void setwar(VestromalRun& vrun, int nmol) {
  auto& basrep = vrun.basrep;
  auto& bassym = vrun.bassym;
  auto& basxq = vrun.basxq;
  auto& cact = vrun.cact;
  auto& prcntl = vrun.prcntl;
  auto& symmi = vrun.symmi;
  auto& e_cofm_ptr = vrun.atom_indices.e_cofm_ptr;
  auto& in_cofm_ptr = vrun.atom_indices.in_cofm_ptr;
  // Reset here because it is built up as a maximum over the representations below.
  bassym.max_proj_dim = 0;
  for (int n = 1; n <= symmi.nrep; ++n) {
    ProjectionRecord& p = bassym.projection(n);
    p = ProjectionRecord{};
    const int d = symmi.rep_dim(n);
    // One row of a d-dimensional representation: every count divided by d, centre by centre.
    int translations = 0;
    int rotations = 0;
    // Sums over the centres in_cofm_ptr(2,1)..in_cofm_ptr(3,1); e_cofm_ptr(3,k) is the basis
    // symmetry type that indexes the counts. Rotations are added only for centres whose
    // e_cofm_ptr(4,k) does not exceed nmol.
    for (int k = in_cofm_ptr(2, 1); k <= in_cofm_ptr(3, 1); ++k) {
      const int s = e_cofm_ptr(3, k);
      // The integer division gives one row's share; for example, 6 translation functions in a
      // 2-dimensional representation give 3.
      translations += basrep.trans_count(s, n) / d;
      if (nmol >= e_cofm_ptr(4, k)) rotations += basrep.rot_count(s, n) / d;
    }
    // Translations take positions 1..translations, then the rotations, then the bulk coordinates.
    // For example, 4 translations, 2 rotations and 3 bulk give first_rot 5, first_bulk 7 and n_all
    // 9.
    p.first_rot = translations + 1;
    p.n_rot = rotations;
    p.n_transrot = translations + rotations;
    p.first_bulk = translations + rotations + 1;
    p.n_bulk = basxq.quad_fn_count(n) / d;
    p.n_all = translations + rotations + p.n_bulk;
    // The block is weighted by rep_kind, so rep_kind 2 with n_all 9 counts as 18. max_proj_size is
    // the square of the largest such value.
    bassym.max_proj_dim = std::max(bassym.max_proj_dim, symmi.rep_kind(n) * p.n_all);
  }
  bassym.max_proj_size = bassym.max_proj_dim * bassym.max_proj_dim;

  const int lu = cact.listing_unit;
  if (prcntl.subgroup > 0) {
    fortio::write(lu, R"(/,1X,"REP",7X,"INDEX OF",19X,"NUMBER OF PROJECTED FUNCTIONS",10X,"NUMBER OF BASIS FUNCTIONS")");
    fortio::write(lu, R"(6X,"1ST ROT  ",3X,"1ST BULK",6X,"TRANS+ROT ",1X,"ROT   ONLY",2X,"BULK ONLY",8X,"ALL",10X,"LINEAR",2X,"QUADRATIC")");
    for (int n = 1; n <= symmi.nrep; ++n) {
      const ProjectionRecord& p = bassym.projection(n);
      fortio::write(lu, "1X,I3,2(1X,I10),5X,4(1X,I10),5X,2(1X,I10)", n, p.first_rot, p.first_bulk, p.n_transrot,
                    p.n_rot, p.n_bulk, p.n_all, basxq.lin_fn_count(n), basxq.quad_fn_count(n));
    }
  }
  if (prcntl.basis_check > 0) {
    fortio::write(lu, R"(/," MAXIMUM PROJECTED ARRAY SIZE = ",I8,/)", bassym.max_proj_size);
  }
}

}  // namespace vestromal
