#!/usr/bin/python3
"""Expected cell, molecules and Z of a SHELX structure file, made independently of VESTROMAL.

Usage: structure_table.py STRUCTURE.res|ins BOND_TABLE > ROOT.cell

The file is read here with a parser of its own (CELL, LATT, SYMM, SFAC and the atom lines;
continuation lines ending in "=", "!" comments, CR LF line ends, everything after END or HKLF
ignored). The symmetry operators are parsed as exact fractions and checked against gemmi's
parser of the same triplets (python3-gemmi, when it is installed); the group they form is
closed under products and named by gemmi as a check. Every atom is expanded by every operator
(with the lattice centring and, for a positive LATT, the inversion) into the unit cell, copies
closer than 1e-4 of an edge modulo the lattice being one site. A periodic bond search with the
given table (bonded when the distance is at most the table's length) joins the cell atoms into
molecules, each made whole across cell faces; a molecule bonded to its own periodic image is
reported as a polymer. Z is the smallest number of molecules (or free ions) of one composition.

Output lines: "nsym N", "z N", "units N", one "unit COMPOSITION ATOMS" line per unit (sorted),
then one "atom ELEMENT X Y Z" line per cell site with fractional coordinates in [0, 1).
"""
import itertools
import math
import sys
from fractions import Fraction

KEYWORDS = {
    "TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT", "L.S.", "PLAN", "FMAP", "ACTA",
    "EXTI", "BASF", "TWIN", "WGHT", "FVAR", "AFIX", "HKLF", "END", "REM", "OMIT", "BOND",
    "CONF", "HFIX", "EQIV", "RTAB", "MPLA", "EXYZ", "MORE", "PART", "LIST", "SIZE", "TEMP",
    "DFIX", "DANG", "SADI", "SIMU", "DELU", "ISOR", "FLAT", "CHIV", "EADP", "SUMP", "MERG",
    "HTAB", "SHEL", "BLOC", "DAMP", "STIR", "WPDB", "FREE", "CGLS", "ANIS", "SAME", "SPEC",
}

# Lattice centring vectors of SHELX's LATT numbers.
CENTRING = {
    1: [(0, 0, 0)],
    2: [(0, 0, 0), (Fraction(1, 2),) * 3],
    3: [(0, 0, 0), (Fraction(2, 3), Fraction(1, 3), Fraction(1, 3)), (Fraction(1, 3), Fraction(2, 3), Fraction(2, 3))],
    4: [(0, 0, 0), (0, Fraction(1, 2), Fraction(1, 2)), (Fraction(1, 2), 0, Fraction(1, 2)), (Fraction(1, 2), Fraction(1, 2), 0)],
    5: [(0, 0, 0), (0, Fraction(1, 2), Fraction(1, 2))],
    6: [(0, 0, 0), (Fraction(1, 2), 0, Fraction(1, 2))],
    7: [(0, 0, 0), (Fraction(1, 2), Fraction(1, 2), 0)],
}

# Element masses are not needed: units are told apart by composition.


def element_symbol(word):
    return word[0].upper() + word[1:].lower()


def logical_records(text):
    """The instruction records: comments cut, continuations joined, up to END or HKLF."""
    text = text.split("\0")[0].replace("\r", "")
    lines = text.split("\n")
    records, pending = [], ""
    for line in lines:
        line = line.split("!")[0]
        if pending:
            line = pending + " " + line
            pending = ""
        stripped = line.rstrip()
        words = stripped.split()
        if words and words[0].upper() != "REM" and stripped.endswith("="):
            pending = stripped[:-1]
            continue
        if not words:
            continue
        records.append(words)
        if words[0].upper() in ("END", "HKLF"):
            break
    return records


def parse_number(text):
    text = text.strip()
    if "/" in text:
        n, d = text.split("/")
        return Fraction(n) / Fraction(d)
    return Fraction(text).limit_denominator(1000)


