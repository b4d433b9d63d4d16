#!/usr/bin/python3
"""The corpus of published structures of tests/data/structures/corpus/: ordinary runs, set up as a
user sets them up, that the suite runs through both programs to see that each still ends as it
did (tests/programs/test_corpus.cpp).

Usage (run from this directory; needs python3-gemmi and openbabel, and a build of both programs):
  ./corpus.py AVOGADRO_CRYSTALS CCTBX_SITE_PACKAGES BUILD_DIR
where AVOGADRO_CRYSTALS is usr/share/avogadro2/crystals of the unpacked package libavogadro-data,
CCTBX_SITE_PACKAGES is usr/lib/python3/dist-packages of the unpacked package python3-cctbx
(apt-get download NAME; dpkg -x NAME_*.deb DIR) and BUILD_DIR a build (build/release) whose
preprocessor/vestromal and minimiser/kalmort the expectations are recorded with.

For each structure ROOT it writes:
  ROOT.res / ROOT.ins  the structure: a CIF of libavogadro-data turned into a SHELX file by
                       collection.py's writer (atom names without parentheses, a repeated name
                       numbered), or a SHELX text of python3-cctbx's tests as it is;
  ROOT.cutoff          the bond-length table;
  ROOT.dma             charges (and, for the homonuclear molecules, moments up to the
                       quadrupole) in VESTROMAL's labels, as a user writes them: rounded to four
                       to six decimals, so that most cells keep a small residual charge;
  ROOT.mols            local axes of every molecule type (and DIND where the run is polarisable);
  ROOT.dma.pol         isotropic polarisabilities of every site, for the polarisable runs;
  ROOT.pote            the repulsion-dispersion potentials of every pair of potential types;
  ROOT.fort22          VESTROMAL's batch answers;
  ROOT.edit            what the user changes in the directive file VESTROMAL wrote before running
                       KALMORT: lines "OLD => NEW", every occurrence of the text OLD replaced by
                       NEW (NEW may be empty). Each run is cut to a few dozen cycles (MAXI);
                       some hold an atom fixed (its label's fifth character F, the settings
                       keyword FIX, without the symmetry tables), compute phonons (STAR PROP)
                       or keep the properties (no NOPR).
and expected.txt, the recorded endings (see record() below).

The labels in the charge, axis and polarisability tables are those VESTROMAL gives, read off the
listing fort.21 and the directive file of a first run with default answers, as the user's guide
teaches. The charges of aspirin and of the nucleoside are Gasteiger-Marsili charges (J. Gasteiger
and M. Marsili, Tetrahedron 36 (1980) 3219) of the asymmetric unit as the structure gives it,
computed by Open Babel (obabel --partialcharge gasteiger) and rounded to four decimals without
any correction of the rounding residue; the others are plain rigid-ion or point-charge models
written by hand. Potentials: the exp-6 element values of pote_dat.py (Williams) for C, H, N, O and
S and placeholders of plausible size for the other elements (collection.py), combined by
geometric means; the free-ion crystals get Buckingham terms of plausible size of their own. None
of these is a fitted or published model: they are test data, chosen so that each crystal has a
minimum near its published structure.
"""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import gemmi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection as col  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "structures", "corpus")

# root: source (a CIF of libavogadro-data, or "cctbx:..." for python3-cctbx).
SOURCES = {
    "chlorine": "elements/Cl-Chlorine.cif",
    "iodine": "elements/I-Iodine.cif",
    "nitrogen": "elements/N-Nitrogen.cif",
    "sulfur_s8": "elements/S8-Sulfur-alpha.cif",
    "ice_ih": "ice/H2O-Ice-Ih.cif",
    "aspirin": "cctbx:ins:ins_aspirin",
    "nucleoside": "cctbx:cif:iotbx/regression/data/cu3182sup1.cif:I",
    "ferrocene": "other/C10H10Fe-Ferrocene.cif",
    "natrite": "carbonates/Na2CO3-Natrite.cif",
    "zabuyelite": "carbonates/Li2CO3-Zabuyelite.cif",
    "dolomite": "carbonates/CaMgC2O6-Dolomite.cif",
    "gypsum": "sulfates/CaSO4-2(H2O)-Gypsum.cif",
    "anhydrite": "sulfates/CaSO4-Anhydrite.cif",
    "celestine": "sulfates/SrSO4-Celestine.cif",
    "struvite": "other/(NH4)MgPO4-6(H2O)-Struvite.cif",
    "cryolite": "halides/AlNa3F6-Cryolite.cif",
    "lioh": "hydroxides/LiOH.cif",
    "fluorite": "halides/CaF2-Fluorite.cif",
    "sylvite": "halides/KCl-Sylvite.cif",
    "corundum": "oxides/Al2O3-Corundum.cif",
    "rutile": "oxides/TiO2-Rutile.cif",
    "zincite": "oxides/ZnO-Zincite.cif",
    "laalo3": "other/LaAlO3.cif",
}

