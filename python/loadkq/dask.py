"""Many .kq3 files at once with Dask: a bag of channels or a long DataFrame, built lazily.

    import loadkq.dask
    from distributed import Client

    client = Client("tcp://scheduler:8786")     # or Client() for processes on this machine
    frame = loadkq.dask.dataframe("campaign/*.kq3")
    peaks = frame.groupby(["file", "channel"])["value"].max().compute()

Nothing is read when the collection is built; each file (or each channel, with
per="channel") is one task, read where the task runs. On a cluster every worker needs
loadkq with its libraries installed and the files under the same paths (a shared file
system). dask (and pandas for dataframe) are needed only by this module.
"""

import glob
import os

import numpy as np

from . import _api

_PER = ("file", "channel")


def _paths(paths):
    """A glob pattern (one str) or an iterable of paths, as a list of str."""
    if isinstance(paths, (str, os.PathLike)):
        text = os.fspath(paths)
        if glob.has_magic(text):
            found = sorted(glob.glob(text))
            if not found:
                raise FileNotFoundError(f"no file matches {text!r}")
            return found
        return [text]
    return [os.fspath(path) for path in paths]


def _records(path, channels, index=None, missing="raise"):
    """The channels of one file as dicts: file, channel, unit, dt, trigger_point, values."""
    if index is not None:
        # Only that channel is read; its key is the one a load of the whole file gives it.
        loaded = _api._load_index(path, index, stacklevel=5)
        keys = [_api._keys(loaded.info.names)[index]]
    else:
        loaded = _api._load(path, channels, False, stacklevel=4, missing=missing)
        keys = loaded.keys
    records = []
    for position in range(len(loaded.indices)):
        channel = loaded.channel(position)
        records.append({"file": path, "channel": keys[position], "unit": channel.unit,
                        "dt": channel.dt, "trigger_point": loaded.info.trigger_point,
                        "values": loaded.arrays[position]})
    return records


def _tasks(paths, channels, per):
    """(path, channels, index) for each task."""
    if per not in _PER:
        raise ValueError(f"per must be 'file' or 'channel', not {per!r}")
    paths = _paths(paths)
    if per == "file":
        return [(path, channels, None) for path in paths]
    if channels is not None:
        names = _api._names(channels)
        return [(path, [name], None) for path in paths for name in names]
    # Every channel of every file: the tables are read here, once, to count them.
    return [(path, None, index) for path in paths
            for index in range(_api.info(path).channel_count)]


def bag(paths, channels=None, per="file", missing="raise"):
    """A dask Bag of channels, one dict each: "file", "channel" (keyed as load() keys it),
    "unit", "dt", "trigger_point" and "values" (a float64 array).

    paths: a glob pattern or an iterable of paths. channels: as for load(), for every file;
    a name that matches no channel of a file makes its task raise KeyError when computed
    (missing="warn": left out, with the warning on the worker).
    per="file" makes one task (partition) per file; per="channel" one per channel, which
    spreads a few large files over more workers (with channels=None it reads each file's
    table here first, to count its channels).
    """
    import dask
    import dask.bag

    _api.check_missing(missing)
    parts = [dask.delayed(_records, pure=False)(path, chosen, index, missing)
             for path, chosen, index in _tasks(paths, channels, per)]
    return dask.bag.from_delayed(parts) if parts else dask.bag.from_sequence([])


def _meta():
    import pandas

    return pandas.DataFrame({"file": pandas.Series([], dtype=object),
                             "channel": pandas.Series([], dtype=object),
                             "time": pandas.Series([], dtype=np.float64),
                             "value": pandas.Series([], dtype=np.float64)})


def _frame(path, channels, index, missing):
    import pandas

    records = _records(path, channels, index, missing)
    counts = [record["values"].size for record in records]
    return pandas.DataFrame({
        "file": np.repeat(np.array([path], dtype=object), sum(counts)),
        "channel": np.repeat(np.array([record["channel"] for record in records],
                                      dtype=object), counts),
        "time": np.concatenate([_api.time_axis(record["values"].size,
                                               record["trigger_point"], record["dt"])
                                for record in records] or [np.empty(0)]),
        "value": np.concatenate([record["values"] for record in records] or [np.empty(0)]),
    })


def dataframe(paths, channels=None, per="file", missing="raise"):
    """A dask DataFrame in long form: one row per sample, with the columns "file",
    "channel", "time" (seconds from the trigger, at the channel's own dt) and "value".
    One partition per file (per="file") or per channel (per="channel"); see bag.
    """
    import dask
    import dask.dataframe

    _api.check_missing(missing)
    parts = [dask.delayed(_frame, pure=False)(path, chosen, index, missing)
             for path, chosen, index in _tasks(paths, channels, per)]
    if not parts:
        return dask.dataframe.from_pandas(_meta(), npartitions=1)
    return dask.dataframe.from_delayed(parts, meta=_meta(), verify_meta=False)
