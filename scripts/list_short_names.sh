#!/bin/sh
# Lists the short names kept from the old program that docs/glossary.md explains: every routine
# of 2 to 8 lower-case letters and digits defined or declared at namespace scope, and every
# global block instance of 2 to 8 lower-case letters and digits (the one instance of a struct),
# one per line as
#   routine NAME FILE
#   block NAME FILE
# where FILE is the first header (else source) that names it, relative to the source root.
#
#   scripts/list_short_names.sh [SOURCE_ROOT]
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

files=$(find shared minimiser preprocessor -name '*.hpp' | sort; find shared minimiser preprocessor -name '*.cpp' | sort)

# Routines: a declaration or definition starting in column 1 whose name is short and has no
# capital or underscore, e.g. "void catocr();" or "[[noreturn]] void fatal(...".
# shellcheck disable=SC2086
# (An operator's word, "operator delete(", is not a routine's name.)
grep -HoE '^(\[\[[a-z_]+\]\] )?((inline|static|constexpr|extern) )*[A-Za-z_][A-Za-z0-9_:<>, ]*[ *&][a-z][a-z0-9]{1,7}\(' $files |
  grep -vE 'operator [a-z]+\($' |
  sed -E 's/^([^:]*):.*[ *&]([a-z][a-z0-9]*)\($/routine \2 \1/' |
  awk '!seen[$2]++'

# Block instances: "inline Type name;" at namespace scope, where Type is a struct of the tree and
# the name has 2 to 8 lower-case letters and digits (the instance keeps the block's short name;
# its type may have a long descriptive one).
# shellcheck disable=SC2086
structs=$(grep -hoE '^struct [A-Z][A-Za-z0-9]*( |$)' $files | awk '{print $2}' | sort -u)
# shellcheck disable=SC2086
grep -HoE '^inline [A-Z][A-Za-z0-9]* [a-z][a-z0-9]{1,7}( *[;{=]| *$)' $files |
  sed -E 's/^([^:]*):inline ([A-Za-z0-9]*) ([a-z0-9]*).*/block \3 \1 \2/' |
  awk -v list="$structs" 'BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; ++i) known[a[i]] = 1 }
                          known[$4] && !seen[$2]++ { print $1, $2, $3 }'
