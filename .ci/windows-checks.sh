#!/usr/bin/env bash
# Checks of the 32-bit Windows build (preset "windows") under Wine, in a fresh
# prefix:
#   - vellaacdmo.dll imports no compiler runtime DLL and exports the four
#     entry points;
#   - regsvr32 registers it from a folder whose name holds a single quote,
#     and registering again removes a stray subkey of the class key;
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
#   - in DirectShow graphs (dshow_host: our push source, the system's DMO
#     Wrapper Filter holding the registered decoder, our renderer), every
#     test stream decodes as whole ADTS frames and as bare units, and so do
#     pause and resume, seeks, Stop and Run, multi-block frames, an input pin
#     reconnected with another rate and channels and a connection that tries
#     the wrapper's input types first; each segment of output (a run, or what
#     follows a seek) is byte-identical to the Linux build's decode of the
#     units delivered in it;
#   - regsvr32 /u, and vellaac.exe unregister, remove the entries again;
#   - the Windows unit tests pass under Wine (ctest).
#
# usage: .ci/windows-checks.sh
#   LINUX_VELLAAC  the Linux program to compare with (default
#                  build/release/tools/vellaac, built into build/win-native
#                  when absent)
#   VELLAAC_CORPUS the corpus (default ../shared/corpus; skipped when absent)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build/windows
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

linux_vellaac=${LINUX_VELLAAC:-$root/build/release/tools/vellaac}
if [ ! -x "$linux_vellaac" ]; then
  echo "== Linux reference build (build/win-native)"
  cmake -S . -B build/win-native -DCMAKE_BUILD_TYPE=Release -DVELLAAC_BUILD_TESTS=OFF >/dev/null
  cmake --build build/win-native --parallel "$(nproc)" --target vellaac
  linux_vellaac=$root/build/win-native/tools/vellaac
fi

dll=$(find "$build" -name vellaacdmo.dll -print -quit)
host=$build/tests/windows/dmo_host.exe
dshow=$build/tests/windows/dshow_host.exe
vellaac_exe=$build/tools/vellaac.exe
[ -n "$dll" ] || { echo "vellaacdmo.dll not built" >&2; exit 1; }
[ -f "$host" ] || { echo "dmo_host.exe not built" >&2; exit 1; }
[ -f "$dshow" ] || { echo "dshow_host.exe not built" >&2; exit 1; }

echo "== imports of vellaacdmo.dll"
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$imports"
if grep -qiE '^(libstdc\+\+|libgcc|libwinpthread)' <<<"$imports"; then
  fail "vellaacdmo.dll needs the compiler's runtime DLLs"
fi
exports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\]/,/^$/p')
for name in DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer; do
  grep -qE "\] $name\$" <<<"$exports" || fail "vellaacdmo.dll does not export $name"
done

rm -rf "$work"
mkdir -p "$work/out"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The module lives where an installer might put it, in a folder whose name
# needs the registry script's quote doubling.
module_dir="$work/Vell's decoder"
mkdir -p "$module_dir"
cp "$dll" "$module_dir/vellaacdmo.dll"
cp "$host" "$work/dmo_host.exe"
cp "$dshow" "$work/dshow_host.exe"
# Away from the build tree, where no module sits beside it.
[ -f "$vellaac_exe" ] && cp "$vellaac_exe" "$work/vellaac.exe"
module=$(winpath "$module_dir/vellaacdmo.dll")

echo "== Wine prefix"
wine wineboot.exe --init >/dev/null 2>&1

echo "== regsvr32"
if ! wine regsvr32.exe /s "$module"; then
  fail "regsvr32 $module"
fi
# Registering again over a class key with a subkey of its own: ForceRemove
# deletes it, and "Merit" is written anew.
wine reg.exe add "HKCR\\CLSID\\$clsid\\Stray" /ve /d stray /f >/dev/null 2>&1 ||
  fail "reg add of a stray subkey"
if ! wine regsvr32.exe /s "$module"; then
  fail "second regsvr32 $module"
fi

echo "== DMOEnum"
wine "$work/dmo_host.exe" list | tr -d '\r' >"$work/list.txt" || fail "dmo_host list"
cat "$work/list.txt"
grep -qxF "$clsid	Vell AAC Decoder Embedded" "$work/list.txt" ||
  fail "DMOEnum(DMOCATEGORY_AUDIO_DECODER) does not list the decoder"

if [ -f "$vellaac_exe" ]; then
  wine "$work/vellaac.exe" list | tr -d '\r' >"$work/vellaac-list.txt" || fail "vellaac.exe list"
  cat "$work/vellaac-list.txt"
  grep -qF "Vell AAC Decoder Embedded	$clsid	$module	" "$work/vellaac-list.txt" ||
    fail "vellaac.exe list does not show the decoder with its CLSID and module"
