#!/usr/bin/python3
"""Writes ../space_group_table.txt: every space-group setting of the International Tables
(gemmi's first 530 table entries) with its coset representatives and Hall generators, and
for each of the 32 crystallographic point groups its order, class sizes, irreducible
dimensions and number of non-real irreducible characters as GAP computes them, and how
often each irreducible representation occurs in the linear, quadratic and rotation
function spaces.

Needs python3-gemmi, gap-core and gap-cryst (apt-get install python3-gemmi gap-core gap-cryst).
Run from this directory:  /usr/bin/python3 space_group_table.py > ../space_group_table.txt

Two independent sources meet here: gemmi supplies the operators of each setting, GAP (with
the cryst package's own space-group tables) the character-table facts of each point group;
the script checks that the number of coset representatives of every setting equals GAP's
point-group order.

Table layout (whitespace-separated words, one record per line, '#' starts a comment line):
  pointgroup <symbol> <order> <nclass> <class sizes, ascending> <irreducible dimensions,
             ascending> <number of non-real irreducible characters>
  setting <serial> <IT number> <Hall symbol, blanks as '_'> <H-M symbol, blanks as '_'>
          <centring letter> <crystal system> <unique axis: a, b or c for monoclinic,
          R for rhombohedral axes, - otherwise> <point group>
          <n> <n operators> <g> <g generators>
  spaces <point group> linear <k> <k pairs d m> quadratic <k> <k pairs d m>
         rotation <k> <k pairs d m>
An operator is 12 integers: the rotation row by row (9 values, crystal coordinates of the
conventional cell) and the translation in 24ths of a cell edge (3 values). Operators are
coset representatives modulo the full (centred) lattice; the centring translations are not
listed. The identity is the first operator of both lists.

The spaces record reduces three representations of the point group (its 3x3 integer matrices
g in GAP's crystal basis): the linear space (x, y, z), character trace(g); the quadratic
space, the symmetric square of the linear one (the six products x_i x_j), character
(trace(g)^2 + trace(g^2))/2; the rotation space (Rx, Ry, Rz, an axial vector),
character det(g)*trace(g). Each pair "d m" is one real irreducible representation of
dimension d that the space holds m times (m may be 0, so every real irreducible appears in
each list), and the pairs are sorted ascending as a multiset. Real means realified: a
non-real irreducible character and its complex conjugate (which a real space always holds
equally often) are merged into one real representation of twice the dimension, as the
program merges complex-conjugate pairs; m is then the multiplicity of either member.
"""
import subprocess
import sys
import tempfile

import gemmi

SETTINGS = 530  # gemmi lists the International Tables settings first, then its extras


