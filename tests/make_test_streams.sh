#!/bin/sh
# Regenerates the small ADTS test streams in tests/data and their reference
# decodes.  Not run by the build: the results are committed, and this script
# records how they were made.  Needs Debian's ffmpeg (5.1), faad (2.10) and
# python3.
#
# Every signal is synthesised here (ffmpeg's aevalsrc), encoded with ffmpeg's
# native AAC-LC encoder and decoded back with ffmpeg's decoder as the
# reference; one stream is written by make_syntax_stream.py instead, for the
# syntax that encoder never uses, and decoded by ffmpeg the same way.
# -aac_pns 0 for every stream judged sample by sample: noise-substituted bands
# hold each decoder's own noise.  The streams with noise bands (ffmpeg's
# defaults) have a second reference by faad, and are judged by spectrum.
set -eu
cd "$(dirname "$0")/data"

FF="ffmpeg -hide_banner -loglevel error -y"

# encode NAME RATE CHANNELS DURATION BITRATE EXPRESSION [ENCODER OPTIONS...]
encode() {
    name=$1 rate=$2 channels=$3 duration=$4 bitrate=$5 expr=$6
    shift 6
    layout=mono
    [ "$channels" = 2 ] && layout=stereo
    $FF -f lavfi -i "aevalsrc=exprs='$expr':sample_rate=$rate:channel_layout=$layout:duration=$duration" \
        -c:a aac $pns -b:a "$bitrate" "$@" -f adts "$name.aac"
    reference "$name" "$channels"
}
pns='-aac_pns 0'

# reference NAME CHANNELS: decodes NAME.aac with ffmpeg into NAME.ref.s16.
reference() {
    name=$1 channels=$2
    # The reference starts with the first access unit's output: ffmpeg trims
    # nothing from an ADTS input (it carries no priming information), which
    # the length check below confirms.
    $FF -i "$name.aac" -f s16le -acodec pcm_s16le "$name.ref.s16"
    python3 - "$name.aac" "$name.ref.s16" "$channels" <<'PY'
import os, sys
data = open(sys.argv[1], 'rb').read()
pos = frames = 0
while pos + 7 <= len(data):
    assert data[pos] == 0xFF and data[pos + 1] & 0xF0 == 0xF0, 'lost sync'
    pos += ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
    frames += 1
assert pos == len(data), 'trailing bytes'
want = frames * 1024 * int(sys.argv[3]) * 2
got = os.path.getsize(sys.argv[2])
assert got == want, f'{sys.argv[2]}: {got} bytes, {frames} frames need {want}'
print(f'{sys.argv[1]}: {frames} frames, {len(data)} bytes')
PY
}

# 44.1 kHz stereo: a rising sweep on both sides (mid/side), a quieter
# detuned partner on the right and noise bursts every 125 ms whose attacks
# force short windows; the top of the sweep invites intensity stereo.
sweep='0.35*sin(2*PI*(100*t+16000*t*t))+if(lt(mod(t,0.125),0.015),0.5*(2*random(0)-1),0)'
encode sweep_noise44s 44100 2 0.5 96k \
    "$sweep|0.8*($sweep)+0.1*sin(2*PI*523*t)+if(lt(mod(t+0.06,0.125),0.01),0.4*(2*random(1)-1),0)"

# 48 kHz mono, the fast coder: a decaying chord struck twice.
encode chord48m_fast 48000 1 0.5 64k \
    '(0.3*sin(2*PI*262*t)+0.25*sin(2*PI*330*t)+0.2*sin(2*PI*392*t)+0.1*sin(2*PI*2093*t))*exp(-6*mod(t,0.25))' \
    -aac_coder fast

# 16 kHz mono: a buzz with gliding pitch and a vowel-like spectral tilt.
encode buzz16m 16000 1 1 24k \
    '0.5*sin(2*PI*(120*t+40*t*t))+0.25*sin(4*PI*(120*t+40*t*t))+0.15*sin(6*PI*(120*t+40*t*t))+0.1*sin(10*PI*(120*t+40*t*t))+0.05*(2*random(0)-1)'

