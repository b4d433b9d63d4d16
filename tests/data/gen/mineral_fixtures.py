#!/usr/bin/python3
"""Writes small SHELX files of textbook crystals into ../structures/ (see minerals_source.txt
there for where every number comes from).

Needs python3-gemmi (apt-get install python3-gemmi). Run from this directory:
    /usr/bin/python3 mineral_fixtures.py

Each crystal is given by its published cell, its space group (Hermann-Mauguin symbol) and the
published coordinates of its asymmetric unit. gemmi supplies the symmetry operators of the
group; the SHELX file lists them as SHELX expects: LATT n with the centring and, for a group
with the inversion at the origin, a positive n and only the proper operators (SHELX adds the
inversion); SYMM lines for every operator but the identity. Sulfur S6 is also written in the
rhombohedral setting of R-3, its cell and coordinates transformed here from the hexagonal ones
(obverse setting: a_R = (2a_H + b_H + c_H)/3 and cyclic).

The script also prints, for each crystal, the nearest-neighbour distances it computes from the
numbers it writes, as a check on typing errors (compare with minerals_source.txt).
"""
import math
from fractions import Fraction

import gemmi

STRUCTURES = "../structures/"

CENTRING_LATT = {"P": 1, "I": 2, "R": 3, "F": 4, "A": 5, "B": 6, "C": 7}


def triplet_fraction(v):
    return Fraction(v, gemmi.Op.DEN)


def op_text(op):
    """A SHELX SYMM triplet in upper case with fractions as SHELX files write them."""
    return op.triplet().upper()


def shelx_operators(sg):
    ops = sg.operations()
    centro = ops.is_centrosymmetric()
    has_origin_inversion = False
    if centro:
        inv = gemmi.Op("-x,-y,-z")
        has_origin_inversion = any(o.triplet() == inv.triplet() for o in ops.sym_ops)
    chosen = []
    for o in ops.sym_ops:
        if o.triplet() == gemmi.Op("x,y,z").triplet():
            continue
        det = o.det_rot() // (gemmi.Op.DEN ** 3)
        if has_origin_inversion and det < 0:
            continue
        chosen.append(o)
    letter = sg.centring_type()
    if sg.ext == "R":  # rhombohedral axes: a primitive cell
        letter = "P"
    latt = CENTRING_LATT[letter]
    return (latt if has_origin_inversion else -latt), chosen


def write_shelx(name, title, cell, hm, sfac, atoms, z, units):
    sg = gemmi.SpaceGroup(hm)
    latt, ops = shelx_operators(sg)
    lines = [f"TITL {title}", "CELL 0.71073 " + " ".join(f"{v:.4f}" for v in cell), f"ZERR {z} 0 0 0 0 0 0",
             f"LATT {latt}"]
    lines += [f"SYMM {op_text(o)}" for o in ops]
    lines.append("SFAC " + " ".join(sfac))
    lines.append("UNIT " + " ".join(str(u) for u in units))
    for label, element, xyz, occupancy in atoms:
        lines.append(f"{label:<5} {sfac.index(element) + 1} " + " ".join(f"{v:9.5f}" for v in xyz) +
                     f" {occupancy:9.5f}   0.01000")
    lines.append("HKLF 4")
    lines.append("END")
    with open(STRUCTURES + name, "w") as f:
        f.write("\n".join(lines) + "\n")
    report(name, cell, sg, atoms)


def report(name, cell, sg, atoms):
    """Shortest distance from each asymmetric-unit atom to any other atom of the crystal."""
    uc = gemmi.UnitCell(*cell)
    ops = sg.operations()
    sites = []
    for label, element, xyz, _ in atoms:
        for op in ops:
            f = op.apply_to_xyz(list(xyz))
            sites.append((label, [v - math.floor(v) for v in f]))
    print(name, sg.xhm(), "operators", len(list(ops)))
    for label, element, xyz, _ in atoms:
        p = gemmi.Fractional(*xyz)
        best = (1e9, "")
        for other, f in sites:
            for i in range(-1, 2):
                for j in range(-1, 2):
                    for k in range(-1, 2):
                        q = gemmi.Fractional(f[0] + i, f[1] + j, f[2] + k)
                        d = uc.orthogonalize(q).dist(uc.orthogonalize(p))
                        if 1e-3 < d < best[0]:
                            best = (d, other)
        print(f"  {label:5s} nearest {best[1]:5s} {best[0]:.4f}")


def hexagonal_to_rhombohedral(a, c, xyz):
    """Obverse R lattice: cell and coordinates of the primitive rhombohedral cell."""
    ar = math.sqrt(3 * a * a + c * c) / 3
    cos_alpha = (2 * c * c - 3 * a * a) / (2 * c * c + 6 * a * a)
    alpha = math.degrees(math.acos(cos_alpha))
    # r = x A1 + y A2 + z C with A1 = a1 - a2, A2 = a2 - a3, C = a1 + a2 + a3.
    x, y, z = xyz
    return (ar, ar, ar, alpha, alpha, alpha), (x + z, -x + y + z, -y + z)


def main():
    write_shelx("rocksalt.res", "NaCl rock salt in F m -3 m", (5.6402, 5.6402, 5.6402, 90, 90, 90), "F m -3 m",
                ["NA", "CL"], [("NA1", "NA", (0, 0, 0), 10.02083), ("CL1", "CL", (0.5, 0.5, 0.5), 10.02083)], 4, [4, 4])
    write_shelx("fluorite.res", "CaF2 fluorite in F m -3 m", (5.4626, 5.4626, 5.4626, 90, 90, 90), "F m -3 m",
                ["CA", "F"], [("CA1", "CA", (0, 0, 0), 10.02083), ("F1", "F", (0.25, 0.25, 0.25), 10.04167)], 4, [4, 8])
    write_shelx("grossular.res", "Ca3Al2Si3O12 grossular garnet in I a -3 d", (11.845, 11.845, 11.845, 90, 90, 90),
                "I a -3 d", ["CA", "AL", "SI", "O"],
                [("CA1", "CA", (0.125, 0, 0.25), 10.25), ("AL1", "AL", (0, 0, 0), 10.16667),
                 ("SI1", "SI", (0.375, 0, 0.25), 10.25), ("O1", "O", (0.0381, 0.0449, 0.6514), 11.0)], 8, [24, 16, 24, 96])
    write_shelx("calcite.res", "CaCO3 calcite in R -3 c (hexagonal axes)", (4.9896, 4.9896, 17.0610, 90, 90, 120),
                "R -3 c:H", ["C", "O", "CA"],
                [("CA1", "CA", (0, 0, 0), 10.16667), ("C1", "C", (0, 0, 0.25), 10.16667),
                 ("O1", "O", (0.25706, 0, 0.25), 10.5)], 6, [6, 18, 6])
    s6_hex = (0.1454, 0.1882, 0.1055)
    write_shelx("s6_hexagonal.res", "S6 cyclohexasulfur in R -3 (hexagonal axes)", (10.818, 10.818, 4.280, 90, 90, 120),
                "R -3:H", ["S"], [("S1", "S", s6_hex, 11.0)], 3, [18])
    cell_r, s6_r = hexagonal_to_rhombohedral(10.818, 4.280, s6_hex)
    write_shelx("s6_rhombohedral.res", "S6 cyclohexasulfur in R -3 (rhombohedral axes)", cell_r, "R -3:R", ["S"],
                [("S1", "S", s6_r, 11.0)], 1, [6])


if __name__ == "__main__":
    main()
