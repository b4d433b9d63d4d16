#!/usr/bin/env python3
"""Sucrose supercells for KALMORT and LAMMPS from the directive file VESTROMAL writes for
examples/sucrose (two molecules of 45 atoms in P1, charges, exp-6 potential, local axes).

    make_supercell.py SOURCE.dmain OUT_PREFIX N1 N2 N3 SHEAR

writes OUT_PREFIX.dmain (KALMORT: one evaluation of energy and first derivatives at the given
geometry, ENGO 1, MAXI 0) and OUT_PREFIX.data (LAMMPS `atom_style full`, every intramolecular
pair a bond of `bond_style zero`, so that `special_bonds lj 0 0 0 coul 1 1 1` removes the
exp-6 term from those pairs and keeps their charges, as KALMORT does with NFXP), and
OUT_PREFIX.pair (the pair_coeff lines of the exp-6 terms).

The charges of the LAMMPS file are scaled by sqrt(14.3997584 / 14.399645): KALMORT's e^2/4 pi
eps0 is 14.3997584 eV A, LAMMPS's (metal units) 14.399645, and their ratio 1 + 7.9e-6 would
otherwise stand between the two electrostatic energies.

The supercell vectors are A = N1 a, B = N2 b, C = N3 c + SHEAR a (a, b, c the cell of the
source). Sucrose is monoclinic (beta = 103 degrees); with N1 = 4, N3 = 3 and SHEAR = 1 the
vector C is within 0.8 degrees of normal to A and B, so the box is nearly orthogonal and LAMMPS's
k-vector limits (integers along the box edges) cut nearly the sphere KALMORT cuts. The cell
translations i a + j b + k c with 0 <= i < N1, 0 <= j < N2, 0 <= k < N3 are distinct modulo the
supercell lattice for any SHEAR, so they fill the supercell (N1 N2 N3 cells).

Both files use one Cartesian frame, LAMMPS's: A along x, B in the xy plane. KALMORT's copy keeps
every molecule whole (coordinates as translated), LAMMPS's has every atom wrapped into the box.

What changes against the source file, and why:
- no SPLI (LAMMPS has no taper: both programs then cut the exp-6 terms at the same 15 A);
- no SYMM (fort.20 describes the source cell), no EXTN (it only adds a listing);
- the settings: one evaluation (MAXI 0) of energy and gradient (ENGO 1), constant pressure
  (so the strain derivatives as well, like LAMMPS's virial), no properties (NOPR);
- print levels of the MOLE and BASI listings at 0: at 4320 sites they print hundreds of
  thousands of lines that are not the evaluation's work.
Everything else (lattice unit, cut-offs, charges, potentials, MOLE section) is copied.
"""
import math
import sys

# e^2 / 4 pi eps0 in eV A: KALMORT's and LAMMPS's (metal units).
COULOMB_KALMORT = 14.3997584
COULOMB_LAMMPS = 14.399645


def parse(path):
    with open(path) as f:
        lines = [l.rstrip("\n") for l in f]
    d = {"head": [], "pote": [], "mole": [], "atoms": [], "cuto": None, "rdma": None}
    i = 0
    while i < len(lines):
        line = lines[i]
        word = line.split()[0] if line.split() else ""
        key = word[:4].upper()
        if key == "TITL":
            j = lines.index("ENDS", i)
            d["title"] = lines[i + 1:j]
            i = j + 1
            continue
        if key == "CUTO":
            d["cuto"] = line
        elif key == "RDMA":
            d["rdma"] = line
        elif key == "SCAL" or key == "CHGC":
            d["head"].append(line)
        elif key == "LATT":
            d["latt"] = [[float(x) for x in lines[i + k].split()] for k in (1, 2, 3)]
            i += 4
            continue
        elif key == "BASI":
            i += 1
            while lines[i].split()[0] != "ENDS":
                text = lines[i].lstrip()
                label = text[:15]
                rest = text[15:].split()
                x = [float(v) for v in rest[:3]]
                mol = int(rest[3])
                level = lines[i + 1].split()
                if level[0] != "LEVEL" or level[1] != "0":
                    sys.exit("make_supercell.py: only charges (LEVEL 0) are handled")
                charge = float(lines[i + 2])
                d["atoms"].append((label, x, mol, charge))
                i += 3
            i += 1
            continue
        elif key == "POTE":
            # VESTROMAL writes the MOLE section right after the POTE section, and the settings
            # (STAR) right after MOLE.
            j = next(k for k in range(i, len(lines)) if lines[k].split()[0] == "MOLE")
            end = next(k for k in range(j, len(lines)) if lines[k].split()[0] == "STAR")
            d["pote"] = lines[i:j]
            d["mole"] = lines[j:end]
            i = end
            continue
        i += 1
    return d


