#!/usr/bin/python3
"""Writes the generic exp-6 potential file tests/data/structures/pote.dat (run from tests/data/gen):
one BUCK block, V(r) = A exp(-r/rho) - C/r^6, for every pair of the potential types VESTROMAL
assigns (Williams types) to the runnable structures of that directory. Each pair's A, rho and C
are the geometric means of the two elements' values below; range 0 to 15 Angstrom, the cut-off
VESTROMAL writes. Values and their source: ../structures/pote_source.txt.
"""
import math

KJ_PER_EV = 96.485  # kJ/mol per eV

# Element: A (kJ/mol), B = 1/rho (1/Angstrom), C (kJ/mol Angstrom^6).
ELEMENTS = {
    "C_": (369743.0, 3.60, 2439.8),
    "H_": (11971.0, 3.74, 136.4),
    "N_": (254529.0, 3.78, 1378.4),
    "O_": (230064.0, 3.96, 1123.6),
    "F_": (212000.0, 4.00, 965.0),
    "S_": (772000.0, 3.50, 5790.0),
    "As": (965000.0, 3.30, 7720.0),
    "Ag": (965000.0, 3.30, 7720.0),
}

# The types of sucrose_p1, sigi, ags4 and thpp_one_component with Williams types, in this order.
TYPES = ["C_W4", "H_W1", "H_W2", "O_W2", "C_01", "C_W2", "C_W3", "N_W1", "N_W2", "O_W1",
         "F_01", "S_01", "As01", "Ag01"]


def pair(a, b):
    ea, eb = ELEMENTS[a[:2]], ELEMENTS[b[:2]]
    A = math.sqrt(ea[0] * eb[0]) / KJ_PER_EV
    rho = 1.0 / math.sqrt(ea[1] * eb[1])
    C = math.sqrt(ea[2] * eb[2]) / KJ_PER_EV
    return A, rho, C


with open("../structures/pote.dat", "w") as out:
    for i, a in enumerate(TYPES):
        for b in TYPES[i:]:
            A, rho, C = pair(a, b)
            out.write("BUCK %s %s\n  %.6f  %.8f  %.6f  0.0  15.0\nENDS\n" % (a, b, A, rho, C))