CUTOFF = {
    "chlorine": ["Cl Cl 2.2"], "iodine": ["I_ I_ 3.0"], "nitrogen": ["N_ N_ 1.3"], "sulfur_s8": ["S_ S_ 2.3"],
    "ice_ih": ["O_ H_ 1.2"],
    "aspirin": ["C_ C_ 1.70", "C_ H_ 1.20", "C_ O_ 1.60", "O_ H_ 1.20"],
    "nucleoside": ["C_ C_ 1.7", "C_ H_ 1.2", "C_ N_ 1.6", "C_ O_ 1.6", "N_ N_ 1.5", "N_ H_ 1.2", "O_ H_ 1.2"],
    "ferrocene": ["C_ C_ 1.6", "C_ H_ 1.2", "Fe C_ 2.2"],
    "natrite": ["C_ O_ 1.5"], "zabuyelite": ["C_ O_ 1.5"], "dolomite": ["C_ O_ 1.5"],
    "gypsum": ["S_ O_ 1.6", "O_ H_ 1.2"], "anhydrite": ["S_ O_ 1.6"], "celestine": ["S_ O_ 1.6"],
    "struvite": ["P_ O_ 1.7", "N_ H_ 1.2", "O_ H_ 1.2"], "cryolite": ["Al F_ 2.0"], "lioh": ["O_ H_ 1.2"],
    # Free-ion crystals: a pair at a length no two atoms come near.
    "fluorite": ["Ca F_ 0.5"], "sylvite": ["K_ Cl 0.5"], "corundum": ["Al O_ 0.5"], "rutile": ["Ti O_ 0.5"],
    "zincite": ["Zn O_ 0.5"], "laalo3": ["Al O_ 0.5"],
}

# Answers after the structure and bond-table names: contact distance, bond centres, hydrogen
# bond lengths standardised, atom types, hydrogens foreshortened. The organic crystals take the
# defaults of the user's guide (Williams potentials, hydrogens standardised and foreshortened);
# the others keep their hydrogens where the structure puts them.
ORGANIC = {"aspirin", "nucleoside", "ferrocene"}

# Charges and moments by label (characters 1-10; a label ending in "*" stands for every label
# that starts so). A value is a charge; a tuple gives rank 2 moments (Q00, Q10 Q11c Q11s, Q20
# Q21c Q21s Q22c Q22s). Each homonuclear molecule carries equal and opposite dipoles on its two
# ends along its axis and a quadrupole, so that it stays neutral.
CHARGES = {
    "chlorine": {"Cl01_1____": (0.0, 0.25, 1.15), "Cl01_101__": (0.0, -0.25, 1.15)},
    "iodine": {"I_01_1____": (0.0, 0.4, 2.3), "I_01_101__": (0.0, -0.4, 2.3)},
    "nitrogen": {"N_W1_1____": (0.0, 0.0, -0.55)},
    "sulfur_s8": {"S_01*": 0.0},
    # Water charges of a user's fit: the molecule keeps +0.0001 e.
    "ice_ih": {"O_W2*": -0.741300, "H_Wa*": 0.370700},
    "ferrocene": {"Fe*": 0.3333, "C_*": -0.1233, "H_*": 0.09},
    # Carbonate charges rounded to four decimals: -2.0001 e per ion.
    "natrite": {"Na01*": 1.0, "C_W3*": 0.8667, "O_W1*": -0.9556},
    "zabuyelite": {"Li01*": 1.0, "C_W3*": 1.34354, "O_W1*": -1.11451},
    "dolomite": {"Ca01*": 2.0, "Mg01*": 2.0, "C_W3*": 1.0, "O_W1*": -1.0},
    "gypsum": {"Ca01*": 2.0, "S_01*": 1.36, "O_W1*": -0.84, "O_W2*": -0.8476, "H_Wa*": 0.4238},
    "anhydrite": {"Ca01*": 2.0, "S_01*": 1.3333, "O_W1*": -0.8333},
    "celestine": {"Sr01*": 2.0, "S_01*": 2.1, "O_W1*": -1.025},
    "struvite": {"Mg01*": 2.0, "N_W4*": -0.3, "H_W4*": 0.325, "P_01*": 1.6667, "O_W1*": -1.1667,
                 "O_W2*": -0.834, "H_Wa*": 0.417},
    # Aluminium hexafluoride with sixth-decimal charges: -3.000002 e per ion.
    "cryolite": {"Na01*": 1.0, "Al01*": 1.0, "F_01*": -0.666667},
    "lioh": {"Li01*": 1.0, "O_W1*": -1.3712, "H_W2*": 0.3711},
    "fluorite": {"Ca01*": 2.0, "F_01*": -1.0},
    "sylvite": {"K_01*": 1.0, "Cl01*": -1.0},
    "corundum": {"Al01*": 3.0, "O_01*": -2.0},
    "rutile": {"Ti01*": 2.196, "O_01*": -1.098},
    "zincite": {"Zn01*": 2.0, "O_01*": -2.0},
    "laalo3": {"La01*": 3.0, "Al01*": 3.0, "O_01*": -2.0},
}
GASTEIGER = {"aspirin", "nucleoside"}

