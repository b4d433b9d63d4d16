#!/usr/bin/python3
"""Writes ../space_group_table.txt: every space-group setting of the International Tables
(gemmi's first 530 table entries) with its coset representatives and Hall generators, and
for each of the 32 crystallographic point groups its order, class sizes, irreducible
dimensions and number of non-real irreducible characters as GAP computes them.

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
An operator is 12 integers: the rotation row by row (9 values, crystal coordinates of the
conventional cell) and the translation in 24ths of a cell edge (3 values). Operators are
coset representatives modulo the full (centred) lattice; the centring translations are not
listed. The identity is the first operator of both lists.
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


def gap_point_groups(representatives):
    """order, class sizes, dimensions, non-real count for each point group symbol."""
    script = ['LoadPackage("cryst");']
    for symbol, number in representatives:
        script.append(
            f'P := PointGroup(SpaceGroupIT(3, {number})); t := CharacterTable(P);\n'
            f'Print("{symbol} ", Size(P), " ", Length(SizesConjugacyClasses(t)), " ",\n'
            f'  JoinStringsWithSeparator(List(SortedList(SizesConjugacyClasses(t)), String), " "), " ",\n'
            f'  JoinStringsWithSeparator(List(SortedList(List(Irr(t), x -> x[1])), String), " "), " ",\n'
            f'  Number(Irr(t), x -> x <> ComplexConjugate(x)), "\\n");')
    script.append("QUIT;")
    with tempfile.NamedTemporaryFile("w", suffix=".g") as f:
        f.write("\n".join(script) + "\n")
        f.flush()
        out = subprocess.run(["gap", "-q", "-b", f.name], check=True, capture_output=True,
                             text=True).stdout
    result = {}
    for line in out.splitlines():
        w = line.split()
        if not w:
            continue
        order, nclass = int(w[1]), int(w[2])
        sizes = [int(x) for x in w[3:3 + nclass]]
        dims = [int(x) for x in w[3 + nclass:3 + 2 * nclass]]
        nonreal = int(w[3 + 2 * nclass])
        assert sum(sizes) == order and sum(d * d for d in dims) == order, line
        result[w[0]] = (order, sizes, dims, nonreal)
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
        order, sizes, dims, nonreal = groups[symbol]
        out.write("pointgroup %s %d %d %s %s %d\n" % (
            symbol, order, len(sizes), " ".join(map(str, sizes)), " ".join(map(str, dims)),
            nonreal))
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
