#!/usr/bin/env bash
# Compares what each library exports with its committed list,
# abi/NAME.symbols (NAME the file's name: libvellaac.so.0, vellaacdmo.dll).
# Shared objects list their dynamic symbols with their version node, DLLs
# their export table.  An added symbol is added to the list in the same
# commit; a removed or changed one breaks the ABI (CHANGELOG.md: the SONAME
# is bumped, and the list is renamed with it).
#   abi/check-exports.sh [--update] LIBRARY...
# With --update the lists are rewritten from the libraries instead.
set -euo pipefail
lists=$(cd "$(dirname "$0")" && pwd)
update=false
if [ "${1:-}" = --update ]; then
  update=true
  shift
fi
[ $# -gt 0 ] || { echo "usage: abi/check-exports.sh [--update] LIBRARY..." >&2; exit 2; }

exports() {
  case $1 in
    *.dll)
      objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\]/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' ;;
    *)
      # Version nodes themselves are absolute symbols ("A").
      nm -D --defined-only "$1" | awk '$2 != "A" {print $3}' ;;
  esac | LC_ALL=C sort
}

status=0
for library in "$@"; do
  [ -f "$library" ] || { echo "$library: no such library" >&2; exit 2; }
  list=$lists/$(basename "$library").symbols
  if $update; then
    exports "$library" >"$list"
    echo "wrote $list"
  elif [ ! -f "$list" ]; then
    echo "$library: no list of its exports ($list)" >&2
    status=1
  elif ! difference=$(diff -u <(LC_ALL=C sort "$list") <(exports "$library")); then
    echo "$library exports other symbols than $list lists:" >&2
    echo "$difference" | tail -n +3 >&2
    echo "(+ added: add it to the list in the same commit; - removed or changed: an ABI" \
      "break, which bumps the SONAME, see CHANGELOG.md)" >&2
    status=1
  fi
done
exit $status
