"""Fixtures: the test streams of tests/data, files of other containers made
from them (by ffmpeg, remuxed, or by writers.py), and the vellaac
program's decode of each, which the package must give byte for byte.

VELLAAC_LIBRARY names the library under test (CTest sets it to the build's)
and VELLAAC_PROGRAM the program (else `vellaac` on PATH)."""

import json
import os
import shutil
import subprocess
import sys

import pytest

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(PACKAGE_DIR)
DATA_DIR = os.path.join(SOURCE_DIR, "tests", "data")

sys.path.insert(0, PACKAGE_DIR)

import writers  # noqa: E402 (beside this file)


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
# The ADTS stream (22050 Hz, stereo) that the ADIF and CAF files are made of.
WRITTEN_SOURCE = "sample.aac"
CONTAINERS = ["ADIF", "CAF", *REMUXES]


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("VELLAAC_PROGRAM") or shutil.which("vellaac")
    if not path:
        pytest.skip("the vellaac program is not there (set VELLAAC_PROGRAM)")
    return path


@pytest.fixture(scope="session")
def containers(tmp_path_factory):
    """format name -> path of a file of that container: ADIF and CAF written
    here, the others by ffmpeg (when it is there)."""
    folder = tmp_path_factory.mktemp("containers")
    with open(data(WRITTEN_SOURCE), "rb") as f:
        stream = f.read()
    files = {"ADIF": folder / "sample.adif", "CAF": folder / "sample.caf"}
    files["ADIF"].write_bytes(writers.adif(stream))
    files["CAF"].write_bytes(writers.caf(stream, {7: 22050}, priming=1024, remainder=300))
    ffmpeg = shutil.which("ffmpeg")
    for name, (extension, options) in REMUXES.items() if ffmpeg else ():
        files[name] = folder / f"tones.{extension}"
        subprocess.run([ffmpeg, "-v", "error", "-y", "-i", data(REMUX_SOURCE), "-map", "0:a",
                        "-c:a", "copy", *options, str(files[name])], check=True)
    return {name: str(path) for name, path in files.items()}


@pytest.fixture
def container(containers, request):
    """The path of the file of the container the test is parametrized with."""
    if request.param not in containers:
        pytest.skip(f"ffmpeg is not there to write {request.param}")
    return containers[request.param]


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

