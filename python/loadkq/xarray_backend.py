"""The xarray backend: xr.open_dataset("run.kq3", engine="loadkq").

Opening reads the header and table only; each channel is a lazy array that reads the
samples asked for through one file handle, and chunks= makes dask arrays of it. Channels
at different sample intervals lie on time dimensions of their own ("time" for the first dt
met in table order, "time_2", "time_3", ... for others), as loadkq.to_xarray lays them out;
shorter channels of one dt read as NaN past their end. The package's metadata registers the
backend (entry point "xarray.backends"), for the wheel and for cmake --install alike.
"""

from __future__ import annotations

import os
import threading
from collections.abc import Iterable
from typing import Any, Optional

import numpy as np
import xarray
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from . import _api, _frames, _handle


class _Reopen:
    """A File by path that a worker process opens again when the array is unpickled."""

    _lock = threading.Lock()
    _open: dict[str, _handle.File] = {}

    @classmethod
    def file(cls, path: str) -> _handle.File:
        with cls._lock:
            found = cls._open.get(path)
            if found is None or found.closed:
                found = cls._open[path] = _handle.open(path)
            return found


class _Lazy(indexing.LazilyIndexedArray):
    """xarray's lazily indexed array with its shape worked out once: xarray asks for it
    several times per variable while it builds a Dataset, which for tens of thousands of
    channels is most of the time of opening."""

    __slots__ = ("_shape",)

    def __init__(self, array: Any, key: Any = None) -> None:
        super().__init__(array, key)
        if key is None:   # the whole array: its own shape
            self._shape = tuple(array.shape)

    @property
    def shape(self) -> tuple[int, ...]:
        try:
            return self._shape
        except AttributeError:
            self._shape = super().shape
            return self._shape


class ChannelArray(BackendArray):
    """One channel, padded with NaN to length, read in ranges on demand."""

    def __init__(self, file: _handle.File, index: int, length: int,
                 path: Optional[str]) -> None:
        self.file = file
        self.index = index
        self.path = path
        self.channel = file.channels[index]
        self.points = self.channel.points
        self.shape = (length,)
        self.dtype = np.dtype(np.float64)

    def __reduce__(self) -> Any:
        if self.path is None:
            raise TypeError("a Dataset opened from memory or a file object cannot be sent to "
                            "another process; open it by path")
        return (_rebuild, (self.path, self.index, self.shape[0]))

    def __getitem__(self, key: Any) -> Any:
        return indexing.explicit_indexing_adapter(key, self.shape,
                                                  indexing.IndexingSupport.BASIC, self._raw)

    def _raw(self, key: tuple[Any, ...]) -> np.ndarray[Any, np.dtype[np.float64]]:
        (item,) = key
        channel = self.channel
        if isinstance(item, (int, np.integer)):
            position = int(item)
            return np.asarray(channel[position] if position < self.points else np.nan)
        start, stop, step = item.indices(self.shape[0])
        wanted = np.arange(start, stop, step)
        out = np.full(wanted.size, np.nan)
        if not wanted.size:
            return out
        real = wanted < self.points
        if real.any():
            low, high = int(wanted[real].min()), int(wanted[real].max()) + 1
            block = channel.read(low, high)
            out[real] = block[wanted[real] - low]
        return out


def _rebuild(path: str, index: int, length: int) -> ChannelArray:
    return ChannelArray(_Reopen.file(path), index, length, path)


def dataset(file: _handle.File, channels: Optional[Any] = None, missing: str = "raise",
            path: Optional[str] = None, drop_variables: Optional[Iterable[str]] = None
            ) -> xarray.Dataset:
    """The lazy Dataset of an open File (see the module's text)."""
    _api.check_missing(missing)
    keys = _api._keys([c.name for c in file.channels])
    if channels is None:
        picked = list(range(len(file.channels)))
    else:
        names = _api._names(channels)
        known = {c.name: c.index for c in reversed(list(file.channels))}
        unknown = [name for name in names if name not in known]
        if unknown and missing == "raise":
            raise _api.unknown_channel(unknown, [c.name for c in file.channels], file.name)
        picked = [known[name] for name in names if name in known]
    dropped = set(drop_variables or ())
    picked = [index for index in picked if keys[index] not in dropped]
    every = list(file.channels)
    rates: dict[float, list[int]] = {}
    for index in picked:
        rates.setdefault(every[index].dt, []).append(index)
    dims = _frames._coordinate_names(len(rates), {keys[i] for i in picked})
    coordinates = {}
    variables = {}
    for dim, (dt, members) in zip(dims, rates.items()):
        longest = max(members, key=lambda i: every[i].points)
        length = every[longest].points
        coordinates[dim] = xarray.Variable(dim, every[longest].time(0, length), {
            "units": "s", "dt": dt, "long_name": "time from the trigger"})
        for index in members:
            channel = every[index]
            lazy = _Lazy(ChannelArray(file, index, length, path))
            variables[keys[index]] = xarray.Variable(dim, lazy, {
                "units": channel.unit, "dt": channel.dt, "points": channel.points,
                "stored_type": channel.stored_type})
    ordered = {keys[index]: variables[keys[index]] for index in picked}
    recorded = file.recorded
    result = xarray.Dataset(ordered, coords=coordinates, attrs={
        "trigger_point": file.trigger_point,
        "recorded": recorded.isoformat() if recorded else "",
        "source": file.name})
    return result


class LoadKqBackendEntrypoint(BackendEntrypoint):
    """xr.open_dataset(source, engine="loadkq", channels=None, missing="raise",
    verify=True): source a path, bytes or a binary file object."""

    description = "Open .kq3 files lazily through libkq3's file handle (loadkq)"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "channels", "missing",
                               "verify")

    def open_dataset(  # type: ignore[override]  # the options of this backend
            self, filename_or_obj: Any, *, drop_variables: Any = None, channels: Any = None,
            missing: str = "raise", verify: bool = True) -> xarray.Dataset:
        path = os.fsdecode(filename_or_obj) if isinstance(filename_or_obj, (str, os.PathLike)) \
            else None
        file = _handle.open(filename_or_obj, verify=verify)
        try:
            result = dataset(file, channels, missing, path, drop_variables)
        except BaseException:
            file.close()
            raise
        result.set_close(file.close)
        return result

    def guess_can_open(self, filename_or_obj: Any) -> bool:
        if isinstance(filename_or_obj, (str, os.PathLike)):
            return os.fsdecode(filename_or_obj).lower().endswith(".kq3")
        return False
