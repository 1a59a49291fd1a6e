#!/usr/bin/env bash
# Naming check: runs clang-tidy's readability-identifier-naming (configured
# in .clang-tidy, with per-folder additions in platform/ and primitives/)
# over every source of the release build, and over the fuzzers when the fuzz
# preset is configured.  Fails on any finding.  Needs a configured release
# build (cmake --preset release); the compile database comes from there.
#   .ci/naming-check.sh            check everything
#   .ci/naming-check.sh FILE...    check these sources only
#   .ci/naming-check.sh --fix FILE...
#                                  rename what these sources (and the
#                                  headers they include) declare, with every
#                                  use the sources see; build afterwards and
#                                  review: uses through a template parameter
#                                  and in other sources are not renamed
set -euo pipefail
cd "$(dirname "$0")/.."

tidy=${CLANG_TIDY:-clang-tidy}
jobs=${JOBS:-$(nproc)}
[ -f build/release/compile_commands.json ] || cmake --preset release >/dev/null

# clang-tidy reads the GCC build's commands: a copy without the options
# clang does not know.
databases=$(mktemp -d)
trap 'rm -rf "$databases"' EXIT
for preset in release fuzz; do
  [ -f "build/$preset/compile_commands.json" ] || continue
  mkdir -p "$databases/$preset"
  sed -e 's/ -fno-gnu-unique//g' "build/$preset/compile_commands.json" \
    >"$databases/$preset/compile_commands.json"
done

# The sources of a compile database that belong to the tree (generated files
# under build/ aside).
sources_of() {
  python3 - "$1" "$PWD" <<'PY'
import json, os, sys
root = sys.argv[2] + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(root + "build/") and path not in seen:
        seen.add(path)
        print(path)
PY
}

if [ "${1:-}" = --fix ]; then
  shift
  fixes=$databases/fixes
  mkdir -p "$fixes"
  # Each source's fixes go to a file of their own; applying them together
  # renames a header's declaration once, with its uses in every source.
  n=0
  for f in "$@"; do
    n=$((n + 1))
    echo "$fixes/$n.yaml $f"
  done | xargs -P"$jobs" -n2 sh -c '"$0" -p "$1" --quiet --export-fixes="$2" "$3" >/dev/null 2>&1 || true' "$tidy" "$databases/release"
  clang-apply-replacements --remove-change-desc-files "$fixes"
  exit 0
fi

out=$databases/findings
status=0
if [ $# -gt 0 ]; then
  printf '%s\n' "$@" | xargs -P"$jobs" -n4 "$tidy" -p "$databases/release" --quiet >"$out" 2>/dev/null || status=$?
else
  sources_of "$databases/release/compile_commands.json" |
    xargs -P"$jobs" -n4 "$tidy" -p "$databases/release" --quiet >"$out" 2>/dev/null || status=$?
  if [ -f "$databases/fuzz/compile_commands.json" ]; then
    sources_of "$databases/fuzz/compile_commands.json" | grep '/fuzz/' |
      xargs -P"$jobs" -n4 "$tidy" -p "$databases/fuzz" --quiet >>"$out" 2>/dev/null || status=$?
  fi
fi

# A header's findings come once per source that includes it: show each once.
findings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$out" | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "naming check: $(echo "$findings" | wc -l) finding(s); see CONTRIBUTING.md" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$out"
  echo "naming check: clang-tidy failed (exit $status)" >&2
  exit 1
fi
echo "naming check: clean"
