"""Many .kq3 files at once with Dask: a bag of channels or a long DataFrame, built lazily.

    import loadkq.dask
    from distributed import Client

    client = Client("tcp://scheduler:8786")     # or Client() for processes on this machine
    frame = loadkq.dask.dataframe("campaign/*.kq3")
    peaks = frame.groupby(["file", "channel"])["value"].max().compute()

Nothing is read when the collection is built; each file (or each channel, with
per="channel", or each range of samples of a channel, with per="range") is one task, read
where the task runs: one large recording spreads over the cluster as well as many files
(arrays() gives its channels as dask arrays). On a cluster every worker needs
loadkq with its libraries installed and the files under the same paths (a shared file
system). dask (and pandas for dataframe) are needed only by this module.
"""

import glob
import os
from collections.abc import Iterable
from typing import Any, Optional, Union

import numpy as np

from . import _api, _handle

_PER = ("file", "channel", "range")
# Samples per task for per="range" and arrays(): 32 MiB of float64 values.
DEFAULT_CHUNK = 1 << 22

Paths = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]
Record = dict[str, Any]
Span = Optional[tuple[int, int]]
Task = tuple[str, _api.Names, Optional[int], Span]


def _paths(paths: Paths) -> list[str]:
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


def _records(path: str, channels: _api.Names, index: Optional[int] = None,
             missing: str = "raise", span: Span = None) -> list[Record]:
    """The channels of one file as dicts: file, channel, unit, dt, trigger_point, first (the
    sample the values start at) and values. span=(first, stop) reads only those samples of
    channel index, through the file handle."""
    if span is not None:
        assert index is not None
        return [_range_record(path, index, *span)]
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
                        "first": 0, "values": loaded.arrays[position]})
    return records


def _range_record(path: str, index: int, first: int, stop: int) -> Record:
    with _handle.open(path) as file:
        channel = file.channels[index]
        return {"file": path, "channel": file.channels.keys()[index], "unit": channel.unit,
                "dt": channel.dt, "trigger_point": file.trigger_point, "first": first,
                "values": channel.read(first, stop)}


def _read_range(path: str, index: int, first: int, stop: int) -> _api.FloatArray:
    with _handle.open(path) as file:
        return file.channels[index].read(first, stop)


def _picked(file: _handle.File, channels: _api.Names, missing: str) -> list[int]:
    """Table indexes of the channels asked for in an open file."""
    if channels is None:
        return list(range(len(file.channels)))
    names = _api._names(channels)
    first_of: dict[str, int] = {}
    for channel in file.channels:
        first_of.setdefault(channel.name, channel.index)
    unknown = [name for name in names if name not in first_of]
    if unknown and missing == "raise":
        raise _api.unknown_channel(unknown, list(first_of), file.name)
    return [first_of[name] for name in names if name in first_of]


def _spans(points: int, chunk: int) -> list[tuple[int, int]]:
    return [(first, min(first + chunk, points)) for first in range(0, points, chunk)] or [
        (0, 0)]


def _tasks(paths: Paths, channels: _api.Names, per: str, missing: str = "raise",
           chunk: int = DEFAULT_CHUNK) -> list[Task]:
    """(path, channels, index, span) for each task."""
    if per not in _PER:
        raise ValueError(f"per must be 'file', 'channel' or 'range', not {per!r}")
    if chunk < 1:
        raise ValueError(f"chunk must be at least 1 sample, not {chunk}")
    paths = _paths(paths)
    if per == "file":
        return [(path, channels, None, None) for path in paths]
    if per == "range":
        # The tables are read here, once, to split each channel.
        tasks: list[Task] = []
        for path in paths:
            with _handle.open(path) as file:
                for index in _picked(file, channels, missing):
                    tasks += [(path, None, index, span)
                              for span in _spans(file.channels[index].points, chunk)]
        return tasks
    if channels is not None:
        names = _api._names(channels)
        return [(path, [name], None, None) for path in paths for name in names]
    # Every channel of every file: the tables are read here, once, to count them.
    return [(path, None, index, None) for path in paths
            for index in range(_api.info(path).channel_count)]