fi

echo "== registry"
# The key's values and subkeys; nothing when it does not exist (reg reports
# that on standard output, with exit status 1).
query() {
  local out
  if out=$(wine reg.exe query "$@" 2>/dev/null); then
    printf '%s\n' "$out" | tr -d '\r'
  fi
}
class_key=$(query "HKCR\\CLSID\\$clsid" /s)
echo "$class_key"
expect_value() {  # text, description, pattern (extended regex)
  grep -qE "$3" <<<"$1" || fail "$2"
}
if grep -qF 'Stray' <<<"$class_key"; then
  fail "registering again left a subkey of the class key (ForceRemove)"
fi
expect_value "$class_key" "Merit is not REG_DWORD 0x00990000" '^ +Merit +REG_DWORD +0x0*990000$'
expect_value "$class_key" "ThreadingModel is not Both" '^ +ThreadingModel +REG_SZ +Both$'
expect_value "$class_key" "ProgID missing" '^ +\(Default\) +REG_SZ +DMO\.VellAacDecEmb\.1$'
expect_value "$class_key" "VersionIndependentProgID missing" '^ +\(Default\) +REG_SZ +DMO\.VellAacDecEmb$'
grep -qF "REG_SZ    $module" <<<"$class_key" || fail "InprocServer32 is not $module"
progid=$(query 'HKCR\DMO.VellAacDecEmb' /s)
expect_value "$progid" "DMO.VellAacDecEmb\\CurVer missing" '^ +\(Default\) +REG_SZ +DMO\.VellAacDecEmb\.1$'
progid1=$(query 'HKCR\DMO.VellAacDecEmb.1' /s)
expect_value "$progid1" "DMO.VellAacDecEmb.1\\CLSID missing" "^ +\\(Default\\) +REG_SZ +\\$clsid\$"
# The DMO's input types, as DMORegister stored them: the raw AAC subtype,
# then MEDIASUBTYPE_MPEG_ADTS_AAC and MEDIASUBTYPE_MPEG_HEAAC (each after
# MEDIATYPE_Audio).
dmo_record=$(query "HKCR\\DirectShow\\MediaObjects\\${clsid:1:36}")
audio=6175647300001000800000AA00389B71
expect_value "$dmo_record" "the DMO is not registered for the raw, ADTS and HE-AAC subtypes" \
  "InputTypes +REG_BINARY +${audio}FF00000000001000800000AA00389B71${audio}0016000000001000800000AA00389B71${audio}1016000000001000800000AA00389B71\$"

