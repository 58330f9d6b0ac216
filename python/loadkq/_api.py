"""Describing, loading and writing .kq3 files through libLoadKq and libkq3."""

import collections.abc
import ctypes
import dataclasses
import datetime
import difflib
import numbers
import os
import sys
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any, Optional, TypeVar, Union

import numpy as np
import numpy.typing as npt

from . import _kernels, _native
from ._arrays import empty_float64
from ._errors import Defect, KqChangedError, KqFormatError, KqKeyError

_c_double_p = ctypes.POINTER(ctypes.c_double)
_c_int32_p = ctypes.POINTER(ctypes.c_int32)

# What the library strips from both ends of each piece of a name list.
_WHITE_SPACE = " \t\n\v\f\r"

STORED_TYPES = {"float64": 1, "float32": 2, "int32": 3, "int16": 4}
_STORED_TYPE_NAMES = {code: name for name, code in STORED_TYPES.items()}


@dataclasses.dataclass(frozen=True)
class Channel:
    """One channel of a file, as its table describes it."""

    name: str
    unit: str
    dt: float            # this channel's sample interval in seconds
    points: int
    stored_type: str     # "float64", "float32", "int32" or "int16"


@dataclasses.dataclass(frozen=True)
class Info:
    """What a file holds, without its samples."""

    channel_count: int
    names: tuple[str, ...]   # in table order; names need not be unique
    points: tuple[int, ...]  # one point count per channel, in table order
    max_points: int       # the largest count; also the length of the library's time channel
    recorded: Optional[datetime.datetime]  # None when the stored date or time is no valid one
    trigger_point: int    # sample number (from 1) at which time is zero
    dt: float             # the file's sample interval as the library reports it: channel 0's
    channels: tuple[Channel, ...] = ()  # one Channel per channel, in table order

    @property
    def units(self) -> tuple[str, ...]:
        return tuple(channel.unit for channel in self.channels)

    @property
    def rates(self) -> tuple[float, ...]:
        """The distinct sample intervals, in order of first appearance."""
        return tuple(dict.fromkeys(channel.dt for channel in self.channels))


FloatArray = npt.NDArray[np.float64]
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# None for every channel, a comma-separated string, or names.
Names = Union[None, str, Iterable[str]]


def _path(path: Path) -> bytes:
    return _native.encode(os.fspath(path), "path")


def _describe(path: bytes, stacklevel: int = 4) -> Info:
    """The file's Info: header and channel table through kq3_describe (which also names the
    first defect of a damaged file), the recording time and the file's dt as libLoadKq
    reads them through kq_get_file_info."""
    record = _native.SizedFileInfo()
    code = _native.call("kq_get_file_info", ctypes.byref(record), None, 0, None, 0, path,
                        path=path, stacklevel=stacklevel, allow=(_native.KQ_E_CANNOT_READ,))
    # A file the library cannot read: kq3_describe says why (and raises).
    header, entries = _native.describe(path)
    if code != _native.KQ_OK:
        raise _native.failure(["the library cannot read the file, which libkq3 describes"],
                              path, code)
    count = header.channel_count
    if record.channel_count != count:
        raise _changed(path)
    channels = tuple(
        Channel(_native.decode(entry.name), _native.decode(entry.unit), entry.dt,
                entry.points, _STORED_TYPE_NAMES.get(entry.stored_type, str(entry.stored_type)))
        for entry in entries)
    return Info(channel_count=count, names=tuple(c.name for c in channels),
                points=tuple(c.points for c in channels), max_points=record.max_points,
                recorded=_recorded(record), trigger_point=header.trigger_point,
                dt=record.dt, channels=channels)


def _changed(path: bytes) -> KqChangedError:
    return KqChangedError(f"{_native.decode(path)} changed while being read")


def _identity(path: bytes) -> Optional[tuple[int, ...]]:
    """What tells one state of the file at path from another, or None when it is not there."""
    try:
        found = os.stat(path)
    except OSError:
        return None
    return (found.st_dev, found.st_ino, found.st_size, found.st_mtime_ns, found.st_ctime_ns)


_R = TypeVar("_R")


