#!/usr/bin/env python3
"""Sets ms_used on the noise bands of an AAC-LC ADTS stream's channel pairs.

Usage: mark_noise_ms.py IN OUT {both|one}

ffmpeg's encoder never sets ms_used on a band coded with NOISE_HCB, so its
streams leave two rules of ISO/IEC 14496-3 4.6.13 untried: a band that is noise
in both channels under ms_used carries the same noise in both (correlated
noise), and mid/side is not applied to noise bands. This rewrites the
ms_used bits of every channel pair with a common window and ms_mask_present 1:
`both` sets the flag on every band that is noise in both channels, `one` on
every band that is noise in one channel and coded with a spectral codebook
(1..11) in the other. Every other bit stays as it is, so the stream keeps its
length and its frame sizes. Frames are parsed as far as the second channel's
section data; streams with CRCs (which would no longer hold), program config
or coupling elements, prediction or gain control are refused.
"""
import sys

from make_syntax_stream import BOOKS, EIGHT_SHORT, QUADS, SWB, UNSIGNED

# book -> (length, codeword) -> values
CODES = {book: {(length, code): values for values, (code, length) in entries.items()}
         for book, entries in BOOKS.items()}
ZERO, NOISE, INTENSITY2, INTENSITY = 0, 13, 14, 15


class Bits:
    def __init__(self, data):
        self.data = bytearray(data)
        self.pos = 0

    def get(self, n):
        v = 0
        for _ in range(n):
            v = v << 1 | (self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1
            self.pos += 1
        return v

    def codeword(self, book):
        code = length = 0
        while True:
            code = code << 1 | self.get(1)
            length += 1
            values = CODES[book].get((length, code))
            if values is not None:
                return values
            if length > 19:
                raise ValueError('no codeword')

    def set_bit(self, pos, bit):
        mask = 0x80 >> (pos & 7)
        self.data[pos >> 3] = (self.data[pos >> 3] & ~mask) | (mask if bit else 0)


def ics_info(r):
    r.get(1)
    sequence = r.get(2)
    r.get(1)
    if sequence == EIGHT_SHORT:
        max_sfb = r.get(4)
        grouping = r.get(7)
        lengths = [1]
        for i in range(7):
            if grouping >> (6 - i) & 1:
                lengths[-1] += 1
            else:
                lengths.append(1)
        return sequence, max_sfb, lengths
    max_sfb = r.get(6)
    if r.get(1):
        raise ValueError('prediction data')
    return sequence, max_sfb, [1]


def ics(r, sfi, info, parse_spectrum):
    """One individual_channel_stream; returns its band codebooks per group."""
    r.get(8)  # global_gain
    if info is None:
        info = ics_info(r)
    sequence, max_sfb, lengths = info
    short = sequence == EIGHT_SHORT
    swb = SWB[(sfi, 'short' if short else 'long')]
    bits, escape = (3, 7) if short else (5, 31)
    sections = []
    band_cb = []
    for _ in lengths:
        k, group, cbs = 0, [], []
        while k < max_sfb:
            cb = r.get(4)
            n = 0
            while True:
                step = r.get(bits)
                n += step
                if step != escape:
                    break
            group.append((cb, k, k + n))
            cbs += [cb] * n
            k += n
        sections.append(group)
        band_cb.append(cbs)
    if not parse_spectrum:
        return band_cb
    first_noise = True
    for cbs in band_cb:
        for cb in cbs:
            if cb == ZERO:
                continue
            if cb == NOISE and first_noise:
                r.get(9)
                first_noise = False
            else:
                r.codeword(0)
    if r.get(1):  # pulse_data
        count = r.get(2)
        r.get(6)
        r.get(9 * (count + 1))
    if r.get(1):  # tns_data
        for _ in range(8 if short else 1):
            filters = r.get(1 if short else 2)
            if filters:
                resolution = r.get(1)
                for _ in range(filters):
                    r.get(4 if short else 6)
                    order = r.get(3 if short else 5)
                    if order:
                        r.get(1)
                        compress = r.get(1)
                        r.get(order * (resolution + 3 - compress))
    if r.get(1):
        raise ValueError('gain control data')
    for windows, group in zip(lengths, sections):
        for cb, start, end in group:
            if cb in (ZERO, NOISE, INTENSITY2, INTENSITY) or cb == 12:
                continue
            count = windows * (swb[end] - swb[start])
            step = 4 if cb in QUADS else 2
            for _ in range(count // step):
                values = r.codeword(cb)
                if cb in UNSIGNED:
                    for v in values:
                        if v:
                            r.get(1)
                if cb == 11:
                    for v in values:
                        if v == 16:
                            n = 0
                            while r.get(1):
                                n += 1
                            r.get(n + 4)
    return band_cb


def mark(r, sfi, mode):
    """Parses one raw_data_block and sets the chosen ms_used bits."""
    while True:
        element = r.get(3)
        if element == 7:
            return
        if element == 0:
            r.get(4)
            ics(r, sfi, None, True)
        elif element == 1:
            r.get(4)
            if not r.get(1):
                ics(r, sfi, None, True)
                ics(r, sfi, None, True)
                continue
            info = ics_info(r)
            mask = r.get(2)
            flags = r.pos
            r.pos += len(info[2]) * info[1] if mask == 1 else 0
            left = ics(r, sfi, info, True)
            right = ics(r, sfi, info, mask != 1)
            if mask != 1:
                continue
            at = flags
            for lcb, rcb in zip(left, right):
                for a, b in zip(lcb, rcb):
                    noise = (a == NOISE) + (b == NOISE)
                    coded = 1 <= a <= 11 or 1 <= b <= 11
                    if (mode == 'both' and noise == 2) or (mode == 'one' and noise == 1 and coded):
                        r.set_bit(at, 1)
                    at += 1
            return  # nothing this script needs follows the pair
        elif element == 4:
            r.get(4)
            align = r.get(1)
            count = r.get(8)
            if count == 255:
                count += r.get(8)
            if align:
                r.pos = (r.pos + 7) & ~7
            r.pos += 8 * count
        elif element == 6:
            count = r.get(4)
            if count == 15:
                count += r.get(8) - 1
            r.pos += 8 * count
        else:
            raise ValueError(f'element {element} not handled')


def main():
    source, target, mode = sys.argv[1:]
    assert mode in ('both', 'one')
    data = bytearray(open(source, 'rb').read())
    pos = 0
    while pos < len(data):
        assert data[pos] == 0xFF and data[pos + 1] & 0xF0 == 0xF0, 'lost sync'
        assert data[pos + 1] & 1, 'a CRC protects the frame'
        sfi = (data[pos + 2] >> 2) & 15
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        r = Bits(data[pos + 7:pos + length] + b'\0' * 8)
        mark(r, sfi, mode)
        data[pos + 7:pos + length] = r.data[:length - 7]
        pos += length
    open(target, 'wb').write(data)


if __name__ == '__main__':
    main()
