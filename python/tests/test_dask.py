"""The Dask example over a folder, on a LocalCluster of worker processes:
each file's samples byte for byte those of `vellaac decode`, a file that
fails reported alone."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import PACKAGE_DIR, data

pytest.importorskip("distributed")

EXAMPLE = os.path.join(PACKAGE_DIR, "examples", "decode_folder.py")
INPUTS = ["sample.aac", "enc_sweep16m.m4a", "multichannel/c6_32k.m4a", "he/ps_shaka_mono.aac",
          "buzz16m_remux.3gp"]


def test_a_folder_decoded_by_dask_workers_matches_the_program(reference, containers, tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    sources = [data(name) for name in INPUTS] + list(containers.values())
    for source in sources + [data("bad_alac.m4a")]:
        shutil.copy(source, folder)
    (folder / "notes.txt").write_text("not audio, and not named as such: left alone\n")
    out = tmp_path / "out"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [PACKAGE_DIR] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    run = subprocess.run([sys.executable, EXAMPLE, str(folder), str(out), "--workers", "2"],
                         env=env, capture_output=True, text=True, timeout=600)
    # The ALAC file fails, alone, naming itself; every other file decodes.
    assert run.returncode == 1, run.stderr
    assert f"{len(sources)} decoded, 1 failed" in run.stdout
    bad = str(folder / "bad_alac.m4a")
    failures = [line for line in run.stderr.splitlines() if line.startswith(bad)]
    assert failures == [f"{bad}: no AAC audio track (the audio is ALAC)"]
    written = sorted(os.listdir(out))
    assert written == sorted(os.path.basename(s) + ".s16" for s in sources)
    for source in sources:
        expected, _ = reference(source)
        got = (out / (os.path.basename(source) + ".s16")).read_bytes()
        assert got == expected, source
