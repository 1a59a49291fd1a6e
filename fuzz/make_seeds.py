#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets from ADTS streams.

usage: make_seeds.py OUTDIR STREAM...

OUTDIR/frame/ gets one file per access unit (first byte: the sampling
frequency index, then the access unit), OUTDIR/adts/ the first few kilobytes
of each stream behind a read-size byte of 0.
"""
import os
import sys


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
        yield sf_index, data[pos + header:pos + length]
        pos += length


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "frame"), exist_ok=True)
    os.makedirs(os.path.join(out, "adts"), exist_ok=True)
    for path in sys.argv[2:]:
        name = os.path.splitext(os.path.basename(path))[0]
        with open(path, "rb") as f:
            data = f.read()
        # Every 7th frame keeps the seed set small while covering window
        # switches and the stream's rate.
        for i, (sf_index, unit) in enumerate(frames(data)):
            if i % 7 == 0:
                with open(os.path.join(out, "frame", f"{name}_{i:04d}"), "wb") as f:
                    f.write(bytes([sf_index]) + unit)
        with open(os.path.join(out, "adts", name), "wb") as f:
            f.write(bytes([0]) + data[:6000])


if __name__ == "__main__":
    main()
