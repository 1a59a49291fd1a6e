#!/usr/bin/env bash
# The Python package's own tests (pytest, python/tests) over the library and
# the program of this build:
#   python_test.sh SOURCE_DIR LIBRARY PROGRAM [PYTHON]
# They run under PYTHON, else the first of `python3` on PATH and the
# system's /usr/bin/python3 (where Debian's python3-numpy and python3-pytest
# install) that has numpy and pytest.  Without one the test is skipped
# (exit 77), unless VELLAAC_REQUIRE_PYTHON is set (CI sets it): then it fails.
set -euo pipefail
source_dir=$1
export VELLAAC_LIBRARY=$2
export VELLAAC_PROGRAM=$3
candidates=("${@:4}")
[ ${#candidates[@]} -gt 0 ] || candidates=(python3 /usr/bin/python3)
python=
for candidate in "${candidates[@]}"; do
  if command -v "$candidate" >/dev/null &&
     "$candidate" -c 'import numpy, pytest' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "no Python with numpy and pytest among: ${candidates[*]}" >&2
  [ -n "${VELLAAC_REQUIRE_PYTHON:-}" ] && exit 1
  exit 77
fi
if [ -n "${VELLAAC_REQUIRE_PYTHON:-}" ] && ! "$python" -c 'import distributed' 2>/dev/null; then
  echo "$python has no dask.distributed (python3-distributed) for the Dask test" >&2
  exit 1
fi
# Nothing written into the source tree: no byte code, no pytest cache.
export PYTHONDONTWRITEBYTECODE=1
cd "$source_dir"
exec "$python" -m pytest -p no:cacheprovider -v python/tests
