#!/usr/bin/env python3
"""Writes a random but valid AAC-LC ADTS stream that uses the syntax encoders
rarely produce: every kind of short-window grouping, pulse data, up to three
TNS filters per long window at the full orders of AAC-LC, mid/side masks 1 and
2, intensity stereo under a mid/side mask of 1, channel pairs with and without
a common window, band counts below the rate's, escapes up to 8191, every
spectral codebook and window shape changes.

Usage: make_syntax_stream.py SAMPLING_FREQUENCY_INDEX CHANNELS FRAMES SEED OUT
       make_syntax_stream.py coupled|coupled_independent SAMPLING_FREQUENCY_INDEX FRAMES SEED OUT

The second form writes three channels with a coupling channel element in
every frame (which no encoder at hand writes), dependently or independently
switched, with a program config element that names them.

The same arguments give the same bytes (Python's seeded random.Random). Used by
tests/make_test_streams.sh, which decodes the result with ffmpeg for the
reference. Two of ffmpeg's choices are steered clear of, so that its decode is
a reference for ISO/IEC 14496-3: window sequences follow the standard's
transitions (ffmpeg windows by the previous sequence as well), and intensity
bands never meet a mid/side mask of 2 (ffmpeg inverts them there). Levels stay
well inside 16 bits, where the two decoders' float rounding cannot add up to a
whole step.
"""
import os
import random
import sys

TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'tables')


def read_tsv(name):
    with open(os.path.join(TABLES, name)) as f:
        return [line.rstrip('\n').split('\t') for line in f if not line.startswith('#')]


# book -> coefficient values -> (codeword, length); book 0 holds the scale
# factor codebook, indexed by (index,).
BOOKS = {}
for book, _, codeword, length, values in read_tsv('huffman_codebooks.tsv'):
    key = tuple(int(v) for v in values.split(','))
    BOOKS.setdefault(int(book), {})[key] = (int(codeword, 16), int(length))
SWB = {(int(i), window): [int(x) for x in offsets.split(',')]
       for i, _, window, _, offsets in read_tsv('band_tables.tsv')}

UNSIGNED = {3, 4, 7, 8, 9, 10, 11}
QUADS = {1, 2, 3, 4}
LARGEST = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 7, 8: 7, 9: 12, 10: 12, 11: 16}
ONLY_LONG, LONG_START, EIGHT_SHORT, LONG_STOP = 0, 1, 2, 3
# The sequences that may follow each one.
NEXT = {ONLY_LONG: [ONLY_LONG, LONG_START], LONG_STOP: [ONLY_LONG, LONG_START],
        LONG_START: [EIGHT_SHORT, LONG_STOP], EIGHT_SHORT: [EIGHT_SHORT, LONG_STOP]}


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        assert 0 <= value < (1 << n), (value, n)
        self.bits.extend((value >> i) & 1 for i in range(n - 1, -1, -1))

    def to_bytes(self):
        while len(self.bits) % 8:
            self.bits.append(0)
        return bytes(int(''.join(map(str, self.bits[i:i + 8])), 2)
                     for i in range(0, len(self.bits), 8))


def put_codeword(w, book, key):
    codeword, length = BOOKS[book][key]
    w.put(codeword, length)


def put_scale_factor_delta(w, delta):
    assert -60 <= delta <= 60
    put_codeword(w, 0, (delta + 60,))


def random_value(r, book, density):
    if r.random() > density:
        return 0
    m = r.randint(1, LARGEST[book])
    if book == 11 and m == 16 and r.random() < 0.5:
        m = r.choice([16, 17, 31, 100, 511, 1000, 2047, 4000, 8191])
    return -m if r.random() < 0.5 else m


