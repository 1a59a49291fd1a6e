#!/usr/bin/env bash
# Checks of the Windows builds under Wine, in one fresh 64-bit (WoW64)
# prefix, for each preset given: "windows" (32-bit, i686) and "windows64"
# (64-bit, x86-64).  For each:
#   - vellaacdmo.dll and libvellaac.dll are of the preset's width, import no
#     compiler runtime DLL and export what the committed lists in abi/ name;
#   - regsvr32 of the DLL's width registers it from a folder whose name holds
#     a single quote, in the registry view of that width, and registering
#     again removes a stray subkey of the class key;
#   - DMOEnum over the audio decoder category (dmo_host list, vellaac.exe
#     list) shows the decoder, and the registry holds the class key with
#     "Merit" 0x00990000, ThreadingModel "Both" and the module path, the
#     two ProgID keys, and the DMO's input types (raw AAC, ADTS, HE-AAC);
#   - every test stream, decoded through the registered DLL by dmo_host
#     (bare access units, and whole ADTS frames) and by vellaac.exe
#     --registered (with the MP4-family test files), is byte-identical to
#     the Linux build's `vellaac decode` and, for corpus streams, within 1 of
#     its reference PCM with the same length (streams with noise bands, which
#     have a second reference, are judged by spectrum in the unit tests);
#     unsupported files are refused;
#   - the trace log reaches OutputDebugStringA;
#   - as a Media Foundation transform: MFTRegister's record (MFAudioFormat_AAC
#     and _ADTS in MFT_CATEGORY_AUDIO_DECODER) is there and MFTEnumEx lists
#     the decoder; every test stream, decoded by mf_host through the
#     transform activated from MFTEnumEx with Media Foundation's own samples,
#     buffers and media types (bare units, and ADTS frames), is
#     byte-identical to the Linux build's decode; an MP4 file read through
#     IMFSourceReader is too, where Wine's source reader hands out AAC for a
#     decoder transform (reported as skipped where it does not);
#   - in DirectShow graphs (dshow_host: our push source, the system's DMO
#     Wrapper Filter holding the registered decoder, our renderer), every
#     test stream decodes as whole ADTS frames and as bare units, and so do
#     pause and resume, seeks, Stop and Run, multi-block frames, an input pin
#     reconnected with another rate and channels and a connection that tries
#     the wrapper's input types first; each segment of output (a run, or what
#     follows a seek) is byte-identical to the Linux build's decode of the
#     units delivered in it;
#   - regsvr32 /u, and vellaac.exe unregister, remove the entries again (the
#     transform's too);
#   - cmake --install writes the DLLs, import libraries, headers and CMake
#     package, and programs built against the installed tree through
#     find_package(vellaac COMPONENTS dmo) (the example on libvellaac.dll
#     and on libvellaac.a, a host of the module) decode the sample to its
#     reference;
#   - the same streams decode through vellaac.exe with VELLAAC_CHECK_KERNELS=1
#     (each chosen kernel run beside the portable one) without a difference;
#   - the Windows unit tests pass under Wine (ctest).
# With a 32-bit and a 64-bit preset, both DLLs are then registered side by
# side: each width's DMOEnum and CoCreateInstance find its own DLL, and
# unregistering one leaves the other registered.
#
# usage: .ci/windows-checks.sh [PRESET...]   (default: windows)
#   LINUX_VELLAAC  the Linux program to compare with (default
#                  build/release/tools/vellaac, built into build/win-native
#                  when absent)
#   VELLAAC_CORPUS the corpus (default ../shared/corpus; skipped when absent)
#   JOBS           parallel jobs (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=${JOBS:-$(nproc)}
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows)
work=$root/build/win-checks
corpus=${VELLAAC_CORPUS:-$root/../shared/corpus}
clsid='{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}'
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Z: is the root of the Unix file system in every Wine prefix.
winpath() {
  local p=${1//\//\\}
  printf 'Z:%s' "$p"
}

# Debian's `wine` is the 32-bit loader: it starts 64-bit programs through the
# 64-bit one, but Wine's own programs (regsvr32, reg) it runs as 32-bit ones.
wine64_loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
width=32
winrun() {  # Wine's loader of the current width
  if [ "$width" = 64 ]; then "$wine64_loader" "$@"; else wine "$@"; fi
}
# The key's values and subkeys in the registry view of the current width;
# nothing when it does not exist (reg reports that on standard output, with
# exit status 1).
query() {
  local out
  if out=$(winrun reg.exe query "$@" "/reg:$width" 2>/dev/null); then
    printf '%s\n' "$out" | tr -d '\r'
  fi
}
expect_value() {  # text, description, pattern (extended regex)
  grep -qE "$3" <<<"$1" || fail "$2"
}
pe_width() {  # 32 or 64, from the PE optional header's magic
  case $(objdump -p "$1" | awk '$1 == "Magic" {print $2; exit}') in
    010b) echo 32 ;;
    020b) echo 64 ;;
    *) echo unknown ;;
  esac
}

