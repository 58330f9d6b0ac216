"""A file written as its samples arrive, through libkq3's streaming writer.

    channels = [loadkq.StreamChannel("Force", dt=0.001, unit="kN"),
                loadkq.StreamChannel("Temp", dt=0.1, stored_type="int16", range=(-40, 125))]
    with loadkq.Writer("run.kq3", channels, trigger_point=101) as writer:
        for force, temp in blocks:
            writer.append({"Force": force, "Temp": temp})

Nothing appears under the path until the block ends without an exception; then the file
appears whole, atomically. An exception inside the block leaves no file and whatever was at
the path untouched.
"""

from __future__ import annotations

import ctypes
import dataclasses
import datetime
from collections.abc import Mapping, Sequence
from types import TracebackType
from typing import Any, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _api, _native

KQ3_WRITE_UNIQUE_NAMES = 1
KQ3_WRITE_NO_CHECKSUMS = 2

# The largest raw value of each integer type; the raw range is symmetric (docs/format.md).
_RAW_MAX = {"int32": 2**31 - 1, "int16": 2**15 - 1}


class ChannelDefinition(ctypes.Structure):
    """kq3_channel_definition."""
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("unit", ctypes.c_char_p),
        ("dt", ctypes.c_double),
        ("stored_type", ctypes.c_int32),
        ("expected_points", ctypes.c_int32),
        ("scale", ctypes.c_double),
        ("offset", ctypes.c_double),
    ]


class _Writer(ctypes.Structure):
    """kq3_writer, opaque."""


_p_writer = ctypes.POINTER(_Writer)
_ERROR_SIZE = 1024

STREAM_PROTOTYPES: dict[str, tuple[Any, list[Any]]] = {
    "kq3_writer_create": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                           ctypes.c_int32, ctypes.POINTER(ChannelDefinition),
                                           ctypes.c_int32, ctypes.c_uint32,
                                           ctypes.POINTER(_p_writer), ctypes.c_char_p,
                                           ctypes.c_size_t]),
    "kq3_writer_append": (ctypes.c_int32, [_p_writer, ctypes.c_int32, ctypes.c_void_p,
                                           ctypes.c_int64, ctypes.c_char_p, ctypes.c_size_t]),
    "kq3_writer_append_stored": (ctypes.c_int32, [_p_writer, ctypes.c_int32, ctypes.c_void_p,
                                                  ctypes.c_int64, ctypes.c_char_p,
                                                  ctypes.c_size_t]),
    "kq3_writer_finish": (ctypes.c_int32, [_p_writer, ctypes.c_char_p, ctypes.c_size_t]),
    "kq3_writer_abort": (None, [_p_writer]),
}

_calls = _native.OptionalCalls(STREAM_PROTOTYPES, "streaming writer", "loadkq.Writer")
library = _calls.library
available = _calls.available


@dataclasses.dataclass(frozen=True)
class StreamChannel:
    """One channel of a Writer. Integer stored types need their scaling up front, as
    value = raw * scale + offset: give scale and offset, or range=(lowest, highest) for the
    values to fill the type's whole raw range. expected_points, when known, is how many
    samples the channel will get: the writer then puts blocks of every channel in turn
    straight to their places in the file (a wrong guess costs time, never the file)."""

    name: str
    dt: float
    unit: str = ""
    stored_type: str = "float64"
    scale: Optional[float] = None
    offset: Optional[float] = None
    range: Optional[tuple[float, float]] = None
    expected_points: int = 0

    def scaling(self) -> tuple[float, float]:
        if self.stored_type not in _RAW_MAX:
            return 1.0, 0.0
        if self.range is not None:
            if self.scale is not None or self.offset is not None:
                raise ValueError(f"channel {self.name!r}: give range or scale and offset, "
                                 "not both")
            lowest, highest = (float(v) for v in self.range)
            if not lowest < highest:
                raise ValueError(f"channel {self.name!r}: range {self.range!r} is empty")
            return (highest - lowest) / (2 * _RAW_MAX[self.stored_type]), (highest + lowest) / 2
        if self.scale is None:
            raise ValueError(f"channel {self.name!r} is stored as {self.stored_type}: give "
                             "range=(lowest, highest), or scale (and offset)")
        return float(self.scale), float(self.offset or 0.0)


ChannelDeclaration = Union[StreamChannel, Mapping[str, Any], tuple[Any, ...]]


def _declared_channel(item: ChannelDeclaration) -> StreamChannel:
    if isinstance(item, StreamChannel):
        return item
    if isinstance(item, Mapping):
        return StreamChannel(**item)
    return StreamChannel(*item)


