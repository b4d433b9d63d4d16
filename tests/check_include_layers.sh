#!/bin/sh
# The folders of both programs form layers: a file may include only from its own folder and from
# the folders the list below lets its folder include (and what those may include in turn). The
# rule is checked on what the compiler itself read: the dependency file it wrote for every
# translation unit of a build, so that no spelling of an include line escapes it (relative paths,
# angle brackets, "# include", indented lines, macros, files in sub-folders, included .inc files).
# Besides every source file, the test build runs every header through the preprocessor on its
# own (tests/CMakeLists.txt), so that a header is held to its own folder's rule also when only
# files of higher folders include it.
#
#   tests/check_include_layers.sh ROOT [BUILD]
#
# ROOT is the source tree, BUILD a build directory of it in which everything has been built
# (default ROOT/build/test). CMake's Makefile generator leaves a dependency file beside every
# object (<object>.d; the headers' ones are <header>.layer.d), Ninja keeps them in its log
# (read with `ninja -t deps`). Prints every file that reads a header its folder may not include,
# and every group of folders that include each other in a cycle, and exits 1 when there is one;
# exits 1 as well when a source file or header under shared/, minimiser/ or preprocessor/ has no
# dependency information in BUILD, or lies in a folder the list does not place; exits 2 when
# BUILD holds no dependency information at all.
#
# What each folder may include besides itself (sub-folders belong to their folder):
#   shared/                    nothing of the suite (both programs link it)
#   KALMORT, minimiser/:
#     crystal/                 shared/
#     run_settings/            shared/
#     evaluation/              crystal/
#     potentials/              crystal/, run_settings/
#     bonded/                  potentials/, evaluation/
#     multipoles/              potentials/, evaluation/
#     lattice_sums/            bonded/, multipoles/
#     input/                   bonded/, multipoles/
#     relaxation/              input/, lattice_sums/
#     program/                 relaxation/
#   VESTROMAL, preprocessor/:
#     structure/               shared/
#     symmetry/                structure/
#     program/                 symmetry/
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
build=${2:-$root/build/test}
root=$(cd "$root" 2>/dev/null && pwd -P) || { echo "no source tree $1"; exit 2; }
build=$(cd "$build" 2>/dev/null && pwd -P) || { echo "no build directory ${2:-$1/build/test}"; exit 2; }

rules='
shared:
minimiser/crystal: shared
minimiser/run_settings: shared
minimiser/evaluation: minimiser/crystal
minimiser/potentials: minimiser/crystal minimiser/run_settings
minimiser/bonded: minimiser/potentials minimiser/evaluation
minimiser/multipoles: minimiser/potentials minimiser/evaluation
minimiser/lattice_sums: minimiser/bonded minimiser/multipoles
minimiser/input: minimiser/bonded minimiser/multipoles
minimiser/relaxation: minimiser/input minimiser/lattice_sums
minimiser/program: minimiser/relaxation
preprocessor/structure: shared
preprocessor/symmetry: preprocessor/structure
preprocessor/program: preprocessor/symmetry
'

# Every unit and what it read: one "DEPS <directory the paths are relative to>" line per unit,
# followed by its paths one to a line (the unit's own file first).
unit_dependencies() {
  if [ -f "$build/build.ninja" ]; then
    command -v ninja >/dev/null 2>&1 || { echo "ninja is needed to read the dependencies of $build" >&2; exit 2; }
    ninja -C "$build" -t deps | awk -v dir="$build" '
      /^[^ \t].*: #deps/ { print "DEPS " dir; next }
      /^[ \t]+[^ \t]/ { sub(/^[ \t]+/, ""); print }'
    depfiles "*.layer.d"
  else
    depfiles "*.o.d" "*.layer.d"
  fi
}