def _retried(path: bytes, body: Callable[[], _R]) -> _R:
    """Runs body, one whole call on the file at path, and runs it once more when the file
    changed while it was read; a second change raises KqChangedError. A call that found the
    file malformed while its identity changed under it counts as a change: it read a file
    in the middle of being rewritten, not a damaged one."""
    for attempt in range(2):
        before = _identity(path)
        try:
            return body()
        except KqChangedError:
            if attempt:
                raise
        except KqFormatError as error:
            if _identity(path) == before:
                raise
            if attempt:
                raise _changed(path) from error
    raise AssertionError("unreachable")


def _recorded(record: _native.SizedFileInfo) -> Optional[datetime.datetime]:
    try:
        return datetime.datetime(record.year, record.month, record.day, record.hour,
                                 record.minute, record.second)
    except ValueError:
        return None


def info(path: Path) -> Info:
    """Describes the file at path: counts, names, recording time, trigger point, the file's
    dt, and per channel its unit, dt, point count and stored type (Info.channels)."""
    encoded = _path(path)
    return _retried(encoded, lambda: _describe(encoded, stacklevel=6))


def check(path: Path, quick: bool = False) -> list[Defect]:
    """Checks the file at path as `kq3 check` does: the header and table, the values the
    writer would refuse, and the checksums (of the samples too, unless quick). Returns the
    defects found, a list of Defect (the first one; empty for a sound file). A file that
    cannot be opened raises the OSError that reading raises; one that changed while it was
    checked, and again when checked once more, KqChangedError."""
    encoded = _path(path)

    def once() -> list[Defect]:
        before = _identity(encoded)
        found = _native.check(encoded, bool(quick))
        # Defects in a file that moved under the check are those of a file being written.
        if found and _identity(encoded) != before:
            raise _changed(encoded)
        return found

    return _retried(encoded, once)


def _keys(names: Sequence[str]) -> list[str]:
    """Dictionary keys for delivered names: a repeated name gets "#2", "#3", ... appended."""
    real = set(names)
    used = set()
    keys = []
    for name in names:
        key = name
        if key in used:
            number = 2
            while f"{name}#{number}" in used or f"{name}#{number}" in real:
                number += 1
            key = f"{name}#{number}"
        used.add(key)
        keys.append(key)
    return keys


def _time_key(time: Union[bool, str, None]) -> Optional[str]:
    if time is None or time is False:
        return None
    if time is True:
        return "time"
    if isinstance(time, str):
        return time
    raise TypeError(f"time must be a bool or a key, not {type(time).__name__}")


def _names(channels: Union[str, Iterable[str]]) -> list[str]:
    """The names a request asks for, as the library reads them: a string is cut at its commas
    and each piece stripped of white space (empty pieces ask for nothing); a list is checked
    and taken as it is."""
    if isinstance(channels, str):
        pieces = (piece.strip(_WHITE_SPACE) for piece in channels.split(","))
        return [piece for piece in pieces if piece]
    names = []
    for name in channels:
        if not isinstance(name, str):
            raise TypeError(f"channel names are str, not {type(name).__name__}")
        if "," in name or name != name.strip(_WHITE_SPACE) or not name:
            raise ValueError(f"channel {name!r} cannot be asked for by name (empty, a comma, "
                             "or white space at an end); use load_index or load_range")
        names.append(name)
    return names


_MISSING = ("raise", "warn")


def check_missing(missing: str) -> None:
    if missing not in _MISSING:
        raise ValueError(f"missing must be 'raise' or 'warn', not {missing!r}")


def close_matches(name: str, available: Iterable[str]) -> list[str]:
    """Up to three names of available close to name, as difflib finds them, ignoring case."""
    folded: dict[str, str] = {}
    for candidate in available:
        folded.setdefault(candidate.casefold(), candidate)
    found = difflib.get_close_matches(name.casefold(), list(folded), n=3)
    return [folded[match] for match in found]


def unknown_channel(names: Sequence[str], available: Iterable[str], source: str,
                    hint: str = "pass missing='warn' to leave unknown names out with a warning"
                    ) -> KqKeyError:
    """The KeyError for requested names that match no channel: it names each, with the
    close matches difflib finds among the channels."""
    parts = []
    for name in names:
        close = close_matches(name, available)
        found = f" (close matches: {', '.join(repr(c) for c in close)})" if close else ""
        parts.append(f"{name!r}{found}")
    plural = "s" if len(names) != 1 else ""
    return KqKeyError(f"no channel{plural} {'; '.join(parts)} in {source}"
                      + (f"; {hint}" if hint else ""))


