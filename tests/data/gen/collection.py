#!/usr/bin/python3
"""The collection of published structures of tests/data/structures/collection/: SHELX files made
from crystallographic files shipped in Debian data packages, and for each an independent
reference table.

Usage (run from this directory; needs python3-gemmi and python3-spglib):
  ./collection.py AVOGADRO_CRYSTALS CCTBX_SITE_PACKAGES
where AVOGADRO_CRYSTALS is usr/share/avogadro2/crystals of the unpacked package libavogadro-data
and CCTBX_SITE_PACKAGES is usr/lib/python3/dist-packages of the unpacked package python3-cctbx
(apt-get download NAME; dpkg -x NAME_*.deb DIR).

SHELX files. A CIF is read with gemmi; its operators are written as SYMM records (LATT with the
centring, positive for a group with the inversion at the origin, whose proper operators alone
are then listed), its sites as atoms with the coordinates exactly as the CIF prints them (the
published decimals are kept: they are what the tests are about). An .ins text of cctbx's SHELX
parser tests is written unchanged. One structure is given in another setting of its group
(S6 sulfur: the rhombohedral axes of R-3, turned from the CIF's hexagonal axes by the standard
transformation; its coordinates then carry every digit of the transformed value).

Reference table <root>.ref, made independently of VESTROMAL and KALMORT:
  cell A B C AL BE GA  the conventional cell as the SHELX file gives it
  group NAME           the space group gemmi finds for the expanded operators, and
  spglib NAME NUMBER   the one spglib finds for the expanded cell, from the positions alone
  points N             lattice points per conventional cell
  nsym N               operators per lattice point (the group order over the centring)
  z N                  formula units per conventional cell (smallest count of one unit kind)
  units N              molecules and free ions per conventional cell
  unit COMPOSITION N   each unit kind with its atom count (one line per unit, sorted)
  atom EL X Y Z        each site of the conventional cell, fractional
  op TRIPLET           each operator of the group with its centring, conventional axes
The reading of the SHELX file, the expansion and the bond search are those of
structure_table.py (its own parser; bonded when a distance is at most the bond table's length;
units made whole across cell faces).
"""
import ast
import math
import os
import sys
from fractions import Fraction

import gemmi
import spglib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import structure_table as st  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "structures", "collection")

# root: (source kind, source, note)
COLLECTION = {
    "calcite": ("cif", "carbonates/CaCO3-Calcite.cif", None),
    "barite": ("cif", "sulfates/BaSO4-Barite.cif", None),
    "halite": ("cif", "halides/NaCl-Halite.cif", None),
    "quartz": ("cif", "oxides/SiO2-Quartz-alpha.cif", None),
    "sulfur_s6": ("cif", "elements/S6-Sulfur.cif", "rhombohedral"),
    "likso4": ("ins", "ins_special_positions", None),
    "vpo_peaks": ("ins", "ins_with_q_peaks", None),
}

LATT_OF = {"P": 1, "I": 2, "R": 3, "F": 4, "A": 5, "B": 6, "C": 7}


def raw_number(text):
    """A CIF number as printed, without its standard uncertainty."""
    return text.split("(")[0]


def element_of(type_or_label):
    """The element of a CIF type symbol or label: "Si4+" and "Si1" give Si, "O2-" gives O."""
    s = "".join(c for c in type_or_label if c.isalpha())
    for n in (2, 1):
        cand = s[:n].capitalize()
        if len(cand) == n and gemmi.Element(cand).name == cand and gemmi.Element(cand).atomic_number > 0:
            return cand
    raise SystemExit("no element in " + type_or_label)


def triplet(op):
    return op.triplet().upper().replace(" ", "")


