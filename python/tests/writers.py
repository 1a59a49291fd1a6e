"""Small writers of the containers ffmpeg does not write around AAC: an
ADIF file and a CAF file, made from an ADTS stream's access units."""

import struct


def adts_units(stream):
    """(profile, sampling frequency index, channel configuration) and the
    raw access units of an ADTS stream of one raw data block a frame."""
    units, position, header = [], 0, None
    while position + 7 <= len(stream):
        b = stream[position:position + 7]
        assert b[0] == 0xFF and b[1] & 0xF0 == 0xF0, position
        size = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5)
        header_size = 7 if b[1] & 1 else 9
        header = (b[2] >> 6, (b[2] >> 2) & 0xF, ((b[2] & 1) << 2) | (b[3] >> 6))
        units.append(stream[position + header_size:position + size])
        position += size
    return header, units


class BitWriter:
    def __init__(self):
        self.value, self.bits = 0, 0

    def put(self, value, bits):
        self.value = (self.value << bits) | (value & ((1 << bits) - 1))
        self.bits += bits

    def align(self):
        self.put(0, -self.bits % 8)

    def bytes(self):
        assert self.bits % 8 == 0
        return self.value.to_bytes(self.bits // 8, "big")


def adif(stream):
    """An ADIF file of the stream's blocks: the header with one program
    configuration of one element (a CPE for stereo, an SCE for mono), as
    ISO/IEC 14496-3 1.A.2 lays it out."""
    (profile, index, channels), units = adts_units(stream)
    assert channels in (1, 2)
    w = BitWriter()
    for c in b"ADIF":
        w.put(c, 8)
    w.put(0, 1)  # copyright_id_present
    w.put(0, 2)  # original_copy, home
    w.put(1, 1)  # bitstream_type: variable rate (no buffer fullness)
    w.put(64000, 23)  # bitrate
    w.put(0, 4)  # num_program_config_elements - 1
    w.put(0, 4)  # element_instance_tag
    w.put(profile, 2)  # object_type
    w.put(index, 4)
    w.put(1, 4)  # front channel elements
    w.put(0, 4 + 4 + 2 + 3 + 4)  # side, back, LFE, data, coupling elements
    w.put(0, 3)  # no mixdowns
    w.put(channels - 1, 1)  # front_element_is_cpe
    w.put(0, 4)  # its tag
    w.align()
    w.put(0, 8)  # comment_field_bytes
    return w.bytes() + b"".join(units)


def _descriptor(tag, body):
    n = len(body)
    return bytes([tag, 0x80 | (n >> 21) & 0x7F, 0x80 | (n >> 14) & 0x7F, 0x80 | (n >> 7) & 0x7F,
                  n & 0x7F]) + body


def caf(stream, rates, priming=0, remainder=0):
    """A CAF file of the stream's units: 'desc', the 'kuki' ES descriptor
    with the AudioSpecificConfig, the 'pakt' packet table (priming and
    remainder frames), 'data'.  rates maps sampling frequency indices to
    Hz."""
    (profile, index, channels), units = adts_units(stream)
    config = (((profile + 1) << 11) | (index << 7) | (channels << 3)).to_bytes(2, "big")

    def chunk(kind, body):
        return kind + struct.pack(">q", len(body)) + body

    desc = struct.pack(">d4sIIIII", float(rates[index]), b"aac ", 0, 0, 1024, channels, 0)
    decoder_config = bytes([0x40, 0x15]) + bytes(11) + _descriptor(5, config)
    es = bytes(3) + _descriptor(4, decoder_config) + _descriptor(6, b"\x02")
    table = struct.pack(">qqii", len(units), len(units) * 1024 - priming - remainder, priming,
                        remainder)
    for unit in units:
        n = len(unit)
        if n >= 1 << 14:
            table += bytes([0x80 | n >> 14])
        if n >= 1 << 7:
            table += bytes([0x80 | (n >> 7) & 0x7F])
        table += bytes([n & 0x7F])
    return (b"caff\x00\x01\x00\x00" + chunk(b"desc", desc) + chunk(b"kuki", _descriptor(3, es)) +
            chunk(b"pakt", table) + chunk(b"data", b"\x00\x00\x00\x01" + b"".join(units)))


def flv(stream, encrypted=False):
    """An FLV file of the stream's units: the AAC sequence header (the
    AudioSpecificConfig), then one audio tag a unit; with encrypted the
    tags carry the Filter bit, as encrypted tags do."""
    (profile, index, channels), units = adts_units(stream)
    config = (((profile + 1) << 11) | (index << 7) | (channels << 3)).to_bytes(2, "big")
    out = bytearray(b"FLV\x01\x04\x00\x00\x00\x09" + bytes(4))
    tag_type = 8 | (0x20 if encrypted else 0)
    for number, body in enumerate([b"\x00" + config] + [b"\x01" + u for u in units]):
        payload = b"\xaf" + body  # SoundFormat 10 (AAC), 44 kHz, 16-bit, stereo flags
        stamp = max(number - 1, 0) * 23
        out += bytes([tag_type]) + len(payload).to_bytes(3, "big") + \
            (stamp & 0xFFFFFF).to_bytes(3, "big") + bytes([stamp >> 24]) + bytes(3) + payload
        out += (11 + len(payload)).to_bytes(4, "big")
    return bytes(out)
