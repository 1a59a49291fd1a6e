#!/usr/bin/env bash
# The installed tree as a user and a distribution use it:
#   - under /usr (DESTDIR): the pkg-config files name that prefix, so that
#     `pkg-config --libs vellaac` is -lvellaac alone, as distributions'
#     libraries are; the uninstall target then removes exactly the files
#     installed;
#   - the library alone (install component "library") into its final prefix:
#     nothing of the media object is there; the example program builds
#     through pkg-config and through find_package(vellaac), on the shared
#     and on the static library, and decodes the sample to its reference;
#     find_package(vellaac COMPONENTS dmo) fails, naming the component;
#   - everything, into a prefix that is then moved (the CMake package and the
#     programs' run paths depend on no absolute path): the program decodes
#     the sample; the example and a host of the media object built through
#     find_package(vellaac COMPONENTS dmo) decode it to the reference, and
#     so does the GStreamer plugin (where it is built) in GStreamer's plugin
#     folder under the prefix.  The
#     libraries export only their prefixed names, exactly those that abi/
#     lists, every function and datum the installed headers declare among
#     them.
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
sample=$source_dir/tests/data/sample.aac
reference=$source_dir/tests/data/sample.ref.s16
fail() {
  echo "install_test: $*" >&2
  exit 1
}
files_in() { (cd "$1" && find . \( -type f -o -type l \) | sort); }

# The consumer programs of tests/install against PREFIX, into DIR.
consumers() {  # DIR PREFIX [CMAKE ARGS]
  local dir=$1 prefix=$2
  shift 2
  cmake -S "$source_dir/tests/install" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_CXX_FLAGS="$flags" -DEXAMPLE_SOURCE="$source_dir/examples/decode_adts.c" "$@" \
    >"$dir.log" 2>&1 || { cat "$dir.log" >&2; return 1; }
  cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; return 1; }
}
decodes_sample() {  # PROGRAM NAME
  "$1" "$sample" "$scratch/$2.s16" || fail "$2 does not decode the sample"
  "$scratch/match/pcm_match" "$scratch/$2.s16" "$reference" || fail "$2 differs from the reference"
}
mkdir -p "$scratch/match"
"$cc" -std=c99 $flags "$source_dir/tests/install/pcm_match.c" -o "$scratch/match/pcm_match"

# --- Under /usr, as a distribution's package installs it.
root=$scratch/root
mkdir -p "$root/usr/lib"
echo "not ours" >"$root/usr/lib/unrelated.txt"
DESTDIR=$root cmake --install "$build_dir" --prefix /usr >/dev/null
pc_dir=$(dirname "$(find "$root/usr" -name vellaac.pc)")
# Without the trailing blank that pkg-config prints after flags.
pc() { PKG_CONFIG_PATH=$pc_dir PKG_CONFIG_LIBDIR=$pc_dir pkg-config "$@" | sed 's/ *$//'; }
[ "$(pc --variable=prefix vellaac)" = /usr ] || fail "vellaac.pc: prefix $(pc --variable=prefix vellaac)"
[ "$(pc --libs vellaac)" = -lvellaac ] || fail "pkg-config --libs vellaac: '$(pc --libs vellaac)'"
[ -z "$(pc --cflags vellaac)" ] || fail "pkg-config --cflags vellaac: '$(pc --cflags vellaac)'"
[ "$(pc --libs vellaac-platform)" = -lvellaac_platform ] ||
  fail "pkg-config --libs vellaac-platform: '$(pc --libs vellaac-platform)'"
[ "$(pc --cflags vellaac-platform)" = -I/usr/include/vellaac-dmo ] ||
  fail "pkg-config --cflags vellaac-platform: '$(pc --cflags vellaac-platform)'"
module=$(pc --variable=module vellaac-platform)
[ -f "$root$module" ] || fail "vellaac-platform.pc: module $module is not installed"
# The uninstall target removes what the install wrote, and nothing else.
DESTDIR=$root cmake --build "$build_dir" --target uninstall >/dev/null
[ "$(files_in "$root")" = ./usr/lib/unrelated.txt ] ||
  fail "uninstall left $(files_in "$root" | grep -vx ./usr/lib/unrelated.txt | head -3)"

# --- The library alone, in its final prefix.
lib_prefix=$scratch/library
cmake --install "$build_dir" --component library --prefix "$lib_prefix" >/dev/null
if files_in "$lib_prefix" | grep -E 'vellaac-dmo|vellaac_platform|vellaacdmo|bin/|gstreamer-1.0'; then
  fail "the library component installs the other components' files above"
fi
pc_dir=$(dirname "$(find "$lib_prefix" -name vellaac.pc)")
[ "$(pc --variable=prefix vellaac)" = "$lib_prefix" ] ||
  fail "vellaac.pc: prefix $(pc --variable=prefix vellaac), not $lib_prefix"
libdir=$(pc --variable=libdir vellaac)
[ -f "$libdir/libvellaac.so.0" ] || fail "vellaac.pc: libdir $libdir holds no libvellaac.so.0"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $flags "$source_dir/examples/decode_adts.c" \
  $(pc --cflags --libs vellaac) -Wl,-rpath,"$libdir" -o "$scratch/pc_decode"
decodes_sample "$scratch/pc_decode" pc_decode
consumers "$scratch/library-consumers" "$lib_prefix" || fail "the library's consumers do not build"
decodes_sample "$scratch/library-consumers/shared_decode" library_shared_decode
decodes_sample "$scratch/library-consumers/static_decode" library_static_decode
if consumers "$scratch/library-dmo" "$lib_prefix" -DVELLAAC_WITH_DMO=ON 2>/dev/null; then
  fail "find_package(vellaac COMPONENTS dmo) succeeds with the library alone installed"