linux_vellaac=${LINUX_VELLAAC:-$root/build/release/tools/vellaac}
if [ ! -x "$linux_vellaac" ]; then
  echo "== Linux reference build (build/win-native)"
  cmake -S . -B build/win-native -DCMAKE_BUILD_TYPE=Release -DVELLAAC_BUILD_TESTS=OFF >/dev/null
  cmake --build build/win-native --parallel "$jobs" --target vellaac
  linux_vellaac=$root/build/win-native/tools/vellaac
fi

rm -rf "$work"
mkdir -p "$work/linux"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# With wine64 installed a new prefix is a 64-bit one, running 32-bit
# programs under WoW64.
echo "== Wine prefix"
wine wineboot.exe --init >/dev/null 2>&1

echo "== Linux decodes to compare with"
streams=("$root"/tests/data/*.aac)
if [ -d "$corpus" ]; then
  streams+=("$corpus"/*.aac)
else
  echo "corpus not found at $corpus: only tests/data streams"
fi
aac_streams=("${streams[@]}")
for s in "${streams[@]}"; do
  name=$(basename "$s" .aac)
  "$linux_vellaac" decode "$s" -o "$work/linux/$name.linux.s16" 2>/dev/null ||
    fail "Linux vellaac decode $name"
done
mp4s=()
# The MP4-family test files, the multichannel streams and the HE-AAC ones
# go through vellaac.exe only (dmo_host sets mono and stereo types of the
# core's rate from ADTS headers; the program decodes HE-AAC whole).
for f in "$root"/tests/data/*.m4a "$root"/tests/data/*.mp4 "$root"/tests/data/*.3gp \
  "$root"/tests/data/multichannel/*.aac "$root"/tests/data/he/*.aac; do
  # Coupling channel elements are decoded by the core, not yet by the
  # front ends.
  case $(basename "$f") in bad_* | coupled*) continue ;; esac
  [ -f "$f" ] || continue
  name=$(basename "${f%.*}")
  "$linux_vellaac" decode "$f" -o "$work/linux/$name.linux.s16" 2>/dev/null ||
    fail "Linux vellaac decode $name"
  mp4s+=("$f")
done

declare -A module_of vellaac_of host_of

# All checks of one preset's build; sets width for winrun and query.
check_preset() {
  local preset=$1
  local build=$root/build/$preset
  local out=$work/$preset
  local dll=$build/server/vellaacdmo.dll
  local lib_dll=$build/library/libvellaac.dll
  local host=$build/tests/windows/dmo_host.exe
  local dshow=$build/tests/windows/dshow_host.exe
  local mf_host=$build/tests/windows/mf_host.exe
  local vellaac_exe=$build/tools/vellaac.exe
  local f
  for f in "$dll" "$lib_dll" "$host" "$dshow" "$mf_host"; do
    [ -f "$f" ] || { fail "$preset: $(basename "$f") not built"; return; }
  done
  width=$(pe_width "$dll")
  echo "===== $preset: ${width}-bit"
  if [ "$width" = 64 ] && [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    fail "$preset: the Wine prefix is a 32-bit one (is wine64 installed?)"
    return
  fi
  for f in "$lib_dll" "$host" "$dshow" "$mf_host"; do
    [ "$(pe_width "$f")" = "$width" ] || fail "$f is not ${width}-bit like vellaacdmo.dll"
  done
  mkdir -p "$out/out"

  echo "== imports and exports of vellaacdmo.dll and libvellaac.dll"
  local imports
  for f in "$dll" "$lib_dll"; do
    imports=$(objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "$(basename "$f"): $(tr '\n' ' ' <<<"$imports")"
    if grep -qiE '^(libstdc\+\+|libgcc|libwinpthread)' <<<"$imports"; then
      fail "$(basename "$f") needs the compiler's runtime DLLs"
    fi
    # The module must load where Media Foundation is missing (N editions,
    # Server Core): its few calls into mfplat are bound when made.
    if grep -qiE '^mfplat' <<<"$imports"; then
      fail "$(basename "$f") imports mfplat.dll"
    fi
  done
  # The same names at either width (the entry points are exported
  # undecorated), as abi/ lists them.
  "$root/abi/check-exports.sh" "$dll" "$lib_dll" || fail "$preset: the DLLs' exports"

  # The module lives where an installer might put it, in a folder whose name
  # needs the registry script's quote doubling.
  local module_dir="$out/Vell's decoder"
  mkdir -p "$module_dir"
  cp "$dll" "$module_dir/vellaacdmo.dll"
  cp "$host" "$out/dmo_host.exe"
  cp "$dshow" "$out/dshow_host.exe"
  cp "$mf_host" "$out/mf_host.exe"
  # Away from the build tree, where no module sits beside it.
  local has_exe=false
  if [ -f "$vellaac_exe" ]; then
    cp "$vellaac_exe" "$out/vellaac.exe"
    has_exe=true
  fi
  local module
  module=$(winpath "$module_dir/vellaacdmo.dll")
  module_of[$width]=$module
  host_of[$width]=$out/dmo_host.exe
  $has_exe && vellaac_of[$width]=$out/vellaac.exe

  echo "== regsvr32 (${width}-bit)"
  if ! winrun regsvr32.exe /s "$module"; then
    fail "regsvr32 $module"
  fi
  # Registering again over a class key with a subkey of its own: ForceRemove
  # deletes it, and "Merit" is written anew.
  winrun reg.exe add "HKCR\\CLSID\\$clsid\\Stray" /ve /d stray /f "/reg:$width" >/dev/null 2>&1 ||
    fail "reg add of a stray subkey"
  if ! winrun regsvr32.exe /s "$module"; then
    fail "second regsvr32 $module"
  fi

  echo "== DMOEnum"
  winrun "$out/dmo_host.exe" list | tr -d '\r' >"$out/list.txt" || fail "dmo_host list"
  cat "$out/list.txt"
  grep -qxF "$clsid	Vell AAC Decoder Embedded" "$out/list.txt" ||
    fail "DMOEnum(DMOCATEGORY_AUDIO_DECODER) does not list the decoder"

  if $has_exe; then
    winrun "$out/vellaac.exe" list | tr -d '\r' >"$out/vellaac-list.txt" || fail "vellaac.exe list"
    cat "$out/vellaac-list.txt"
    grep -qF "Vell AAC Decoder Embedded	$clsid	$module	" "$out/vellaac-list.txt" ||
      fail "vellaac.exe list does not show the decoder with its CLSID and module"
  fi

  echo "== registry (${width}-bit view)"
  local class_key
  class_key=$(query "HKCR\\CLSID\\$clsid" /s)
  echo "$class_key"
  if grep -qF 'Stray' <<<"$class_key"; then
    fail "registering again left a subkey of the class key (ForceRemove)"
  fi
  expect_value "$class_key" "Merit is not REG_DWORD 0x00990000" '^ +Merit +REG_DWORD +0x0*990000$'
  expect_value "$class_key" "ThreadingModel is not Both" '^ +ThreadingModel +REG_SZ +Both$'
  expect_value "$class_key" "ProgID missing" '^ +\(Default\) +REG_SZ +DMO\.VellAacDecEmb\.1$'
  expect_value "$class_key" "VersionIndependentProgID missing" '^ +\(Default\) +REG_SZ +DMO\.VellAacDecEmb$'
  grep -qF "REG_SZ    $module" <<<"$class_key" || fail "InprocServer32 is not $module"
  local progid progid1 dmo_record
  progid=$(query 'HKCR\DMO.VellAacDecEmb' /s)
  expect_value "$progid" "DMO.VellAacDecEmb\\CurVer missing" '^ +\(Default\) +REG_SZ +DMO\.VellAacDecEmb\.1$'
  progid1=$(query 'HKCR\DMO.VellAacDecEmb.1' /s)
  expect_value "$progid1" "DMO.VellAacDecEmb.1\\CLSID missing" "^ +\\(Default\\) +REG_SZ +\\$clsid\$"
  # The DMO's input types, as DMORegister stored them: the raw AAC subtype,
  # then MEDIASUBTYPE_MPEG_ADTS_AAC and MEDIASUBTYPE_MPEG_HEAAC (each after
  # MEDIATYPE_Audio).
  dmo_record=$(query "HKCR\\DirectShow\\MediaObjects\\${clsid:1:36}")
  local audio=6175647300001000800000AA00389B71
  expect_value "$dmo_record" "the DMO is not registered for the raw, ADTS and HE-AAC subtypes" \
    "InputTypes +REG_BINARY +${audio}FF00000000001000800000AA00389B71${audio}0016000000001000800000AA00389B71${audio}1016000000001000800000AA00389B71\$"

  echo "== decoding through the DLL"
  local args=() adts_args=() s name kinds="dll adts" compared status
  for s in "${aac_streams[@]}"; do
    name=$(basename "$s" .aac)
    args+=("$s" "$out/out/$name.dll.s16")
    adts_args+=("$s" "$out/out/$name.adts.s16")
  done
  # Access units as a demultiplexer passes them, then whole ADTS frames.
  winrun "$out/dmo_host.exe" decode "${args[@]}" || fail "dmo_host decode"
  winrun "$out/dmo_host.exe" decode --adts "${adts_args[@]}" || fail "dmo_host decode --adts"
  compared=("${aac_streams[@]}")
  if $has_exe; then
    # The program on its own, creating the decoder as registered; all streams
    # and the MP4-family test files in one run (OUTDIR/NAME.wav).
    local win_inputs=()
    for s in "${aac_streams[@]}" "${mp4s[@]}"; do win_inputs+=("$(winpath "$s")"); done
    mkdir -p "$out/out/exe"
    winrun "$out/vellaac.exe" decode --registered -q -d "$(winpath "$out/out/exe")" \
      "${win_inputs[@]}" || fail "vellaac.exe decode --registered"
    compared+=("${mp4s[@]}")
    kinds="$kinds exe"

    # The same streams with the chosen kernels (SSE2 where this width has no
    # AVX2 variant) held to the portable ones: a difference stops the program.
    mkdir -p "$out/out/check"
    VELLAAC_CHECK_KERNELS=1 winrun "$out/vellaac.exe" decode --registered -q \
      -d "$(winpath "$out/out/check")" "${win_inputs[@]}" ||
      fail "vellaac.exe decode with VELLAAC_CHECK_KERNELS=1"

    # Unsupported files are refused with a message and status 1, not a crash.
    local bad=()
    for f in "$root"/tests/data/bad_*; do bad+=("$(winpath "$f")"); done
    status=0
    winrun "$out/vellaac.exe" decode --registered -q -d "$(winpath "$out/out/bad")" \
      "${bad[@]}" 2>"$out/bad.txt" || status=$?
    tr -d '\r' <"$out/bad.txt"
    [ "$status" -eq 1 ] || fail "vellaac.exe decode of unsupported files: status $status, not 1"

    # Names that differ only in case write the same file there: a usage error.
    mkdir -p "$out/case/a" "$out/case/b"
    cp "$root/tests/data/sample.aac" "$out/case/a/Song.aac"
    cp "$root/tests/data/sample.aac" "$out/case/b/song.aac"
    status=0
    winrun "$out/vellaac.exe" decode -q -d "$(winpath "$out/out/case")" \
      "$(winpath "$out/case/a/Song.aac")" "$(winpath "$out/case/b/song.aac")" 2>/dev/null ||
      status=$?
    [ "$status" -eq 2 ] ||
      fail "vellaac.exe decode of Song.aac and song.aac into one folder: status $status, not 2"
  fi

  # The trace log goes to the debugger channel (OutputDebugStringA): the first
  # ADTS frame's length comes first.
  local trace_stream=$root/tests/data/tones8s.aac first_length trace_line
  first_length=$(python3 -c 'import sys; h = open(sys.argv[1], "rb").read(6)
print(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5))' "$trace_stream")
  WINEDEBUG=-all,+debugstr winrun "$out/dmo_host.exe" decode --adts "$trace_stream" \
    "$out/out/trace.s16" 2>"$out/trace.txt" >/dev/null || fail "dmo_host decode for the trace"
  trace_line=$(grep -m1 'OutputDebugStringA' "$out/trace.txt" | tr -d '\r' || true)
  echo "first trace line: $trace_line"
  grep -qE "AUDIO size : $first_length\"\$" <<<"$trace_line" ||
    fail "the trace log does not report the first ADTS frame length ($first_length)"

  echo "== Media Foundation"
  # MFTRegister's records beside the DMO's, and MFTEnumEx over the audio
  # decoders for AAC input lists the decoder.
  local mf_record mf_category=9ea73fb4-ef7a-4559-8d5d-719d8f0426c7
  mf_record=$(query "HKCR\\MediaFoundation\\Transforms\\${clsid:1:36}")
  echo "$mf_record"
  expect_value "$mf_record" "the transform is not registered for MFAudioFormat_AAC and _ADTS" \
    "InputTypes +REG_BINARY +${audio}1016000000001000800000AA00389B71${audio}0016000000001000800000AA00389B71\$"
  # reg prints nothing for a key without values or subkeys: the entry is
  # looked for in its category's list.
  query "HKCR\\MediaFoundation\\Transforms\\Categories\\$mf_category" |
    grep -qiF "\\$mf_category\\${clsid:1:36}" ||
    fail "the transform is not in MFT_CATEGORY_AUDIO_DECODER"
  winrun "$out/mf_host.exe" list | tr -d '\r' >"$out/mf-list.txt" || fail "mf_host list"
  cat "$out/mf-list.txt"
  grep -qF "$clsid" "$out/mf-list.txt" ||
    fail "MFTEnumEx(MFT_CATEGORY_AUDIO_DECODER, MFAudioFormat_AAC) does not list the decoder"
  # Every stream through the transform activated from MFTEnumEx, with Media
  # Foundation's own samples, buffers and media types: bare units, then ADTS
  # frames.
  local mf_args=() mf_adts_args=()
  for s in "${aac_streams[@]}"; do
    name=$(basename "$s" .aac)
    mf_args+=("$s" "$out/out/$name.mf.s16")
    mf_adts_args+=("$s" "$out/out/$name.mfadts.s16")
  done
  winrun "$out/mf_host.exe" decode "${mf_args[@]}" || fail "mf_host decode"
  winrun "$out/mf_host.exe" decode --adts "${mf_adts_args[@]}" || fail "mf_host decode --adts"
  kinds="$kinds mf mfadts"
  # The source reader, where Wine's can open an MP4 file and hands out AAC
  # for a decoder transform to decode.
  local m4a=$root/tests/data/tones8s_remux.m4a
  status=0
  winrun "$out/mf_host.exe" read "$(winpath "$m4a")" "$out/out/reader.s16" >"$out/reader.txt" \
    2>&1 || status=$?
  tr -d '\r' <"$out/reader.txt"
  if [ "$status" -eq 0 ]; then
    cmp -s "$out/out/reader.s16" "$work/linux/tones8s_remux.linux.s16" ||
      fail "IMFSourceReader's decode of $(basename "$m4a") differs from Linux"
  elif [ "$status" -eq 77 ]; then
    echo "IMFSourceReader: skipped (Wine's source reader gives no AAC to decode here)"
  else
    fail "mf_host read $(basename "$m4a"): status $status"
  fi

  echo "== DirectShow graphs through the DMO Wrapper Filter"
  local dshow_out=$out/out/dshow dshow_streams=() segments
  mkdir -p "$dshow_out"
  for s in "${aac_streams[@]}"; do dshow_streams+=("$(winpath "$s")"); done
  winrun "$out/dshow_host.exe" "$(winpath "$dshow_out")" "$(winpath "$root/tests/data")" \
    "${dshow_streams[@]}" || fail "dshow_host"
  segments=("$dshow_out"/*.aac)
  if [ -f "${segments[0]}" ]; then
    "$linux_vellaac" decode -q --format raw -d "$dshow_out/linux" "${segments[@]}" ||
      fail "Linux vellaac decode of the DirectShow segments"
    python3 - "$dshow_out" <<'EOF' || failures=$((failures + 1))
import array, os, sys

out = sys.argv[1]
bad = 0
for name in sorted(os.listdir(out)):
    if not name.endswith(".aac"):
        continue
    stem = name[:-4]
    linux = os.path.join(out, "linux", stem + ".raw")
    if not os.path.exists(linux):
        print(f"{stem}: no Linux decode")
        bad += 1
        continue
    with open(os.path.join(out, stem + ".s16"), "rb") as f:
        graph = f.read()
    with open(linux, "rb") as f:
        reference = f.read()
    if graph == reference:
        continue
    a, b = array.array("h"), array.array("h")
    a.frombytes(graph[: len(graph) // 2 * 2])
    b.frombytes(reference[: len(reference) // 2 * 2])
    differ = [i for i in range(min(len(a), len(b))) if a[i] != b[i]]
    worst = max((abs(a[i] - b[i]) for i in differ), default=0)
    first = differ[0] if differ else min(len(a), len(b))
    print(f"{stem}: DIFFERS from Linux: {len(a)} samples vs {len(b)}, first difference at "
          f"{first}, max |diff| {worst}")
    bad += 1
print(f"DirectShow segments: {bad} mismatches")
sys.exit(1 if bad else 0)
EOF
  else
    fail "dshow_host wrote no segments"
  fi

  python3 - "$out/out" "$work/linux" "$corpus" "$kinds" "${compared[@]}" <<'EOF' ||
import array, os, sys

out, linux_dir, corpus = sys.argv[1], sys.argv[2], sys.argv[3]
kinds, streams = sys.argv[4].split(), sys.argv[5:]
bad = 0


def pcm_bytes(path):
    """The PCM of a raw file, or of a WAV file's data chunk."""
    with open(path, "rb") as f:
        data = f.read()
    if not path.endswith(".wav"):
        return data
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    pos = 12
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4 : pos + 8], "little")
        if data[pos : pos + 4] == b"data":
            return data[pos + 8 : pos + 8 + size]
        pos += 8 + size + (size & 1)
    return None


def samples(data):
    a = array.array("h")
    a.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        a.byteswap()
    return a

for s in streams:
    name, extension = os.path.splitext(os.path.basename(s))
    linux = os.path.join(linux_dir, name + ".linux.s16")
    ref = os.path.join(corpus, name + ".ref.s16")
    noise = os.path.exists(os.path.join(corpus, name + ".ref2.s16"))
    for kind in kinds:
        if kind != "exe" and (extension != ".aac" or "/multichannel/" in s or "/he/" in s):
            continue  # dmo_host and mf_host read mono and stereo ADTS only, at the core's rate
        if kind == "exe":
            win = os.path.join(out, "exe", name + ".wav")
        else:
            win = os.path.join(out, f"{name}.{kind}.s16")
        if not os.path.exists(win) or not os.path.exists(linux):
            print(f"{name} [{kind}]: output missing")
            bad += 1
            continue
        win_pcm = pcm_bytes(win)
        if win_pcm is None:
            print(f"{name} [{kind}]: not a WAV file")
            bad += 1
            continue
        with open(linux, "rb") as b:
            same = win_pcm == b.read()
        note = "byte-identical to Linux" if same else "DIFFERS from Linux"
        if os.path.dirname(s) == corpus and os.path.exists(ref) and not noise:
            with open(ref, "rb") as f:
                w, r = samples(win_pcm), samples(f.read())
            if len(w) != len(r):
                note += f"; length {len(w)} vs reference {len(r)}"
                ok_ref = False
            else:
                worst = max((abs(x - y) for x, y in zip(w, r)), default=0)
                ok_ref = worst <= 1
                note += f"; max |diff| to reference {worst}"
        else:
            ok_ref = True
        print(f"{name} [{kind}]: {note}")
        if not same or not ok_ref:
            bad += 1
print(f"{bad} mismatches")
sys.exit(1 if bad else 0)
EOF
    failures=$((failures + 1))

  # libvellaac's file interface: the README's example program reads the
  # test files of every kind to the samples the Linux program decodes.
  local example=$build/examples/decode_file.exe
  if [ -f "$example" ]; then
    echo "== the file interface (decode_file.exe)"
    mkdir -p "$out/file"
    cp "$example" "$lib_dll" "$out/file/"
    for f in "$root"/tests/data/*.aac "${mp4s[@]}"; do
      name=$(basename "${f%.*}")
      winrun "$out/file/decode_file.exe" "$(winpath "$f")" "$(winpath "$out/file/$name.s16")" ||
        { fail "$preset: decode_file $name"; continue; }
      cmp -s "$out/file/$name.s16" "$work/linux/$name.linux.s16" ||
        fail "$preset: decode_file $name differs from Linux"
    done
  else
    fail "$preset: decode_file.exe not built"
  fi

  echo "== regsvr32 /u"
  winrun regsvr32.exe /u /s "$module" || fail "regsvr32 /u $module"
  # Unregistering what is not registered succeeds too.
  winrun regsvr32.exe /u /s "$module" || fail "second regsvr32 /u $module"
  [ -z "$(query "HKCR\\CLSID\\$clsid")" ] || fail "class key left after unregistering"
  [ -z "$(query 'HKCR\DMO.VellAacDecEmb')" ] || fail "DMO.VellAacDecEmb left after unregistering"
  [ -z "$(query 'HKCR\DMO.VellAacDecEmb.1')" ] || fail "DMO.VellAacDecEmb.1 left after unregistering"
  winrun "$out/dmo_host.exe" list | tr -d '\r' >"$out/list-after.txt" || fail "dmo_host list"
  if grep -qF "$clsid" "$out/list-after.txt"; then
    fail "DMOEnum still lists the decoder after unregistering"
  fi
  winrun "$out/mf_host.exe" list | tr -d '\r' >"$out/mf-list-after.txt" || fail "mf_host list"
  if grep -qF "$clsid" "$out/mf-list-after.txt"; then
    fail "MFTEnumEx still lists the decoder after unregistering"
  fi
  [ -z "$(query "HKCR\\MediaFoundation\\Transforms\\${clsid:1:36}")" ] ||
    fail "the transform's record left after unregistering"
  if $has_exe; then
    # vellaac register and unregister call the module's entry points as
    # regsvr32 does.
    winrun "$out/vellaac.exe" register "$module" >/dev/null || fail "vellaac.exe register"
    winrun "$out/vellaac.exe" list | tr -d '\r' >"$out/vellaac-list2.txt" || fail "vellaac.exe list"
    grep -qF "$clsid" "$out/vellaac-list2.txt" || fail "vellaac.exe register did not register"
    winrun "$out/vellaac.exe" unregister "$module" >/dev/null || fail "vellaac.exe unregister"
    [ -z "$(query "HKCR\\CLSID\\$clsid")" ] || fail "class key left after vellaac.exe unregister"
  fi

  check_install "$preset" "$build" "$out"

  echo "== unit tests under Wine"
  ctest --preset "$preset" --parallel "$jobs" || fail "$preset: Windows unit tests"
}

# cmake --install of a cross build writes the DLLs, import libraries, headers
# and CMake package; programs built against it through find_package(vellaac
# COMPONENTS dmo) with the same toolchain decode the sample under Wine: the
# example on libvellaac.dll and on libvellaac.a, and a host of the module.
check_install() {
  local preset=$1 build=$2 out=$3
  local prefix=$out/install
  echo "== cmake --install ($preset)"
  cmake --install "$build" --prefix "$prefix" >/dev/null || {
    fail "$preset: cmake --install"
    return
  }
  local f
  for f in bin/vellaacdmo.dll bin/libvellaac.dll lib/libvellaac.dll.a lib/libvellaac.a \
    include/vellaac/vellaac.h include/vellaac-dmo/media_object/media_object.h \
    include/vellaac-dmo/platform/types.h lib/cmake/vellaac/vellaacConfig.cmake \
    lib/cmake/vellaac/vellaacConfigVersion.cmake lib/cmake/vellaac/vellaacTargets.cmake \
    lib/cmake/vellaac/vellaacDmoTargets.cmake; do
    [ -f "$prefix/$f" ] || fail "$preset: cmake --install did not write $f"
  done
  if [ -f "$build/tools/vellaac.exe" ] && [ ! -f "$prefix/bin/vellaac.exe" ]; then
    fail "$preset: cmake --install did not write bin/vellaac.exe"
  fi
  local toolchain
  toolchain=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
  # The toolchain confines find_package to the target's root; the package is
  # named by its folder.
  if ! cmake -S "$root/tests/install" -B "$out/consumers" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -Dvellaac_DIR="$prefix/lib/cmake/vellaac" -DVELLAAC_WITH_DMO=ON \
    -DEXAMPLE_SOURCE="$root/examples/decode_adts.c" >"$out/consumers.log" 2>&1 ||
    ! cmake --build "$out/consumers" >>"$out/consumers.log" 2>&1; then
    cat "$out/consumers.log"
    fail "$preset: consumers of the installed package do not build"
    return
  fi
  local sample=$root/tests/data/sample.aac reference=$root/tests/data/sample.ref.s16 kind
  # dmo_decode loads the module by the path the package gives (a Unix path,
  # which Wine takes on drive Z:, the current one).
  for kind in shared static dmo; do
    # The DLL is found on the path, as an installed one is.
    if ! WINEPATH=$(winpath "$prefix/bin") winrun "$out/consumers/${kind}_decode.exe" \
      "$(winpath "$sample")" "$(winpath "$out/$kind.s16")"; then
      fail "$preset: ${kind}_decode against the installed package"
      continue
    fi
    winrun "$out/consumers/pcm_match.exe" "$(winpath "$out/$kind.s16")" "$(winpath "$reference")" ||
      fail "$preset: ${kind}_decode does not match the reference"
  done
}

for preset in "${presets[@]}"; do
  check_preset "$preset"
done

# Both widths registered in the one prefix, each in its own registry view:
# each width's DMOEnum and CoCreateInstance find the DLL of that width, and
# unregistering one leaves the other as it was.
side_by_side() {  # the widths expected to be registered
  local w found
  for width in 32 64; do
    w=no
    [[ " $* " == *" $width "* ]] && w=yes
    if [ -n "${vellaac_of[$width]:-}" ]; then
      found=$(winrun "${vellaac_of[$width]}" list | tr -d '\r' | grep -F "$clsid" || true)
      echo "${width}-bit view: ${found:-(not registered)}"
      if [ $w = yes ]; then
        grep -qF "	$clsid	${module_of[$width]}	" <<<"$found" ||
          fail "the ${width}-bit view does not hold the ${width}-bit DLL ${module_of[$width]}"
      elif [ -n "$found" ]; then
        fail "the ${width}-bit view still holds the decoder"
      fi
    fi
    found=$(winrun "${host_of[$width]}" list | tr -d '\r' | grep -F "$clsid" || true)
    if [ $w = yes ]; then
      [ -n "$found" ] || fail "${width}-bit DMOEnum does not list the decoder"
      winrun "${host_of[$width]}" decode "$sample" "$work/side-$width.s16" ||
        fail "${width}-bit dmo_host cannot create the registered decoder"
      cmp -s "$work/side-$width.s16" "$work/linux/sample.linux.s16" ||
        fail "the ${width}-bit decode beside the other width differs from Linux"
    elif [ -n "$found" ]; then
      fail "${width}-bit DMOEnum still lists the decoder"
    fi
  done
}
if [ -n "${module_of[32]:-}" ] && [ -n "${module_of[64]:-}" ]; then
  echo "===== 32-bit and 64-bit side by side"
  sample=$root/tests/data/sample.aac
  for width in 32 64; do
    winrun regsvr32.exe /s "${module_of[$width]}" || fail "regsvr32 (${width}-bit)"
  done
  side_by_side 32 64
  width=64
  winrun regsvr32.exe /u /s "${module_of[64]}" || fail "regsvr32 /u (64-bit)"
  side_by_side 32
  width=32
  winrun regsvr32.exe /u /s "${module_of[32]}" || fail "regsvr32 /u (32-bit)"
  side_by_side
fi
wineserver -w

if [ "$failures" -ne 0 ]; then
  echo "Windows checks: $failures failure(s)" >&2
  exit 1
fi
echo "Windows checks passed"
