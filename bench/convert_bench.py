"""kq3 convert beside a plain copy of the same bytes, in one run, round after round.

Makes a float64 .kq3 file of 8 channels (512 MiB by default) through kq3 convert itself, then
times per round: copying that many bytes to a new file on the same filesystem (the limit;
with fsync for the .kq3 outputs, which the writer flushes to disk, and without for the
others, which are not flushed), and kq3 convert .kq3 -> HDF5, HDF5 -> .kq3, .kq3 -> WAV
(float) and WAV -> .kq3. Each row prints its median time, GB/s of input bytes, the ratio of
the copy's time to its own (min and median over the rounds; above 1 is faster than the copy)
and the peak resident memory of the kq3 process. Every timed step starts after a sync, so
that no earlier step's write-back runs into it. Timings are never asserted here.

Usage: convert_bench.py KQ3 [--mib N] [--rounds N]   (bench/run runs it after the others)
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

CHANNELS = 8
RATE = 1000


def float_wav(path, mib):
    """A WAV of float64 samples: interleaved ramps, written in pieces."""
    frames = mib * 1024 * 1024 // (8 * CHANNELS)
    data_bytes = frames * CHANNELS * 8
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, CHANNELS, RATE,
                                      RATE * CHANNELS * 8, CHANNELS * 8, 64))
        f.write(b"data" + struct.pack("<I", data_bytes))
        piece = 1 << 16
        for first in range(0, frames, piece):
            n = min(piece, frames - first)
            values = [((first + i) % 1000) / 1000.0 - 0.5 + c * 1e-3
                      for i in range(n) for c in range(CHANNELS)]
            f.write(struct.pack(f"<{len(values)}d", *values))


def copy(source, target, flush):
    os.sync()  # no earlier write-back in the way
    start = time.perf_counter()
    with open(source, "rb") as src, open(target, "wb") as dst:
        while True:
            block = src.read(1 << 20)
            if not block:
                break
            dst.write(block)
        if flush:
            dst.flush()
            os.fsync(dst.fileno())
    elapsed = time.perf_counter() - start
    os.remove(target)
    return elapsed


def run(kq3, *args):
    """Wall time and peak RSS (MiB) of one kq3 run."""
    os.sync()
    start = time.perf_counter()
    process = subprocess.Popen([kq3, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"convert_bench: kq3 {' '.join(args)} failed: {process.stderr.read().decode()}")
    return elapsed, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kq3")
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("--rounds", type=int, default=5)
    options, _ = parser.parse_known_args()  # bench/run hands on the side-by-side options too
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        wav64 = os.path.join(work, "seed.wav")
        float_wav(wav64, options.mib)
        bench = os.path.join(work, "bench.kq3")
        run(options.kq3, "convert", wav64, bench)
        os.remove(wav64)
        h5 = os.path.join(work, "bench.h5")
        wav = os.path.join(work, "bench.wav")
        back = os.path.join(work, "back.kq3")
        scratch = os.path.join(work, "copy.bin")
        steps = [
            (".kq3 -> HDF5 (float64)", bench, h5, False, []),
            ("HDF5 -> .kq3", h5, back, True, []),
            (".kq3 -> WAV (float)", bench, wav, False, ["--sample-format", "float"]),
            ("WAV (float) -> .kq3", wav, back, True, []),
        ]
        rows = {name: {"times": [], "ratios": [], "peak": 0.0, "bytes": 0} for name, *_ in steps}
        for round_index in range(options.rounds):
            for name, source, target, flush, extra in steps:
                limit = copy(source, scratch, flush)
                elapsed, peak = run(options.kq3, "convert", source, target, *extra)
                row = rows[name]
                row["times"].append(elapsed)
                row["ratios"].append(limit / elapsed)
                row["peak"] = max(row["peak"], peak)
                row["bytes"] = os.path.getsize(source)
                row.setdefault("limits", []).append(limit)
            print(f"round {round_index + 1} of {options.rounds}", file=sys.stderr)
        size = os.path.getsize(bench) / 2 ** 20
    print(f"kq3 convert: {CHANNELS} float64 channels, {size:.0f} MiB .kq3; "
          f"{options.rounds} rounds")
    print()
    print("| row | median time | GB/s in | copy of the input (limit) | ratio min | "
          "ratio median | target | peak RSS MiB |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, *_ in steps:
        row = rows[name]
        t = statistics.median(row["times"])
        print(f"| {name} | {t:.2f} s | {row['bytes'] / t / 1e9:.2f} | "
              f"{statistics.median(row['limits']):.2f} s | {min(row['ratios']):.2f} | "
              f"{statistics.median(row['ratios']):.2f} | ≥ 0.50 | {row['peak']:.0f} |")


if __name__ == "__main__":
    main()
