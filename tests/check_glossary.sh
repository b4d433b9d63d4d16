#!/bin/sh
# Every short routine and block-type name of the code (scripts/list_short_names.sh) has its
# entry in docs/glossary.md: a table row that starts with the name in backticks. Prints each
# name without one and exits 1 when there is one.
#
#   tests/check_glossary.sh [SOURCE_ROOT]
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
glossary="$root/docs/glossary.md"
[ -f "$glossary" ] || { echo "no $glossary"; exit 2; }
names=$(sh "$root/scripts/list_short_names.sh" "$root") || exit 2
# A lister that no longer finds the names would make this check pass on nothing.
for known in "routine frcnst" "type Lattis"; do
  echo "$names" | grep -q "^$known " || { echo "scripts/list_short_names.sh no longer lists $known"; exit 2; }
done
echo "$names" | awk -v glossary="$glossary" '
  BEGIN {
    while ((getline line < glossary) > 0) {
      if (line ~ /^\| `[A-Za-z0-9_]+` \|/) { split(line, f, "`"); entry[f[2]] = 1 }
    }
  }
  !entry[$2] { print "no glossary entry for " $1 " " $2 " (" $3 ")"; missing = 1 }
  END { exit missing }'
