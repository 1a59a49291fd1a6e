#!/usr/bin/env bash
# Set-up on a fresh Debian 12 (or Ubuntu) machine, in one command each:
#   ./setup.sh sample   installs the packages the build needs, builds the
#                       release preset and decodes tests/data/sample.aac to
#                       build/release/sample.wav
#   ./setup.sh test     the same packages, then builds and runs every test
# Packages are installed with apt-get, as root or through sudo, and only
# when one is missing.
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake pkgconf libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          # The GStreamer plugin (built where these are found) and the
          # pipelines its tests run: the demuxers and aacparse, wavenc.
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
          # The Python package's tests: numpy, pytest, Dask's distributed
          # scheduler, venv and pip for the install into a fresh environment.
          python3 python3-numpy python3-pytest python3-distributed python3-venv python3-pip
          python3-setuptools python3-wheel)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"
}

build() {
  cmake --preset release
  cmake --build --preset release --parallel "$(nproc)"
}

case ${1:-} in
  sample)
    install_packages
    build
    build/release/tools/vellaac decode tests/data/sample.aac -o build/release/sample.wav
    ;;
  test)
    install_packages
    build
    ctest --preset release --parallel "$(nproc)"
    ;;
  *)
    echo "usage: ./setup.sh sample | test" >&2
    exit 2
    ;;
esac