def parse_triplet(text):
    """x,y,z operator text -> (rotation rows, translation) with exact fractions."""
    rows, trans = [], []
    for part in text.replace(" ", "").upper().split(","):
        row, t, k = [0, 0, 0], Fraction(0), 0
        terms = []
        while k < len(part):
            j = k + 1
            while j < len(part) and part[j] not in "+-":
                j += 1
            terms.append(part[k:j])
            k = j
        for term in terms:
            sign = -1 if term.startswith("-") else 1
            body = term.lstrip("+-")
            if not body:
                continue
            axis = next((c for c in body if c in "XYZ"), None)
            if axis is None:
                t += sign * parse_number(body)
            else:
                coeff = body.replace(axis, "").replace("*", "")
                factor = parse_number(coeff) if coeff else Fraction(1)
                row["XYZ".index(axis)] += sign * factor
        rows.append(tuple(row))
        trans.append(t)
    return tuple(rows), tuple(trans)


def triplet_text(op):
    rows, trans = op
    parts = []
    for row, t in zip(rows, trans):
        s = ""
        for c, axis in zip(row, "xyz"):
            if c:
                s += ("+" if c > 0 else "-") + axis
        if t:
            s += ("+" if t > 0 else "-") + str(abs(t))
        parts.append(s.lstrip("+"))
    return ",".join(parts)


def reduce_op(op):
    rows, trans = op
    return rows, tuple(t % 1 for t in trans)


def compose(a, b):
    """a after b."""
    ra, ta = a
    rb, tb = b
    rows = tuple(tuple(sum(ra[i][k] * rb[k][j] for k in range(3)) for j in range(3)) for i in range(3))
    trans = tuple(sum(ra[i][k] * tb[k] for k in range(3)) + ta[i] for i in range(3))
    return reduce_op((rows, trans))


def read_structure(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    cell, latt, symm, sfac, atoms = None, 1, [], [], []
    for words in logical_records(text):
        key = words[0].upper()
        if key == "CELL":
            cell = [float(w) for w in words[2:8]]
        elif key == "LATT":
            latt = int(words[1])
        elif key == "SYMM":
            symm.append(" ".join(words[1:]))
        elif key == "SFAC":
            sfac = [element_symbol(w) for w in words[1:]]
        elif key in KEYWORDS or key[:4] in KEYWORDS:
            continue
        elif len(words) >= 5:
            xyz = []
            for w in words[2:5]:
                v = float(w)
                if abs(v) > 5:  # fixed coordinate: 10 added to it
                    v -= math.copysign(10, v)
                xyz.append(v)
            atoms.append((words[0], sfac[int(words[1]) - 1], xyz))
    return cell, latt, symm, atoms


def operators(latt, symm):
    ident = (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0))
    base = [ident] + [parse_triplet(s) for s in symm]
    try:
        import gemmi
        for s, op in zip(symm, base[1:]):
            g = gemmi.Op(s.replace(" ", "").lower().replace("0.5", "1/2").replace("0.25", "1/4"))
            rot = [[Fraction(v, gemmi.Op.DEN) for v in r] for r in g.rot]
            tra = [Fraction(v, gemmi.Op.DEN) for v in g.tran]
            assert [list(r) for r in op[0]] == rot and [t % 1 for t in op[1]] == [t % 1 for t in tra], s
    except ImportError:
        pass
    if latt > 0:
        inv = (((-1, 0, 0), (0, -1, 0), (0, 0, -1)), (0, 0, 0))
        base = base + [compose(inv, op) for op in base]
    ops = []
    for op in base:
        for c in CENTRING[abs(latt)]:
            shifted = reduce_op((op[0], tuple(t + ci for t, ci in zip(op[1], c))))
            if shifted not in ops:
                ops.append(shifted)
    # The operators must form a group modulo lattice translations.
    for a, b in itertools.product(ops, ops):
        assert compose(a, b) in ops, "operators do not close"
    return ops


def group_name(ops):
    try:
        import gemmi
    except ImportError:
        return "(gemmi not installed)"
    sg = gemmi.find_spacegroup_by_ops(gemmi.GroupOps([gemmi.Op(triplet_text(op)) for op in ops]))
    return sg.hm if sg else "(not a tabulated setting)"


