"""The package's build.  By default it is pure Python and uses the system's
libvellaac at run time.  Two variables bundle a library with it, beside its
modules, where it looks first:

- VELLAAC_BUNDLE_LIBRARY=PATH: a libvellaac already built (a build tree's
  library/libvellaac.so, an installed one);
- VELLAAC_BUILD_LIBRARY=1: one built here with CMake from the source tree
  around this folder (or the one VELLAAC_SOURCE_DIR names), as
  `cmake -DVELLAAC_BUILD_TESTS=OFF` builds it (CMAKE_BUILD_PARALLEL_LEVEL
  sets its jobs)."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))

# The name the package looks for first (vellaac/_library.py).
if sys.platform == "win32":
    BUNDLED_NAME = "libvellaac.dll"
elif sys.platform == "darwin":
    BUNDLED_NAME = "libvellaac.0.dylib"
else:
    BUNDLED_NAME = "libvellaac.so.0"


def build_library(target_folder):
    """Builds libvellaac from the source tree; returns the path of a copy
    of it in target_folder."""
    source = os.environ.get("VELLAAC_SOURCE_DIR") or os.path.dirname(HERE)
    if not os.path.isfile(os.path.join(source, "library", "CMakeLists.txt")):
        raise SystemExit(f"VELLAAC_BUILD_LIBRARY: {source} is not the source tree of "
                         "libvellaac (set VELLAAC_SOURCE_DIR)")
    with tempfile.TemporaryDirectory(prefix="vellaac-build-") as build:
        subprocess.run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DVELLAAC_BUILD_TESTS=OFF"], check=True)
        subprocess.run(["cmake", "--build", build, "--config", "Release", "--target",
                        "vellaac_shared"], check=True)
        found = [path for path in glob.glob(os.path.join(build, "**", BUNDLED_NAME),
                                            recursive=True)]
        if not found:
            raise SystemExit(f"VELLAAC_BUILD_LIBRARY: the build made no {BUNDLED_NAME}")
        target = os.path.join(target_folder, BUNDLED_NAME)
        shutil.copyfile(found[0], target)
        return target


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        target_folder = os.path.join(self.build_lib, "vellaac")
        if os.environ.get("VELLAAC_BUILD_LIBRARY"):
            build_library(target_folder)
            return
        bundle = os.environ.get("VELLAAC_BUNDLE_LIBRARY")
        if not bundle:
            return
        if not os.path.isfile(bundle):
            raise SystemExit(f"VELLAAC_BUNDLE_LIBRARY={bundle}: no such file")
        shutil.copyfile(bundle, os.path.join(target_folder, BUNDLED_NAME))


setup(cmdclass={"build_py": BuildWithLibrary})