def _check_names(channels: Names, described: Info, path: bytes, missing: str) -> None:
    """Raises KeyError for asked-for names that match no channel, unless missing='warn'
    (the library then leaves them out with its notice)."""
    check_missing(missing)
    if missing == "warn" or channels is None:
        return
    known = set(described.names)
    unknown = [name for name in dict.fromkeys(_names(channels)) if name not in known]
    if unknown:
        raise unknown_channel(unknown, described.names, _native.decode(path))


def _request(channels: Union[str, Iterable[str]]) -> Optional[str]:
    """The name list to hand to the library, or None for an empty request."""
    if isinstance(channels, str):
        return channels if channels.strip(_WHITE_SPACE) else None
    return ",".join(_names(channels)) or None


def _deliver(data: FloatArray, counts: Sequence[int]) -> tuple[list[FloatArray], int]:
    views = []
    offset = 0
    for count in counts:
        views.append(data[offset:offset + count])
        offset += count
    return views, offset


def time_axis(count: int, trigger_point: int, dt: float) -> FloatArray:
    """Seconds of samples 0 to count - 1: (i + 1 - trigger_point) * dt, as the library
    computes its time channel."""
    steps = np.arange(1 - trigger_point, count + 1 - trigger_point, dtype=np.int64)
    return steps.astype(np.float64) * dt


@dataclasses.dataclass(frozen=True)
class _Loaded:
    info: Info
    indices: list[int]    # table index of each delivered channel
    keys: list[str]
    arrays: list[FloatArray]
    library_time: Optional[FloatArray]  # the library's time channel when asked for, else None
    firsts: Optional[list[int]] = None  # per delivered channel the sample its array starts at

    def channel(self, position: int) -> Channel:
        return self.info.channels[self.indices[position]]

    def time_of(self, position: int) -> FloatArray:
        """The time of each sample of a delivered channel, at that channel's own dt."""
        channel = self.channel(position)
        count = self.arrays[position].size
        if self.firsts is not None:
            first = self.firsts[position]
            steps = np.arange(first + 1 - self.info.trigger_point,
                              first + count + 1 - self.info.trigger_point, dtype=np.int64)
            return steps.astype(np.float64) * channel.dt
        if self.library_time is not None and channel.dt == self.info.dt:
            return self.library_time[:count]
        return time_axis(count, self.info.trigger_point, channel.dt)

    def window(self, start: Optional[float], stop: Optional[float]) -> "_Loaded":
        """The samples whose time t lies in start <= t < stop (seconds from the trigger;
        None for no bound), each channel on its own time axis."""
        if start is None and stop is None:
            return self
        firsts, arrays = [], []
        trigger = self.info.trigger_point
        for position, array in enumerate(self.arrays):
            dt = self.channel(position).dt
            first, last = sample_range(array.size, trigger, dt, start, stop)
            firsts.append(first)
            arrays.append(array[first:last])
        return dataclasses.replace(self, arrays=arrays, library_time=None, firsts=firsts)


    def time_entries(self, time_key: str) -> list[tuple[str, FloatArray]]:
        """(key, array) pairs of time for load(time=...): see load."""
        rates = {self.channel(position).dt for position in range(len(self.indices))}
        if len(rates) <= 1:
            rate = rates.pop() if rates else self.info.dt
            if rate == self.info.dt and self.library_time is not None:
                return [(time_key, self.library_time)]
            longest = max((array.size for array in self.arrays), default=0)
            return [(time_key, time_axis(longest, self.info.trigger_point, rate))]
        return [(f"{time_key}:{key}", self.time_of(position))
                for position, key in enumerate(self.keys)]