def shelx_from_cif(path, note, block_name=None):
    doc = gemmi.cif.read(path)
    block = doc.find_block(block_name) if block_name else doc.sole_block()
    small = gemmi.make_small_structure_from_block(block)
    cell = small.cell
    sg = small.find_spacegroup()
    ops = sg.operations()
    labels = list(block.find_loop("_atom_site_label"))
    types = list(block.find_loop("_atom_site_type_symbol")) or labels
    xyz = [[raw_number(v) for v in block.find_loop("_atom_site_fract_" + a)] for a in "xyz"]
    sites = [(labels[i], element_of(types[i]), [xyz[0][i], xyz[1][i], xyz[2][i]]) for i in range(len(labels))]
    cellp = [cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma]
    cell_text = ["%g" % v for v in cellp]
    for k, tag in enumerate(["a", "b", "c", "alpha", "beta", "gamma"]):
        v = block.find_value("_cell_length_" + tag if k < 3 else "_cell_angle_" + tag)
        if v:
            cell_text[k] = raw_number(v)
    centring = sg.centring_type()
    if note == "rhombohedral":
        # Hexagonal (obverse) to rhombohedral axes: a_r = (2a + b + c)/3, b_r = (-a + b + c)/3,
        # c_r = (-a - 2b + c)/3; fractional coordinates x_r = x + z, y_r = -x + y + z,
        # z_r = -y + z (International Tables, Vol. A, Table 5.1.3.1).
        a, c = cellp[0], cellp[2]
        ar = math.sqrt(3 * a * a + c * c) / 3
        cos_alpha = (c * c - 1.5 * a * a) / (c * c + 3 * a * a)
        alpha = math.degrees(math.acos(cos_alpha))
        cell_text = ["%.6f" % ar] * 3 + ["%.6f" % alpha] * 3
        new_sites = []
        for name, el, (x, y, z) in sites:
            x, y, z = float(x), float(y), float(z)
            new_sites.append((name, el, ["%.8f" % v for v in (x + z, -x + y + z, -y + z)]))
        sites = new_sites
        rhombic = gemmi.find_spacegroup_by_name(sg.hm + ":R")  # the same group on rhombohedral axes
        ops = rhombic.operations()
        centring = "P"
    z_value = block.find_value("_cell_formula_units_Z")
    return cell_text, ops, centring, sites, z_value


def write_res(root, title, cell_text, ops, centring, sites, z_value, out=OUT):
    inversion = gemmi.Op("-x,-y,-z")
    listed = [op for op in ops.sym_ops]
    centric = any(op.rot == inversion.rot and all(t % gemmi.Op.DEN == 0 for t in op.tran) for op in listed)
    if centric:
        listed = [op for op in listed if op.det_rot() > 0]
    symm = [op for op in listed if op.triplet() != "x,y,z"]
    elements = []
    for _, el, _ in sites:
        if el not in elements:
            elements.append(el)
    lines = ["TITL %s" % title,
             "CELL 0.71073 " + " ".join(cell_text),
             "ZERR %s 0 0 0 0 0 0" % (z_value if z_value else "0"),
             "LATT %d" % (LATT_OF[centring] * (1 if centric else -1))]
    lines += ["SYMM " + triplet(op).replace(",", ", ") for op in symm]
    lines.append("SFAC " + " ".join(e.upper() if len(e) == 2 else e for e in elements))
    for name, el, (x, y, z) in sites:
        lines.append("%-6s %d  %s  %s  %s  11.00000  0.05" % (name, elements.index(el) + 1, x, y, z))
    lines += ["HKLF 4", "END", ""]
    with open(os.path.join(out, root + ".res"), "w") as f:
        f.write("\n".join(lines))


def cctbx_ins(site_packages, name):
    path = os.path.join(site_packages, "iotbx", "shelx", "tst_lex_parse_build.py")
    tree = ast.parse(open(path).read())
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", "") == name for t in node.targets):
            return ast.literal_eval(node.value)
    raise SystemExit(name + " not found")


def spglib_name(cell, sites):
    a, b, c, al, be, ga = cell
    ca, cb, cg = (math.cos(math.radians(x)) for x in (al, be, ga))
    sg = math.sin(math.radians(ga))
    lattice = [[a, 0, 0], [b * cg, b * sg, 0],
               [c * cb, c * (ca - cb * cg) / sg, c * math.sqrt(1 - cb * cb - ((ca - cb * cg) / sg) ** 2)]]
    numbers = {}
    kinds = [numbers.setdefault(el, len(numbers) + 1) for el, _ in sites]
    data = spglib.get_symmetry_dataset((lattice, [p for _, p in sites], kinds), symprec=1e-3)
    return data["international"], data["number"]