# 8 kHz stereo: different tones on each side with a little noise.
encode tones8s 8000 2 1 24k \
    '0.4*sin(2*PI*440*t)+0.05*(2*random(0)-1)|0.4*sin(2*PI*660*t)*(0.5+0.5*sin(2*PI*3*t))+0.05*(2*random(1)-1)'

# The README's sample: 22.05 kHz stereo, plucked notes of a little tune over
# a soft pad, the two panned apart.
pluck='0.45*sin(2*PI*(220*pow(2,floor(mod(t*6,4))/4))*t)*exp(-8*mod(t,1/6))'
pad='0.12*sin(2*PI*110*t)+0.08*sin(2*PI*165*t)'
encode sample 22050 2 1 64k "0.8*($pluck)+$pad|0.5*($pluck)+$pad+0.05*sin(2*PI*1320*t)"

# 64 kHz stereo, 24 access units of random but valid syntax that ffmpeg's
# encoder never writes: short windows in one to eight groups, pulses, three TNS
# filters in a window, intensity under a mid/side mask of 1, channel pairs
# without a common window (see the generator for the whole list).
# Dense noise at a high rate: frames of up to 1000 bytes, so that four blocks
# to a frame go beyond 2004 bytes.
encode dense48s 48000 2 0.3 320k \
    '0.5*(2*random(0)-1)|0.3*(2*random(1)-1)+0.3*sin(2*PI*3000*t)'

python3 ../make_syntax_stream.py 2 2 24 42 syntax64s.aac
reference syntax64s 2

# ---------------------------------------------------------------------------
# Streams with noise bands (perceptual noise substitution, ffmpeg's default):
# NAME.ref.s16 by ffmpeg, NAME.ref2.s16 by faad.  32 kHz, as faad decodes
# streams of 24 kHz and below as implicit SBR, at twice the rate.

# second_reference NAME CHANNELS: decodes NAME.aac with faad into
# NAME.ref2.s16.  faad leaves out the first access unit's output, which is
# put back as zeros, and decodes mono to two equal channels, of which the
# first is kept; the result has the length of NAME.ref.s16.
second_reference() {
    faad -q -f 2 -o "$1.faad.raw" "$1.aac" >/dev/null
    python3 - "$1" "$2" <<'PY'
import array, os, sys
name, channels = sys.argv[1], int(sys.argv[2])
pcm = array.array('h', open(name + '.faad.raw', 'rb').read())
if channels == 1:
    assert pcm[0::2] == pcm[1::2], 'faad: the two channels of a mono stream differ'
    pcm = pcm[0::2]
pcm = array.array('h', bytes(2 * 1024 * channels)) + pcm
assert 2 * len(pcm) == os.path.getsize(name + '.ref.s16'), 'faad: length differs from ffmpeg'
open(name + '.ref2.s16', 'wb').write(pcm.tobytes())
PY
    rm "$1.faad.raw"
}

# noise_encode NAME RATE CHANNELS DURATION BITRATE EXPRESSION: encode with
# ffmpeg's defaults, both references.
noise_encode() {
    pns=
    encode "$@"
    pns='-aac_pns 0'
    second_reference "$1" "$3"
}

# noise_mark NAME SOURCE MODE CHANNELS: NAME.aac is SOURCE.aac with ms_used set
# on its noise bands (mark_noise_ms.py MODE), both references.
noise_mark() {
    python3 ../mark_noise_ms.py "$2.aac" "$1.aac" "$3"
    reference "$1" "$4"
    second_reference "$1" "$4"
}

# 32 kHz mono: a pulsing tone and its fifth over hiss, which the encoder
# codes as noise above a few kHz.
noise_encode hiss32m 32000 1 1.5 48k \
    '0.3*sin(2*PI*300*t)*(0.6+0.4*sin(2*PI*2*t))+0.15*sin(2*PI*900*t)+0.08*(2*random(0)-1)'