def sample_range(count: int, trigger_point: int, dt: float, start: Optional[float],
                 stop: Optional[float]) -> tuple[int, int]:
    """(first, stop) of the samples of a channel whose time t lies in start <= t < stop."""
    if not (dt > 0 and np.isfinite(dt)):
        raise ValueError(f"a channel with dt {dt!r} has no time axis to cut a window from")

    def at(seconds: Optional[float], default: int) -> int:
        if seconds is None:
            return default
        # Within a part in 1e9 of a step a time counts as on the sample.
        return int(np.ceil(float(seconds) / dt - 1e-9)) + trigger_point - 1

    first = min(max(at(start, 0), 0), count)
    return first, min(max(at(stop, count), first), count)


def load(path: Path, channels: Names = None, time: Union[bool, str] = False,
         smooth: bool = False, derivative: int = 0, missing: str = "raise"
         ) -> dict[str, FloatArray]:
    """Loads channels of the file at path into a dict of name -> float64 array.

    channels: None for all of them, or a list of names, or one comma-separated string. The
    dict follows delivery order: table order for all, request order otherwise. A name that
    matches no channel raises KeyError naming it and its close matches; with missing="warn"
    it is left out with a LoadKqWarning instead. A name that several channels carry finds
    the first. A channel delivered more than once (asked for twice, or several channels
    of that name in the file) is keyed "name", "name#2", "name#3", ...

    time: True adds time after the channels, in seconds from the trigger; a str names the key
    to use instead of "time".
    - When every delivered channel has the same dt there is one time array, "time". At the
      file's dt (channel 0's) it is the library's time channel, (i + 1 - trigger_point) * dt
      for i from 0 to max_points - 1; at another dt it is computed the same way at that dt,
      as long as the longest delivered channel.
    - When the delivered channels have different dts each gets its own time array,
      "time:NAME", as long as the channel: one time array would be wrong for some of them.
    A delivered channel whose key a time array would take raises ValueError: pass another key.

    smooth=True passes every channel through the library's Gaussian smoothing kernel;
    derivative=1 or 2 gives instead each channel's first or second derivative per second (at
    the channel's own dt) through the Gaussian derivative kernels. See loadkq.smooth and
    loadkq.derivative for what happens at the ends.

    The channels' arrays are slices of one buffer that the library filled (new arrays when
    smoothed or differentiated).
    """
    time_key = _time_key(time)
    _kernels.check_choice(smooth, derivative)
    loaded = _load(path, channels, time_key is not None, stacklevel=4, missing=missing)
    arrays = loaded.arrays
    if smooth or derivative:
        arrays = [_kernels.filtered(key, array, loaded.channel(position).dt, smooth, derivative)
                  for position, (key, array) in enumerate(zip(loaded.keys, arrays))]
    result = dict(zip(loaded.keys, arrays))
    if time_key is not None:
        for key, values in loaded.time_entries(time_key):
            if key in result:
                raise ValueError(f"a channel is keyed {key!r}: pass time='another key'")
            result[key] = values
    return result


def time_channel(path: Path) -> FloatArray:
    """The library's time channel of the file at path: (i + 1 - trigger_point) * dt for i
    from 0 to max_points - 1, with dt the file's (channel 0's). It is the time of the
    channels recorded at that dt only; see load(time=True) for the others."""
    time = _load(path, [], True, stacklevel=4).library_time
    assert time is not None
    return time


_GROWTH_RETRIES = 8


def _sized_load(function: str, arguments: tuple[Any, ...], flags: int, path: bytes,
                stacklevel: int, first_guess: tuple[int, int, int] = (0, 0, 0)
                ) -> tuple[_native.SizedLoad, FloatArray, Any, bytes]:
    """Runs a kq_load_* call, sizing its buffers from what the library says it needs: a file
    that grows between two calls makes it ask again, never write past a buffer.

    Returns (record, data, points, names text)."""
    record = _native.SizedLoad()
    record.data_needed, record.points_needed, record.names_needed = first_guess
    for _ in range(_GROWTH_RETRIES):
        data = empty_float64(max(record.data_needed, 1))
        points = (ctypes.c_int32 * max(record.points_needed, 1))()
        names = ctypes.create_string_buffer(max(record.names_needed, 1))
        record.data = data.ctypes.data_as(_c_double_p)
        record.data_capacity = record.data_needed
        record.points = ctypes.cast(points, _c_int32_p)
        record.points_capacity = record.points_needed
        record.names = ctypes.addressof(names)
        record.names_capacity = len(names)
        code = _native.call(function, ctypes.byref(record), *arguments, flags, path, path=path,
                            stacklevel=stacklevel + 1, allow=(_native.KQ_E_TOO_SMALL,))
        if code == _native.KQ_OK:
            return record, data, points, names.value
    raise KqChangedError(f"{_native.decode(path)} kept changing while being read")


