#!/usr/bin/python3
"""Space groups of the mineral fixtures before and after a relaxation, by spglib.

Usage (from this directory, with a Release or test build of both programs):
    /usr/bin/python3 relaxed_symmetry.py BUILD_DIR > ../structures/minerals_symmetry.txt

Needs python3-spglib (apt-get install python3-spglib). For each crystal, in a scratch
directory: VESTROMAL in batch mode with the command file <root>.fort22 beside the structure,
then KALMORT on the directive file. spglib is given the whole primitive cell twice, with no
symmetry imposed: the starting structure (LATT and BASI of the directive file) and the relaxed
one (fort.8: the final lattice vectors and every atom), lengths in Angstrom (the lattice unit
is the first value of CUTO). Output: one line per crystal with the international symbol and
number spglib finds for each, at a tolerance of 1e-4 Angstrom, and the final lattice energy.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import spglib

HERE = os.path.dirname(os.path.abspath(__file__))
STRUCTURES = os.path.join(HERE, "..", "structures")

CRYSTALS = [
    ("ags4", ["ags4.res", "ags4.cutoff", "ags4.mols", "pote.dat"]),
    ("calcite", ["calcite.res", "calcite.cutoff", "calcite.mols", "calcite.dma", "calcite.pote"]),
    ("rocksalt", ["rocksalt.res", "rocksalt.cutoff", "rocksalt.mols", "rocksalt.dma", "rocksalt.pote"]),
    ("s6_hexagonal", ["s6_hexagonal.res", "s6_hexagonal.cutoff", "s6_hexagonal.mols", "pote.dat"]),
    ("s6_rhombohedral", ["s6_rhombohedral.res", "s6_rhombohedral.cutoff", "s6_rhombohedral.mols", "pote.dat"]),
]
# The collection of published structures (collection/), each with whichever of its side files
# it has; the directive file is given the potential file as <root>.pote.
COLLECTION = ["quartz", "vpo_peaks", "calcite", "barite", "likso4", "halite", "sulfur_s6"]
for _root in COLLECTION:
    CRYSTALS.append(("collection/" + _root,
                     ["collection/%s.%s" % (_root, ext) for ext in ("res", "cutoff", "pote", "mols", "dma")
                      if os.path.exists(os.path.join(STRUCTURES, "collection", "%s.%s" % (_root, ext)))]))


def cell_from_directives(lines):
    unit = None
    vectors = []
    atoms = []
    k = 0
    while k < len(lines):
        line = lines[k]
        if line.startswith("CUTO") and unit is None:
            unit = float(line.split()[1])
        if line == "LATT":
            vectors = [[float(v) for v in lines[k + r].split()] for r in (1, 2, 3)]
            k += 3
        if line == "BASI":
            k += 1
            while lines[k] != "ENDS":
                label = lines[k][:15]
                words = lines[k][15:].split()
                atoms.append((label[:2], [float(v) for v in words[:3]]))
                k += 1
                record = lines[k]
                k += 1
                if record.startswith("LEVEL 1"):
                    k += 2
                elif record.strip().startswith("LEVEL"):
                    rank = int(record.split()[1])
                    k += 1 + (rank >= 1) + (rank >= 2) + (rank >= 3) + 2 * (rank >= 4)
            break
        k += 1
    return unit, vectors, atoms


def cell_from_fort8(lines):
    vectors = [[float(v) for v in lines[r].split()] for r in range(3)]
    atoms = []
    for line in lines[3:]:
        if len(line) < 17:
            continue
        words = line[16:].split()
        atoms.append((line[1:3], [float(v) for v in words[:3]]))
    return vectors, atoms


def spglib_group(unit, vectors, atoms):
    import numpy as np
    lattice = np.array(vectors) * unit
    inverse = np.linalg.inv(np.array(vectors).T)
    positions = [list(inverse.dot(np.array(x))) for _, x in atoms]
    kinds = {}
    numbers = [kinds.setdefault(e, len(kinds) + 1) for e, _ in atoms]
    data = spglib.get_symmetry_dataset((lattice, positions, numbers), symprec=1e-4)
    return f"{data['international']} ({data['number']})"


def main():
    build = os.path.abspath(sys.argv[1])
    vestromal = os.path.join(build, "preprocessor", "vestromal")
    kalmort = os.path.join(build, "minimiser", "kalmort")
    for name, files in CRYSTALS:
        root = os.path.basename(name)
        work = tempfile.mkdtemp()
        for f in files:
            shutil.copy(os.path.join(STRUCTURES, f), work)
        shutil.copy(os.path.join(STRUCTURES, name + ".fort22"), os.path.join(work, "fort.22"))
        subprocess.run([vestromal], input="x\n", text=True, cwd=work, capture_output=True, check=True)
        with open(os.path.join(work, root + ".dmain")) as f:
            directives = f.read().split("\n")
        with open(os.path.join(work, root + ".dmain")) as f:
            run = subprocess.run([kalmort], stdin=f, text=True, cwd=work, capture_output=True, check=True)
        energy = [l for l in run.stdout.split("\n") if "Total lattice energy...." in l][-1].split("=")[1].split("[")[0]
        unit, vectors, atoms = cell_from_directives(directives)
        with open(os.path.join(work, "fort.8")) as f:
            final_vectors, final_atoms = cell_from_fort8(f.read().split("\n"))
        print(f"{name:22s} start {spglib_group(unit, vectors, atoms):14s} relaxed "
              f"{spglib_group(unit, final_vectors, final_atoms):14s} energy {float(energy):.8f} eV")
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