fi
grep -q 'the dmo component' "$scratch/library-dmo.log" ||
  fail "find_package(vellaac COMPONENTS dmo) does not say that the component is missing"
cmake --build "$build_dir" --target uninstall >/dev/null
[ -z "$(files_in "$lib_prefix")" ] || fail "uninstall of the library left files"

# --- Everything, moved after the install.
cmake --install "$build_dir" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/prefix"
prefix=$scratch/prefix
libdir=$(dirname "$(find "$prefix" -name libvellaac.so.0)")

"$prefix/bin/vellaac" decode -q "$sample" -o "$scratch/program.s16"
[ -f "$prefix/share/man/man1/vellaac.1" ] || fail "the manual page is not installed with the program"
"$build_dir/tools/vellaac" decode -q "$sample" -o "$scratch/built.s16"
cmp "$scratch/program.s16" "$scratch/built.s16"

# Exports: libvellaac's are vellaac_*, the platform library's
# vellaac_platform_*, exactly as abi/ lists them; each has its versioned
# SONAME.
exports() { nm -D --defined-only "$1" | awk '$2 != "A" {print $3}' | sed 's/@.*//'; }
stray=$(exports "$libdir/libvellaac.so.0" | grep -v '^vellaac_' || true)
[ -z "$stray" ] || fail "libvellaac exports $stray"
stray=$(exports "$libdir/libvellaac_platform.so.0" | grep -v '^vellaac_platform_' || true)
[ -z "$stray" ] || fail "libvellaac_platform exports $stray"
readelf -d "$libdir/libvellaac.so.0" | grep -q 'SONAME.*\[libvellaac\.so\.0\]'
readelf -d "$libdir/libvellaac_platform.so.0" | grep -q 'SONAME.*\[libvellaac_platform\.so\.0\]'
stray=$(nm -g --defined-only "$libdir/libvellaac.a" | awk 'NF == 3 {print $3}' | grep -v '^vellaac_' || true)
[ -z "$stray" ] || fail "libvellaac.a defines $stray"
"$source_dir/abi/check-exports.sh" "$libdir/libvellaac.so.0" "$libdir/libvellaac_platform.so.0" \
  "$libdir/libvellaacdmo.so"

# Declared in an installed header, so exported.
exports "$libdir/libvellaac.so.0" >"$scratch/exports.txt"
exports "$libdir/libvellaac_platform.so.0" | sed 's/^vellaac_platform_//' >>"$scratch/exports.txt"
declared=$(cat "$prefix"/include/vellaac/*.h "$prefix"/include/vellaac-dmo/*/*.h |
  grep -v '#define' |
  grep -oE '(VELLAAC_API|VELLAAC_PLATFORM_API)[^(;]*\(|VELLAAC_EXTERN_GUID\([A-Za-z0-9_]+\)' | sed -E 's/VELLAAC_EXTERN_GUID\(([A-Za-z0-9_]+)\)/\1/; s/\($//' |
  awk '{print $NF}' | sed 's/^\*//' | grep -vx -e name -e '' | sort -u)
for name in $declared; do
  grep -qx "$name" "$scratch/exports.txt" || fail "$name is declared, not exported"
done
# Nothing else is declared at namespace scope with external linkage: the
# media object's header has identifiers and an interface only.
if grep -nE '^[A-Za-z_][A-Za-z0-9_:<>* ]* [A-Za-z_][A-Za-z0-9_]*\(.*\);' \
    "$prefix/include/vellaac-dmo/media_object/media_object.h"; then
  fail "media_object.h declares a function"
fi

# The GStreamer plugin, where this build has it: in GStreamer's plugin folder
# under the prefix (GStreamer's pluginsdir, its own prefix taken off), its
# two entry points its only exports, finding libvellaac in the moved tree
# through its run path.  The pipeline runs where GStreamer's programs load
# the plugin's build (not a sanitizer's).
if [ -f "$build_dir/gstreamer/libgstvellaac.so" ]; then
  gst_prefix=$(pkg-config --variable=prefix gstreamer-1.0)
  plugin_dir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
  plugin=$prefix/${plugin_dir#"$gst_prefix"/}/libgstvellaac.so
  [ -f "$plugin" ] || fail "the GStreamer plugin is not at $plugin: $(files_in "$prefix" | grep gst)"
  stray=$(exports "$plugin" | grep -v '^gst_plugin_vellaac_' || true)
  [ -z "$stray" ] || fail "libgstvellaac exports $stray"
  if [ -z "$flags" ] && command -v gst-launch-1.0 >/dev/null; then
    GST_PLUGIN_PATH=$(dirname "$plugin") GST_REGISTRY=$scratch/registry.bin \
      gst-launch-1.0 -q filesrc location="$sample" ! aacparse ! vellaacdec ! \
      audio/x-raw,format=S16LE ! filesink location="$scratch/gst.s16" >"$scratch/gst.log" 2>&1 ||
      fail "the installed GStreamer plugin does not decode the sample: $(cat "$scratch/gst.log")"
    "$scratch/match/pcm_match" "$scratch/gst.s16" "$reference" ||
      fail "the installed GStreamer plugin's decode differs from the reference"
  fi
fi

# Consumers through the CMake package, the media object's host among them.
consumers "$scratch/consumers" "$prefix" -DVELLAAC_WITH_DMO=ON || fail "the consumers do not build"
decodes_sample "$scratch/consumers/shared_decode" shared_decode
decodes_sample "$scratch/consumers/static_decode" static_decode
VELLAAC_REGISTRY=$scratch/registry.reg decodes_sample "$scratch/consumers/dmo_decode" dmo_decode
echo "installed trees work: under /usr, the library alone, and moved to $prefix"