def _load(path: Path, channels: Names, with_time: bool, stacklevel: int = 3,
          missing: str = "raise") -> _Loaded:
    encoded = _path(path)
    check_missing(missing)
    return _retried(encoded, lambda: _load_once(encoded, channels, with_time, stacklevel + 2,
                                                missing))


def _load_once(encoded: bytes, channels: Names, with_time: bool, stacklevel: int,
               missing: str) -> _Loaded:
    described = _describe(encoded, stacklevel + 1)
    _check_names(channels, described, encoded, missing)
    flags = _native.KQ_WITH_TIME if with_time else 0
    request = None if channels is None else _request(channels)
    if channels is None:
        guess = (sum(described.points) + (described.max_points if with_time else 0),
                 described.channel_count,
                 sum(len(_native.encode(n, "name")) + 1 for n in described.names) + 1)
        record, data, points, _ = _sized_load("kq_load_all", (), flags, encoded, stacklevel,
                                              guess)
        picked = list(range(described.channel_count))
    elif request is None:
        # Nothing asked for: an empty range delivers no channel, and the time channel.
        record, data, points, _ = _sized_load("kq_load_range", (1, 0), flags, encoded,
                                              stacklevel)
        picked = []
    else:
        record, data, points, names = _sized_load(
            "kq_load_names", (_native.encode(request, "channel names"),), flags, encoded,
            stacklevel)
        delivered = record.channel_count - (1 if with_time else 0)
        # Delivered by name, no name holds a comma: the list splits cleanly.
        picked = [_first_index(described, name, encoded)
                  for name in (_native.decode(names).split(",") if delivered else [])]
    return _delivered(described, picked, record, data, points, with_time, encoded)


def _first_index(described: Info, name: str, path: bytes) -> int:
    try:
        return described.names.index(name)
    except ValueError:
        raise _changed(path) from None


def _delivered(described: Info, picked: list[int], record: _native.SizedLoad, data: FloatArray,
               points: Any, with_time: bool, path: bytes) -> _Loaded:
    """The _Loaded of a sized load, checked against the table read before it."""
    counts = list(points[:len(picked)])
    if (record.channel_count != len(picked) + (1 if with_time else 0)
            or counts != [described.points[index] for index in picked]
            or (with_time and record.max_points != described.max_points)):
        raise _changed(path)
    views, used = _deliver(data, counts)
    library_time = data[used:used + record.max_points] if with_time else None
    keys = _keys([described.names[index] for index in picked])
    return _Loaded(described, picked, keys, views, library_time)


def _check_int32(value: int, what: str) -> int:
    value = int(value.__index__())
    if not -2**31 <= value < 2**31:
        raise ValueError(f"{what} {value} is outside the 32-bit range")
    return value


def _check_index(index: int, count: int, path: Path, what: str = "index") -> None:
    if not 0 <= index < count:
        span = f"0 to {count - 1}" if count else "none"
        raise ValueError(f"channel {what} {index} is out of range for {os.fsdecode(path)}: "
                         f"{count} channel{'s' if count != 1 else ''} (indices {span})")


def _load_index(path: Path, index: int, stacklevel: int = 3) -> _Loaded:
    """The one channel of load_index, delivered."""
    index = _check_int32(index, "index")
    encoded = _path(path)
    return _retried(encoded, lambda: _load_index_once(encoded, path, index, stacklevel + 2))


def _load_index_once(encoded: bytes, path: Path, index: int, stacklevel: int) -> _Loaded:
    described = _describe(encoded, stacklevel + 1)
    _check_index(index, described.channel_count, path)
    guess = (described.points[index], 1, len(_native.encode(described.names[index], "n")) + 1)
    record, data, points, _ = _sized_load("kq_load_index", (index,), 0, encoded, stacklevel,
                                          guess)
    return _delivered(described, [index], record, data, points, False, encoded)