# Axes of each molecule type (VESTROMAL's labels), and the induction damping of the polarisable
# runs.
MOLS = {
    "chlorine": ["Z LINE Cl01_1____ Cl01_101__ 1", "LINE", "DIND 1.5"],
    "iodine": ["Z LINE I_01_1____ I_01_101__ 1", "LINE"],
    "nitrogen": ["Z LINE N_W1_1____ N_W1I2____ 1", "LINE"],
    "sulfur_s8": ["X LINE S_01_1____ S_01_3____ 2", "Y PLAN S_01_1____ S_01_3____ 2 S_01_101__ 1"],
    "ice_ih": ["X LINE O_W2_1____ H_Wa_1____ 1", "Y PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1",
               "X LINE O_W2_2____ H_Wa_3____ 1", "Y PLAN O_W2_2____ H_Wa_3____ 1 H_WaI8____ 1"],
    "aspirin": ["X LINE C_W3_1____ C_W3_3____ 1", "Y PLAN C_W3_1____ C_W3_3____ 1 C_W3_4____ 1"],
    # The iron's bonds to two carbons of one ring.
    "ferrocene": ["X LINE Fe01_1____ C_W4_1____ 1", "Y PLAN Fe01_1____ C_W4_1____ 1 C_W4_2____ 1"],
    "nucleoside": ["X LINE C_W3_1____ C_W3_2____ 1", "Y PLAN C_W3_1____ C_W3_2____ 1 C_W3_6____ 1",
                   "X LINE C_W3_18___ C_W3_19___ 1", "Y PLAN C_W3_18___ C_W3_19___ 1 C_W3_23___ 1",
                   "X LINE O_W2_5____ H_Wa_19___ 1", "Y PLAN O_W2_5____ H_Wa_19___ 1 H_Wa_20___ 1",
                   "X LINE O_W2_10___ H_Wa_39___ 1", "Y PLAN O_W2_10___ H_Wa_39___ 1 H_Wa_40___ 1"],
    "natrite": ["X LINE C_W3_1____ O_W1_2____ 1", "Y PLAN C_W3_1____ O_W1_2____ 1 O_W1_1____ 1"],
    "zabuyelite": ["X LINE C_W3_1____ O_W1_1____ 1", "Y PLAN C_W3_1____ O_W1_1____ 1 O_W1_2____ 1"],
    "dolomite": ["X LINE C_W3_1____ O_W1_1____ 1", "Y PLAN C_W3_1____ O_W1_1____ 1 O_W1_101__ 1"],
    "gypsum": ["X LINE S_01_1____ O_W1_1____ 1", "Y PLAN S_01_1____ O_W1_1____ 1 O_W1_2____ 1",
               "X LINE O_W2_3____ H_Wa_1____ 1", "Y PLAN O_W2_3____ H_Wa_1____ 1 H_Wa_2____ 1"],
    "anhydrite": ["X LINE S_01_1____ O_W1_1____ 1", "Y PLAN S_01_1____ O_W1_1____ 1 O_W1_2____ 1"],
    "celestine": ["X LINE S_01_1____ O_W1_1____ 1", "Y PLAN S_01_1____ O_W1_1____ 1 O_W1_2____ 1"],
    "struvite": ["X LINE N_W4_1____ H_W4_1____ 1", "Y PLAN N_W4_1____ H_W4_1____ 1 H_W4_2____ 1",
                 "X LINE O_W2_4____ H_Wa_4____ 1", "Y PLAN O_W2_4____ H_Wa_4____ 1 H_Wa_5____ 1",
                 "X LINE O_W2_5____ H_Wa_6____ 1", "Y PLAN O_W2_5____ H_Wa_6____ 1 H_WaI26___ 1",
                 "X LINE O_W2_6____ H_Wa_7____ 1", "Y PLAN O_W2_6____ H_Wa_7____ 1 H_Wa_8____ 1",
                 "X LINE O_W2_7____ H_Wa_9____ 1", "Y PLAN O_W2_7____ H_Wa_9____ 1 H_Wa_10___ 1",
                 "X LINE P_01_1____ O_W1_1____ 1", "Y PLAN P_01_1____ O_W1_1____ 1 O_W1_2____ 1"],
    "cryolite": ["X LINE Al01_1____ F_01_1____ 1", "Y PLAN Al01_1____ F_01_1____ 1 F_01_2____ 1"],
    "lioh": ["Z LINE O_W1_1____ H_W2_1____ 1", "LINE", "DIND 1.2"],
}

