#!/usr/bin/env python3
"""Generates the decoder's constant tables from the data in data/tables.

Run from the repository root:

    python3 tools/tablegen/gen_tables.py

It rewrites decoder/huffman_codebooks.cpp, decoder/band_tables.cpp,
synthesis/kbd_windows.cpp and synthesis/sine_windows.cpp, and through
sbr_ps_tables.py decoder/sbr_huffman_tables.cpp, synthesis/sbr/sbr_tables.cpp
and synthesis/ps/ps_tables.cpp.  The output is committed so that building never
needs python; the script only uses the standard library and its output
depends on nothing but the data files, so running it twice gives identical
files.  Any inconsistency in the data stops it with an assertion before
anything is written.
"""

import decimal
import fractions
import math
import os
import struct
import sys

import sbr_ps_tables

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "data", "tables")

# book: (longest code length, lookup stage widths, number of codes).  The
# first stage resolves almost every codeword of real streams in one lookup
# and the second stage takes the rest: 9 bits where that leaves 1-3 % of the
# codewords of our test streams to the second stage, 10 bits for the books
# whose codes run longer (9, 10, 11 and the scale factors).  A narrower
# table stays in the data cache better from one frame to the next.
BOOK_SHAPES = {
    0: (19, (10, 9), 121),
    1: (11, (9, 2), 81),
    2: (9, (9,), 81),
    3: (16, (9, 7), 81),
    4: (12, (9, 3), 81),
    5: (13, (9, 4), 81),
    6: (11, (9, 2), 81),
    7: (12, (9, 3), 64),
    8: (10, (9, 1), 64),
    9: (15, (10, 5), 169),
    10: (12, (10, 2), 169),
    11: (12, (10, 2), 289),
}

# book: (values per codeword, signed, largest magnitude); books 0 and 11 are
# handled on their own.
SPECTRAL_SHAPES = {
    1: (4, True, 1),
    2: (4, True, 1),
    3: (4, False, 2),
    4: (4, False, 2),
    5: (2, True, 4),
    6: (2, True, 4),
    7: (2, False, 7),
    8: (2, False, 7),
    9: (2, False, 12),
    10: (2, False, 12),
    11: (2, False, 16),
}


def read_rows(name):
    rows = []
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            rows.append(line.split("\t"))
    return rows