class Writer:
    """A .kq3 file written block by block (a context manager): declare every channel up
    front, append arrays to any channel in any order, and the file appears when the block
    ends (finish()); an exception in the block, or abort(), leaves no file and the old file
    at path untouched.

    channels: StreamChannel objects, or dicts or tuples of their fields. date, time and
    trigger_point as for loadkq.write; unique_names refuses two channels of one name;
    checksums=False leaves the file's checksums out."""

    def __init__(self, path: Any, channels: Sequence[ChannelDeclaration],
                 date: Any = None, time: Any = None, trigger_point: int = 1,
                 unique_names: bool = False, checksums: bool = True) -> None:
        self._lib = library()
        self.path = path
        self.channels = [_declared_channel(item) for item in channels]
        self._keys = {key: index for index, key in
                      enumerate(_api._keys([c.name for c in self.channels]))}
        now = datetime.datetime.now()
        date_text = _api._date_text(date, now)
        time_text = _api._time_text(time, date, now)
        keep: list[bytes] = []
        definitions = (ChannelDefinition * max(len(self.channels), 1))()
        for definition, channel in zip(definitions, self.channels):
            name = _native.encode(channel.name, "channel name")
            unit = _native.encode(channel.unit, "unit")
            keep += [name, unit]
            definition.name, definition.unit = name, unit
            definition.dt = float(channel.dt)
            definition.stored_type = _api._stored_type(channel.stored_type)
            definition.scale, definition.offset = channel.scaling()
            definition.expected_points = _api._check_int32(channel.expected_points,
                                                           "expected_points")
        flags = (KQ3_WRITE_UNIQUE_NAMES if unique_names else 0) | (
            0 if checksums else KQ3_WRITE_NO_CHECKSUMS)
        self._encoded = _api._path(path)
        handle = _p_writer()
        error = ctypes.create_string_buffer(_ERROR_SIZE)
        code = self._lib.kq3_writer_create(
            self._encoded, _native.encode(date_text, "date"), _native.encode(time_text, "time"),
            _api._check_int32(trigger_point, "trigger_point"), definitions, len(self.channels), flags,
            ctypes.byref(handle), error, len(error))
        if code != _native.KQ3_OK:
            raise self._failure(code, error)
        self._handle: Optional[Any] = handle
        self.counts = [0] * len(self.channels)

    def _failure(self, code: int, error: Any) -> BaseException:
        text = _native.decode(error.value) or _native.decode(
            self._lib.kq3_strerror(code) or b"the streaming writer failed")
        return _native.write_failure(code, text, self._encoded)

    def _index(self, channel: Union[int, str]) -> int:
        if isinstance(channel, str):
            try:
                return self._keys[channel]
            except KeyError:
                raise _api.unknown_channel([channel], list(self._keys),
                                           _native.decode(self._encoded), hint="") from None
        index = int(channel.__index__())
        if not 0 <= index < len(self.channels):
            raise IndexError(f"channel index {index} is outside 0 to {len(self.channels) - 1}")
        return index

    def _live(self) -> Any:
        if self._handle is None:
            raise ValueError(f"{_native.decode(self._encoded)}: the writer is finished")
        return self._handle

    def append(self, channel: Union[int, str, Mapping[Union[int, str], npt.ArrayLike]],
               values: Optional[npt.ArrayLike] = None) -> None:
        """Appends values (1-D, as float64) to a channel (by index, or by name as load()
        keys it), or a dict of channel -> values to several. A value an integer channel
        cannot hold is refused with KqValueError and nothing of that block is appended."""
        if isinstance(channel, Mapping):
            if values is not None:
                raise TypeError("append takes a dict of blocks, or a channel and its values")
            for key, block in channel.items():
                self.append(key, block)
            return
        if values is None:
            raise TypeError("append needs the values to append")
        index = self._index(channel)
        samples = np.ascontiguousarray(values, dtype=np.float64)
        if samples.ndim != 1:
            raise ValueError(f"channel {self.channels[index].name!r}: values must be "
                             "one-dimensional")
        self._append("kq3_writer_append", index, samples, samples.size)

    def append_stored(self, channel: Union[int, str], raw: npt.NDArray[Any]) -> None:
        """Appends samples as stored (the channel's stored type, little-endian, as
        OpenChannel.read_stored gives them), copied without conversion."""
        index = self._index(channel)
        kind = self.channels[index].stored_type
        expected = np.dtype({"float64": "<f8", "float32": "<f4", "int32": "<i4",
                             "int16": "<i2"}[kind])
        samples = np.ascontiguousarray(raw)
        if samples.dtype != expected or samples.ndim != 1:
            raise TypeError(f"channel {self.channels[index].name!r} stores {kind}: give a "
                            f"1-D array of {expected.str}, not {samples.dtype.str}")
        self._append("kq3_writer_append_stored", index, samples, samples.size)

    def _append(self, call: str, index: int, samples: npt.NDArray[Any], count: int) -> None:
        handle = self._live()
        if not count:
            return
        error = ctypes.create_string_buffer(_ERROR_SIZE)
        code = getattr(self._lib, call)(handle, index, samples.ctypes.data, count, error,
                                        len(error))
        if code != _native.KQ3_OK:
            raise self._failure(code, error)
        self.counts[index] += count

    def finish(self) -> None:
        """Completes the file: it appears under its path, whole."""
        handle = self._live()
        self._handle = None
        error = ctypes.create_string_buffer(_ERROR_SIZE)
        code = self._lib.kq3_writer_finish(handle, error, len(error))
        if code != _native.KQ3_OK:
            raise self._failure(code, error)

    def abort(self) -> None:
        """Drops the file being written; nothing appears. Does nothing once finished."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._lib.kq3_writer_abort(handle)

    def __enter__(self) -> "Writer":
        return self

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if kind is None and self._handle is not None:
            self.finish()
        else:
            self.abort()

    def __del__(self) -> None:
        try:
            self.abort()
        except Exception:  # noqa: BLE001 - nothing to report to at interpreter exit
            pass