# 32 kHz stereo: a tone on each side, hiss shared by both (noise in both
# channels) and hiss of each side's own.
noise_encode hiss32s 32000 2 1 64k \
    '0.3*sin(2*PI*220*t)+0.1*sin(2*PI*660*t)+0.1*(2*random(0)-1)+0.05*(2*random(2)-1)|0.25*sin(2*PI*330*t)+0.1*(2*random(0)-1)+0.05*(2*random(1)-1)'

# ffmpeg's encoder never sets ms_used on noise bands, where the standard has
# the noise of a band that is noise in both channels correlated (faad does
# so, ffmpeg does not) and no mid/side in a band that is noise in one channel
# (ffmpeg skips it, faad only where the first channel is noise).  Two
# rewrites set the flag there, so that each rule meets the one reference that
# follows it: hiss32s with the flag on its bands of noise in both channels,
# and a stream of high tones on the left over hiss on the right with the flag
# on the bands of noise in one channel.
noise_mark hiss32s_msboth hiss32s both 2
noise_encode bells32s 32000 2 1 64k \
    '0.3*sin(2*PI*220*t)+0.05*sin(2*PI*5000*t)+0.05*sin(2*PI*7500*t)+0.04*sin(2*PI*11000*t)+0.03*(2*random(0)-1)|0.25*sin(2*PI*330*t)+0.03*(2*random(0)-1)+0.1*(2*random(1)-1)'
noise_mark bells32s_msone bells32s one 2
rm bells32s.aac bells32s.ref.s16 bells32s.ref2.s16

# ---------------------------------------------------------------------------
# MP4-family files for the MP4 reader and the access-unit sources.