def put_values(w, book, values):
    if book == 11:
        put_codeword(w, 11, tuple(min(abs(v), 16) for v in values))
    elif book in UNSIGNED:
        put_codeword(w, book, tuple(abs(v) for v in values))
    else:
        put_codeword(w, book, tuple(values))
        return
    for v in values:
        if v:
            w.put(1 if v < 0 else 0, 1)
    if book == 11:
        for v in values:
            m = abs(v)
            if m >= 16:
                n = m.bit_length() - 5  # escape_prefix ones, then escape_word
                w.put((1 << (n + 1)) - 2, n + 1)
                w.put(m - (1 << (n + 4)), n + 4)


def make_ics_info(r, previous, sfi, sequence=None):
    if sequence is None:
        sequence = r.choice(NEXT[previous])
    info = {'sequence': sequence, 'shape': r.randint(0, 1)}
    if sequence == EIGHT_SHORT:
        bands = len(SWB[(sfi, 'short')]) - 1
        info['max_sfb'] = r.choice([bands, bands, r.randint(0, bands)])
        info['grouping'] = r.choice([0, 127, r.randint(0, 127), r.randint(0, 127)])
    else:
        bands = len(SWB[(sfi, 'long')]) - 1
        info['max_sfb'] = r.choice([bands, r.randint(0, bands), r.randint(bands // 2, bands)])
    return info


def put_ics_info(w, info):
    w.put(0, 1)  # ics_reserved_bit
    w.put(info['sequence'], 2)
    w.put(info['shape'], 1)
    if info['sequence'] == EIGHT_SHORT:
        w.put(info['max_sfb'], 4)
        w.put(info['grouping'], 7)
    else:
        w.put(info['max_sfb'], 6)
        w.put(0, 1)  # predictor_data_present


def group_lengths(info):
    if info['sequence'] != EIGHT_SHORT:
        return [1]
    lengths = [1]
    for i in range(7):
        if (info['grouping'] >> (6 - i)) & 1:
            lengths[-1] += 1
        else:
            lengths.append(1)
    return lengths


def put_ics(w, r, sfi, info, common_window, intensity, level=0):
    """Writes a random individual channel stream, its scale factors moved by
    level (4 to an octave); returns its codebook per group and band."""
    short = info['sequence'] == EIGHT_SHORT
    offsets = SWB[(sfi, 'short' if short else 'long')]
    bands = len(offsets) - 1
    max_sfb = info['max_sfb']
    groups = group_lengths(info)
    global_gain = r.randint(95, 115) + level
    w.put(global_gain, 8)
    if not common_window:
        put_ics_info(w, info)

    # section_data
    length_bits, escape = (3, 7) if short else (5, 31)
    books = []
    for _ in groups:
        band_book = [0] * bands
        k = 0
        while k < max_sfb:
            n = min(max_sfb - k, r.choice([1, 1, 2, 3, 5, 8, 40, 64]))
            choices = list(range(12)) + [0, 11, 11] + ([14, 15, 14, 15] if intensity else [])
            book = r.choice(choices)
            w.put(book, 4)
            left = n
            while left >= escape:
                w.put(escape, length_bits)
                left -= escape
            w.put(left, length_bits)
            band_book[k:k + n] = [book] * n
            k += n
        books.append(band_book)

    # scale_factor_data
    scale_factor, position = global_gain, 0
    for g in range(len(groups)):
        for b in range(max_sfb):
            book = books[g][b]
            if book == 0:
                continue
            if book in (14, 15):
                new = max(-12, min(12, position + r.randint(-6, 6)))
                put_scale_factor_delta(w, new - position)
                position = new
            else:
                new = max(90 + level, min(125 + level, scale_factor + r.randint(-8, 8)))
                put_scale_factor_delta(w, new - scale_factor)
                scale_factor = new

    # pulse_data, long windows only, every pulse inside the coded bands
    pulses = not short and max_sfb > 0 and r.random() < 0.4
    w.put(int(pulses), 1)
    if pulses:
        number_pulse = r.randint(0, 3)
        start = r.randint(0, max_sfb - 1)
        w.put(number_pulse, 2)
        w.put(start, 6)
        k = offsets[start]
        for _ in range(number_pulse + 1):
            offset = r.randint(0, 31)
            if k + offset >= offsets[max_sfb]:
                offset = 0
            k += offset
            w.put(offset, 5)
            w.put(r.randint(1, 15), 4)

    # tns_data, orders up to the AAC-LC limits (12 long, 7 short)
    tns = r.random() < 0.6
    w.put(int(tns), 1)
    if tns:
        for _ in range(8 if short else 1):
            filters = r.randint(0, 1) if short else r.randint(0, 3)
            w.put(filters, 1 if short else 2)
            if filters == 0:
                continue
            coef_res = r.randint(0, 1)
            w.put(coef_res, 1)
            for _ in range(filters):
                if short:
                    w.put(r.randint(0, 15), 4)
                else:
                    w.put(r.choice([r.randint(0, 63), r.randint(1, 20)]), 6)
                order = r.randint(0, 7) if short else r.randint(0, 12)
                w.put(order, 3 if short else 5)
                if order:
                    w.put(r.randint(0, 1), 1)  # direction
                    compress = r.randint(0, 1)
                    w.put(compress, 1)
                    bits = 3 + coef_res - compress
                    for _ in range(order):
                        # Mostly small reflection coefficients keep the gain moderate.
                        code = r.choice([0, 1, -1, 0, 1, -1,
                                         r.randint(-(1 << (bits - 1)), (1 << (bits - 1)) - 1)])
                        w.put(code & ((1 << bits) - 1), bits)
    w.put(0, 1)  # gain_control_data_present

    # spectral_data: group by group, band by band, each band's windows in turn
    for g, length in enumerate(groups):
        k = 0
        while k < max_sfb:
            book = books[g][k]
            end = k
            while end < max_sfb and books[g][end] == book:
                end += 1
            if book not in (0, 14, 15):
                step = 4 if book in QUADS else 2
                density = r.choice([0.1, 0.3, 0.7])
                for _ in range(0, (offsets[end] - offsets[k]) * length, step):
                    put_values(w, book, [random_value(r, book, density) for _ in range(step)])
            k = end
    return books


def raw_data_block(r, sfi, channels, sequences):
    w = BitWriter()
    if r.random() < 0.15:  # a fill element of 0 to 3 bytes first
        w.put(6, 3)
        count = r.randint(0, 3)
        w.put(count, 4)
        if count:
            w.put(1, 4)  # EXT_FILL_DATA
            w.put(0, 4)
            for _ in range(count - 1):
                w.put(0xA5, 8)
    if channels == 1:
        w.put(0, 3)  # ID_SCE
        w.put(0, 4)
        info = make_ics_info(r, sequences[0], sfi)
        put_ics(w, r, sfi, info, False, False)
        sequences[0] = info['sequence']
    else:
        w.put(1, 3)  # ID_CPE
        w.put(0, 4)
        shared = sorted(set(NEXT[sequences[0]]) & set(NEXT[sequences[1]]))
        common_window = bool(shared) and r.random() < 0.75
        w.put(int(common_window), 1)
        if common_window:
            info = make_ics_info(r, sequences[0], sfi, r.choice(shared))
            put_ics_info(w, info)
            ms_mask_present = r.choice([0, 1, 1, 2])
            w.put(ms_mask_present, 2)
            if ms_mask_present == 1:
                for _ in group_lengths(info):
                    for _ in range(info['max_sfb']):
                        w.put(r.randint(0, 1), 1)
            put_ics(w, r, sfi, info, True, False)
            put_ics(w, r, sfi, info, True, ms_mask_present != 2)
            sequences[0] = sequences[1] = info['sequence']
        else:
            for c in range(2):
                info = make_ics_info(r, sequences[c], sfi)
                put_ics(w, r, sfi, info, False, False)
                sequences[c] = info['sequence']
    w.put(7, 3)  # ID_END
    return w.to_bytes()


def coupled_block(r, sfi, independent):
    """A raw data block of a program config element (a single channel and a
    pair in front, one coupling channel element), the single channel, the
    pair and a coupling channel element that couples to both, all in long
    windows, 20 scale factor steps below the other streams: a dependently
    switched one before or after TNS, or an independently switched one, with
    random, mostly attenuating gains."""
    w = BitWriter()
    w.put(5, 3)  # ID_PCE
    for value, n in ((0, 4), (1, 2), (sfi, 4), (2, 4), (0, 4), (0, 4), (0, 2), (0, 3), (1, 4),
                     (0, 1), (0, 1), (0, 1), (0, 1), (0, 4), (1, 1), (0, 4),
                     (int(independent), 1), (0, 4)):
        w.put(value, n)
    while len(w.bits) % 8:
        w.put(0, 1)
    w.put(0, 8)  # comment_field_bytes
    w.put(0, 3)  # ID_SCE
    w.put(0, 4)
    put_ics(w, r, sfi, make_ics_info(r, ONLY_LONG, sfi, ONLY_LONG), False, False, -20)
    w.put(1, 3)  # ID_CPE
    w.put(0, 4)
    w.put(0, 1)  # no common window
    for _ in range(2):
        put_ics(w, r, sfi, make_ics_info(r, ONLY_LONG, sfi, ONLY_LONG), False, False, -20)
    w.put(2, 3)  # ID_CCE
    w.put(0, 4)
    w.put(int(independent), 1)
    w.put(1, 3)  # two targets: the single channel (list 0) and the pair
    w.put(0, 1)
    w.put(0, 4)
    w.put(1, 1)
    w.put(0, 4)
    cc_l, cc_r = r.choice([(1, 1), (1, 1), (1, 0), (0, 1), (0, 0)])
    w.put(cc_l, 1)
    w.put(cc_r, 1)
    lists = 3 if cc_l and cc_r else 2
    w.put(r.randint(0, 1), 1)  # cc_domain
    sign = r.randint(0, 1)
    w.put(sign, 1)
    w.put(r.randint(0, 3), 2)  # gain_element_scale
    books = put_ics(w, r, sfi, make_ics_info(r, ONLY_LONG, sfi, ONLY_LONG), False, False, -20)
    for _ in range(1, lists):
        common = independent or r.random() < 0.5
        if not independent:
            w.put(int(common), 1)
        if common:
            put_scale_factor_delta(w, r.randint(-2, 12))
            continue
        running = 0
        for band_books in books:
            for book in band_books:
                if book != 0:
                    new = max(0, min(24 if sign else 12, running + r.randint(-3, 3)))
                    put_scale_factor_delta(w, new - running)
                    running = new
    w.put(7, 3)  # ID_END
    return w.to_bytes()


def adts_frame(payload, sfi, channels):
    h = BitWriter()
    for value, n in ((0xFFF, 12), (0, 1), (0, 2), (1, 1), (1, 2), (sfi, 4), (0, 1),
                     (channels, 3), (0, 4), (len(payload) + 7, 13), (0x7FF, 11), (0, 2)):
        h.put(value, n)
    return h.to_bytes() + payload


def main():
    if sys.argv[1] in ('coupled', 'coupled_independent'):
        sfi, frames, seed = (int(a) for a in sys.argv[2:5])
        r = random.Random(seed)
        with open(sys.argv[5], 'wb') as out:
            for _ in range(frames):
                block = coupled_block(r, sfi, sys.argv[1] == 'coupled_independent')
                out.write(adts_frame(block, sfi, 0))
        return
    sfi, channels, frames, seed = (int(a) for a in sys.argv[1:5])
    r = random.Random(seed)
    sequences = [ONLY_LONG, ONLY_LONG]
    with open(sys.argv[5], 'wb') as out:
        for _ in range(frames):
            out.write(adts_frame(raw_data_block(r, sfi, channels, sequences), sfi, channels))


if __name__ == '__main__':
    main()
