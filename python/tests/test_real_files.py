"""The shared real files (../shared/realfiles beside the source tree, when
it is there): each reads through the package exactly as `vellaac decode`
decodes it, and fails through the package where the program fails."""

import os
import subprocess

import pytest

import vellaac
from conftest import SOURCE_DIR

REAL_FILES = os.path.join(os.path.dirname(SOURCE_DIR), "shared", "realfiles")


def real_files():
    if not os.path.isdir(REAL_FILES):
        return []
    return sorted(os.path.join(root, name) for root, _, names in os.walk(REAL_FILES)
                  for name in names if not name.endswith(".md"))


@pytest.mark.skipif(not real_files(), reason=f"no real files at {REAL_FILES}")
def test_real_files_read_as_the_program_decodes_them(program, tmp_path):
    out = str(tmp_path / "out.s16")
    differences = []
    for path in real_files():
        run = subprocess.run([program, "decode", "-q", path, "-o", out], capture_output=True,
                             text=True)
        try:
            pcm = vellaac.read(path)[0].astype("<i2").tobytes()
        except vellaac.VellaacError as error:
            pcm = error
        if run.returncode != 0:
            if not isinstance(pcm, vellaac.VellaacError):
                differences.append(f"{path}: the program fails ({run.stderr.strip()}), "
                                   "the package reads it")
            continue
        if isinstance(pcm, vellaac.VellaacError):
            differences.append(f"{path}: the package fails ({pcm}), the program decodes it")
        else:
            with open(out, "rb") as f:
                if f.read() != pcm:
                    differences.append(f"{path}: other samples than the program's")
        os.remove(out)
    assert not differences, "\n".join(differences)