# Isotropic dipole polarisabilities (bohr^3) by label, for the runs with DIND.
POLARISABILITY = {
    "chlorine": {"Cl01*": 20.0},
    "lioh": {"O_W1*": 6.0, "H_W2*": 1.0, "Li01*": 0.2},
}

# Element exp-6 values, A (kJ/mol), B = 1/rho (1/Angstrom), C (kJ/mol Angstrom^6): C, H, N, O, S
# as pote_dat.py (Williams); the rest placeholders of plausible size (test data only).
ELEMENTS = dict(col.ELEMENTS)
ELEMENTS.update({
    "H_": (11971.0, 3.74, 136.4), "N_": (254529.0, 3.78, 1378.4), "F_": (212000.0, 4.00, 965.0),
    "Cl": (800000.0, 3.40, 5000.0), "I_": (1500000.0, 3.00, 25000.0), "Mg": (300000.0, 4.00, 300.0),
    "Sr": (800000.0, 3.40, 4000.0), "Al": (400000.0, 3.80, 500.0), "Fe": (500000.0, 3.70, 1500.0),
})

# Buckingham terms of the free-ion crystals (A eV, rho Angstrom, C eV Angstrom^6); a pair not
# named has none.
OWN = {
    "fluorite": {("Ca01", "F_01"): (1272.8, 0.2997, 0.0), ("F_01", "F_01"): (99731834.0, 0.1201, 17.02)},
    "sylvite": {("K_01", "Cl01"): (4117.9, 0.3048, 0.0), ("Cl01", "Cl01"): (1227.2, 0.3214, 29.06)},
    "corundum": {("Al01", "O_01"): (1460.3, 0.29912, 0.0), ("O_01", "O_01"): (22764.0, 0.1490, 27.88)},
    "rutile": {("Ti01", "O_01"): (4052.9, 0.194, 3.009), ("O_01", "O_01"): (2816.1, 0.234, 7.2227),
               ("Ti01", "Ti01"): (7437.9, 0.154, 1.2548)},
    "zincite": {("Zn01", "O_01"): (529.7, 0.3581, 0.0), ("O_01", "O_01"): (22764.0, 0.1490, 27.88)},
    "laalo3": {("La01", "O_01"): (1545.21, 0.3590, 0.0), ("Al01", "O_01"): (1460.3, 0.29912, 0.0),
               ("O_01", "O_01"): (22764.0, 0.1490, 27.88)},
}

# The user's changes to the directive file (see ROOT.edit above).
CYCLES = {"nucleoside": 4, "struvite": 15, "sulfur_s8": 20, "chlorine": 40, "nitrogen": 40, "zabuyelite": 40,
          "ice_ih": 40, "gypsum": 50, "aspirin": 50}
