#!/usr/bin/python3
"""Writes ../structures/sucrose_p1.dma (run from tests/data/gen): rank-0 charges for the 90
sites of sucrose_p1.res as VESTROMAL labels them (Williams types, one species per atom in P1):
every oxygen -0.4 e, every hydrogen +0.2 e, every carbon 0, so that each C12H22O11 molecule is
neutral. Generic test charges, not fitted to anything. The labels are those of the BASI section
of a default-answer run on sucrose_p1.res (sucrose_p1.cutoff), given on standard input, one a line.
"""
import sys

CHARGE = {"O": -0.4, "H": 0.2, "C": 0.0}
with open("../structures/sucrose_p1.dma", "w") as out:
    out.write("! sucrose_p1: rank-0 charges (e), neutral molecules; see tests/data/gen/sucrose_charges.py\n")
    for label in sys.stdin.read().split():
        out.write("%-10s  0.000000  0.000000  0.000000  Rank 0\n  %9.6f\n" % (label, CHARGE[label[0]]))
