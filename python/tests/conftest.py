"""Fixtures: the test streams of tests/data, files of other containers made
from them with ffmpeg (remuxed, the same access units), and the vellaac
program's decode of each, which the package must give byte for byte.

VELLAAC_LIBRARY names the library under test (CTest sets it to the build's)
and VELLAAC_PROGRAM the program (else `vellaac` on PATH)."""

import json
import os
import shutil
import subprocess
import sys

import numpy
import pytest

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(PACKAGE_DIR)
DATA_DIR = os.path.join(SOURCE_DIR, "tests", "data")

sys.path.insert(0, PACKAGE_DIR)


def data(name):
    return os.path.join(DATA_DIR, name)


# Containers ffmpeg writes from an MP4 file's access units, by stream copy.
REMUXES = {
    "Matroska": ("mka", []),
    "MPEG-TS": ("ts", []),
    "FLV": ("flv", []),
    "LOAS": ("loas", ["-f", "latm"]),
}
REMUX_SOURCE = "enc_tones11s.m4a"


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("VELLAAC_PROGRAM") or shutil.which("vellaac")
    if not path:
        pytest.skip("the vellaac program is not there (set VELLAAC_PROGRAM)")
    return path


@pytest.fixture(scope="session")
def remuxed(tmp_path_factory):
    """format name -> path of a file of that container, made by ffmpeg."""
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        pytest.skip("ffmpeg is not there to write the other containers")
    folder = tmp_path_factory.mktemp("remuxed")
    files = {}
    for name, (extension, options) in REMUXES.items():
        path = str(folder / f"tones.{extension}")
        subprocess.run([ffmpeg, "-v", "error", "-y", "-i", data(REMUX_SOURCE), "-map", "0:a",
                        "-c:a", "copy", *options, path], check=True)
        files[name] = path
    return files


def decode_with_program(program, path, folder, track=None):
    """The program's s16 decode of path (raw bytes) and its info as JSON."""
    out = os.path.join(folder, os.path.basename(path) + ".s16")
    options = ["--track", str(track)] if track else []
    subprocess.run([program, "decode", "-q", path, "-o", out, *options], check=True)
    with open(out, "rb") as f:
        pcm = f.read()
    info = subprocess.run([program, "info", "--json", path, *options], check=True,
                          capture_output=True, text=True).stdout
    return pcm, json.loads(info)[0]


@pytest.fixture(scope="session")
def reference(program, tmp_path_factory):
    """reference(path, track=None) -> (s16 bytes, info JSON) from the program,
    each file decoded once."""
    folder = str(tmp_path_factory.mktemp("program"))
    cache = {}

    def get(path, track=None):
        key = (path, track)
        if key not in cache:
            cache[key] = decode_with_program(program, path, folder, track)
        return cache[key]

    return get


def as_frames(pcm_bytes, channels):
    return numpy.frombuffer(pcm_bytes, "<i2").reshape(-1, channels)
