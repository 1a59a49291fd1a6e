#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets from ADTS streams.

usage: make_seeds.py OUTDIR STREAM...

OUTDIR/frame/ gets one file per access unit (first byte: the sampling
frequency index, then the access unit) and the first LOAS element of each
stream (for libvellaac's LOAS decoders), OUTDIR/adts/ the first few kilobytes
of each stream behind a read-size byte of 0 (and its first frames with junk
around each), OUTDIR/media_object/ the first frames of each stream as media
object buffers (whole ADTS frames, bare access units, bare units with one
beginning with the syncword, the two kinds mixed, and LOAS elements, under
a type of the stream's channels and for more than two also its stereo
downmix), each
behind a 2-byte length and a control byte, OUTDIR/mp4/ the first frames of each stream in
three MP4 layouts (and any MP4-family STREAM as it is), OUTDIR/loas/,
OUTDIR/matroska/ and OUTDIR/adif/ the first frames of each stream in those
containers (the LOAS and ADIF seeds behind a read-size byte; the Matroska
ones also without CodecPrivate and with header stripping), OUTDIR/ts/,
OUTDIR/flv/ and OUTDIR/caf/ the same in MPEG-TS (behind a byte choosing the
packet size and read size), FLV (behind a read-size byte) and CAF, and
OUTDIR/file/ all of those containers' seeds as plain files.
"""
import os
import random
import struct
import sys

MP4_EXTENSIONS = (".m4a", ".m4b", ".mp4", ".3gp")
# The sampling frequencies of the indices, 0 for the reserved ones.
RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000,
         7350, 0, 0, 0]


def frames(data):
    pos = 0
    while pos + 7 <= len(data):
        if data[pos] != 0xFF or (data[pos + 1] & 0xF6) != 0xF0:
            pos += 1
            continue
        protection_absent = data[pos + 1] & 1
        sf_index = (data[pos + 2] >> 2) & 15
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        header = 7 if protection_absent else 9
        if length < header or pos + length > len(data):
            break
        yield sf_index, data[pos + header:pos + length], data[pos:pos + length]
        pos += length


def media_object_seed(selector, buffers):
    out = bytearray(selector)
    for i, buffer in enumerate(buffers):
        # TIME flag; every third output buffer first fails SetLength.
        control = 0x02 | (0x20 if i % 3 == 2 else 0)
        out += len(buffer).to_bytes(2, "big") + bytes([control]) + buffer
    return bytes(out)


def box(kind, *parts):
    body = b"".join(parts)
    return struct.pack(">I4s", 8 + len(body), kind) + body


def full_box(kind, version, *parts):
    return box(kind, struct.pack(">I", version << 24), *parts)


def descriptor(tag, body):
    n = len(body)
    size = bytes([0x80 | (n >> 21) & 0x7F, 0x80 | (n >> 14) & 0x7F, 0x80 | (n >> 7) & 0x7F, n & 0x7F])
    return bytes([tag]) + size + body


def mp4(units, sf_index, channels, moov_first, per_chunk, wave_depth=0):
    """A minimal M4A file of the access units: the chunks hold per_chunk
    units each, with 64-bit offsets when the index comes first, and an edit
    list skipping a priming frame; the ES descriptor inside wave_depth
    QuickTime 'wave' boxes."""
    rate = RATES[sf_index] or 44100
    asc = struct.pack(">H", (2 << 11) | (sf_index << 7) | (channels << 3))
    dc = bytes([0x40, 0x15]) + bytes(11) + descriptor(5, asc)
    es = struct.pack(">HB", 1, 0) + descriptor(4, dc) + descriptor(6, b"\x02")
    esds = full_box(b"esds", 0, descriptor(3, es))
    for _ in range(wave_depth):
        esds = box(b"wave", esds)
    # The sample entry's rate is 16.16 fixed point: rates above 65535 Hz do
    # not fit, and writers leave what fits (the esds tells the real rate).
    entry = box(b"mp4a", bytes(6), struct.pack(">HHHIHHHHI", 1, 0, 0, 0, channels, 16, 0, 0,
                                               (rate & 0xFFFF) << 16), esds)
    chunks = [units[i:i + per_chunk] for i in range(0, len(units), per_chunk)]
    payload = b"".join(b"".join(c) for c in chunks)
    runs = [(1, len(chunks[0]))]
    if len(chunks) > 1 and len(chunks[-1]) != len(chunks[0]):
        runs.append((len(chunks), len(chunks[-1])))
    n = len(units)

    def moov(base):
        offsets, at = [], base
        for c in chunks:
            offsets.append(at)
            at += sum(len(u) for u in c)
        if moov_first:
            stco = full_box(b"co64", 0, struct.pack(">I", len(offsets)),
                            b"".join(struct.pack(">Q", o) for o in offsets))
        else:
            stco = full_box(b"stco", 0, struct.pack(">I", len(offsets)),
                            b"".join(struct.pack(">I", o) for o in offsets))
        stbl = box(b"stbl",
                   full_box(b"stsd", 0, struct.pack(">I", 1), entry),
                   full_box(b"stts", 0, struct.pack(">III", 1, n, 1024)),
                   full_box(b"stsc", 0, struct.pack(">I", len(runs)),
                            b"".join(struct.pack(">III", *run, 1) for run in runs)),
                   full_box(b"stsz", 0, struct.pack(">II", 0, n),
                            b"".join(struct.pack(">I", len(u)) for u in units)),
                   stco)
        mdia = box(b"mdia",
                   full_box(b"mdhd", 0, struct.pack(">IIIII", 0, 0, rate, n * 1024, 0)),
                   full_box(b"hdlr", 0, struct.pack(">I4s", 0, b"soun"), bytes(13)),
                   box(b"minf", stbl))
        elst = full_box(b"elst", 0, struct.pack(">IIIHH", 1, (n - 1) * 1024, 1024, 1, 0))
        trak = box(b"trak", full_box(b"tkhd", 0, struct.pack(">III", 0, 0, 1), bytes(68)),
                   box(b"edts", elst), mdia)
        return box(b"moov", full_box(b"mvhd", 0, struct.pack(">III", 0, 0, rate), bytes(84)),
                   trak)

    ftyp = box(b"ftyp", b"M4A ", bytes(4), b"isom")
    mdat_header = 8
    if moov_first:
        size = len(moov(0))
        return ftyp + moov(len(ftyp) + size + mdat_header) + box(b"mdat", payload)
    return ftyp + box(b"mdat", payload) + moov(len(ftyp) + mdat_header)

class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def bytes(self):
        self.align()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2)
                     for i in range(0, len(self.bits), 8))


def loas(units, sf_index, channels, version):
    out = b""
    for i, unit in enumerate(units):
        b = Bits()
        same = i % 4 != 0
        b.put(same, 1)
        if not same:
            b.put(version, 1)
            if version:
                b.put(0, 1)
                b.put(0, 2)
                b.put(0xFF, 8)
            b.put(1, 1)
            b.put(0, 6)
            b.put(0, 4)
            b.put(0, 3)
            if version:
                b.put(0, 2)
                b.put(16, 8)
            b.put(2, 5)
            b.put(sf_index, 4)
            b.put(channels, 4)
            b.put(0, 3)
            b.put(0, 3)
            b.put(0xFF, 8)
            b.put(0, 2)
        n = len(unit)
        while n >= 255:
            b.put(255, 8)
            n -= 255
        b.put(n, 8)
        for x in unit:
            b.put(x, 8)
        element = b.bytes()
        out += bytes([0x56, 0xE0 | (len(element) >> 8), len(element) & 0xFF]) + element
    return out


def adif(units, sf_index, channels):
    b = Bits()
    for c in b"ADIF":
        b.put(c, 8)
    b.put(0, 3)
    b.put(1, 1)
    b.put(64000, 23)
    b.put(0, 4)
    b.put(0, 4)
    b.put(1, 2)
    b.put(sf_index, 4)
    b.put(1, 4)
    b.put(0, 4 + 4 + 2 + 3 + 4 + 3)
    b.put(1 if channels == 2 else 0, 1)
    b.put(0, 4)
    b.align()
    b.put(0, 8)
    return b.bytes() + b"".join(units)


def ebml(element_id, body):
    n = len(body)
    size = bytes([0x10, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF])
    return element_id.to_bytes((element_id.bit_length() + 7) // 8, "big") + size + body


def ebml_uint(element_id, value):
    return ebml(element_id, value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big"))


def matroska(units, sf_index, channels, laced, codec_private=True, stripped=False):
    """With codec_private False the track is the old CodecID that names the
    profile, its rate and channels in the Audio element.  With stripped every
    unit is behind a data stream element of two bytes whose header is
    stripped (ContentCompAlgo 3), so that the units decode only with it
    restored."""
    asc = bytes([0x10 | (sf_index >> 1), ((sf_index & 1) << 7) | (channels << 3)])
    header = ebml(0x1A45DFA3, ebml(0x4282, b"matroska") + ebml_uint(0x4287, 4))
    audio = ebml_uint(0x9F, channels)
    if codec_private:
        track = ebml_uint(0xD7, 1) + ebml_uint(0x83, 2) + ebml(0x86, b"A_AAC") + ebml(0x63A2, asc)
    else:
        track = ebml_uint(0xD7, 1) + ebml_uint(0x83, 2) + ebml(0x86, b"A_AAC/MPEG4/LC")
        audio += ebml(0xB5, struct.pack(">d", RATES[sf_index]))
    if stripped:
        compression = ebml_uint(0x4254, 3) + ebml(0x4255, b"\x81\x02")
        track += ebml(0x6D80, ebml(0x6240, ebml(0x5034, compression)))
        units = [b"hs" + u for u in units]
    track += ebml(0xE1, audio)
    tracks = ebml(0x1654AE6B, ebml(0xAE, track))
    blocks = b""
    if laced:
        sizes = b"".join(bytes([255] * (len(u) // 255) + [len(u) % 255]) for u in units[:-1])
        blocks = ebml(0xA3, bytes([0x81, 0, 0, 0x82, len(units) - 1]) + sizes + b"".join(units))
    else:
        blocks = b"".join(ebml(0xA3, bytes([0x81, 0, i, 0x80]) + u) for i, u in enumerate(units))
    cluster = ebml(0x1F43B675, ebml_uint(0xE7, 0) + blocks)
    return header + ebml(0x18538067, tracks + cluster)


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def psi_section(table_id, table_id_extension, body):
    length = 5 + len(body) + 4
    s = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF]) + struct.pack(
        ">HBBB", table_id_extension, 0xC1, 0, 0) + body
    return s + struct.pack(">I", crc32_mpeg(s))


def ts_packets(pid, payload, start, counter, m2ts):
    """The packets of payload on pid from continuity counter on, stuffed by
    adaptation fields."""
    out = b""
    at = 0
    while at < len(payload) or at == 0:
        chunk = payload[at:at + 184]
        header = bytes([0x47, (0x40 if start and at == 0 else 0) | (pid >> 8), pid & 0xFF])
        if len(chunk) < 184:
            stuffing = 183 - len(chunk)
            field = bytes([stuffing]) + (bytes([0]) + b"\xff" * (stuffing - 1) if stuffing else b"")
            packet = header + bytes([0x30 | counter]) + field + chunk
        else:
            packet = header + bytes([0x10 | counter]) + chunk
        out += (b"\0" * 4 if m2ts else b"") + packet
        counter = (counter + 1) & 15
        at += 184
    return out, counter


def mpeg_ts(frames, stream_type, m2ts=False):
    """One program of one audio stream (PID 0x101) of the ADTS frames (or LOAS
    elements), two to a PES packet."""
    pat = psi_section(0, 1, struct.pack(">HH", 1, 0xE000 | 0x1000))
    pmt = psi_section(2, 1, struct.pack(">HH", 0xE101, 0xF000) +
                      bytes([stream_type]) + struct.pack(">HH", 0xE101, 0xF000))
    out = ts_packets(0, b"\0" + pat, True, 0, m2ts)[0]
    out += ts_packets(0x1000, b"\0" + pmt, True, 0, m2ts)[0]
    counter = 0
    for i in range(0, len(frames), 2):
        es = b"".join(frames[i:i + 2])
        pts = 90000 + i * 1920
        pes = bytes([0, 0, 1, 0xC0]) + struct.pack(">H", 8 + len(es)) + bytes([0x80, 0x80, 5]) + bytes([
            0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, 0x01 | ((pts >> 14) & 0xFE),
            (pts >> 7) & 0xFF, 0x01 | ((pts << 1) & 0xFE)]) + es
        packets, counter = ts_packets(0x101, pes, True, counter, m2ts)
        out += packets
    return out


def flv(units, sf_index, channels):
    def tag(kind, data, time):
        return (bytes([kind]) + len(data).to_bytes(3, "big") + (time & 0xFFFFFF).to_bytes(3, "big") +
                bytes([time >> 24, 0, 0, 0]) + data + (11 + len(data)).to_bytes(4, "big"))
    asc = bytes([0x10 | (sf_index >> 1), ((sf_index & 1) << 7) | (channels << 3)])
    out = b"FLV\x01\x05" + struct.pack(">II", 9, 0)
    out += tag(8, b"\xaf\x00" + asc, 0)
    for i, unit in enumerate(units):
        out += tag(8, b"\xaf\x01" + unit, i * 23)
        if i % 2:
            out += tag(9, b"\x27\x01\0\0\0" + bytes(20), i * 23)
    return out


def caf(units, sf_index, channels):
    rate = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000,
            7350, 0, 0, 0][sf_index] or 44100

    def chunk(kind, body):
        return kind + struct.pack(">q", len(body)) + body
    asc = bytes([0x10 | (sf_index >> 1), ((sf_index & 1) << 7) | (channels << 3)])
    dc = bytes([0x40, 0x15]) + bytes(11) + descriptor(5, asc)
    cookie = descriptor(3, struct.pack(">HB", 0, 0) + descriptor(4, dc) + descriptor(6, b"\x02"))
    desc = struct.pack(">d4sIIIII", rate, b"aac ", 0, 0, 1024, channels, 0)
    sizes = b""
    for u in units:
        n = len(u)
        sizes += (bytes([0x80 | (n >> 7)]) if n >= 128 else b"") + bytes([n & 0x7F])
    pakt = struct.pack(">qqii", len(units), len(units) * 1024 - 2112, 2112, 0) + sizes
    return (b"caff\0\1\0\0" + chunk(b"desc", desc) + chunk(b"kuki", cookie) + chunk(b"pakt", pakt) +
            chunk(b"data", b"\0\0\0\1" + b"".join(units)))


REGISTRY_FILE_SEED = (
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}]\n"
    "@=\"CVellAacDecEmb Class\"\n"
    "\"Merit\"=dword:00990000\n\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}\\InprocServer32]\n"
    "@=\"/usr/lib/it's \\\"here\\\".so\"\n"
    "\"ThreadingModel\"=\"Both\"\n\n"
    "[HKEY_CLASSES_ROOT\\DirectShow\\MediaObjects\\{5c2e81d4-7a39-4f0b-b6e2-93d07c1a4e58}]\n"
    "\"InputTypes\"=hex:61,75,64,73,00,00,10,00,80,00,00,aa,00,38,9b,71,ff,00,00,00,00,\\\n"
    "  00,10,00,80,00,00,aa,00,38,9b,71\n"
    "\"Other\"=hex(7):61,00,00\n"
)


def registry_seeds(out):
    """OUTDIR/registry_file/: a registry file; OUTDIR/registry_script/: the
    module's registry script (first byte 0) and a module path (first byte 1)."""
    os.makedirs(os.path.join(out, "registry_file"), exist_ok=True)
    os.makedirs(os.path.join(out, "registry_script"), exist_ok=True)
    with open(os.path.join(out, "registry_file", "registration"), "wb") as f:
        f.write(REGISTRY_FILE_SEED.encode())
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server",
                          "vellaacdmo.rgs")
    with open(script, "rb") as f:
        text = f.read()
    with open(os.path.join(out, "registry_script", "module_script"), "wb") as f:
        f.write(bytes([0]) + text)
    with open(os.path.join(out, "registry_script", "module_path"), "wb") as f:
        f.write(bytes([1]) + b"/usr/lib/it's %here%/libvellaacdmo.so")


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "frame"), exist_ok=True)
    os.makedirs(os.path.join(out, "adts"), exist_ok=True)
    os.makedirs(os.path.join(out, "media_object"), exist_ok=True)
    os.makedirs(os.path.join(out, "mp4"), exist_ok=True)
    for kind in ("loas", "matroska", "adif", "ts", "flv", "caf"):
        os.makedirs(os.path.join(out, kind), exist_ok=True)
    for path in sys.argv[2:]:
        name = os.path.splitext(os.path.basename(path))[0]
        with open(path, "rb") as f:
            data = f.read()
        if path.lower().endswith(MP4_EXTENSIONS):
            with open(os.path.join(out, "mp4", name), "wb") as f:
                f.write(data)
            continue
        stream = list(frames(data))
        if len(data) >= 7 and data[0] == 0xFF:
            sf_index = (data[2] >> 2) & 15
            channels = ((data[2] & 1) << 2) | (data[3] >> 6)
            units = [unit for _, unit, _ in stream[:12]]
            if units and channels in (1, 2):
                with open(os.path.join(out, "loas", f"{name}_v0"), "wb") as f:
                    f.write(b"\0" + loas(units[:6], sf_index, channels, 0))
                with open(os.path.join(out, "loas", f"{name}_v1"), "wb") as f:
                    f.write(b"\x40" + loas(units[:6], sf_index, channels, 1))
                with open(os.path.join(out, "adif", name), "wb") as f:
                    f.write(b"\0" + adif(units[:6], sf_index, channels))
                with open(os.path.join(out, "matroska", name), "wb") as f:
                    f.write(matroska(units[:6], sf_index, channels, False))
                with open(os.path.join(out, "matroska", f"{name}_laced"), "wb") as f:
                    f.write(matroska(units[:6], sf_index, channels, True))
                with open(os.path.join(out, "matroska", f"{name}_codec_id"), "wb") as f:
                    f.write(matroska(units[:6], sf_index, channels, False, codec_private=False))
                with open(os.path.join(out, "matroska", f"{name}_stripped"), "wb") as f:
                    f.write(matroska(units[:6], sf_index, channels, False, stripped=True))
                wholes = [whole for _, _, whole in stream[:8]]
                with open(os.path.join(out, "ts", f"{name}_adts"), "wb") as f:
                    f.write(b"\0" + mpeg_ts(wholes, 0x0F))
                with open(os.path.join(out, "ts", f"{name}_m2ts"), "wb") as f:
                    f.write(b"\x05" + mpeg_ts(wholes, 0x0F, True))
                with open(os.path.join(out, "ts", f"{name}_latm"), "wb") as f:
                    f.write(b"\0" + mpeg_ts([loas(units[:6], sf_index, channels, 0)], 0x11))
                with open(os.path.join(out, "flv", name), "wb") as f:
                    f.write(b"\0" + flv(units[:6], sf_index, channels))
                with open(os.path.join(out, "caf", name), "wb") as f:
                    f.write(caf(units[:6], sf_index, channels))
            if units:
                for moov_first, per_chunk, wave_depth, suffix in ((False, 1, 0, "tail"),
                                                                  (True, 5, 0, "head"),
                                                                  (True, 3, 2, "wave")):
                    with open(os.path.join(out, "mp4", f"{name}_{suffix}"), "wb") as f:
                        f.write(mp4(units, sf_index, channels, moov_first, per_chunk, wave_depth))
        # Every 7th frame keeps the seed set small while covering window
        # switches and the stream's rate.
        for i, (sf_index, unit, _) in enumerate(stream):
            if i % 7 == 0:
                with open(os.path.join(out, "frame", f"{name}_{i:04d}"), "wb") as f:
                    f.write(bytes([sf_index]) + unit)
        # libvellaac's LOAS decoders (control bit 5): the stream's first LOAS
        # element, which carries the configuration.
        first_frame = stream[0][2] if stream else b""
        configuration = ((first_frame[2] & 1) << 2) | (first_frame[3] >> 6) if stream else 0
        if configuration != 0:
            element = loas([stream[0][1]], stream[0][0], configuration, 0)
            with open(os.path.join(out, "frame", f"{name}_loas"), "wb") as f:
                f.write(bytes([0x20 | stream[0][0]]) + element)
        if stream:
            first = stream[:6]
            sf = first[0][0]
            wholes = [whole for _, _, whole in first]
            units = [unit for _, unit, _ in first]
            # Bare units, one of them beginning with the syncword.
            lookalike = [b"\xff\xf1" + u[2:] if i == 2 else u for i, u in enumerate(units)]
            seeds = {
                "adts": (sf, wholes),
                "raw": (sf | 0x80, units),
                "lookalike": (sf | 0x80, lookalike),
                # The same with a type that declares bare units.
                "declared": (sf | 0xA0, lookalike),
                # ADTS frames and bare units taking turns, in pairs.
                "mixed": (sf | 0x80, [wholes[i] if i % 4 < 2 else units[i]
                                      for i in range(len(first))]),
            }
            channels = ((data[2] & 1) << 2) | (data[3] >> 6)
            if channels in (1, 2):
                # LOAS elements, one a buffer, under MEDIASUBTYPE_MPEG_HEAAC.
                stream_bytes = loas(units, sf, channels, 0)
                elements = []
                while len(stream_bytes) >= 3:
                    n = 3 + (((stream_bytes[1] & 0x1F) << 8) | stream_bytes[2])
                    elements.append(stream_bytes[:n])
                    stream_bytes = stream_bytes[n:]
                seeds["loas"] = (sf | 0x40, elements)
            # The channels of the type from the second byte: those of the
            # stream, and for more than two also their stereo downmix.
            selectors = {}
            if channels == 1:
                selectors = {"": bytes([0])}
            elif channels > 2:
                count = 8 if channels == 7 else channels
                selectors = {"": bytes([count - 1]), "_downmix": bytes([count - 1 | 8])}
            for kind, (selector, buffers) in seeds.items():
                for suffix, extra in (selectors.items() if selectors else [("", b"")]):
                    first = bytes([selector | (0x10 if extra else 0)]) + extra
                    with open(os.path.join(out, "media_object", f"{name}_{kind}{suffix}"),
                              "wb") as f:
                        f.write(media_object_seed(first, buffers))
        with open(os.path.join(out, "adts", name), "wb") as f:
            f.write(bytes([0]) + data[:6000])
        if stream:
            # The first frames with junk in front and after each: resync.
            rng = random.Random(len(data))
            junk = bytearray(rng.randbytes(rng.randint(1, 49)))
            for _, _, whole in stream[:8]:
                junk += whole + rng.randbytes(rng.randint(1, 49))
            with open(os.path.join(out, "adts", f"{name}_junk"), "wb") as f:
                f.write(bytes([0]) + bytes(junk))
    registry_seeds(out)
    file_seeds(out)


def file_seeds(out):
    """OUTDIR/file/: every container's seeds as the files they are, without the
    control byte some of their fuzzers take first, for the file interface."""
    os.makedirs(os.path.join(out, "file"), exist_ok=True)
    for kind, control in (("adts", 1), ("mp4", 0), ("loas", 1), ("matroska", 0), ("adif", 1),
                          ("ts", 1), ("flv", 1), ("caf", 0)):
        folder = os.path.join(out, kind)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()[control:]
            with open(os.path.join(out, "file", f"{kind}_{name}"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
