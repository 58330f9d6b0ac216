#!/usr/bin/env python3
"""The Python binding beside numpy, in one process, round after round.

Writes its own files (8 channels of float64 samples and the same samples as int16), then
times per round: readinto of the float64 bytes into a touched buffer, numpy.fromfile of the
same bytes, numpy's best expression for the int16 samples (fresh arrays, as a host writes
it), and loadkq.load of all channels (fresh arrays included); with distributed installed,
also 24 files loaded by one Dask worker process of 4 threads against the same loads in a
plain loop. On the file handle (loadkq.open): slices of 64 Ki samples beside a numpy.memmap
slice copied out and h5py slicing of a contiguous dataset (with h5py installed); read(out=)
into reused arrays beside numpy.fromfile into fresh ones; open and describe of a
1000-channel file beside the C calls; xr.open_dataset of a 32767-channel file, lazily (the
figure); eight threads reading different channels of one File beside eight threads of
pread. Prints rows in the table format of bench_side_by_side: median time and GB/s of
output doubles (of the row's own output where it has one), the ratio to the limit of the
same round (min and median), the target and the peak RSS of one call.

Usage: python_bench.py [--mib N] [--rounds N] [--no-header] [--thread-mib N (ignored)]
"""

import argparse
import concurrent.futures
import os
import statistics
import struct
import sys
import tempfile
import time

import numpy as np

import loadkq

CHANNELS = 8
SLICE = 64 << 10       # samples per slice of the handle rows
SLICES = 16            # slices per timed call, at spread offsets
OPENS = 20             # opens per timed call of the 1000-channel file
DASK_FILES = 24
DASK_THREADS = 4


def load_and_sum(path):
    """A Dask task: loads every channel of one file and hands back only their sum."""
    return float(sum(array.sum() for array in loadkq.load(path).values()))


def dask_rows(add, work, samples_per_channel):
    """The Dask rows: one LocalCluster worker process of DASK_THREADS threads over DASK_FILES
    files, against the plain loop; none, with a line saying so, without distributed."""
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        print("python Dask rows: skipped (distributed is not installed)", file=sys.stderr)
        return None
    i = np.arange(samples_per_channel, dtype=np.float64)
    channels = {f"Chn{c}": np.sin(i * (c + 1) * 1e-3) for c in range(CHANNELS)}
    paths = []
    for f in range(DASK_FILES):
        paths.append(os.path.join(work, f"dask{f:02d}.kq3"))
        loadkq.write(paths[-1], channels, dt=1e-4)
    cluster = LocalCluster(n_workers=1, threads_per_worker=DASK_THREADS, processes=True,
                           dashboard_address=None)
    client = Client(cluster)
    group = f"python Dask, {DASK_FILES} files"
    loop = add(group, "plain loop of loadkq.load (limit)",
               lambda: [load_and_sum(path) for path in paths])
    add(group, f"LocalCluster, 1 process x {DASK_THREADS} threads",
        lambda: client.gather(client.map(load_and_sum, paths, pure=False)), loop, 1.8)
    return client, cluster


def status_kib(field):
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def peak_of(call):
    """Peak RSS of one call (MiB) and how far it rose above what was resident before."""
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    except OSError:
        return None
    before = status_kib("VmRSS:")
    kept = call()
    peak = status_kib("VmHWM:")
    del kept
    if before < 0 or peak < 0:
        return None
    return peak / 1024, max(0, peak - before) / 1024


def table_of(path):
    """(data offset, points, scale, offset) of each channel, from the file's own bytes."""
    with open(path, "rb") as f:
        header = f.read(64)
        count, = struct.unpack_from("<i", header, 40)
        table_offset, = struct.unpack_from("<Q", header, 48)
        f.seek(table_offset)
        table = f.read(128 * count)
    channels = []
    for i in range(count):
        entry = table[128 * i:128 * (i + 1)]
        points, = struct.unpack_from("<q", entry, 72)
        scale, offset, data_offset = struct.unpack_from("<ddQ", entry, 88)
        channels.append((data_offset, points, scale, offset))
    return channels


def numpy_int16_candidates(path, channels):
    """Ways a numpy user turns the int16 channels into fresh float64 arrays."""
    def astype_expression():
        return [np.fromfile(path, "<i2", n, offset=at).astype(np.float64) * s + o
                for at, n, s, o in channels]

    def in_place():
        out = []
        for at, n, s, o in channels:
            values = np.fromfile(path, "<i2", n, offset=at).astype(np.float64)
            values *= s
            values += o
            out.append(values)
        return out

    def ufunc_out():
        out = []
        for at, n, s, o in channels:
            raw = np.fromfile(path, "<i2", n, offset=at)
            values = np.empty(n, np.float64)
            np.multiply(raw, s, out=values)
            np.add(values, o, out=values)
            out.append(values)
        return out

    return {"astype() * scale + offset": astype_expression, "astype, *=, +=": in_place,
            "multiply/add with out=": ufunc_out}


