#!/bin/sh
# Lists the short names kept from the old program that docs/glossary.md explains: every routine
# of 2 to 8 lower-case letters and digits defined or declared at namespace scope, and every
# block type (a struct of at most 8 characters with one global instance), one per line as
#   routine NAME FILE
#   type NAME FILE
# where FILE is the first header (else source) that names it, relative to the source root.
#
#   scripts/list_short_names.sh [SOURCE_ROOT]
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

files=$(find shared minimiser preprocessor -name '*.hpp' | sort; find shared minimiser preprocessor -name '*.cpp' | sort)

# Routines: a declaration or definition starting in column 1 whose name is short and has no
# capital or underscore, e.g. "void catocr();" or "[[noreturn]] void fatal(...".
# shellcheck disable=SC2086
grep -HoE '^(\[\[[a-z_]+\]\] )?((inline|static|constexpr|extern) )*[A-Za-z_][A-Za-z0-9_:<>, ]*[ *&][a-z][a-z0-9]{1,7}\(' $files |
  sed -E 's/^([^:]*):.*[ *&]([a-z][a-z0-9]*)\($/routine \2 \1/' |
  awk '!seen[$2]++'

# Block types: "struct Name {" with an "inline Name name" instance somewhere.
# shellcheck disable=SC2086
instances=$(grep -hoE '^inline [A-Z][A-Za-z0-9]{1,7} [a-z_][A-Za-z0-9_]*( *[;{=]| *$)' $files | awk '{print $2}' | sort -u)
# shellcheck disable=SC2086
grep -HoE '^struct [A-Z][A-Za-z0-9]{1,7}( |$)' $files |
  sed -E 's/^([^:]*):struct ([A-Za-z0-9]*).*/type \2 \1/' |
  awk -v list="$instances" 'BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; ++i) keep[a[i]] = 1 }
                            keep[$2] && !seen[$2]++'