def load_index(path: Path, index: int) -> tuple[str, FloatArray]:
    """Loads channel index (from 0, table order) and returns (name, float64 array).
    An index outside the table raises ValueError."""
    loaded = _load_index(path, index, stacklevel=4)
    return loaded.info.names[loaded.indices[0]], loaded.arrays[0]


def load_range(path: Path, first: int, last: int) -> dict[str, FloatArray]:
    """Loads channels first to last, both included (from 0, table order), into a dict like
    load's. first > last, or an end outside the table, raises ValueError."""
    first = _check_int32(first, "first")
    last = _check_int32(last, "last")
    if first > last:
        raise ValueError(f"first ({first}) is after last ({last})")
    encoded = _path(path)
    return _retried(encoded, lambda: _load_range_once(encoded, path, first, last))


def _load_range_once(encoded: bytes, path: Path, first: int, last: int
                     ) -> dict[str, FloatArray]:
    described = _describe(encoded, 6)
    count = described.channel_count
    _check_index(first, count, path, "first")
    _check_index(last, count, path, "last")
    picked = list(range(first, last + 1))
    guess = (sum(described.points[i] for i in picked), len(picked),
             sum(len(_native.encode(described.names[i], "n")) + 1 for i in picked) + 1)
    record, data, points, _ = _sized_load("kq_load_range", (first, last), 0, encoded, 5, guess)
    loaded = _delivered(described, picked, record, data, points, False, encoded)
    return dict(zip(loaded.keys, loaded.arrays))


# --- Writing ---------------------------------------------------------------------------------

_T = TypeVar("_T")


def _per_channel(value: Any, count: int, what: str, convert: Callable[[Any], _T]) -> list[_T]:
    if isinstance(value, (str, bytes, numbers.Number)) or not isinstance(
            value, collections.abc.Iterable):
        return [convert(value)] * count
    values = [convert(item) for item in value]
    if len(values) != count:
        raise ValueError(f"{what} has {len(values)} entries for {count} channels")
    return values


def _stored_type(value: Any) -> int:
    name = value if isinstance(value, str) else np.dtype(value).name
    try:
        return STORED_TYPES[name]
    except KeyError:
        raise ValueError(f"stored type {value!r} is none of {', '.join(STORED_TYPES)}") from None


def _date_text(date: Any, now: datetime.datetime) -> str:
    if date is None:
        date = now
    if isinstance(date, (datetime.date, datetime.datetime)):
        return date.strftime("%m-%d-%Y")
    return str(date)


def _time_text(time: Any, date: Any, now: datetime.datetime) -> str:
    if time is None:
        time = date if isinstance(date, datetime.datetime) else now
    if isinstance(time, (datetime.time, datetime.datetime)):
        return time.strftime("%H:%M:%S")
    return str(time)


def _is_data_frame(value: Any) -> bool:
    pandas = sys.modules.get("pandas")
    return pandas is not None and isinstance(value, pandas.DataFrame)


def _frame_channels(frame: Any) -> tuple[list[tuple[str, FloatArray]], Any]:
    """(name, samples) pairs and units of a DataFrame: each column a channel. A frame made by
    to_dataframe says in its attrs how long each channel really is (shorter channels are
    padded with NaN there) and what its unit is."""
    points = frame.attrs.get("points", {})
    pairs = []
    for name in frame.columns:
        if not isinstance(name, str):
            raise TypeError(f"DataFrame columns are channel names (str), not {name!r}")
        values = frame[name].to_numpy(dtype=np.float64)
        pairs.append((name, values[:points.get(name, values.size)]))
    return pairs, frame.attrs.get("units")


# How far apart the steps of an index may be and still count as one dt, relative to it;
# and how far from a sample time zero may fall.
_EVEN_STEPS = 1e-9
_ON_A_SAMPLE = 1e-6