def handle_rows(add, work, f64, table, points):
    """The rows of the file handle (see the module's text), on the float64 file."""
    first, _, _, _ = table[0]
    total = sum(n for _, n, _, _ in table)
    size = min(SLICE, points)
    starts = [(points - size) * k // max(SLICES - 1, 1) for k in range(SLICES)]
    sliced = SLICES * size * 8
    handle = loadkq.open(f64)   # open for the whole run, as a host keeps it
    channel = handle.channels[0]
    memmap = np.memmap(f64, dtype="<f8", mode="r", offset=first, shape=(total,))

    memmap_row = add("python handle", f"numpy.memmap slice of {size} samples, copied (limit)",
                     lambda: [np.array(memmap[a:a + size]) for a in starts], bytes_out=sliced)
    add("python handle", f"File slice of {size} samples (vs memmap)",
        lambda: [channel[a:a + size] for a in starts], memmap_row, 0.9, bytes_out=sliced)
    try:
        import h5py
    except ImportError:
        print("python benchmark: h5py rows skipped (python3-h5py is not installed)",
              file=sys.stderr)
    else:
        h5 = os.path.join(work, "same.h5")
        with h5py.File(h5, "w") as out:
            out.create_dataset("c0", data=channel[:])     # contiguous: no chunks given
        dataset = h5py.File(h5, "r")["c0"]
        h5_row = add("python handle", f"h5py slice of {size} samples, contiguous (limit)",
                     lambda: [dataset[a:a + size] for a in starts], bytes_out=sliced)
        add("python handle", f"File slice of {size} samples (vs h5py)",
            lambda: [channel[a:a + size] for a in starts], h5_row, 0.9, bytes_out=sliced)

    every = list(handle.channels)
    reused = [np.empty(c.points) for c in every]
    for c, out in zip(every, reused):
        c.read(out=out)    # the pages of the reused arrays are there from now on
    fresh_row = add("python handle", "numpy.fromfile per channel, fresh arrays (limit)",
                    lambda: [np.fromfile(f64, "<f8", n, offset=at) for at, n, _, _ in table])
    add("python handle", "File read(out=) per channel, reused arrays",
        lambda: [c.read(out=out) for c, out in zip(every, reused)], fresh_row, 1.5)

    wide = os.path.join(work, "wide.kq3")
    loadkq.write(wide, [(f"Channel {k}", np.arange(10.0)) for k in range(1000)], dt=0.001)
    library = loadkq._handle.library()
    encoded = wide.encode()

    def c_calls():
        for _ in range(OPENS):
            opened = loadkq._handle._p_handle()
            defect = loadkq._native.Defect()
            library.kq3_open(encoded, 0, ctypes_byref(opened), ctypes_byref(defect))
            library.kq3_file_description(opened)
            library.kq3_close(opened)

    def python_open():
        for _ in range(OPENS):
            with loadkq.open(wide) as opened:
                opened.channels[999]

    c_row = add("python handle", f"C: kq3_open + description + close, 1000 channels x {OPENS} "
                "(limit)", c_calls, bytes_out=0)
    add("python handle", f"loadkq.open + channels, 1000 channels x {OPENS}", python_open,
        c_row, 0.5, bytes_out=0)

    try:
        import xarray
        from loadkq.xarray_backend import LoadKqBackendEntrypoint
    except ImportError:
        print("python benchmark: xarray row skipped (python3-xarray is not installed)",
              file=sys.stderr)
    else:
        widest = os.path.join(work, "widest.kq3")
        loadkq.write(widest, [(f"C{k}", np.arange(4.0)) for k in range(32767)], dt=0.001)

        def lazy_open():
            xarray.open_dataset(widest, engine=LoadKqBackendEntrypoint).close()

        add("python handle", "xr.open_dataset lazy, 32767 channels (the figure)", lazy_open,
            bytes_out=0)

    descriptor = os.open(f64, os.O_RDONLY)
    buffers = [np.empty(n) for _, n, _, _ in table]
    pool = concurrent.futures.ThreadPoolExecutor(CHANNELS)

    def pread_threads():
        def one(k):
            at, n, _, _ = table[k]
            view = memoryview(buffers[k]).cast("B")
            done = 0
            while done < n * 8:
                done += os.preadv(descriptor, [view[done:]], at + done)
        list(pool.map(one, range(CHANNELS)))

    def file_threads():
        list(pool.map(lambda k: every[k].read(out=buffers[k]), range(CHANNELS)))

    pread_row = add("python threads", f"{CHANNELS} threads of pread, one channel each (limit)",
                    pread_threads)
    add("python threads", f"{CHANNELS} threads on one File, one channel each", file_threads,
        pread_row, 0.7)


def ctypes_byref(value):
    import ctypes

    return ctypes.byref(value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("--rounds", type=int, default=7)
    # bench/run hands every option to both programs; this one is the C++ program's.
    parser.add_argument("--thread-mib", type=int, default=128)
    parser.add_argument("--no-header", action="store_true")
    args = parser.parse_args()

    points = (args.mib << 20) // 8 // CHANNELS
    out_bytes = points * CHANNELS * 8
    i = np.arange(points, dtype=np.uint64)
    samples = {}
    for c in range(CHANNELS):
        raw = ((i * np.uint64(2654435761) + np.uint64(c * 40503)) % np.uint64(65535)).astype(
            np.int64) - 32767
        samples[f"Chn{c}"] = raw * (500.0 / 32767.0)

    with tempfile.TemporaryDirectory(prefix="loadkq-pybench.") as work:
        os.chdir(work)  # the library's log file, if a call fails, goes here
        f64 = os.path.join(work, "float64.kq3")
        i16 = os.path.join(work, "int16.kq3")
        print(f"writing files: {CHANNELS} channels x {points} samples ...", file=sys.stderr)
        loadkq.write(f64, samples, dt=1e-4)
        loadkq.write(i16, samples, dt=1e-4, stored_type="int16")
        del samples
        t64 = table_of(f64)
        t16 = table_of(i16)
        first, total = t64[0][0], sum(n for _, n, _, _ in t64)
        touched = np.zeros(total, np.float64)

        def readinto():
            with open(f64, "rb", buffering=0) as f:
                f.seek(first)
                view = memoryview(touched).cast("B")
                done = 0
                while done < len(view):
                    done += f.readinto(view[done:])

        rows = []  # (group, name, call, limit index or None, target, ..., output bytes)

        def add(group, name, call, limit=None, target=None, bytes_out=out_bytes):
            rows.append([group, name, call, limit, target, [], [], None, bytes_out])
            return len(rows) - 1

        read_row = add("python float64", "readinto, touched buffer (limit)", readinto)
        fromfile_row = add("python float64", "numpy.fromfile, fresh array",
                           lambda: np.fromfile(f64, "<f8", total, offset=first), read_row)
        add("python float64", "loadkq.load, all channels, fresh arrays",
            lambda: loadkq.load(f64), fromfile_row, 1.2)
        candidates = numpy_int16_candidates(i16, t16)
        candidate_rows = [add("python int16", f"numpy: {name}", call)
                          for name, call in candidates.items()]
        best_row = add("python int16", "numpy, best expression (limit)", None)
        add("python int16", "loadkq.load, all channels, fresh arrays",
            lambda: loadkq.load(i16), best_row, 2.5)
        handle_rows(add, work, f64, t64, points)
        dask_points = max(1, points // 8)
        dask_bytes = dask_points * CHANNELS * 8 * DASK_FILES
        first_dask = len(rows)
        dask = dask_rows(lambda *a: add(*a, bytes_out=dask_bytes), work, dask_points)

        for row in rows:
            if row[2] is not None:
                row[2]()  # warm-up
        for r in range(args.rounds):
            print(f"python round {r + 1} of {args.rounds}", file=sys.stderr)
            for index, row in enumerate(rows):
                if row[2] is None:
                    row[5].append(min(rows[k][5][-1] for k in candidate_rows))
                    continue
                start = time.perf_counter()
                kept = row[2]()
                row[5].append(time.perf_counter() - start)
                del kept
            for row in rows:
                if row[3] is not None:
                    row[6].append(rows[row[3]][5][-1] / row[5][-1])
        for index, row in enumerate(rows):
            # The Dask rows' memory is the worker's, which this process cannot see.
            if row[2] is not None and (dask is None or index < first_dask):
                row[7] = peak_of(row[2])
        if dask is not None:
            dask[0].close()
            dask[1].close()

    if not args.no_header:
        print("| group | row | median time | GB/s | limit | ratio min | ratio median | target | "
              "peak RSS MiB | beyond buffers MiB |")
        print("|---|---|---:|---:|---|---:|---:|---:|---:|---:|")
    for group, name, _, limit, target, times, ratios, peak, bytes_out in rows:
        t = statistics.median(times)
        cells = [group, name, f"{t * 1e3:.2f} ms",
                 f"{bytes_out / t / 1e9:.2f}" if bytes_out else "",
                 rows[limit][1] if limit is not None else "",
                 f"{min(ratios):.2f}" if ratios else "",
                 f"{statistics.median(ratios):.2f}" if ratios else "",
                 f"≥ {target:.2f}" if target else "",
                 f"{peak[0]:.0f}" if peak else "", f"{peak[1]:.2f}" if peak else ""]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
