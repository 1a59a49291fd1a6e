#!/usr/bin/env bash
# vellaac/vellaac.h on its own: it compiles first in a C99 and a C++11 unit
# with every warning an error, and defines no macro outside VELLAAC_.
set -euo pipefail
cc=$1
cxx=$2
include_dir=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '#include <vellaac/vellaac.h>\nint main(void) { return vellaac_decoder_channels(NULL) != 0; }\n' \
  >"$scratch/use.c"
cp "$scratch/use.c" "$scratch/use.cpp"
"$cc" -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$include_dir" -c "$scratch/use.c" -o "$scratch/c.o"
"$cxx" -std=c++11 -pedantic-errors -Wall -Wextra -Werror -I"$include_dir" -c "$scratch/use.cpp" \
  -o "$scratch/cxx.o"

# Macros the header adds to those of its own includes.
printf '#include <stddef.h>\n#include <stdint.h>\n' >"$scratch/base.c"
"$cc" -std=c99 -dM -E "$scratch/base.c" | sort >"$scratch/base.txt"
printf '#include <vellaac/vellaac.h>\n' >"$scratch/header.c"
"$cc" -std=c99 -dM -E -I"$include_dir" "$scratch/header.c" | sort >"$scratch/header.txt"
added=$(comm -13 "$scratch/base.txt" "$scratch/header.txt" | awk '{print $2}' | sed 's/(.*//')
stray=$(printf '%s\n' "$added" | grep -v '^VELLAAC_' || true)
if [ -n "$stray" ]; then
  echo "macros outside VELLAAC_: $stray" >&2
  exit 1
fi
echo "header self-contained; macros: $(printf '%s ' $added)"