echo "== decoding through the DLL"
streams=("$root"/tests/data/*.aac)
if [ -d "$corpus" ]; then
  streams+=("$corpus"/*.aac)
else
  echo "corpus not found at $corpus: only tests/data streams"
fi
aac_streams=("${streams[@]}")
args=()
adts_args=()
for s in "${streams[@]}"; do
  name=$(basename "$s" .aac)
  "$linux_vellaac" decode "$s" -o "$work/out/$name.linux.s16" 2>/dev/null ||
    fail "Linux vellaac decode $name"
  args+=("$s" "$work/out/$name.dll.s16")
  adts_args+=("$s" "$work/out/$name.adts.s16")
done
# Access units as a demultiplexer passes them, then whole ADTS frames.
wine "$work/dmo_host.exe" decode "${args[@]}" || fail "dmo_host decode"
wine "$work/dmo_host.exe" decode --adts "${adts_args[@]}" || fail "dmo_host decode --adts"
kinds="dll adts"
if [ -f "$vellaac_exe" ]; then
  # The program on its own, creating the decoder as registered; all streams
  # and the MP4-family test files in one run (OUTDIR/NAME.wav).
  mp4s=()
  for f in "$root"/tests/data/*.m4a "$root"/tests/data/*.mp4 "$root"/tests/data/*.3gp; do
    case $(basename "$f") in bad_*) continue ;; esac
    [ -f "$f" ] || continue
    name=$(basename "${f%.*}")
    "$linux_vellaac" decode "$f" -o "$work/out/$name.linux.s16" 2>/dev/null ||
      fail "Linux vellaac decode $name"
    mp4s+=("$f")
  done
  win_inputs=()
  for s in "${streams[@]}" "${mp4s[@]}"; do win_inputs+=("$(winpath "$s")"); done
  mkdir -p "$work/out/exe"
  wine "$work/vellaac.exe" decode --registered -q -d "$(winpath "$work/out/exe")" \
    "${win_inputs[@]}" || fail "vellaac.exe decode --registered"
  streams+=("${mp4s[@]}")
  kinds="$kinds exe"

  # Unsupported files are refused with a message and status 1, not a crash.
  bad=()
  for f in "$root"/tests/data/bad_*; do bad+=("$(winpath "$f")"); done
  status=0
  wine "$work/vellaac.exe" decode --registered -q -d "$(winpath "$work/out/bad")" \
    "${bad[@]}" 2>"$work/bad.txt" || status=$?
  tr -d '\r' <"$work/bad.txt"
  [ "$status" -eq 1 ] || fail "vellaac.exe decode of unsupported files: status $status, not 1"

  # Names that differ only in case write the same file there: a usage error.
  mkdir -p "$work/case/a" "$work/case/b"
  cp "$root/tests/data/sample.aac" "$work/case/a/Song.aac"
  cp "$root/tests/data/sample.aac" "$work/case/b/song.aac"
  status=0
  wine "$work/vellaac.exe" decode -q -d "$(winpath "$work/out/case")" \
    "$(winpath "$work/case/a/Song.aac")" "$(winpath "$work/case/b/song.aac")" 2>/dev/null ||
    status=$?
  [ "$status" -eq 2 ] || fail "vellaac.exe decode of Song.aac and song.aac into one folder: status $status, not 2"
fi

# The trace log goes to the debugger channel (OutputDebugStringA): the first
# ADTS frame's length comes first.
trace_stream=$root/tests/data/tones8s.aac
first_length=$(python3 -c 'import sys; h = open(sys.argv[1], "rb").read(6)
print(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5))' "$trace_stream")
WINEDEBUG=-all,+debugstr wine "$work/dmo_host.exe" decode --adts "$trace_stream" \
  "$work/out/trace.s16" 2>"$work/trace.txt" >/dev/null || fail "dmo_host decode for the trace"
trace_line=$(grep -m1 'OutputDebugStringA' "$work/trace.txt" | tr -d '\r' || true)
echo "first trace line: $trace_line"
grep -qE "AUDIO size : $first_length\"\$" <<<"$trace_line" ||
  fail "the trace log does not report the first ADTS frame length ($first_length)"

echo "== DirectShow graphs through the DMO Wrapper Filter"
dshow_out=$work/out/dshow
mkdir -p "$dshow_out"
dshow_streams=()
for s in "${aac_streams[@]}"; do dshow_streams+=("$(winpath "$s")"); done
wine "$work/dshow_host.exe" "$(winpath "$dshow_out")" "$(winpath "$root/tests/data")" \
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

python3 - "$work/out" "$corpus" "$kinds" "${streams[@]}" <<'EOF' || failures=$((failures + 1))
import array, os, sys

out, corpus, kinds, streams = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4:]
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
    linux = os.path.join(out, name + ".linux.s16")
    ref = os.path.join(corpus, name + ".ref.s16")
    noise = os.path.exists(os.path.join(corpus, name + ".ref2.s16"))
    for kind in kinds:
        if kind != "exe" and extension != ".aac":
            continue  # dmo_host reads ADTS only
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

echo "== regsvr32 /u"
wine regsvr32.exe /u /s "$module" || fail "regsvr32 /u $module"
# Unregistering what is not registered succeeds too.
wine regsvr32.exe /u /s "$module" || fail "second regsvr32 /u $module"
[ -z "$(query "HKCR\\CLSID\\$clsid")" ] || fail "class key left after unregistering"
[ -z "$(query 'HKCR\DMO.VellAacDecEmb')" ] || fail "DMO.VellAacDecEmb left after unregistering"
[ -z "$(query 'HKCR\DMO.VellAacDecEmb.1')" ] || fail "DMO.VellAacDecEmb.1 left after unregistering"
wine "$work/dmo_host.exe" list | tr -d '\r' >"$work/list-after.txt" || fail "dmo_host list"
if grep -qF "$clsid" "$work/list-after.txt"; then
  fail "DMOEnum still lists the decoder after unregistering"
fi
if [ -f "$vellaac_exe" ]; then
  # vellaac register and unregister call the module's entry points as
  # regsvr32 does.
  wine "$work/vellaac.exe" register "$module" >/dev/null || fail "vellaac.exe register"
  wine "$work/vellaac.exe" list | tr -d '\r' >"$work/vellaac-list2.txt" || fail "vellaac.exe list"
  grep -qF "$clsid" "$work/vellaac-list2.txt" || fail "vellaac.exe register did not register"
  wine "$work/vellaac.exe" unregister "$module" >/dev/null || fail "vellaac.exe unregister"
  [ -z "$(query "HKCR\\CLSID\\$clsid")" ] || fail "class key left after vellaac.exe unregister"
fi
wineserver -w

echo "== unit tests under Wine"
ctest --preset windows --parallel "$(nproc)" || fail "Windows unit tests"

if [ "$failures" -ne 0 ]; then
  echo "Windows checks: $failures failure(s)" >&2
  exit 1
fi
echo "Windows checks passed"