def reference(root, res_path, cutoff_path):
    cell, latt, symm, atoms = st.read_structure(res_path)
    # Residual-density peaks (Q and digits) are places of density, not atoms.
    atoms = [a for a in atoms if not (a[0][0] in "Qq" and a[0][1:].isdigit())]
    ops = st.operators(latt, symm)
    g = st.metric(cell)
    sites = st.expand(atoms, ops, g)
    units = st.molecules(sites, g, st.read_bonds(cutoff_path))
    points = len(st.CENTRING[abs(latt)])
    kinds = {}
    for u in units:
        kinds[st.composition(sites, u)] = kinds.get(st.composition(sites, u), 0) + 1
    name, number = spglib_name(cell, sites)
    out = ["# %s with the bond table %s" % (os.path.basename(res_path), os.path.basename(cutoff_path)),
           "cell %s" % " ".join("%.6f" % v for v in cell),
           "group %s" % st.group_name(ops).replace(" ", ""),
           "spglib %s %d" % (name, number),
           "points %d" % points,
           "nsym %d" % (len(ops) // points),
           "z %d" % min(kinds.values()),
           "units %d" % len(units)]
    for comp, count in sorted((st.composition(sites, u), len(u)) for u in units):
        out.append("unit %s %d" % (comp, count))
    for elem, p in sites:
        out.append("atom %-2s %.8f %.8f %.8f" % (elem, p[0], p[1], p[2]))
    for op in ops:
        out.append("op %s" % st.triplet_text(op))
    with open(os.path.join(OUT, root + ".ref"), "w") as f:
        f.write("\n".join(out) + "\n")


# Potentials for the chain tests (V = A exp(-r/rho) - C/r^6, A in eV, rho in Angstrom, C in eV
# Angstrom^6, range 0 to 15 Angstrom): every pair of the potential types VESTROMAL assigns with
# Williams types, from element values combined by geometric means as in pote_dat.py. The values
# of C, H, O and S are those of pote_dat.py (Williams' exp-6 model); the others are
# placeholders of plausible size chosen for this test data only (no fit, no published source).
KJ_PER_EV = 96.485
ELEMENTS = {  # A (kJ/mol), B = 1/rho (1/Angstrom), C (kJ/mol Angstrom^6)
    "C_": (369743.0, 3.60, 2439.8), "O_": (230064.0, 3.96, 1123.6), "S_": (772000.0, 3.50, 5790.0),
    "Ca": (500000.0, 3.70, 1500.0), "Ba": (900000.0, 3.30, 6000.0), "K_": (700000.0, 3.50, 3000.0),
    "Li": (150000.0, 4.50, 100.0), "V_": (600000.0, 3.60, 2000.0), "P_": (700000.0, 3.50, 4000.0),
    "Na": (300000.0, 4.00, 600.0), "Cl": (800000.0, 3.40, 5000.0), "Si": (600000.0, 3.60, 3000.0),
}
TYPES = {
    "calcite": ["C_W3", "O_W1", "Ca01"], "barite": ["S_01", "O_W1", "Ba01"],
    "sulfur_s6": ["S_01"], "likso4": ["S_01", "O_W1", "K_01", "Li01"],
    "vpo_peaks": ["V_01", "P_01", "O_01"],
}
# Two crystals get a model of their own, with charges in <root>.dma:
# quartz, the BKS potential (B. W. H. van Beest, G. J. Kramer and R. A. van Santen, Phys. Rev.
# Lett. 64 (1990) 1955): q(Si) = 2.4, q(O) = -1.2, Si-O A = 18003.7572 eV, 1/rho = 4.87318,
# C = 133.5381; O-O A = 1388.7730 eV, 1/rho = 2.76, C = 175.0; no Si-Si term;
# halite, charges +1 and -1 with placeholder Buckingham terms of plausible size (test data only).
# Calcite keeps the generic exp-6 terms and gets the rigid-ion charges of the mineral fixture
# ../structures/calcite.dma as well (Ca +2, C +1.343539, O -1.114513, a carbonate of -2); without
# charges nothing holds the cation in its site and the relaxation ends on negative curvature. A
# multipole file carries a site for every atom of a molecule under the atom's own label, so each
# of the three oxygens of the carbonate has one. The two sulfates get point charges the same
# way: the cations' formal charges and the sulfate of -2 split S +1.36, O -0.84 as in common
# rigid-ion sulfate models (test data only). Without them barite and LiKSO4 start at a positive
# lattice energy and "relax" to cells some 75 % longer along one axis, saddle points that a
# subgroup takes lower.
OWN = {
    "quartz": {("Si01", "Si01"): (0.0, 0.3, 0.0), ("Si01", "O_01"): (18003.7572, 1 / 4.87318, 133.5381),
               ("O_01", "O_01"): (1388.7730, 1 / 2.76, 175.0)},
    "halite": {("Na01", "Na01"): (0.0, 0.3, 0.0), ("Na01", "Cl01"): (1170.0, 0.3158, 0.0),
               ("Cl01", "Cl01"): (1227.2, 0.3214, 29.06)},
}
CHARGES = {"quartz": [("Si01_1____", 2.4), ("O_01_1____", -1.2)],
           "halite": [("Na01_1____", 1.0), ("Cl01_1____", -1.0)],
           "calcite": [("Ca01_1____", 2.0), ("C_W3_1____", 1.343539), ("O_W1_1____", -1.114513),
                       ("O_W1_101__", -1.114513), ("O_W1_201__", -1.114513)],
           "barite": [("Ba01_1____", 2.0), ("S_01_1____", 1.36), ("O_W1_1____", -0.84),
                      ("O_W1_2____", -0.84), ("O_W1_3____", -0.84)],
           "likso4": [("K_01_1____", 1.0), ("Li01_1____", 1.0), ("S_01_1____", 1.36),
                      ("O_W1_1____", -0.84), ("O_W1_2____", -0.84), ("O_W1_102__", -0.84),
                      ("O_W1_202__", -0.84)]}


def write_potentials(root):
    blocks = []
    if root in OWN:
        for (a, b), (A, rho, C) in OWN[root].items():
            blocks.append((a, b, A, rho, C))
    else:
        types = TYPES[root]
        for i, a in enumerate(types):
            for b in types[i:]:
                ea, eb = ELEMENTS[a[:2]], ELEMENTS[b[:2]]
                blocks.append((a, b, math.sqrt(ea[0] * eb[0]) / KJ_PER_EV, 1.0 / math.sqrt(ea[1] * eb[1]),
                               math.sqrt(ea[2] * eb[2]) / KJ_PER_EV))
    with open(os.path.join(OUT, root + ".pote"), "w") as f:
        for a, b, A, rho, C in blocks:
            f.write("BUCK %s %s\n  %.6f  %.8f  %.6f  0.0  15.0\nENDS\n" % (a, b, A, rho, C))
    if root in CHARGES:
        with open(os.path.join(OUT, root + ".dma"), "w") as f:
            f.write("! rank-0 charges of the %s model (collection.py)\n" % root)
            for label, q in CHARGES[root]:
                f.write("%s  0.0 0.0 0.0  Rank 0\n  %.6f\n" % (label, q))


def main():
    crystals, site_packages = sys.argv[1], sys.argv[2]
    for root, (kind, source, note) in COLLECTION.items():
        res = os.path.join(OUT, root + ".res")
        if kind == "cif":
            cell_text, ops, centring, sites, z_value = shelx_from_cif(os.path.join(crystals, source), note)
            title = "%s from %s" % (root, os.path.basename(source))
            write_res(root, title, cell_text, ops, centring, sites, z_value)
        else:
            with open(res, "w") as f:
                f.write(cctbx_ins(site_packages, source))
        reference(root, res, os.path.join(OUT, root + ".cutoff"))
        write_potentials(root)


if __name__ == "__main__":
    main()