EDITS = {
    # An atom of a rigid-ion crystal held fixed, the usual way to take out the free translation.
    "sylvite": [("K_01_1____", "K_01F1____"), ("NOPR", "FIX"), ("SYMM", "")],
    "laalo3": [("La01_1____", "La01F1____"), ("NOPR", "FIX"), ("SYMM", "")],
    # Zone-centre phonons after the relaxation, with the properties.
    "fluorite": [("STAR VARN", "STAR PROP"), ("NOPR", "")],
    "zincite": [("STAR VARN", "STAR PROP"), ("NOPR", "")],
    "dolomite": [("STAR VARN", "STAR PROP"), ("NOPR", "")],
    # The properties of the relaxed cell.
    "corundum": [("NOPR", "")],
    "chlorine": [("NOPR", "")],
    # Relaxed without the symmetry tables.
    "rutile": [("SYMM", "")],
    "iodine": [("SYMM", "")],
}


def write(root, ext, text):
    with open(os.path.join(OUT, root + ext), "w") as f:
        f.write(text)


def structure_file(root, avogadro, site_packages):
    """Writes ROOT.res (or ROOT.ins) and returns its name."""
    source = SOURCES[root]
    if source.startswith("cctbx:ins:"):
        write(root, ".ins", col.cctbx_ins(site_packages, source.split(":")[2]))
        return root + ".ins"
    if source.startswith("cctbx:cif:"):
        _, _, path, block = source.split(":")
        cell_text, ops, centring, sites, z = col.shelx_from_cif(os.path.join(site_packages, path), None, block)
    else:
        cell_text, ops, centring, sites, z = col.shelx_from_cif(os.path.join(avogadro, source), None)
    # SHELX names: letters and digits, each once.
    named, seen = [], {}
    for name, el, xyz in sites:
        name = re.sub(r"[^A-Za-z0-9']", "", name)
        seen[name] = seen.get(name, 0) + 1
        named.append((name if seen[name] == 1 else "%s%d" % (name, seen[name]), el, xyz))
    col.write_res(root, "%s from %s" % (root, os.path.basename(source.split(":")[-2] if ":" in source else source)),
                  cell_text, ops, centring, named, z, out=OUT)
    return root + ".res"


def first_run(root, structure, vestromal):
    """VESTROMAL with default answers and no side files, as a user's first run: the labels of
    the directive file (characters 1-10, in the order of the BASI section) and the input name of
    each label of the listing's table "Inequivalent basis atoms". None when VESTROMAL refuses
    the structure."""
    with tempfile.TemporaryDirectory() as d:
        for ext in (os.path.splitext(structure)[1], ".cutoff"):
            shutil.copy(os.path.join(OUT, root + ext), d)
        run = subprocess.run([vestromal], input="d\n%s\n" % structure, text=True, cwd=d, capture_output=True)
        if run.returncode != 0:
            return None, None
        dmain = open(os.path.join(d, root + ".dmain")).read()
        listing = open(os.path.join(d, "fort.21"), encoding="latin-1").read()
    labels = []
    basis = dmain.split("\nBASI\n", 1)[1].split("\nENDS\n", 1)[0]
    for line in basis.splitlines():
        w = line.split()
        if len(w) >= 4 and w[0] not in ("LEVEL", "DUPL") and line[:10] not in labels:
            labels.append(line[:10])
    names = {}
    table = listing.split(" Inequivalent basis atoms", 1)[1].split("coordinates", 1)[0]
    for m in re.finditer(r"^ +\d+ +\d+ +(\S{10})\S* +(\S+) +\d+ +[TF]$", table, re.M):
        names[m.group(1)] = m.group(2)
    return labels, names


def value_of(table, label):
    if label in table:
        return table[label]
    for key, v in table.items():
        if key.endswith("*") and label.startswith(key[:-1]):
            return v
    raise SystemExit("no value for " + label)


def gasteiger(root, structure):
    """Gasteiger-Marsili charges of the asymmetric unit, by input name, rounded to 4 decimals."""
    cell, _, _, atoms = col.st.read_structure(os.path.join(OUT, structure))
    frac = gemmi.UnitCell(*cell)
    xyz = "%d\n%s\n" % (len(atoms), root)
    for _, el, f in atoms:
        p = frac.orthogonalize(gemmi.Fractional(*f))
        xyz += "%s %.6f %.6f %.6f\n" % (el, p.x, p.y, p.z)
    mol2 = subprocess.run(["obabel", "-ixyz", "-omol2", "--partialcharge", "gasteiger"], input=xyz, text=True,
                          capture_output=True, check=True).stdout
    block = mol2.split("@<TRIPOS>ATOM\n", 1)[1].split("@<TRIPOS>", 1)[0]
    charges = [float(line.split()[8]) for line in block.splitlines()]
    return {name: round(q, 4) for (name, _, _), q in zip(atoms, charges)}


