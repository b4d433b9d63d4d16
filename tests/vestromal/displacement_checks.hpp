// tests/vestromal/displacement_checks.hpp — checks of the symmetry-adapted translation and
// rotation functions against their defining properties, with the action of an operator on a
// set of equivalent units worked out here from the units' positions alone.
#pragma once

#include <string>
#include <vector>

namespace dtest {

enum class Motion { Translation, Rotation };

// Members (1-based) of the set of equivalent centres k that operator g carries members
// 1..m to, found by applying g to the centres' positions and comparing modulo the lattice.
std::vector<int> member_images(int k, int g);

// T(g) f for a function of set k: block j moved to block image(j), turned by R(g) (a
// translation) or by det R · R (a rotation, an axial vector).
std::vector<double> act(Motion motion, int k, int g, const std::vector<double>& f);

// Function q (0-based) of type t stored for representation r, of 3m values.
std::vector<double> stored(Motion motion, int t, int r, int q);
int stored_count(Motion motion, int t, int r);

// Every property of the stores basrer leaves that does not depend on which crystal it is:
// per type 3m translation and 3m rotation functions, orthonormal; complex pairs counted on
// their first member with the second empty just behind; one-dimensional functions multiplied
// by their character under every operator (a complex pair as √2·Re, √2·Im), each set of d
// partners by the representation's matrices; the translations of a polar representation led
// by the uniform translations along its linear basis functions; the functions stored one after
// another without gaps, the totals of the stores their lengths.
void check_displacement_functions(const std::string& where);

// The representation whose characters at the first operators of the classes are `chi`
// (class order), 0 when none is.
int rep_with_characters(const std::vector<double>& chi);

}  // namespace dtest