def metric(cell):
    a, b, c, al, be, ga = cell
    ca, cb, cg = (math.cos(math.radians(x)) for x in (al, be, ga))
    return [[a * a, a * b * cg, a * c * cb], [a * b * cg, b * b, b * c * ca], [a * c * cb, b * c * ca, c * c]]


def distance(g, d):
    return math.sqrt(sum(d[i] * g[i][j] * d[j] for i in range(3) for j in range(3)))


def read_bonds(path):
    table = {}
    for line in open(path):
        w = line.split()
        if len(w) >= 3:
            a, b = (x.rstrip("_").capitalize() for x in w[:2])
            table[frozenset((a, b))] = float(w[2])
    return table


def expand(atoms, ops, g):
    sites = []
    for name, elem, xyz in atoms:
        for rows, trans in ops:
            p = [(sum(float(rows[i][k]) * xyz[k] for k in range(3)) + float(trans[i])) % 1.0 for i in range(3)]
            p = [0.0 if v > 1 - 1e-9 else v for v in p]
            same = False
            for e, q in sites:
                d = [(p[i] - q[i] + 0.5) % 1.0 - 0.5 for i in range(3)]
                if max(abs(x) for x in d) < 1e-4:
                    same = True
                    assert e == elem, "two elements on one site"
                    break
            if not same:
                sites.append((elem, p))
    return sites


def molecules(sites, g, bonds):
    """Units as lists of site indices; raises on a polymer."""
    n = len(sites)
    neighbours = [[] for _ in range(n)]
    for i, j in itertools.combinations_with_replacement(range(n), 2):
        cut = bonds.get(frozenset((sites[i][0], sites[j][0])))
        if cut is None:
            continue
        for t in itertools.product((-1, 0, 1), repeat=3):
            if i == j and t == (0, 0, 0):
                continue
            d = [sites[j][1][k] + t[k] - sites[i][1][k] for k in range(3)]
            if distance(g, d) <= cut:
                neighbours[i].append((j, t))
                neighbours[j].append((i, tuple(-x for x in t)))
    shift = [None] * n
    units = []
    for s in range(n):
        if shift[s] is not None:
            continue
        shift[s] = (0, 0, 0)
        members, queue = [s], [s]
        while queue:
            i = queue.pop()
            for j, t in neighbours[i]:
                want = tuple(shift[i][k] + t[k] for k in range(3))
                if shift[j] is None:
                    shift[j] = want
                    members.append(j)
                    queue.append(j)
                elif shift[j] != want:
                    raise SystemExit("polymer: site %d bonded to its own image" % j)
        units.append(sorted(members))
    return units


def composition(sites, unit):
    counts = {}
    for i in unit:
        counts[sites[i][0]] = counts.get(sites[i][0], 0) + 1
    order = sorted(counts, key=lambda e: (e != "C", e != "H", e))
    return "".join(e + (str(counts[e]) if counts[e] > 1 else "") for e in order)


def main():
    structure, bond_file = sys.argv[1], sys.argv[2]
    cell, latt, symm, atoms = read_structure(structure)
    ops = operators(latt, symm)
    g = metric(cell)
    sites = expand(atoms, ops, g)
    units = molecules(sites, g, read_bonds(bond_file))
    kinds = {}
    for u in units:
        kinds[composition(sites, u)] = kinds.get(composition(sites, u), 0) + 1
    print("# %s with the bond table %s; group %s" % (structure.split("/")[-1], bond_file.split("/")[-1], group_name(ops)))
    print("nsym %d" % len(ops))
    print("z %d" % min(kinds.values()))
    print("units %d" % len(units))
    for comp, count in sorted((composition(sites, u), len(u)) for u in units):
        print("unit %s %d" % (comp, count))
    for elem, p in sites:
        print("atom %-2s %.8f %.8f %.8f" % (elem, p[0], p[1], p[2]))


if __name__ == "__main__":
    main()