# The dependency files named like PATTERN... under BUILD, in the form above. A Makefile
# dependency file reads "target: source header ... \" with continued lines, and blanks inside a
# path written "\ ". Paths are relative to the directory the compiler ran in: the one that holds
# CMakeFiles/ for objects, the build directory for the headers.
depfiles() {
  for pattern in "$@"; do
    find "$build" -name "$pattern" -type f
  done | sort -u | tr '\n' '\0' | xargs -0 -r awk -v top="$build" '
    FNR == 1 {
      dir = FILENAME
      if (dir ~ /\/CMakeFiles\//) sub(/\/CMakeFiles\/.*/, "", dir); else dir = top
      print "DEPS " dir
    }
    {
      gsub(/\\ /, "\001")
      sub(/\\$/, "")
      n = split($0, word, /[ \t]+/)
      for (i = 1; i <= n; ++i) {
        if (word[i] == "" || word[i] ~ /:$/) continue
        gsub(/\001/, " ", word[i])
        print word[i]
      }
    }'
}

LAYER_RULES=$rules
LAYER_SOURCES=$(cd "$root" && find shared minimiser preprocessor -name '*.cpp' -o -name '*.hpp' | sort)
export LAYER_RULES LAYER_SOURCES
unit_dependencies | awk -v root="$root" '
  # The absolute path of P read in directory DIR, with "." and ".." resolved.
  function normal(p, dir,   n, i, k, part, out, s) {
    if (substr(p, 1, 1) != "/") p = dir "/" p
    n = split(p, part, "/")
    k = 0
    for (i = 1; i <= n; ++i) {
      if (part[i] == "" || part[i] == ".") continue
      if (part[i] == "..") { if (k > 0) --k; continue }
      out[++k] = part[i]
    }
    s = ""
    for (i = 1; i <= k; ++i) s = s "/" out[i]
    return s == "" ? "/" : s
  }
  # The folder of a file of the tree: "shared", "minimiser/<folder>", "preprocessor/<folder>";
  # "other:<top>" for the rest of the tree (tests, benchmarks). Sub-folders belong to their
  # folder.
  function folder(rel,   n, part) {
    n = split(rel, part, "/")
    if (part[1] == "shared") return "shared"
    if (part[1] == "minimiser" || part[1] == "preprocessor") return n > 2 ? part[1] "/" part[2] : part[1]
    return "other:" part[1]
  }
  # Whether folder A may read folder B: its own, or one reached through the rules.
  function may(a, b,   seen, queue, head, tail, f, n, i, next_) {
    if (a == b) return 1
    if ((a, b) in memo) return memo[a, b]
    head = 1; tail = 0
    queue[++tail] = a; seen[a] = 1
    while (head <= tail) {
      f = queue[head++]
      n = split(allowed[f], next_, " ")
      for (i = 1; i <= n; ++i) {
        if (next_[i] == b) return memo[a, b] = 1
        if (!(next_[i] in seen)) { seen[next_[i]] = 1; queue[++tail] = next_[i] }
      }
    }
    return memo[a, b] = 0
  }
  function relative(p) { return index(p, root "/") == 1 ? substr(p, length(root) + 2) : "" }
  BEGIN {
    n = split(ENVIRON["LAYER_RULES"], line, "\n")
    for (i = 1; i <= n; ++i) {
      if (line[i] !~ /:/) continue
      name = line[i]; sub(/:.*/, "", name)
      rest = line[i]; sub(/^[^:]*:[ ]*/, "", rest)
      allowed[name] = rest
      placed[name] = 1
    }
    n = split(ENVIRON["LAYER_SOURCES"], src, "\n")
    for (i = 1; i <= n; ++i) if (src[i] != "") expected[src[i]] = 1
    status = 0
  }
  $1 == "DEPS" && NF == 2 { dir = $2; unit = ""; next }
  {
    p = relative(normal($0, dir))
    if (unit == "") {
      # The first path is the unit itself: only units of the program folders are checked (one
      # whose file has gone is a leftover of an earlier build).
      unit = p
      skip = (p == "" || !(p in expected))
      if (!skip) {
        if (!(p in compiled)) ++ncompiled
        compiled[p] = 1
        own = folder(p)
        if (!(own in placed)) {
          if (!(("place", own) in told)) print own "/ has no place in the layer list of tests/check_include_layers.sh"
          told["place", own] = 1
          status = 1
          skip = 1
        }
      }
      next
    }
    if (skip || p == "") next
    theirs = folder(p)
    if (theirs == own) next
    if (!((own, theirs) in edge)) { edge[own, theirs] = unit " reads " p; nodes[own] = 1; nodes[theirs] = 1 }
    if (theirs in placed && may(own, theirs)) next
    if ((unit, p) in told) next
    told[unit, p] = 1
    print unit " includes " p ", which " own "/ may not include"
    status = 1
  }
  END {
    if (ncompiled == 0) {
      print "no dependency files of the program folders in the build directory: build it first"
      exit 2
    }
    for (s in expected) {
      if (!(s in compiled)) { print s " has no dependency file in the build directory"; status = 1 }
    }
    # Folders that read each other, directly or through others: the closure of what each folder
    # read; each group of folders that reach one another is named once, with a file of each
    # member that reads another member.
    for (a in nodes) for (b in nodes) if ((a, b) in edge) reach[a, b] = 1
    for (k in nodes) for (a in nodes) if ((a, k) in reach) for (b in nodes) if ((k, b) in reach) reach[a, b] = 1
    for (a in nodes) {
      if ((a in grouped) || !((a, a) in reach)) continue
      n = 0
      for (b in nodes) if (((a, b) in reach) && ((b, a) in reach)) { grouped[b] = 1; member[++n] = b }
      for (i = 2; i <= n; ++i) {
        v = member[i]
        for (j = i - 1; j >= 1 && member[j] > v; --j) member[j + 1] = member[j]
        member[j + 1] = v
      }
      text = "folders that include each other:"
      for (i = 1; i <= n; ++i) text = text " " member[i] "/"
      print text
      for (i = 1; i <= n; ++i)
        for (j = 1; j <= n; ++j)
          if (i != j && ((member[i], member[j]) in edge)) { print "  " edge[member[i], member[j]]; break }
      status = 1
    }
    exit status
  }'
