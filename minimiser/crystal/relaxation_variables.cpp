// minimiser/crystal/relaxation_variables.cpp — the variables of one relaxation.
#include "crystal/relaxation_variables.hpp"

#include <algorithm>

#include "crystal/run_model.hpp"

namespace kalmort {

bool molecule_held(const RunModel& model, int mol) {
  const int first = model.molecule_lists.start(mol) + 1;
  // Only the molecule's first listed atom is tested: a molecule with no atoms (start(mol) + 1
  // beyond start(mol + 1)) counts as free, and one is held when that atom has free position 0.
  return first <= model.molecule_lists.start(mol + 1) && model.free_atoms.free_position(model.molecule_lists.list(first)) == 0;
}

VariableRow RelaxationVariables::describe(int row) const {
  // rotation_row(1, 1) is 3 × molecules + 1, so this counts every translation row. Example: 4
  // molecules with 1 free ion give 12 translations and body 21; row 22 is then strain 1.
  const int translations = counts.rotation_row(1, 1) - 1;
  if (row <= translations) return {VariableRow::Kind::Translation, (row - 1) / 3 + 1, (row - 1) % 3 + 1};
  if (row <= body) return {VariableRow::Kind::Rotation, (row - translations - 1) / 3 + 1, (row - translations - 1) % 3 + 1};
  return {VariableRow::Kind::Strain, 0, row - body};
}

RelaxationVariables relaxation_variables(const RunModel& model, bool fix, bool symmetric) {
  RelaxationVariables v;
  v.counts = model.molecule_counts;
  v.body = v.counts.layout_rows();
  v.count = v.body + 6;
  v.fix = fix;
  v.symmetric = symmetric;
  // Row numbers start at 1, so slot 0 stays unused.
  v.held.assign(static_cast<std::size_t>(std::max(v.count, 0)) + 1, false);
  if (!fix) return v;
  for (int mol = 1; mol <= v.counts.molecules; ++mol) {
    if (!molecule_held(model, mol)) continue;
    v.any_held = true;
    for (int c = 1; c <= 3; ++c) {
      v.held[static_cast<std::size_t>(v.translation(mol, c))] = true;
      // Free ions are numbered last and have no rotation rows, so only rotating molecules hold
      // them.
      if (mol <= v.counts.rotating()) v.held[static_cast<std::size_t>(v.rotation(mol, c))] = true;
    }
  }
  return v;
}

}  // namespace kalmort
