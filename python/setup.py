"""Bundling: with VELLAAC_BUNDLE_LIBRARY naming a built libvellaac, the
package is built with a copy of it beside its modules, which it then loads
before any system copy.  Without it the package is pure Python and uses
the system's library at run time."""

import os
import shutil
import sys

from setuptools import setup
from setuptools.command.build_py import build_py


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        bundle = os.environ.get("VELLAAC_BUNDLE_LIBRARY")
        if not bundle:
            return
        if not os.path.isfile(bundle):
            raise SystemExit(f"VELLAAC_BUNDLE_LIBRARY={bundle}: no such file")
        # Under the name the package looks for first (vellaac/_library.py).
        if sys.platform == "win32":
            name = "libvellaac.dll"
        elif sys.platform == "darwin":
            name = "libvellaac.0.dylib"
        else:
            name = "libvellaac.so.0"
        shutil.copyfile(bundle, os.path.join(self.build_lib, "vellaac", name))


setup(cmdclass={"build_py": BuildWithLibrary})
