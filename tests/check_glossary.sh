#!/bin/sh
# Every short routine and block-instance name of the code (scripts/list_short_names.sh) has its
# entry in docs/glossary.md: a table row that starts with the name in backticks (a block instance
# may instead stand in backticks in the row's second cell, after its type). Prints each name
# without one and exits 1 when there is one.
#
#   tests/check_glossary.sh [SOURCE_ROOT]
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
glossary="$root/docs/glossary.md"
[ -f "$glossary" ] || { echo "no $glossary"; exit 2; }
names=$(sh "$root/scripts/list_short_names.sh" "$root") || exit 2
# A lister that no longer finds the names would make this check pass on nothing.
for known in "routine frcnst"; do
  echo "$names" | grep -q "^$known " || { echo "scripts/list_short_names.sh no longer lists $known"; exit 2; }
done
# The program's blocks move into the run one by one, so that none may be left to list: the
# lister's block half is shown a tree of its own with one block in it.
probe=$(mktemp -d) || exit 2
mkdir -p "$probe/shared" "$probe/minimiser" "$probe/preprocessor"
printf 'struct ProbeBlock {\n  int word = 0;\n};\ninline ProbeBlock prbblk;\n' > "$probe/minimiser/probe_block.hpp"
probe_names=$(sh "$root/scripts/list_short_names.sh" "$probe")
rm -rf "$probe"
echo "$probe_names" | grep -q "^block prbblk minimiser/probe_block.hpp$" ||
  { echo "scripts/list_short_names.sh no longer lists a block (inline ProbeBlock prbblk;)"; exit 2; }
echo "$names" | awk -v glossary="$glossary" '
  BEGIN {
    while ((getline line < glossary) > 0) {
      if (line !~ /^\| `[A-Za-z0-9_]+` \|/) continue
      split(line, cell, "|")
      first = cell[2]; gsub(/^ *`|` *$/, "", first); entry[first] = 1
      second = cell[3]
      if (second ~ /^ *`[A-Za-z0-9_]+` *$/) { gsub(/^ *`|` *$/, "", second); second_entry[second] = 1 }
    }
  }
  !entry[$2] && !($1 == "block" && second_entry[$2]) { print "no glossary entry for " $1 " " $2 " (" $3 ")"; missing = 1 }
  END { exit missing }'
