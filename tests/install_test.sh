#!/usr/bin/env bash
# Installs the build into a scratch prefix and decodes the sample from there:
# the installed program must find the installed module and platform library
# on its own, and the package files must point into the prefix.
set -euo pipefail
build_dir=$1
source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
"$prefix/bin/vellaac" decode -q "$source_dir/tests/data/sample.aac" -o "$prefix/sample.s16"
"$build_dir/tools/vellaac" decode -q "$source_dir/tests/data/sample.aac" -o "$prefix/built.s16"
cmp "$prefix/sample.s16" "$prefix/built.s16"

pc=$(find "$prefix" -name vellaac-platform.pc)
if command -v pkg-config >/dev/null; then
  test "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir vellaac-platform)" -ef \
    "$(dirname "$pc")/.."
fi
grep -q -- "-lvellaac_platform" "$pc"
test -f "$(dirname "$pc")/../cmake/vellaac/vellaacConfig.cmake"
test -f "$prefix/include/vellaac/platform/types.h"
echo "installed tree works"
