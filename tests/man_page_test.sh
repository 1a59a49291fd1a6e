#!/usr/bin/env bash
# The manual page as a user reads it: `man ./vellaac.1` renders it, the
# formatter warns of nothing, and every option that the program's help
# lists, of every command, is on it.  Skipped (77) where man is absent.
#   man_page_test.sh PAGE PROGRAM
set -euo pipefail
page=$1
program=$2
if ! command -v man >/dev/null; then
  echo "man_page_test: no man: skipped"
  exit 77
fi
fail() {
  echo "man_page_test: $*" >&2
  exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$page" "$scratch/vellaac.1"
cd "$scratch"
# ASCII, so that option names read as typed.
LC_ALL=C MANWIDTH=80 MANPAGER=cat man --warnings ./vellaac.1 >rendered.txt 2>warnings.txt ||
  fail "man failed: $(cat warnings.txt)"
[ ! -s warnings.txt ] || fail "the formatter warns: $(head -5 warnings.txt)"
grep -q '^NAME' rendered.txt || fail "no NAME section in: $(head -5 rendered.txt)"
for command in "" decode info register unregister list; do
  # shellcheck disable=SC2086
  "$program" $command --help
done | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]//' | sort -u >options.txt
[ -s options.txt ] || fail "the program's help lists no option"
while read -r option; do
  grep -qF -- "$option" rendered.txt || fail "the page does not list $option"
done <options.txt