def side_files(root, labels, names, structure):
    """ROOT.dma, ROOT.dma.pol, ROOT.mols and ROOT.pote for the labels of a first run."""
    # Image labels (I in character 5) take their partner's site from VESTROMAL.
    sites = [l for l in labels if l[4] != "I"]
    if root in GASTEIGER:
        by_name = gasteiger(root, structure)
        table = {l: by_name[names[l]] for l in sites if l in names}
        for l in sites:  # copies inside one molecule (serial raised by 100) carry their atom's charge
            if l not in table:
                base = next(k for k in table if k[:5] == l[:5] and int(l[5:].strip("_")) % 100 == int(k[5:].strip("_")))
                table[l] = table[base]
    else:
        table = CHARGES.get(root)
    if table is not None:
        text = "! %s: %s\n" % (root, "Gasteiger-Marsili charges, four decimals" if root in GASTEIGER else "charges of the corpus model")
        for l in sites:
            v = value_of(table, l)
            v = v if isinstance(v, tuple) else (v,)
            if len(v) == 1:
                text += "%s  0.0 0.0 0.0  Rank 0\n  %s\n" % (l, format_charge(v[0]))
            else:
                text += "%s  0.0 0.0 0.0  Rank 2\n  %.6f\n  %.6f  0.000000  0.000000\n  %.6f  0.0  0.0  0.0  0.0\n" % (l, *v)
        write(root, ".dma", text)
    if root in POLARISABILITY:
        text = "! %s: isotropic polarisabilities (bohr^3)\n" % root
        for n, l in enumerate(sites, 1):
            a = value_of(POLARISABILITY[root], l)
            text += "  %d  %s  0.0 0.0 0.0  Rank 1\n  %.4f\n  0.0  %.4f\n  0.0  0.0  %.4f\n" % (n, l, a, a, a)
        write(root, ".dma.pol", text)
    if root in MOLS:
        kinds = sum(1 for line in MOLS[root] if line.split()[1:2] == ["LINE"])
        write(root, ".mols", "MOLS %d\n%s\nENDS\n" % (kinds, "\n".join(MOLS[root])))
    types = []
    for l in labels:
        if l[:4] not in types:
            types.append(l[:4])
    blocks = ""
    for i, a in enumerate(types):
        for b in types[i:]:
            if root in OWN:
                A, rho, C = OWN[root].get((a, b)) or OWN[root].get((b, a)) or (0.0, 0.3, 0.0)
            else:
                ea, eb = ELEMENTS[a[:2]], ELEMENTS[b[:2]]
                A = math.sqrt(ea[0] * eb[0]) / col.KJ_PER_EV
                rho = 1.0 / math.sqrt(ea[1] * eb[1])
                C = math.sqrt(ea[2] * eb[2]) / col.KJ_PER_EV
            blocks += "BUCK %s %s\n  %.6f  %.8f  %.6f  0.0  15.0\nENDS\n" % (a, b, A, rho, C)
    write(root, ".pote", blocks)


def format_charge(q):
    """A charge as written: its own decimals (at least one), up to six."""
    text = ("%.6f" % q).rstrip("0")
    return text + "0" if text.endswith(".") else text


def answers(root, structure):
    have = lambda ext: os.path.exists(os.path.join(OUT, root + ext))
    lines = [structure, root + ".cutoff", "  4.0000", "N"]
    lines += ["Y", "Y", "Y"] if root in ORGANIC else ["N", "W", "N"]
    lines += ["0"]
    lines += ["Y", root + ".dma"] if have(".dma") else ["N"]
    lines += ["Y", root + ".mols", "N"] if have(".mols") else ["N"]
    lines += ["Y", root + ".pote"]
    write(root, ".fort22", "\n".join(lines) + "\n")
    edits = [("MAXI 1000", "MAXI %d" % CYCLES.get(root, 30))] + EDITS.get(root, [])
    write(root, ".edit", "".join(("%s => %s" % e).rstrip() + "\n" for e in edits))


