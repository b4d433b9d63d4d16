// minimiser/crystal/relaxation_variables.hpp — the variables of one relaxation: the rows of the
// molecular layout (translations, rotations, strains), the rows of the molecules held fixed, and
// where the springs go that hold the motions which cost no energy.
#pragma once

#include <cstddef>
#include <vector>

#include "crystal/molecule_blocks.hpp"

namespace kalmort {

struct RunModel;

// What one row of the layout moves: component 1..3 (x, y, z) of molecule MOLECULE's translation
// or rotation vector, or strain component 1..6 (MOLECULE 0).
struct VariableRow {
  enum class Kind { Translation, Rotation, Strain };  // 0, 1, 2: an index over the three kinds
  Kind kind = Kind::Translation;
  int molecule = 0;
  int component = 0;
};

// The relaxation variables of a crystal, built once per stage and read by every routine that
// forms, holds, inverts or projects the molecular second-derivative matrix: the energy driver's
// assembly, the numerical second derivatives, the phonons, the stage's hold of the fixed
// molecules, the elastic constants and the judgement of a symmetry-adapted relaxation.
//
// Rows 1 .. count: the three translations of every molecule and free ion (free ions numbered
// last), the three rotation-vector components of every rotating molecule, then the six strains
// e1 .. e6 (xx, yy, zz, yz, zx, xy). Under FIX a molecule whose atoms are held fixed keeps every
// site in the crystal (its pairs, its induced dipoles, its share of the energy) but has no
// variables: its rows stay empty in every gradient and matrix.
struct RelaxationVariables {
  MoleculeCounts counts;
  int body = 0;            // translations and rotations
  int count = 6;           // with the six strains: M
  bool fix = false;        // FIX in force
  bool symmetric = false;  // a symmetry-adapted relaxation (SYMM)
  bool any_held = false;   // some molecule is held fixed
  std::vector<bool> held;  // 0 .. count, index 0 unused: the rows of the molecules held fixed

  int translation(int m, int axis) const { return counts.translation_row(m, axis); }
  int rotation(int m, int axis) const { return counts.rotation_row(m, axis); }
  // The row ROW (1 .. count) read back as the molecule and component it moves.
  VariableRow describe(int row) const;
  bool is_held(int row) const {
    return row >= 1 && static_cast<std::size_t>(row) < held.size() && held[static_cast<std::size_t>(row)];
  }
  // The translations and rotations that are variables: BODY less the rows of held molecules.
  int free_body_rows() const {
    int n = 0;
    for (int row = 1; row <= body; ++row) n += is_held(row) ? 0 : 1;
    return n;
  }

  // A uniform translation of the crystal, a linear molecule's spin about its line and a lone
  // dipolar site's turn about its dipole cost no energy and leave the molecular matrix singular;
  // wherever it is inverted, springs hold them (add_pins). They are put into the matrices the
  // evaluations give (the energy driver, the differences, the phonons, and so fort.30) unless
  // FIX is in force, or the relaxation is symmetry adapted: fort.30 then keeps the crystal's
  // own matrix.
  bool springs_in_evaluations() const { return !fix && !symmetric; }
  // Under FIX the stage adds them to its own matrix as it takes the held molecules out of it.
  bool springs_with_hold() const { return fix && !symmetric; }
  // In symmetry-adapted coordinates the stage puts the springs of the turns that move nothing
  // into its own matrix before projecting it: where the site symmetry keeps such a turn (a
  // linear molecule on a threefold or fourfold axis along its line) it is a symmetric coordinate
  // that the relaxation would otherwise invert as a zero or follow as a free spin. The uniform
  // translation keeps no spring there: it lies outside the totally symmetric block unless the
  // crystal is polar, where the projection holds it.
  bool turn_springs_with_projection() const { return symmetric; }
  // The elastic constants add them to a matrix that the evaluations did not give them.
  bool springs_for_stiffness() const { return !fix; }
  // The molecule whose translation carries the spring on the crystal's uniform translation: the
  // first, unless atoms held fixed keep the crystal in place (0: no such spring).
  int pinned_molecule() const { return any_held || counts.molecules < 1 ? 0 : 1; }
};

// The variables of MODEL's crystal; FIX: the molecules of the atoms held fixed (label character
// 5 "F") are no variables; SYMMETRIC: a symmetry-adapted relaxation.
RelaxationVariables relaxation_variables(const RunModel& model, bool fix, bool symmetric);

// Whether molecule MOL of MODEL's crystal is made of atoms held fixed. A molecule is held or free
// as a whole (the energy driver refuses a mixed one under FIX): its first atom tells.
bool molecule_held(const RunModel& model, int mol);

}  // namespace kalmort