def op_words(op):
    words = []
    for row in op.rot:
        words += [v // gemmi.Op.DEN for v in row]
    words += [t * 24 // gemmi.Op.DEN for t in op.tran]
    return words


def unique_axis(sg):
    system = sg.crystal_system_str()
    if system == "monoclinic":
        return sg.qualifier.lstrip("-")[0]
    if system == "trigonal" and sg.ext == "R":
        return "R"
    return "-"


def with_identity_first(ops):
    ident = gemmi.Op("x,y,z")
    rest = [o for o in ops if o.triplet() != ident.triplet()]
    return [ident] + rest


# GAP: for a point group's character table t, one line "spaces" with, for every irreducible
# character, its degree, the position of its complex conjugate and its multiplicity in the
# linear, quadratic (symmetric square) and rotation (det * vector) characters.
GAP_SPACES = """
SpacesLine := function(symbol, t)
  local cls, irr, chars, i, sp;
  cls := ConjugacyClasses(t);
  irr := Irr(t);
  chars := List([g -> Trace(g), g -> (Trace(g)^2 + Trace(g^2)) / 2,
                 g -> DeterminantMat(g) * Trace(g)],
                f -> ClassFunction(t, List(cls, c -> f(Representative(c)))));
  Print("spaces ", symbol, " ", Length(irr));
  for i in [1..Length(irr)] do
    Print(" ", irr[i][1], " ", Position(irr, ComplexConjugate(irr[i])));
    for sp in chars do
      Print(" ", ScalarProduct(t, sp, irr[i]));
    od;
  od;
  Print("\\n");
end;
"""


def realified_spaces(words):
    """(dimension, multiplicity) multisets of the linear, quadratic and rotation spaces from a
    GAP "spaces" line: a non-real character and its conjugate become one real representation
    of twice the degree, counted once, with the multiplicity of either member."""
    n = int(words[2])
    entries = [[int(x) for x in words[3 + 5 * i:8 + 5 * i]] for i in range(n)]
    spaces = ([], [], [])
    for i, (degree, conj, *mults) in enumerate(entries, start=1):
        if conj < i:
            continue  # the second member of a conjugate pair, merged with the first
        if conj != i:
            assert entries[conj - 1][2:] == mults, words
            degree *= 2
        for space, m in zip(spaces, mults):
            space.append((degree, m))
    return tuple(sorted(space) for space in spaces)


def gap_point_groups(representatives):
    """order, class sizes, dimensions, non-real count and the reduced function spaces for each
    point group symbol."""
    # Long lines stay whole: GAP would otherwise break them with a backslash.
    script = ['LoadPackage("cryst");', 'SetPrintFormattingStatus("*stdout*", false);', GAP_SPACES]
    for symbol, number in representatives:
        script.append(
            f'P := PointGroup(SpaceGroupIT(3, {number})); t := CharacterTable(P);\n'
            f'Print("{symbol} ", Size(P), " ", Length(SizesConjugacyClasses(t)), " ",\n'
            f'  JoinStringsWithSeparator(List(SortedList(SizesConjugacyClasses(t)), String), " "), " ",\n'
            f'  JoinStringsWithSeparator(List(SortedList(List(Irr(t), x -> x[1])), String), " "), " ",\n'
            f'  Number(Irr(t), x -> x <> ComplexConjugate(x)), "\\n");\n'
            f'SpacesLine("{symbol}", t);')
    script.append("QUIT;")
    with tempfile.NamedTemporaryFile("w", suffix=".g") as f:
        f.write("\n".join(script) + "\n")
        f.flush()
        out = subprocess.run(["gap", "-q", "-b", f.name], check=True, capture_output=True,
                             text=True).stdout
    result = {}
    spaces = {}
    for line in out.splitlines():
        w = line.split()
        if not w:
            continue
        if w[0] == "spaces":
            spaces[w[1]] = realified_spaces(w)
            continue
        order, nclass = int(w[1]), int(w[2])
        sizes = [int(x) for x in w[3:3 + nclass]]
        dims = [int(x) for x in w[3 + nclass:3 + 2 * nclass]]
        nonreal = int(w[3 + 2 * nclass])
        assert sum(sizes) == order and sum(d * d for d in dims) == order, line
        result[w[0]] = (order, sizes, dims, nonreal)
    for symbol, (linear, quadratic, rotation) in spaces.items():
        # Dimensions of the spaces: 3, 6 and 3 functions.
        assert [sum(d * m for d, m in sp) for sp in (linear, quadratic, rotation)] == [3, 6, 3], symbol
        result[symbol] += ((linear, quadratic, rotation),)
    return result


def main():
    table = list(gemmi.spacegroup_table())[:SETTINGS]
    first_number = {}
    for sg in table:
        first_number.setdefault(sg.point_group_hm(), sg.number)
    groups = gap_point_groups(sorted(first_number.items(), key=lambda kv: kv[1]))
    assert len(groups) == 32

    out = sys.stdout
    out.write("# Space-group settings and point-group character facts; written by "
              "gen/space_group_table.py (gemmi %s, GAP with cryst). Layout: see the script.\n"
              % gemmi.__version__)
    for symbol, number in sorted(first_number.items(), key=lambda kv: kv[1]):
        order, sizes, dims, nonreal, _ = groups[symbol]
        out.write("pointgroup %s %d %d %s %s %d\n" % (
            symbol, order, len(sizes), " ".join(map(str, sizes)), " ".join(map(str, dims)),
            nonreal))
    for symbol, number in sorted(first_number.items(), key=lambda kv: kv[1]):
        words = ["spaces", symbol]
        for name, space in zip(("linear", "quadratic", "rotation"), groups[symbol][4]):
            words += [name, str(len(space))] + ["%d %d" % pair for pair in space]
        out.write(" ".join(words) + "\n")
    for serial, sg in enumerate(table, start=1):
        ops = with_identity_first(list(sg.operations().sym_ops))
        gens = with_identity_first(list(gemmi.generators_from_hall(sg.hall).sym_ops))
        symbol = sg.point_group_hm()
        assert len(ops) == groups[symbol][0], sg.xhm()
        words = ["setting", str(serial), str(sg.number), sg.hall.strip().replace(" ", "_"),
                 sg.xhm().replace(" ", "_"), sg.centring_type(), sg.crystal_system_str(),
                 unique_axis(sg), symbol, str(len(ops))]
        for op in ops:
            words += map(str, op_words(op))
        words.append(str(len(gens)))
        for op in gens:
            words += map(str, op_words(op))
        out.write(" ".join(words) + "\n")


if __name__ == "__main__":
    main()