def _even_step(seconds: FloatArray, what: str) -> float:
    """The one step of an evenly spaced index of seconds, or ValueError saying what to do."""
    if seconds.size < 2:
        raise ValueError(f"the frame's {what} has {seconds.size} row(s), too few to give dt; "
                         "pass dt=")
    steps = np.diff(seconds)
    step = float(steps[0])
    if not np.isfinite(step) or step <= 0 or not np.allclose(steps, step, rtol=_EVEN_STEPS,
                                                              atol=0):
        raise ValueError(f"the frame's {what} is not evenly spaced (steps from "
                         f"{float(steps.min())!r} to {float(steps.max())!r} s): resample it "
                         "onto one dt first, or pass dt= (and trigger_point=) to write the "
                         "rows as they are")
    return step


def _frame_timing(frame: Any, dt: Any, trigger_point: Optional[int]
                  ) -> tuple[Any, int, Optional[datetime.datetime]]:
    """dt, trigger point and recording datetime (or None) of a DataFrame, from what was
    passed, else its attrs (to_dataframe's), else its index:
    - a float index of seconds, evenly spaced, gives dt, and the trigger point from where
      time zero falls (which must be on a sample);
    - a TimedeltaIndex is taken as those seconds;
    - a DatetimeIndex gives dt, and the recording date and time from its first row (the
      trigger point is then the first sample);
    - a default RangeIndex, an uneven or non-numeric index raise ValueError unless dt (and
      for a non-time index the trigger point) are passed."""
    import pandas

    index = frame.index
    attrs = frame.attrs
    if dt is None and "dt" in attrs and not isinstance(index, pandas.RangeIndex):
        dt = float(attrs["dt"])
    if trigger_point is None and "trigger_point" in attrs:
        trigger_point = int(attrs["trigger_point"])
    recorded = None
    if isinstance(index, pandas.DatetimeIndex):
        if dt is None:
            # From the first row in whole nanoseconds: epoch nanoseconds overflow a double's
            # precision.
            nanoseconds = index.asi8 - (index.asi8[0] if index.size else 0)
            dt = _even_step(nanoseconds.astype(np.float64) / 1e9, "DatetimeIndex")
        if index.size:
            recorded = index[0].to_pydatetime().replace(tzinfo=None)
        return dt, 1 if trigger_point is None else trigger_point, recorded
    if isinstance(index, pandas.RangeIndex):
        if dt is None:
            raise ValueError("the frame's index is a plain row number (RangeIndex), which "
                             "holds no time: pass dt= (and trigger_point=), or index the "
                             "frame by time in seconds, a TimedeltaIndex or a DatetimeIndex")
        return dt, 1 if trigger_point is None else trigger_point, None
    if isinstance(index, pandas.TimedeltaIndex):
        seconds = index.asi8.astype(np.float64) / 1e9
        what = "TimedeltaIndex"
    elif pandas.api.types.is_numeric_dtype(index.dtype) and not pandas.api.types.is_bool_dtype(
            index.dtype):
        seconds = index.to_numpy(dtype=np.float64)
        what = "index"
    else:
        if dt is None or trigger_point is None:
            raise ValueError(f"the frame's index holds {index.dtype} values, not time: index "
                             "it by time in seconds, a TimedeltaIndex or a DatetimeIndex, or "
                             "pass dt= and trigger_point=")
        return dt, trigger_point, None
    if dt is None:
        dt = _even_step(seconds, what)
    if trigger_point is None:
        if not seconds.size:
            trigger_point = 1
        else:
            # Sample i lies at (i + 1 - trigger_point) * dt.
            position = 1 - seconds[0] / dt
            trigger_point = int(round(position))
            if abs(position - trigger_point) > _ON_A_SAMPLE:
                raise ValueError(
                    f"time zero does not fall on a sample of the frame's {what}: it starts "
                    f"at {float(seconds[0])!r} s with dt {dt!r} s, and a file's time is "
                    "counted from a sample; shift the index so that 0 falls on a row, or "
                    "pass trigger_point=")
            # Time zero may lie before the first row or after the last (a delayed or a
            # pre-triggered recording): any trigger point the file can hold is sound.
            if not -(1 << 31) <= trigger_point < (1 << 31):
                raise ValueError(
                    f"the frame's {what} starts at {float(seconds[0])!r} s, {trigger_point} "
                    "samples from time zero, too far for a file's trigger point: shift the "
                    "index, or pass trigger_point=")
    return dt, trigger_point, recorded