def chain(root, build, d):
    """The corpus run of ROOT in the empty directory d, as tests/programs/test_corpus.cpp runs it:
    VESTROMAL in batch mode on the committed answers, the user's edits to the directive file,
    KALMORT on one thread. Returns VESTROMAL's and KALMORT's exit status (None when KALMORT did
    not run) and the summary file."""
    for name in os.listdir(OUT):
        if name.startswith(root + "."):
            shutil.copy(os.path.join(OUT, name), d)
    shutil.copy(os.path.join(d, root + ".fort22"), os.path.join(d, "fort.22"))
    v = subprocess.run([os.path.join(build, "preprocessor", "vestromal")], input="x\n", text=True, cwd=d,
                       capture_output=True)
    if v.returncode != 0:
        return v.returncode, None, ""
    dmain = open(os.path.join(d, root + ".dmain")).read()
    # Every cell of the corpus is neutral up to the rounding of its charges: a residual well
    # below 0.01 e per molecule, which a relaxation takes as a neutral cell.
    charge, units = cell_charge(dmain)
    assert abs(charge) < 0.01 * units, (root, charge, units)
    print("%s: cell charge %.6f e, %.2e e per molecule" % (root, charge, charge / units), file=sys.stderr)
    for line in open(os.path.join(d, root + ".edit")):
        old, new = (s.strip() for s in line.split("=>", 1))
        assert old in dmain, (root, old)
        dmain = dmain.replace(old, new)
    env = dict(os.environ, OMP_NUM_THREADS="1")
    k = subprocess.run([os.path.join(build, "minimiser", "kalmort")], input=dmain, text=True, cwd=d,
                       capture_output=True, env=env)
    summary = os.path.join(d, "fort.12")
    return v.returncode, k.returncode, open(summary).read() if os.path.exists(summary) else ""


def cell_charge(dmain):
    """The net charge of the cell the directive file describes and its number of molecules,
    free ions counted as molecules."""
    species, total, molecules, ions = {}, 0.0, set(), 0
    lines = dmain.split("\nBASI\n", 1)[1].split("\nENDS\n", 1)[0].splitlines()
    for k, line in enumerate(lines):
        w = line.split()
        if len(w) < 4 or w[0] in ("LEVEL", "DUPL") or line[0] == " ":
            continue
        if lines[k + 1].split()[0] == "LEVEL":
            species[line[:10]] = float(lines[k + 2].split()[0])
        total += species[line[:10]]
        number = int(w[4]) if len(w) > 4 else 0
        if number == 0:
            ions += 1
        else:
            molecules.add(number)
    return total, len(molecules) + ions


def record(build):
    """expected.txt: one line per structure, fields separated by "|": the root, VESTROMAL's exit
    status, KALMORT's exit status ("-" when it did not run), the outcome line of the summary
    file and its final lattice energy in kJ/mol as printed ("-" when there is none)."""
    lines = ["# The endings the corpus runs are held to (tests/programs/test_corpus.cpp), recorded by",
             "# tests/data/gen/corpus.py: a regression guard, not a reference. A change that moves",
             "# one of them must say why; re-record with the generator.",
             "# root | VESTROMAL status | KALMORT status | outcome | final lattice energy (kJ/mol)"]
    for root in SOURCES:
        with tempfile.TemporaryDirectory() as d:
            vs, ks, summary = chain(root, build, d)
        outcome = next((l.strip() for l in summary.splitlines() if "inimisation" in l), "-")
        energy = re.search(r"^Final Lattice Energy: +(\S+) kJ/mol", summary, re.M)
        lines.append("%s | %d | %s | %s | %s" % (root, vs, "-" if ks is None else ks, outcome,
                                                 energy.group(1) if energy else "-"))
        print(lines[-1], flush=True)
    write("expected", ".txt", "\n".join(lines) + "\n")


def main():
    avogadro, site_packages, build = sys.argv[1:4]
    vestromal = os.path.join(build, "preprocessor", "vestromal")
    for root in SOURCES:
        for name in os.listdir(OUT):
            if name.startswith(root + "."):
                os.remove(os.path.join(OUT, name))
        structure = structure_file(root, avogadro, site_packages)
        write(root, ".cutoff", "\n".join(CUTOFF[root]) + "\n")
        labels, names = first_run(root, structure, vestromal)
        if labels is not None:
            side_files(root, labels, names, structure)
        answers(root, structure)
    record(build)


if __name__ == "__main__":
    main()