# m4a_encode NAME RATE CHANNELS SAMPLES BITRATE EXPRESSION [MUXER OPTIONS...]
# Encodes SAMPLES samples per channel straight into an M4A file.  ffmpeg's
# encoder primes with 1024 samples, which the edit list skips, and its last
# access unit is padded, which the last time-to-sample delta leaves out.
m4a_encode() {
    name=$1 rate=$2 channels=$3 samples=$4 bitrate=$5 expr=$6
    shift 6
    layout=mono
    [ "$channels" = 2 ] && layout=stereo
    $FF -f lavfi -i "aevalsrc=exprs='$expr':sample_rate=$rate:channel_layout=$layout:duration=1" \
        -af "atrim=end_sample=$samples" -c:a aac -aac_pns 0 -b:a "$bitrate" "$@" "$name.m4a"
    $FF -i "$name.m4a" -f s16le -acodec pcm_s16le "$name.ref.s16"
    # ffmpeg (5.1) trims the priming but not the padding: its decode holds
    # whole access units after the skipped first one.
    python3 - "$name.ref.s16" "$channels" "$samples" <<'PY'
import os, sys
per_channel = os.path.getsize(sys.argv[1]) // (2 * int(sys.argv[2]))
want = -(-(int(sys.argv[3]) + 1024) // 1024) * 1024 - 1024
assert per_channel == want, f'{sys.argv[1]}: {per_channel} samples per channel, expected {want}'
print(f'{sys.argv[1]}: {per_channel} samples per channel')
PY
}

# m4a_remux NAME FORMAT EXTENSION: puts the ADTS stream NAME.aac into an MP4
# container unchanged; ffmpeg's decode of it must be the ADTS stream's
# reference, which the test uses for both.
m4a_remux() {
    $FF -i "$1.aac" -c:a copy -f "$2" "$1_remux.$3"
    $FF -i "$1_remux.$3" -f s16le -acodec pcm_s16le "$1_remux.tmp.s16"
    cmp "$1_remux.tmp.s16" "$1.ref.s16"
    rm "$1_remux.tmp.s16"
}

# 16 kHz mono, 4800 samples: the end falls inside an access unit.
m4a_encode enc_sweep16m 16000 1 4800 32k '0.4*sin(2*PI*(200*t+3000*t*t))'
# 11.025 kHz stereo, exactly four access units, the index in front.
m4a_encode enc_tones11s 11025 2 4096 32k \
    '0.3*sin(2*PI*330*t)+0.02*(2*random(0)-1)|0.3*sin(2*PI*495*t)*(0.6+0.4*sin(2*PI*5*t))' \
    -movflags +faststart
m4a_remux tones8s ipod m4a
m4a_remux buzz16m 3gp 3gp

# Audio the reader must refuse, kept tiny: another codec in each of two
# ways (its own sample entry; MP3 inside 'mp4a').
tiny='aevalsrc=exprs=0.3*sin(2*PI*440*t):sample_rate=8000:duration=0.05'
$FF -f lavfi -i "$tiny" -c:a alac bad_alac.m4a
$FF -f lavfi -i "$tiny" -ar 16000 -c:a libmp3lame -b:a 8k -f mp4 bad_mp3.mp4

# ---------------------------------------------------------------------------
# Multichannel streams, in data/multichannel, apart from the streams every
# test of mono and stereo decodes: 32 kHz, a quarter of a
# second, ffmpeg's encoder for each channel layout it writes as a channel
# configuration (3.0, 4.0, 5.0, 5.1, 7.1: configurations 3 to 7) and one it
# writes with a program config element (5.1(side)).  NAME.ref.s16 is
# ffmpeg's decode, NAME.ref2.s16 faad's (its missing first access unit put
# back as zeros), both with their channels in the order of the channel mask
# (FL FR FC LFE BL BR FLC FRC BC SL SR, channels without a speaker last),
# which ORDER gives as the ffmpeg channel of each; faad's own order is found
# by matching its channels to ffmpeg's, and the two must agree within 1.
mkdir -p multichannel

# multichannel NAME LAYOUT ORDER BITRATE EXPRESSION
multichannel() {
    name=$1 layout=$2 order=$3 bitrate=$4 expr=$5
    $FF -f lavfi \
        -i "aevalsrc=exprs='$expr':sample_rate=32000:channel_layout=$layout:duration=0.25" \
        -c:a aac -aac_pns 0 -b:a "$bitrate" -f adts "multichannel/$name.aac"
    $FF -i "multichannel/$name.aac" -f s16le -acodec pcm_s16le "multichannel/$name.ffmpeg.raw"
    faad -q -f 2 -o "multichannel/$name.faad.raw" "multichannel/$name.aac" >/dev/null
    python3 - "multichannel/$name" "$order" <<'PY'
import array, sys
name, order = sys.argv[1], [int(c) for c in sys.argv[2].split(',')]
n = len(order)
ffmpeg = array.array('h', open(name + '.ffmpeg.raw', 'rb').read())
faad = array.array('h', bytes(2 * 1024 * n)) + array.array('h', open(name + '.faad.raw', 'rb').read())
assert len(ffmpeg) == len(faad) and len(ffmpeg) % (1024 * n) == 0, 'lengths differ'
ff = [ffmpeg[c::n] for c in range(n)]
fa = [faad[c::n] for c in range(n)]
def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a[1024:], b[1024:]))
# faad's channel that matches each of ffmpeg's, within 1 in every sample
# after the first access unit.
match = [min(range(n), key=lambda k: distance(ff[c], fa[k])) for c in range(n)]
assert sorted(match) == list(range(n)), f'faad channels {match}'
for c in range(n):
    worst = max(abs(x - y) for x, y in zip(ff[c][1024:], fa[match[c]][1024:]))
    assert worst <= 1, f'ffmpeg channel {c} and faad differ by {worst}'
def interleave(channels):
    out = array.array('h', bytes(2 * len(channels) * len(channels[0])))
    for i, ch in enumerate(channels):
        out[i::len(channels)] = ch
    return out
open(name + '.ref.s16', 'wb').write(interleave([ff[c] for c in order]).tobytes())
open(name + '.ref2.s16', 'wb').write(interleave([fa[match[c]] for c in order]).tobytes())
print(f'{name}.aac: {len(ffmpeg) // (1024 * n)} frames, faad channels {match}')
PY
    rm "multichannel/$name.ffmpeg.raw" "multichannel/$name.faad.raw"
}

