// preprocessor/structure/orbits.hpp — the orbit of an atom (or a molecule centre) under the
// operators of the current group, as the cell generation and the equivalent-basis check build
// it: images in the home cell, their member numbers, inversion images, basis symmetry types and
// the operator-member tables with their print-out.
#pragma once

#include <array>
#include <vector>

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

using Vec3 = std::array<double, 3>;

// R x + t for operator k of the current group (orthonormal form).
Vec3 apply_operator(VestromalRun& vrun, int k, const Vec3& x);

// The first cell entry among first..last whose three components all lie within the coordinate
// tolerance of y; 0 when there is none.
int find_member(VestromalRun& vrun, FView<Atom, 1> cell, int first, int last, const Vec3& y);

// For members 1..m of the orbit whose operator-to-member column of `op_member` is `column`:
// true where only improper operators reach the member from the orbit's first member.
std::vector<bool> inversion_images(VestromalRun& vrun, int column, int m);

// The basis symmetry type of an orbit of m members whose column is the provisional column b
// (b = nsymtype + 1): the first earlier type with m members whose column matches it through
// an operator h (member of k·h in that type = member of k here, for every k). On a match the
// provisional type is dropped; on a match through h other than the identity the members in
// cell[first .. first+m-1] are reordered so that member op_member(k, t) is the image under k.
// Without a match the orbit opens type b; a 41st type ends the run. Updates type_members and
// max_members.
int settle_basis_type(VestromalRun& vrun, int b, int m, FView<Atom, 1> cell, int first);

// member_ops from op_member for every type, then the two pointer tables on the listing file
// when the basis-check print level is positive.
void finish_basis_types(VestromalRun& vrun);

// Listing lines of an orbit: the column heading of the coordinates (print level > 0), the
// line of one inequivalent atom (number, type, members, first member's position) and the
// positions of members 2..m, three to a line, with a closing blank line.
void print_coordinate_heading(VestromalRun& vrun);
void print_orbit_line(VestromalRun& vrun, int number, int type, int m, const Vec3& first_position);
void print_member_lines(VestromalRun& vrun, FView<Atom, 1> cell, int first, int m);

// Fractional coordinates of the conventional cell for an orthonormal position.
Vec3 fractional_of(VestromalRun& vrun, const Vec3& x);

}  // namespace vestromal