def buckingham(pote):
    """Species-pair exp-6 parameters (A eV, rho A, C eV A^6) and masses from the POTE section."""
    masses = {}
    pairs = {}
    i = 1
    if pote[i].split()[0] == "SPEC":
        i += 1
        while pote[i].split()[0] != "ENDS":
            w = pote[i].split()
            masses[w[0][:2]] = float(w[2])
            i += 1
        i += 1
    while i < len(pote):
        w = pote[i].split()
        if w[0] == "ENDS":
            break
        if w[0] != "BUCK":
            sys.exit("make_supercell.py: only BUCK potentials are handled")
        p = [float(v) for v in pote[i + 1].split()]
        if len(p) != 5 or p[3] != 0.0 or pote[i + 2].split()[0] != "ENDS":
            sys.exit("make_supercell.py: a BUCK block of one range from 0 is expected")
        pairs[(w[1][:4], w[2][:4])] = p
        i += 3
    return masses, pairs


def matmul(m, v):
    return [sum(m[r][k] * v[k] for k in range(3)) for r in range(3)]


def inverse(m):
    a, b, c = m
    det = (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
           + a[2] * (b[0] * c[1] - b[1] * c[0]))
    inv = [[0.0] * 3 for _ in range(3)]
    for r in range(3):
        for s in range(3):
            m2 = [[m[x][y] for y in range(3) if y != r] for x in range(3) if x != s]
            inv[r][s] = (-1) ** (r + s) * (m2[0][0] * m2[1][1] - m2[0][1] * m2[1][0]) / det
    return inv


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    src, prefix = sys.argv[1], sys.argv[2]
    n1, n2, n3, shear = (int(v) for v in sys.argv[3:7])
    d = parse(src)
    unit = float(d["cuto"].split()[1])
    a, b, c = d["latt"]  # lattice vectors, rows, lattice units
    big = [[n1 * x for x in a], [n2 * x for x in b], [n3 * z + shear * x for z, x in zip(c, a)]]
    # LAMMPS's frame: A along x, B in the xy plane (lengths and angles of the supercell kept).
    la = math.sqrt(sum(x * x for x in big[0]))
    ex = [x / la for x in big[0]]
    bx = sum(p * q for p, q in zip(big[1], ex))
    by_vec = [p - bx * q for p, q in zip(big[1], ex)]
    ly = math.sqrt(sum(x * x for x in by_vec))
    ey = [x / ly for x in by_vec]
    ez = [ex[1] * ey[2] - ex[2] * ey[1], ex[2] * ey[0] - ex[0] * ey[2], ex[0] * ey[1] - ex[1] * ey[0]]
    rot = [ex, ey, ez]  # rows: new axes in the old frame
    new = [matmul(rot, v) for v in big]
    for v in new:
        for k in range(3):
            if abs(v[k]) < 1e-13:
                v[k] = 0.0
    # Columns of the matrix are the supercell vectors: fractional = inv(M) x.
    cols = [[new[j][r] for j in range(3)] for r in range(3)]
    to_frac = inverse(cols)

    cells = [(i, j, k) for i in range(n1) for j in range(n2) for k in range(n3)]
    nmol = max(m for _, _, m, _ in d["atoms"])
    atoms = []  # (label, x (lattice units, new frame), molecule, charge, first copy)
    for label, x, mol, q in d["atoms"]:
        for ci, (i, j, k) in enumerate(cells):
            shifted = [x[r] + i * a[r] + j * b[r] + k * c[r] for r in range(3)]
            atoms.append((label, matmul(rot, shifted), mol + nmol * ci, q, ci == 0))

    with open(prefix + ".dmain", "w") as f:
        f.write("TITL\n sucrose, %d x %d x %d cells (C = %d c + %d a), %d sites: one evaluation\nENDS\n"
                % (n1, n2, n3, n3, shear, len(atoms)))
        for line in d["head"]:
            f.write(line + "\n")
        f.write("   PRIN BASI 0 VARN 12 MOLE 0 BOND 0 TORS 0 MINI 2 GEOM 0\n")
        f.write(d["cuto"] + "\n")
        if d["rdma"]:
            f.write(d["rdma"] + "\n")
        f.write("LATT\n")
        for v in new:
            f.write("  %22.13f %22.13f %22.13f\n" % tuple(v))
        f.write("BASI\n")
        for label, x, mol, q, first in atoms:
            f.write("%-15s %22.13f %22.13f %22.13f %6d\n" % (label, x[0], x[1], x[2], mol))
            f.write(" LEVEL  0\n    %.6f\n" % q if first else " DUPL\n")
        f.write("ENDS\n")
        for line in d["pote"]:
            f.write(line + "\n")
        for line in d["mole"]:
            f.write(line + "\n")
        f.write("STAR VARN\nCONP\nNOPR\nENGO 1\nMAXI 0\nSTAR\nSTOP\n")

    masses, pairs = buckingham(d["pote"])
    types = sorted({label[:4] for label, _, _, _, _ in atoms})
    tnum = {t: n + 1 for n, t in enumerate(types)}
    # Bonds: every pair of atoms of one molecule.
    by_mol = {}
    for n, (_, _, mol, _, _) in enumerate(atoms):
        by_mol.setdefault(mol, []).append(n + 1)
    bonds = [(p, q) for members in by_mol.values() for ii, p in enumerate(members) for q in members[ii + 1:]]
    box = [[v * unit for v in row] for row in new]
    qscale = math.sqrt(COULOMB_KALMORT / COULOMB_LAMMPS)
    with open(prefix + ".data", "w") as f:
        f.write("sucrose %d x %d x %d cells, %d sites (from make_supercell.py)\n\n" % (n1, n2, n3, len(atoms)))
        f.write("%d atoms\n%d atom types\n%d bonds\n1 bond types\n\n" % (len(atoms), len(types), len(bonds)))
        f.write("0.0 %.12f xlo xhi\n0.0 %.12f ylo yhi\n0.0 %.12f zlo zhi\n" % (box[0][0], box[1][1], box[2][2]))
        f.write("%.12f %.12f %.12f xy xz yz\n\n" % (box[1][0], box[2][0], box[2][1]))
        f.write("Masses\n\n")
        for t in types:
            f.write("%d %.6f\n" % (tnum[t], masses[t[:2]]))
        f.write("\nAtoms # full\n\n")
        for n, (label, x, mol, q, _) in enumerate(atoms):
            frac = matmul(to_frac, x)
            frac = [v - math.floor(v) for v in frac]
            frac = [0.0 if v >= 1.0 else v for v in frac]
            cart = [sum(frac[j] * box[j][r] for j in range(3)) for r in range(3)]
            f.write("%d %d %d %.12f %.12f %.12f %.12f\n" % (n + 1, mol, tnum[label[:4]], q * qscale, *cart))
        f.write("\nBonds\n\n")
        for n, (p, q) in enumerate(bonds):
            f.write("%d 1 %d %d\n" % (n + 1, p, q))
    with open(prefix + ".pair", "w") as f:
        for (t1, t2), (amp, rho, c6, _, rmax) in pairs.items():
            if t1 not in tnum or t2 not in tnum:
                continue
            i, j = sorted((tnum[t1], tnum[t2]))
            f.write("pair_coeff %d %d %.9f %.9f %.9f\n" % (i, j, amp, rho, c6))
        f.write("# exp-6 cut-off %.6f A\n" % rmax)


if __name__ == "__main__":
    main()
