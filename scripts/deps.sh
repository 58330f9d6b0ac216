#!/usr/bin/env bash
# Installs what the build and the tests need beyond the stock image. Safe to run again.
set -euo pipefail

packages=()
need() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || packages+=("$1"); }

need cmake
need ninja-build
need g++
need libgtest-dev
need libgmock-dev
need libbenchmark-dev
need clang
need libfuzzer-14-dev
need libclang-rt-14-dev
need python3-numpy
need python3-pytest
need python3-matplotlib
# The cffi host test: a binding written the ordinary way of cffi.
need python3-cffi
# The Python package: pip install without network, pandas/xarray frames, Dask on a cluster.
need python3-setuptools
need python3-wheel
need python3-pip
need python3-pandas
need python3-xarray
need python3-dask
need python3-distributed
# The Python package's type check, its file-object tests (fsspec) and its benchmark (h5py).
need python3-mypy
need python3-fsspec
need python3-h5py
need nlohmann-json3-dev
need libcli11-dev
need libcsv-dev
need libutf8proc-dev
need pandoc
need pkg-config
need libhwy-dev
# kq3 convert's formats, and the other projects' writers and readers its tests check against.
need libsndfile1-dev
need libedf-dev
need libhdf5-dev
need libmatio-dev
need sox
need python3-soundfile
need python3-h5py
need alsa-utils
need libisal-dev

if [ ${#packages[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${packages[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${packages[@]}"
fi

# GNU Octave loads and writes .mat files in the conversion tests: an optional stage (about
# 110 packages, under a minute without its recommendations); without it those checks skip.
if ! command -v octave-cli >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends octave \
    || echo "octave: not installed; the conversion tests' Octave checks skip"
fi
