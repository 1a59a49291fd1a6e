#!/usr/bin/env python3
"""Namespace check: lists what the libraries and programs of a build define
outside namespace vellaac, and fails when anything is listed.

Allowed at global scope: the primitives' vendor-named operations (ipps*),
the module's exports (Dll*), the C API and the platform library's link
names (vellaac_*), the COM identifiers of the media object's COM header
(CLSID_*, IID_*, and its interfaces), main, the generated resource, and the
GStreamer plugin's entry points (gst_plugin_vellaac_*, named by
GST_PLUGIN_DEFINE as GStreamer looks them up).

  .ci/namespace-check.py BUILD_DIR [--skip FOLDER...] [--allow NAME...]
"""
import argparse
import glob
import os
import re
import subprocess
import sys

ALLOWED = re.compile(
    r"^(ipps\w+|Dll(CanUnloadNow|GetClassObject|RegisterServer|UnregisterServer|Main)"
    r"|vellaac_\w+|gst_plugin_vellaac_\w+|(CLSID|IID)_\w+|kMediaSubtype\w+|main|kVellaacRegistryScript(Size)?"
    r"|_init|_fini|__\w+|DW\.ref\.\w+)$")
# Namespaces of the libraries we use, and the unnamed namespace.
FOREIGN = {"vellaac", "CLI", "_GLOBAL__N_1", "__gnu_cxx", "testing"}


def outside_names(symbol, extra):
    """The global-scope name an Itanium-mangled or C symbol defines, if any."""
    if not symbol.startswith("_Z"):
        return None if ALLOWED.match(symbol) or symbol in extra else symbol
    m = re.match(r"_Z(\d+)", symbol)
    if m:
        name = symbol[m.end():m.end() + int(m.group(1))]
        return None if ALLOWED.match(name) or name in extra else name
    m = re.match(r"_ZN[rVKRO]*(\d+)", symbol)
    if m:
        name = symbol[m.end():m.end() + int(m.group(1))]
        return None if name in FOREIGN or ALLOWED.match(name) or name in extra else name + "::"
    return None  # std::, operators, vtables and type information


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--skip", nargs="*", default=[], help="folders whose objects are not listed")
    parser.add_argument("--allow", nargs="*", default=[], help="names allowed at global scope")
    args = parser.parse_args()
    build, skip, extra = args.build, args.skip, set(args.allow)
    found = {}
    for obj in glob.glob(os.path.join(build, "**", "*.o"), recursive=True):
        folder = os.path.relpath(obj, build).split("/CMakeFiles/")[0]
        top = folder.split("/")[0]
        if top in ("tests", "bench", "fuzz", "examples") or top in skip or folder in skip:
            continue
        listing = subprocess.run(["nm", "--defined-only", obj], capture_output=True, text=True,
                                 check=True).stdout
        for line in listing.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "TDRBVWu":
                name = outside_names(parts[2], extra)
                if name:
                    found.setdefault(name, set()).add(folder)
    for name in sorted(found):
        print(f"{name}  ({', '.join(sorted(found[name]))})")
    if found:
        print(f"namespace check: {len(found)} name(s) outside namespace vellaac; see CONTRIBUTING.md",
              file=sys.stderr)
        return 1
    print("namespace check: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
