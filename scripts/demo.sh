#!/usr/bin/env bash
# Builds the library and the tool in build/demo, installs them into build/demo/prefix, then
# shows the shipped example file three ways: through a small C host, through `kq3 info`, and
# loaded from Python by the installed package (which needs no environment variable).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build/demo
prefix=$PWD/$build/prefix
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLOADKQ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"
cmake --install "$build" --prefix "$prefix" >/dev/null
example=examples/example.kq3

echo "== C host (examples/info_host.c)"
"./$build/bin/info_host" "$example" "$prefix/lib/libLoadKq.so"
echo
echo "== kq3 info"
"$prefix/bin/kq3" info "$example"
echo
echo "== Python"
# The package went where /usr/bin/python3 looks under the prefix, or to lib/python3.X/
# site-packages; the latter needs PYTHONPATH for a prefix of the demo's own.
site=$(dirname "$(find "$prefix" -path '*/loadkq/__init__.py' -print -quit)")
PYTHONPATH=$(dirname "$site") PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$example" <<'PY'
import sys
import loadkq

path = sys.argv[1]
info = loadkq.info(path)
data = loadkq.load(path, time=True)
print(f"{path}: {info.channel_count} channels, recorded {info.recorded}, "
      f"trigger at sample {info.trigger_point}")
for channel in info.channels:
    values = data[channel.name]
    # One time array per channel when the channels are sampled at different dts.
    time = data.get(f"time:{channel.name}", data.get("time"))
    print(f"  {channel.name:<20} {channel.unit:<8} {values.size:5d} values at dt "
          f"{channel.dt:<7g} from {time[0]: .4g} s to {time[values.size - 1]: .4g} s")
PY