# A mapping name -> samples, (name, samples) pairs, or a pandas DataFrame.
Channels = Union[Mapping[str, npt.ArrayLike], Iterable[tuple[str, npt.ArrayLike]], Any]


def write(path: Path, channels: Channels, dt: Union[None, float, Sequence[float]] = None,
          date: Union[None, str, datetime.date] = None,
          time: Union[None, str, datetime.time, datetime.datetime] = None,
          trigger_point: Optional[int] = None,
          stored_type: Union[str, Sequence[str], Any] = "float64",
          units: Union[None, str, Sequence[str], Mapping[str, str]] = None) -> None:
    """Writes a .kq3 file through libkq3, atomically.

    channels: a mapping name -> 1-D array-like, a sequence of (name, array-like) pairs, or a
    pandas DataFrame (one channel per column; see to_dataframe), in table order. dt,
    stored_type ("float64", "float32", "int32", "int16") and units each take one value for
    all channels or one per channel; units may also be a mapping from name to unit. date
    ("MM-DD-YYYY" or a date) and time ("HH:MM:SS" or a time) default to now; a datetime
    given as date also supplies the time. Integer types are scaled to the channel's range by
    the writer.

    dt defaults to 1.0 and trigger_point to 1. A DataFrame's index must say when its rows
    were sampled, unless dt (and trigger_point) are passed: an evenly spaced index of
    seconds (as to_dataframe makes it) gives dt and the trigger point (time zero must fall
    on the rows' grid, inside the frame or not); a TimedeltaIndex is taken as seconds; a DatetimeIndex gives dt and the
    recording date and time (to the second; the trigger point is then the first row). A
    default RangeIndex, an uneven or a non-numeric index raise ValueError saying what to
    pass. Units and channel lengths come from the frame's attrs as to_dataframe leaves them.
    """
    pairs: list[tuple[str, Any]]
    if _is_data_frame(channels):
        pairs, frame_units = _frame_channels(channels)
        dt, trigger_point, recorded = _frame_timing(channels, dt, trigger_point)
        if recorded is not None and date is None and time is None:
            date = recorded
        if units is None:
            units = frame_units
    elif isinstance(channels, collections.abc.Mapping):
        pairs = list(channels.items())
    else:
        pairs = [(name, values) for name, values in channels]
    dt = 1.0 if dt is None else dt
    trigger_point = 1 if trigger_point is None else trigger_point
    count = len(pairs)
    dts = _per_channel(dt, count, "dt", float)
    types = _per_channel(stored_type, count, "stored_type", _stored_type)
    if units is None:
        unit_texts = [""] * count
    elif isinstance(units, collections.abc.Mapping):
        unit_texts = [str(units.get(name, "")) for name, _ in pairs]
    else:
        unit_texts = _per_channel(units, count, "units", str)
    now = datetime.datetime.now()
    date_text = _date_text(date, now)
    time_text = _time_text(time, date, now)

    keep = []  # everything the records point into, alive until the call returns
    entries = (_native.ChannelInput * max(count, 1))()
    for entry, (name, values), unit, step, kind in zip(entries, pairs, unit_texts, dts, types):
        samples = np.ascontiguousarray(values, dtype=np.float64)
        if samples.ndim != 1:
            raise ValueError(f"channel {name!r}: samples must be one-dimensional")
        name_bytes = _native.encode(name, "channel name")
        unit_bytes = _native.encode(unit, "unit")
        keep += [samples, name_bytes, unit_bytes]
        entry.name = name_bytes
        entry.unit = unit_bytes
        entry.dt = step
        entry.stored_type = kind
        entry.samples = samples.ctypes.data_as(_c_double_p) if samples.size else None
        entry.points = samples.size
    error = ctypes.create_string_buffer(512)
    status = _native.writer().kq3_write_file(
        _path(path), _native.encode(date_text, "date"), _native.encode(time_text, "time"),
        _check_int32(trigger_point, "trigger_point"), entries, count, error, len(error))
    if status != _native.KQ3_OK:
        text = _native.decode(error.value) or _native.decode(
            _native.writer().kq3_strerror(status) or b"kq3_write_file failed")
        raise _native.write_failure(status, text, _path(path))