def write_file(relpath, text):
    with open(os.path.join(ROOT, relpath), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


# ---------------------------------------------------------------- Huffman


def pack_value(book, values):
    """Packs a codeword's coefficients the way decoder/huffman_codebooks.h says."""
    if book == 0:
        assert len(values) == 1 and 0 <= values[0] <= 120, values
        return values[0]
    count, signed, largest = SPECTRAL_SHAPES[book]
    assert len(values) == count, (book, values)
    for v in values:
        assert abs(v) <= largest, (book, values)
        assert signed or v >= 0, (book, values)
    if book in (1, 2, 3, 4):
        packed = 0
        for v in values:
            packed = (packed << 4) | abs(v) | (8 if v < 0 else 0)
        return packed
    if book in (5, 6):
        first, second = ((abs(v) | (0x80 if v < 0 else 0)) for v in values)
        return (first << 8) | second
    if book == 11:
        return values[0] | (values[1] << 8)
    return (values[0] << 8) | values[1]


def expected_index(book, values):
    """The codeword index the standard gives these coefficients."""
    if book == 0:
        return values[0]
    _, signed, largest = SPECTRAL_SHAPES[book]
    base = 2 * largest + 1 if signed else largest + 1
    offset = largest if signed else 0
    index = 0
    for v in values:
        index = index * base + v + offset
    return index


def load_codebooks():
    books = {b: [] for b in BOOK_SHAPES}
    for row in read_rows("huffman_codebooks.tsv"):
        assert len(row) == 5, row
        book, index, code, length = int(row[0]), int(row[1]), int(row[2], 16), int(row[3])
        values = [int(v) for v in row[4].split(",")]
        assert book in books, row
        assert 1 <= length <= 32 and code < (1 << length), row
        assert expected_index(book, values) == index, row
        books[book].append((index, code, length, pack_value(book, values)))
    for book, entries in books.items():
        longest, stages, count = BOOK_SHAPES[book]
        assert len(entries) == count, (book, len(entries))
        assert sorted(e[0] for e in entries) == list(range(count)), book
        assert max(e[2] for e in entries) == longest, book
        assert sum(stages) >= longest, book
        # Prefix-free: no code is the start of a longer one.
        by_length = sorted(entries, key=lambda e: e[2])
        seen = {}
        for _, code, length, _ in by_length:
            for l, codes in seen.items():
                assert (code >> (length - l)) not in codes, (book, hex(code), length)
            seen.setdefault(length, set()).add(code)
    return books


def format_code_table(book, entries):
    longest, stages, _ = BOOK_SHAPES[book]
    digits = (longest + 3) // 4
    name = "kScaleFactorCodes" if book == 0 else "kSpectralCodes%d" % book
    what = "scale factor codebook" if book == 0 else "spectral codebook %d" % book
    lines = ["// %s: %d codes, longest %d bits" % (what, len(entries), longest)]
    lines.append("constexpr int32_t %s[] = {" % name)
    lines.append("    %d, %d, %s," % (longest, len(stages), ", ".join(str(s) for s in stages)))
    for length in range(1, longest + 1):
        codes = sorted((e[1], e[3]) for e in entries if e[2] == length)
        cells = ["%d," % len(codes)] + [
            "0x%0*x, 0x%04x," % (digits, code, value) for code, value in codes
        ]
        # One row per code length, wrapped to the 100-column limit.
        row = "    /* %2d */" % length
        for cell in cells:
            if len(row) + 1 + len(cell) > 100:
                lines.append(row)
                row = " " * 12 + cell
            else:
                row += " " + cell
        lines.append(row)
    lines.append("    -1,")
    lines.append("};")
    return name, "\n".join(lines)


def generate_huffman():
    books = load_codebooks()
    out = [
        "// Generated by tools/tablegen/gen_tables.py from data/tables/huffman_codebooks.tsv;",
        "// do not edit by hand.  Rows are code lengths: count, then (code, value)",
        "// pairs with the value packed as decoder/huffman_codebooks.h describes.  The",
        "// decoding tables are built from them when compiling.",
        "#include \"decoder/huffman_codebooks.h\"",
        "",
        "#include \"primitives/huffman_tables.h\"",
        "",
        "// clang-format off",
        "namespace vellaac {",
        "",
        "namespace {",
        "",
    ]
    names = []
    for book in sorted(books):
        name, text = format_code_table(book, books[book])
        names.append(name)
        out.append(text)
        out.append("")
    out.append("using primitives::hdt::built_table;")
    out.append("using primitives::hdt::built_words;")
    out.append("using primitives::hdt::kTableMagic;")
    out.append("using primitives::hdt::quad_pair_table;")
    out.append("")
    built = []
    for name in names:
        table = name.replace("Codes", "Table")
        built.append(table)
        out.append("constexpr auto %s = built_table<built_words(%s)>(%s);" % (table, name, name))
        out.append("static_assert(%s[0] == kTableMagic);" % table)
    # Two codewords a lookup for the signed quadruple books.
    pair_books = [1, 2]
    for book in pair_books:
        out.append("constexpr auto kQuadPairs%d = quad_pair_table(%s);" % (book, built[book]))
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const int32_t* const kHuffmanCodeTables[12] = {")
    for name in names:
        out.append("    %s," % name)
    out.append("};")
    out.append("")
    out.append("const int32_t* const kHuffmanTables[12] = {")
    for table in built:
        out.append("    %s.data()," % table)
    out.append("};")
    out.append("")
    out.append("const primitives::hdt::QuadPairEntry* const kQuadPairTables[12] = {")
    for book in range(len(built)):
        out.append("    %s," % ("kQuadPairs%d.data()" % book if book in pair_books else "nullptr"))
    out.append("};")
    out.append("")
    out.append("}  // namespace vellaac")
    out.append("// clang-format on")
    out.append("")
    return os.path.join("decoder", "huffman_codebooks.cpp"), "\n".join(out)


# ------------------------------------------------------------ band tables


def generate_band_tables():
    rates = {}
    offsets = {}
    for row in read_rows("band_tables.tsv"):
        assert len(row) == 5, row
        index, rate, window, num_swb = int(row[0]), int(row[1]), row[2], int(row[3])
        table = tuple(int(v) for v in row[4].split(","))
        assert 0 <= index < 12 and window in ("long", "short"), row
        assert len(table) == num_swb + 1, row
        assert table[0] == 0 and table[-1] == (1024 if window == "long" else 128), row
        assert all(a < b for a, b in zip(table, table[1:])), row
        assert rates.setdefault(index, rate) == rate, row
        assert (index, window) not in offsets, row
        offsets[(index, window)] = table
    assert sorted(rates) == list(range(12)), sorted(rates)

    tns = {}
    for row in read_rows("tns_max_bands.tsv"):
        assert len(row) == 4, row
        index, rate, long_bands, short_bands = (int(v) for v in row)
        assert rates.get(index) == rate and index not in tns, row
        assert long_bands <= len(offsets[(index, "long")]) - 1, row
        assert short_bands <= len(offsets[(index, "short")]) - 1, row
        tns[index] = (long_bands, short_bands)
    assert sorted(tns) == list(range(12)), sorted(tns)

    # One array per distinct table, named after the rates that share it.
    arrays = {}  # table -> (window, [rates])
    order = []
    for index in range(12):
        for window in ("long", "short"):
            table = offsets[(index, window)]
            if table not in arrays:
                arrays[table] = (window, [])
                order.append(table)
            arrays[table][1].append(rates[index])

    def array_name(table):
        window, users = arrays[table]
        return "kSwb%s%d" % (window.capitalize(), users[0])

    out = [
        "// Generated by tools/tablegen/gen_tables.py from data/tables/band_tables.tsv and",
        "// data/tables/tns_max_bands.tsv; do not edit by hand.",
        "#include \"decoder/band_tables.h\"",
        "",
        "// clang-format off",
        "namespace vellaac {",
        "",
        "namespace {",
        "",
    ]
    for table in order:
        window, users = arrays[table]
        out.append("// %s windows, %s Hz" % (window, ", ".join(str(r) for r in users)))
        out.append("const int32_t %s[%d] = {" % (array_name(table), len(table)))
        for start in range(0, len(table), 16):
            out.append("    " + " ".join("%d," % v for v in table[start:start + 16]))
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const BandTableRow BandTable[16] = {")
    for index in range(12):
        long_table, short_table = offsets[(index, "long")], offsets[(index, "short")]
        out.append("    {%d, %d, %s, %d, %s}," % (rates[index], len(long_table) - 1,
                                                array_name(long_table), len(short_table) - 1,
                                                array_name(short_table)))
    for _ in range(12, 16):
        out.append("    {0, 0, nullptr, 0, nullptr},")
    out.append("};")
    out.append("")
    out.append("const int32_t TnsMaxBands[16][2] = {")
    for index in range(16):
        long_bands, short_bands = tns.get(index, (0, 0))
        cell = "{%d, %d}," % (long_bands, short_bands)
        if index in rates:
            cell = "%-10s// %d Hz" % (cell, rates[index])
        out.append("    " + cell)
    out.append("};")
    out.append("")
    out.append("}  // namespace vellaac")
    out.append("// clang-format on")
    out.append("")
    return os.path.join("decoder", "band_tables.cpp"), "\n".join(out)


# ------------------------------------------------------------ KBD windows


def bessel_i0(x):
    """Modified Bessel function of the first kind, order 0, by its power series."""
    # The terms (x/2)^(2k) / (k!)^2 are positive and rise until k is about
    # x/2, so a term this small next to the running total can only come after
    # the peak, when the rest of the series no longer changes the sum.
    quarter_x2 = x * x / 4.0
    term = 1.0
    terms = [term]
    running = term
    k = 0
    while term > 1e-18 * running:
        k += 1
        term *= quarter_x2 / (k * k)
        terms.append(term)
        running += term
    return math.fsum(terms)


def kbd_window(n, alpha):
    quarter = n / 4.0
    kernel = []
    for p in range(n // 2 + 1):
        r = (p - quarter) / quarter
        kernel.append(bessel_i0(math.pi * alpha * math.sqrt(max(0.0, 1.0 - r * r))))
    # The common I0(pi alpha) divisor of the kernel cancels in the ratio.
    total = math.fsum(kernel)
    half = [math.sqrt(math.fsum(kernel[:i + 1]) / total) for i in range(n // 2)]
    return half + half[::-1]


def to_float(value):
    """Rounds a double to the nearest float (ties to even), as a double."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def format_window(name, values):
    # Rounding to float here, rather than letting the compiler round the
    # printed decimal, avoids a second rounding; %.9e then names that float
    # exactly.
    lines = ["alignas(32) const float %s[%d] = {" % (name, len(values))]
    for start in range(0, len(values), 4):
        cells = ("%.9ef," % to_float(v) for v in values[start:start + 4])
        lines.append("    " + " ".join(cells))
    lines.append("};")
    return "\n".join(lines)


def generate_kbd_windows():
    long_window = kbd_window(2048, 4)
    short_window = kbd_window(256, 6)
    for w in (long_window, short_window):
        n = len(w)
        assert all(0.0 < v <= 1.0 for v in w)
        assert all(abs(w[i] ** 2 + w[i + n // 2] ** 2 - 1.0) < 1e-12 for i in range(n // 2))
    out = [
        "// Generated by tools/tablegen/gen_tables.py; do not edit by hand.  Kaiser-Bessel-",
        "// derived windows of ISO/IEC 14496-3 4.6.11.3.2, computed in double",
        "// precision and rounded to the nearest float.",
        "#include \"synthesis/kbd_windows.h\"",
        "",
        "// clang-format off",
        "namespace vellaac {",
        "",
        "// 2048 points, alpha 4",
        format_window("kKbdLongWindow", long_window),
        "",
        "// 256 points, alpha 6",
        format_window("kKbdShortWindow", short_window),
        "",
        "}  // namespace vellaac",
        "// clang-format on",
        "",
    ]
    return os.path.join("synthesis", "kbd_windows.cpp"), "\n".join(out)


# ------------------------------------------------------------ sine windows

# pi rounded to float, as the decoder has always taken it.
PI_FLOAT = fractions.Fraction(3.1415927410125732)


def round_to_bits(value, bits):
    """Rounds a positive Fraction to bits significant bits, ties to even."""
    exponent = value.numerator.bit_length() - value.denominator.bit_length()
    if fractions.Fraction(2) ** exponent > value:
        exponent -= 1
    scale = fractions.Fraction(2) ** (bits - 1 - exponent)
    scaled = value * scale
    whole = scaled.numerator // scaled.denominator
    rest = scaled - whole
    if rest > fractions.Fraction(1, 2) or (rest == fractions.Fraction(1, 2) and whole % 2):
        whole += 1
    return whole / scale


def exact_sin(x):
    """sin of a Fraction 0 < x < 2 to 60 digits, by its Taylor series."""
    with decimal.localcontext() as context:
        context.prec = 60
        d = decimal.Decimal(x.numerator) / decimal.Decimal(x.denominator)
        term = d
        total = d
        n = 1
        while abs(term) > decimal.Decimal(10) ** -58:
            term = -term * d * d / ((2 * n) * (2 * n + 1))
            total += term
            n += 1
        return fractions.Fraction(total)


def sine_window(n):
    # w[i] = sin((i + 0.5) pi / n): the step pi / n is a double, the angle is
    # formed with a 64-bit significand (x87 extended precision, as the
    # decoder formed it when it computed the windows at set-up), and its sine
    # is rounded once to float.
    step = fractions.Fraction(float(PI_FLOAT / n))
    values = []
    for i in range(n):
        angle = round_to_bits((i + fractions.Fraction(1, 2)) * step, 64)
        values.append(float(round_to_bits(exact_sin(angle), 24)))
    return values


def generate_sine_windows():
    long_window = sine_window(2048)
    short_window = sine_window(256)
    for w in (long_window, short_window):
        n = len(w)
        # pi rounded up to float leaves the falling half a touch below the
        # rising half's mirror, never above it.
        assert all(0.0 < v <= 1.0 for v in w)
        assert all(w[n - 1 - i] <= w[i] for i in range(n // 2))
    out = [
        "// Generated by tools/gen_tables.py; do not edit by hand.  Sine windows",
        "// of ISO/IEC 14496-3 4.6.11.3.1, sin((n + 0.5) pi / N) with pi rounded",
        "// to float, computed exactly and rounded once to the nearest float.",
        "#include \"synthesis/sine_windows.h\"",
        "",
        "// clang-format off",
        "namespace vellaac {",
        "",
        "// 2048 points",
        format_window("kSineLongWindow", long_window),
        "",
        "// 256 points",
        format_window("kSineShortWindow", short_window),
        "",
        "}  // namespace vellaac",
        "// clang-format on",
        "",
    ]
    return os.path.join("synthesis", "sine_windows.cpp"), "\n".join(out)


def main():
    # Everything is generated and checked before the first file is touched.
    outputs = [generate_huffman(), generate_band_tables(), generate_kbd_windows(),
               generate_sine_windows()] + sbr_ps_tables.generate_all(read_rows, to_float)
    for relpath, text in outputs:
        write_file(relpath, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
