#!/usr/bin/env bash
# Builds the library and the tool, then shows the shipped example file three ways: through a
# small C host, through `kq3 info`, and loaded from Python.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# A build folder of its own, without tests: build/check and build/sanitize (scripts/test.sh)
# and a build of your own never pick up its settings.
build=build/demo
cmake -S . -B "$build" -G Ninja -DLOADKQ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
example=examples/example.kq3

echo "== C host (examples/info_host.c)"
"$build/bin/info_host" "$example" "$build/lib/libLoadKq.so"
echo
echo "== kq3 info"
"$build/bin/kq3" info "$example"
echo
echo "== Python"
LOADKQ_LIBRARY=$build/lib/libLoadKq.so PYTHONPATH=python PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 - "$example" <<'PY'
import sys
import loadkq

path = sys.argv[1]
info = loadkq.info(path)
print(f"{path}: {info.channel_count} channels, recorded {info.recorded}, dt {info.dt} s")
for name, values in loadkq.load(path, time=True).items():
    print(f"  {name:<20} {len(values):6d} values  first {values[0]: .6g}  last {values[-1]: .6g}")
PY
