"""`pip install` of the package into a fresh environment, offline: bundled
with the library (a built one, or one it builds from the source tree) it
loads its own copy; without it the one named by
VELLAAC_LIBRARY, else the one on the loader's path; each decodes the
sample to its reference."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import PACKAGE_DIR, SOURCE_DIR, data

CHECK = """
import sys, numpy, vellaac
pcm, rate = vellaac.read(sys.argv[1])
reference = numpy.fromfile(sys.argv[2], "<i2").reshape(pcm.shape)
assert rate == 22050 and numpy.abs(pcm.astype(int) - reference).max() <= 1
print(vellaac.__file__)
print(vellaac.library_path())
"""


@pytest.fixture
def environment(tmp_path):
    """A fresh virtual environment that sees the system's numpy."""
    root = tmp_path
    venv = root / "env"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                          capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"no venv with pip here: {made.stderr.strip()}")
    return root, venv / ("Scripts" if os.name == "nt" else "bin") / "python"


def install(root, python, name, bundle=None, build=False):
    """Installs a copy of the package's source (pip builds in the tree it
    is given) as the README says, with no index to reach."""
    source = root / name
    shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELLAAC_")}
    if bundle:
        env["VELLAAC_BUNDLE_LIBRARY"] = bundle
    if build:
        env.update(VELLAAC_BUILD_LIBRARY="1", VELLAAC_SOURCE_DIR=SOURCE_DIR)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "3")
    subprocess.run([str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation",
                    "-q", str(source)], check=True, env=env, cwd=root)
    return env


def run_check(root, python, env):
    run = subprocess.run([str(python), "-c", CHECK, data("sample.aac"), data("sample.ref.s16")],
                         env=env, cwd=root, capture_output=True, text=True, check=True)
    return run.stdout.split("\n")[:2]


@pytest.mark.parametrize("how", ["copied", "built"])
def test_installed_with_a_library_bundled_it_loads_its_own(environment, how):
    """copied: VELLAAC_BUNDLE_LIBRARY names the build's; built: made from
    the source tree at install time."""
    library = os.environ.get("VELLAAC_LIBRARY")
    if how == "copied" and not library:
        pytest.skip("VELLAAC_LIBRARY names no library to bundle")
    if how == "built" and not shutil.which("cmake"):
        pytest.skip("no cmake to build the library with")
    root, python = environment
    env = install(root, python, how, bundle=library if how == "copied" else None,
                  build=how == "built")
    module, loaded = run_check(root, python, env)
    assert module.startswith(str(root / "env"))
    assert os.path.dirname(loaded) == os.path.dirname(module)


def test_installed_alone_it_loads_the_library_named(environment):
    library = os.environ.get("VELLAAC_LIBRARY")
    if not library:
        pytest.skip("VELLAAC_LIBRARY names no library")
    root, python = environment
    env = install(root, python, "plain")
    env["VELLAAC_LIBRARY"] = library
    module, loaded = run_check(root, python, env)
    assert module.startswith(str(root / "env")) and loaded == library
    env["VELLAAC_LIBRARY"] = str(root / "nowhere" / "libvellaac.so.0")
    failed = subprocess.run([str(python), "-c", "import vellaac"], env=env, cwd=root,
                            capture_output=True, text=True)
    assert failed.returncode != 0 and "VELLAAC_LIBRARY=" in failed.stderr


def test_installed_alone_it_finds_the_library_on_the_loader_path(environment):
    library = os.environ.get("VELLAAC_LIBRARY")
    if not library or not os.path.exists("/proc/self/maps"):
        pytest.skip("needs the library named by VELLAAC_LIBRARY and /proc")
    folder = os.path.dirname(os.path.realpath(library))
    if not os.path.exists(os.path.join(folder, "libvellaac.so.0")):
        pytest.skip(f"{folder} has no libvellaac.so.0")
    root, python = environment
    env = install(root, python, "plain")
    env["LD_LIBRARY_PATH"] = folder
    maps = "import vellaac; print(open('/proc/self/maps').read())"
    run = subprocess.run([str(python), "-c", maps], env=env, cwd=root, capture_output=True,
                         text=True, check=True)
    loaded = {line.split()[-1] for line in run.stdout.splitlines() if "libvellaac" in line}
    assert loaded == {os.path.join(folder, os.path.basename(os.path.realpath(library)))}