def arrays(path: Union[str, "os.PathLike[str]"], channels: _api.Names = None,
           chunk: int = DEFAULT_CHUNK, missing: str = "raise") -> dict[str, Any]:
    """The channels of one file as dask arrays, {key: array} keyed as load() keys them:
    each block of chunk samples is a task that opens the file where it runs and reads only
    those samples. The table is read here, once."""
    import dask
    import dask.array

    _api.check_missing(missing)
    path = os.fspath(path)
    result: dict[str, Any] = {}
    with _handle.open(path) as file:
        keys = file.channels.keys()
        for index in _picked(file, channels, missing):
            blocks = [dask.array.from_delayed(
                dask.delayed(_read_range, pure=True)(path, index, first, stop),
                shape=(stop - first,), dtype=np.float64)
                for first, stop in _spans(file.channels[index].points, chunk)]
            result[keys[index]] = dask.array.concatenate(blocks)
    return result


def bag(paths: Paths, channels: _api.Names = None, per: str = "file", missing: str = "raise",
        chunk: int = DEFAULT_CHUNK) -> Any:
    """A dask Bag of channels, one dict each: "file", "channel" (keyed as load() keys it),
    "unit", "dt", "trigger_point" and "values" (a float64 array).

    paths: a glob pattern or an iterable of paths. channels: as for load(), for every file;
    a name that matches no channel of a file makes its task raise KeyError when computed
    (missing="warn": left out, with the warning on the worker).
    per="file" makes one task (partition) per file; per="channel" one per channel, which
    spreads a few large files over more workers (with channels=None it reads each file's
    table here first, to count its channels); per="range" one per chunk samples of each
    channel, which spreads one large recording (the tables are read here, and each item's
    "first" says which sample its values start at).
    """
    import dask
    import dask.bag

    _api.check_missing(missing)
    parts = [dask.delayed(_records, pure=False)(path, chosen, index, missing, span)
             for path, chosen, index, span in _tasks(paths, channels, per, missing, chunk)]
    return dask.bag.from_delayed(parts) if parts else dask.bag.from_sequence([])


def _meta() -> Any:
    import pandas

    return pandas.DataFrame({"file": pandas.Series([], dtype=object),
                             "channel": pandas.Series([], dtype=object),
                             "time": pandas.Series([], dtype=np.float64),
                             "value": pandas.Series([], dtype=np.float64)})


def _frame(path: str, channels: _api.Names, index: Optional[int], missing: str,
           span: Span = None) -> Any:
    import pandas

    records = _records(path, channels, index, missing, span)
    counts = [record["values"].size for record in records]
    return pandas.DataFrame({
        "file": np.repeat(np.array([path], dtype=object), sum(counts)),
        "channel": np.repeat(np.array([record["channel"] for record in records],
                                      dtype=object), counts),
        "time": np.concatenate([_api.time_axis(record["values"].size,
                                               record["trigger_point"] - record["first"],
                                               record["dt"])
                                for record in records] or [np.empty(0)]),
        "value": np.concatenate([record["values"] for record in records] or [np.empty(0)]),
    })


def dataframe(paths: Paths, channels: _api.Names = None, per: str = "file",
              missing: str = "raise", chunk: int = DEFAULT_CHUNK) -> Any:
    """A dask DataFrame in long form: one row per sample, with the columns "file",
    "channel", "time" (seconds from the trigger, at the channel's own dt) and "value".
    One partition per file (per="file"), per channel (per="channel") or per chunk samples
    of a channel (per="range"); see bag.
    """
    import dask
    import dask.dataframe

    _api.check_missing(missing)
    parts = [dask.delayed(_frame, pure=False)(path, chosen, index, missing, span)
             for path, chosen, index, span in _tasks(paths, channels, per, missing, chunk)]
    if not parts:
        return dask.dataframe.from_pandas(_meta(), npartitions=1)
    return dask.dataframe.from_delayed(parts, meta=_meta(), verify_meta=False)
