#!/usr/bin/env python3
"""Writes the model files of examples/aspirin from published sources.

  aspirin.ins  the aspirin structure of the cctbx test data (python3-cctbx, file
               iotbx/shelx/tst_lex_parse_build.py, string ins_aspirin; BSD-3-Clause), copied
               unchanged: pass the path of that file as the first argument.
  aspirin.dma  rank-0 charges: Gasteiger-Marsili partial charges (J. Gasteiger and M. Marsili,
               Tetrahedron 36 (1980) 3219-3228) of the molecule as the structure gives it,
               computed by Open Babel (Debian package openbabel: obabel --partialcharge
               gasteiger), rounded to 4 decimals and the rounding residue taken off the
               largest charge so that the molecule stays neutral.
  pote.dat     exp-6 repulsion-dispersion, V(r) = A exp(-r/rho) - C/r^6, with the element
               parameters of D. E. Williams and S. R. Cox, Acta Cryst. B40 (1984) 404-417 for
               C, H (bonded to carbon) and O, combined by geometric means; the hydroxyl
               hydrogen (type H_W3) has no exp-6 site and interacts by its charge only.

Run from the repository root:
  python3 tests/data/gen/aspirin_model.py /usr/lib/python3/dist-packages/iotbx/shelx/tst_lex_parse_build.py
"""
import math
import re
import subprocess
import sys
import tempfile

OUT = "examples/aspirin/"

# VESTROMAL's species names (Williams types, serials of the asymmetric unit) of the structure's
# atoms, read off the listing fort.21 of a first run.
LABELS = {"O2": "O_W2_1____", "O3": "O_W2_2____", "O1": "O_W1_3____", "O4": "O_W1_4____",
          "H2": "H_W3_1____", "H3": "H_W1_2____", "H6": "H_W1_3____", "H5": "H_W1_4____",
          "H4": "H_W1_5____", "H9A": "H_W1_6____", "H9C": "H_W1_7____", "H9B": "H_W1_8____",
          "C2": "C_W3_1____", "C3": "C_W3_2____", "C7": "C_W3_3____", "C1": "C_W3_4____",
          "C6": "C_W3_5____", "C5": "C_W3_6____", "C8": "C_W3_7____", "C4": "C_W3_8____",
          "C9": "C_W4_9____"}

# Williams and Cox (1984): A (kJ/mol), B = 1/rho (1/Angstrom), C (kJ/mol Angstrom^6).
ELEMENTS = {"C": (369743.0, 3.60, 2439.8), "H": (11971.0, 3.74, 136.4), "O": (230064.0, 3.96, 1123.6)}
TYPES = ["C_W3", "C_W4", "H_W1", "H_W3", "O_W1", "O_W2"]
KJ_PER_EV = 96.485


def structure(path):
    text = open(path).read()
    ins = re.search(r'ins_aspirin = """(.*?)"""', text, re.S).group(1)
    open(OUT + "aspirin.ins", "w").write(ins)
    return ins


def atoms_cartesian(ins):
    cell = [float(x) for x in re.search(r"^CELL (.*)$", ins, re.M).group(1).split()[1:]]
    a, b, c, beta = cell[0], cell[1], cell[2], math.radians(cell[4])
    atoms = []
    for line in ins.splitlines():
        w = line.split()
        if len(w) >= 5 and w[0] in LABELS:
            f = [float(x) for x in w[2:5]]
            f = [x - 10.0 if x > 5.0 else x for x in f]  # SHELX: 10 + x marks a fixed coordinate
            atoms.append((w[0], {"1": "C", "2": "H", "3": "O"}[w[1]],
                          a * f[0] + c * math.cos(beta) * f[2], b * f[1], c * math.sin(beta) * f[2]))
    return atoms


def gasteiger(atoms):
    with tempfile.NamedTemporaryFile("w", suffix=".xyz", delete=False) as xyz:
        xyz.write(f"{len(atoms)}\naspirin\n")
        for _, e, x, y, z in atoms:
            xyz.write(f"{e} {x:.5f} {y:.5f} {z:.5f}\n")
    mol2 = subprocess.run(["obabel", xyz.name, "-omol2", "--partialcharge", "gasteiger"],
                          capture_output=True, text=True, check=True).stdout
    rows = mol2.split("@<TRIPOS>ATOM")[1].split("@<TRIPOS>BOND")[0].split("\n")
    rows = [r for r in rows if r.strip()]
    q = {atoms[k][0]: round(float(r.split()[-1]), 4) for k, r in enumerate(rows)}
    largest = max(q, key=lambda n: abs(q[n]))
    q[largest] = round(q[largest] - sum(q.values()), 4)
    return q


def main():
    ins = structure(sys.argv[1])
    q = gasteiger(atoms_cartesian(ins))
    with open(OUT + "aspirin.dma", "w") as f:
        f.write("! aspirin: Gasteiger-Marsili charges (e), neutral molecule; tests/data/gen/aspirin_model.py\n")
        for name, label in sorted(LABELS.items(), key=lambda kv: kv[1]):
            f.write(f"{label}  0.000000  0.000000  0.000000  Rank 0\n  {q[name]:.6f}\n")
    with open(OUT + "pote.dat", "w") as f:
        for i, t in enumerate(TYPES):
            for u in TYPES[i:]:
                a1, b1, c1 = ELEMENTS[t[0]]
                a2, b2, c2 = ELEMENTS[u[0]]
                a = math.sqrt(a1 * a2) / KJ_PER_EV
                rho = 1.0 / math.sqrt(b1 * b2)
                c = math.sqrt(c1 * c2) / KJ_PER_EV
                if "H_W3" in (t, u):
                    a = c = 0.0
                f.write(f"BUCK {t} {u}\n  {a:.6f}  {rho:.8f}  {c:.6f}  0.0  15.0\nENDS\n")


if __name__ == "__main__":
    main()
