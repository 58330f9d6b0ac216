#!/usr/bin/env bash
# Sample conversion on Windows against Linux on the same files: LoadAllChns_1D of one file per
# stored type through the 64-bit LoadKq.dll under wine and through libLoadKq.so, each timed by
# bench/load_rounds.c over ROUNDS rounds (min and median), with the values' checksums, which
# must be equal. bench/windows_vs_linux.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]
# (defaults build/linux, build/windows/x86_64, 15). Needs the Linux build's kq3 tool and the
# wine prefix of scripts/windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/linux}
windows=${2:-build/windows/x86_64}
rounds=${3:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/wineprefix} WINEDEBUG=-all

gcc -O2 -std=c99 -D_POSIX_C_SOURCE=200809L -Iapi/include bench/load_rounds.c -o "$work/rounds" -ldl
x86_64-w64-mingw32-gcc -O2 -std=c99 -Iapi/include bench/load_rounds.c -o "$work/rounds.exe"
cp "$windows"/bin/LoadKq.dll "$windows"/bin/kq3.dll "$work/"

# 8 channels of 2 000 000 points (128 MB of doubles, so that the conversion and not the calls'
# fixed costs is timed): a slow sine with noise, so that every bit of a value is used.
python3 - "$work/data.csv" <<'PY'
import math, random, sys
random.seed(7)
with open(sys.argv[1], "w") as out:
    out.write(",".join(f"c{k}" for k in range(8)) + "\n")
    for i in range(2000000):
        out.write(",".join(f"{math.sin(i * 1e-3 * (k + 1)) * 100 + random.random():.6f}"
                           for k in range(8)) + "\n")
PY
printf "%-8s %12s %12s %12s %12s %8s %s\n" type linux_min linux_med wine_min wine_med ratio bits
for type in int16 int32 float32 float64; do
  "$linux/bin/kq3" create "$work/$type.kq3" --from-csv "$work/data.csv" --dt 0.001 --type "$type" \
    >/dev/null
  read -r lmin lmed lsum < <("$work/rounds" "$linux/lib/libLoadKq.so" "$work/$type.kq3" "$rounds")
  read -r wmin wmed wsum < <(cd "$work" && /usr/lib/wine/wine64 rounds.exe LoadKq.dll \
                             "$type.kq3" "$rounds" | tr -d '\r')
  same=same
  [ "$lsum" = "$wsum" ] || same=DIFFERENT
  printf "%-8s %12s %12s %12s %12s %8s %s\n" "$type" "$lmin" "$lmed" "$wmin" "$wmed" \
    "$(awk -v w="$wmin" -v l="$lmin" 'BEGIN { printf "%.2f", w / l }')" "$same"
done