# Each channel its own tones; the front pair shares a sweep (mid/side), the
# back and side pairs bursts of noise (short windows), the LFE a low hum.
front='0.25*sin(2*PI*(200*t+3000*t*t))'
fl="0.2*sin(2*PI*440*t)+$front"
fr="0.2*sin(2*PI*554*t)+0.8*($front)"
fc='0.3*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*6*t))+0.1*sin(2*PI*2640*t)'
lfe='0.4*sin(2*PI*50*t)+0.2*sin(2*PI*75*t)'
burst() { echo "if(lt(mod(t+$1,0.08),0.01),0.3*(2*random($2)-1),0)"; }
bl="0.2*sin(2*PI*660*t)+$(burst 0 0)"
br="0.2*sin(2*PI*880*t)+$(burst 0.02 1)"
bc="0.25*sin(2*PI*990*t)+$(burst 0.04 2)"
sl="0.2*sin(2*PI*1320*t)+$(burst 0.01 3)"
sr="0.2*sin(2*PI*1760*t)+$(burst 0.03 4)"

multichannel c3_32k 3.0 0,1,2 96k "$fl|$fr|$fc"
multichannel c4_32k 4.0 0,1,2,3 128k "$fl|$fr|$fc|$bc"
multichannel c5_32k 5.0 0,1,2,3,4 160k "$fl|$fr|$fc|$bl|$br"
multichannel c6_32k 5.1 0,1,2,3,4,5 192k "$fl|$fr|$fc|$lfe|$bl|$br"
# Configuration 7: ffmpeg names its second pair SL SR and places it last, as
# the channel mask places the pair beside the centre (FLC FRC).
multichannel c7_32k 7.1 0,1,2,3,4,5,6,7 256k "$fl|$fr|$fc|$lfe|$bl|$br|$sl|$sr"
# A program config element: front a pair and a single channel, side a single
# channel (ffmpeg's place for the LFE of this layout, which has no speaker in
# the channel mask and goes last), back a pair.
multichannel pce51side_32k '5.1(side)' 0,1,2,4,5,3 192k "$fl|$fr|$fc|$lfe|$sl|$sr"
# Stereo at their rate, which the tests put before c6_32k for a stream whose
# channels change from two to six.
multichannel s2_32k stereo 0,1 64k "$fl|$fr"

# The same streams in M4A, their access units unchanged: ffmpeg's muxer
# writes an AudioSpecificConfig of the channel configuration, or for
# pce51side_32k of configuration 0 with the program config of its first
# frame, and no edit list; its decode of each is that of the ADTS stream,
# whose references serve both.
for name in c3_32k c4_32k c5_32k c6_32k c7_32k pce51side_32k; do
    $FF -i "multichannel/$name.aac" -c:a copy -f ipod "multichannel/$name.m4a"
    $FF -i "multichannel/$name.aac" -f s16le -acodec pcm_s16le "multichannel/$name.adts.tmp"
    $FF -i "multichannel/$name.m4a" -f s16le -acodec pcm_s16le "multichannel/$name.m4a.tmp"
    cmp "multichannel/$name.adts.tmp" "multichannel/$name.m4a.tmp"
    rm "multichannel/$name.adts.tmp" "multichannel/$name.m4a.tmp"
done

# Coupling channel elements, which no encoder at hand writes: written by
# make_syntax_stream.py (three channels of random long-window syntax and a
# coupling channel element in every frame that couples to all three, as a
# program config element names them), dependently switched (before or after
# TNS) and independently switched.  faad applies no coupling ("not yet
# implemented"): ffmpeg's decode is the only reference, in the order FL FR FC
# both decoders give.
coupled() {
    python3 ../make_syntax_stream.py "$2" 5 12 "$3" "multichannel/$1.aac"
    $FF -i "multichannel/$1.aac" -f s16le -acodec pcm_s16le "multichannel/$1.ref.s16"
    python3 - "multichannel/$1" <<'PY'
import os, sys
size = os.path.getsize(sys.argv[1] + '.ref.s16')
assert size == 12 * 1024 * 3 * 2, f'{sys.argv[1]}.ref.s16: {size} bytes'
PY
}
coupled coupled32_dependent coupled 7
coupled coupled32_independent coupled_independent 8
