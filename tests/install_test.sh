#!/usr/bin/env bash
# The installed tree as a user uses it: installed into a scratch prefix that
# is then moved, so that nothing may depend on where it was installed.  From
# there the program decodes the sample; the example program, built through
# find_package(vellaac) on the shared and on the static library and through
# pkg-config, and a host of the media object built through the package's
# platform target, each decode it to the reference.  Also: the libraries
# export only their prefixed names, and every function and datum the
# installed headers declare is exported.
#   install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [FLAGS]
# FLAGS (the build's sanitizer options) go to every consumer too.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
cc=$3
cxx=$4
flags=${5:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/prefix"
prefix=$scratch/prefix
sample=$source_dir/tests/data/sample.aac
reference=$source_dir/tests/data/sample.ref.s16
libdir=$(dirname "$(find "$prefix" -name libvellaac.so.0)")

"$prefix/bin/vellaac" decode -q "$sample" -o "$scratch/program.s16"
"$build_dir/tools/vellaac" decode -q "$sample" -o "$scratch/built.s16"
cmp "$scratch/program.s16" "$scratch/built.s16"

# Exports: libvellaac's are vellaac_*, the platform library's
# vellaac_platform_*; each has its versioned SONAME.
exports() { nm -D --defined-only "$1" | awk '$2 != "A" {print $3}' | sed 's/@.*//'; }
stray=$(exports "$libdir/libvellaac.so.0" | grep -v '^vellaac_' || true)
[ -z "$stray" ] || { echo "libvellaac exports $stray" >&2; exit 1; }
stray=$(exports "$libdir/libvellaac_platform.so.0" | grep -v '^vellaac_platform_' || true)
[ -z "$stray" ] || { echo "libvellaac_platform exports $stray" >&2; exit 1; }
readelf -d "$libdir/libvellaac.so.0" | grep -q 'SONAME.*\[libvellaac\.so\.0\]'
readelf -d "$libdir/libvellaac_platform.so.0" | grep -q 'SONAME.*\[libvellaac_platform\.so\.0\]'
stray=$(nm -g --defined-only "$libdir/libvellaac.a" | awk 'NF == 3 {print $3}' | grep -v '^vellaac_' || true)
[ -z "$stray" ] || { echo "libvellaac.a defines $stray" >&2; exit 1; }

# Declared in an installed header, so exported.
exports "$libdir/libvellaac.so.0" >"$scratch/exports.txt"
exports "$libdir/libvellaac_platform.so.0" | sed 's/^vellaac_platform_//' >>"$scratch/exports.txt"
declared=$(cat "$prefix"/include/vellaac/*.h "$prefix"/include/vellaac-dmo/*/*.h |
  grep -v '#define' |
  grep -oE '(VELLAAC_API|VELLAAC_PLATFORM_API)[^(;]*\(|VELLAAC_EXTERN_GUID\([A-Za-z0-9_]+\)' | sed -E 's/VELLAAC_EXTERN_GUID\(([A-Za-z0-9_]+)\)/\1/; s/\($//' |
  awk '{print $NF}' | sed 's/^\*//' | grep -vx -e name -e '' | sort -u)
for name in $declared; do
  grep -qx "$name" "$scratch/exports.txt" || { echo "$name is declared, not exported" >&2; exit 1; }
done
# Nothing else is declared at namespace scope with external linkage: the
# media object's header has identifiers and an interface only.
if grep -nE '^[A-Za-z_][A-Za-z0-9_:<>* ]* [A-Za-z_][A-Za-z0-9_]*\(.*\);' \
    "$prefix/include/vellaac-dmo/media_object/media_object.h"; then
  echo "media_object.h declares a function" >&2
  exit 1
fi

# Consumers through the CMake package.
cmake -S "$source_dir/tests/install" -B "$scratch/consumers" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DEXAMPLE_SOURCE="$source_dir/examples/decode_adts.c" >/dev/null
cmake --build "$scratch/consumers" >/dev/null
match=$scratch/consumers/pcm_match
"$scratch/consumers/decode_shared" "$sample" "$scratch/shared.s16"
"$match" "$scratch/shared.s16" "$reference"
"$scratch/consumers/decode_static" "$sample" "$scratch/static.s16"
"$match" "$scratch/static.s16" "$reference"
VELLAAC_REGISTRY=$scratch/registry.reg "$scratch/consumers/dmo_decode" "$sample" "$scratch/dmo.s16"
"$match" "$scratch/dmo.s16" "$reference"

# A consumer through pkg-config.
pc_dir=$libdir/pkgconfig
test "$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir vellaac)" -ef "$libdir"
test "$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir vellaac-platform)" -ef "$libdir"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $flags "$source_dir/examples/decode_adts.c" \
  $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs vellaac) -Wl,-rpath,"$libdir" \
  -o "$scratch/decode_pc"
"$scratch/decode_pc" "$sample" "$scratch/pc.s16"
"$match" "$scratch/pc.s16" "$reference"
echo "installed tree works from $prefix"
