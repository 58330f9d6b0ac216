"""Describing, loading and writing .kq3 files through libLoadKq and libkq3."""

import collections.abc
import ctypes
import dataclasses
import datetime
import numbers
import os

import numpy as np

from . import _native, kq3file
from ._arrays import empty_float64
from ._native import KqError, Session

_c_double_p = ctypes.POINTER(ctypes.c_double)
_c_int32_p = ctypes.POINTER(ctypes.c_int32)

# What the library strips from both ends of each piece of a name list.
_WHITE_SPACE = " \t\n\v\f\r"

STORED_TYPES = {"float64": 1, "float32": 2, "int32": 3, "int16": 4}


@dataclasses.dataclass(frozen=True)
class Info:
    """What a file holds, without its samples."""

    channel_count: int
    names: tuple          # in table order; names need not be unique
    points: tuple         # one point count per channel, in table order
    max_points: int       # the largest count; also the length of the time channel
    recorded: object      # datetime.datetime, or None when the stored date or time is no valid one
    trigger_point: int    # sample number (from 1) at which time is zero
    dt: float             # the file's sample interval: that of its first channel, 0.0 with none


@dataclasses.dataclass(frozen=True)
class _Table:
    names: tuple
    points: tuple
    info: _native.FileInfo


def _path(path):
    return _native.encode(os.fspath(path), "path")


def _describe(session, path):
    """Counts and names through get_kq_info and getAllChnNames."""
    points = (ctypes.c_int32 * _native.MAX_CHANNELS)()
    info = _native.FileInfo()
    info.points = ctypes.cast(points, _c_int32_p)
    session.call("get_kq_info", ctypes.byref(info), path)
    count = info.channel_count
    names_buffer = ctypes.create_string_buffer(info.names_length + count + 1)
    session.call("getAllChnNames", names_buffer, path, returns_truth=False)
    names = _split_names(names_buffer.value, count, path)
    return _Table(tuple(names), tuple(points[:count]), info)


def _split_names(joined, count, path):
    if count == 0:
        return []
    names = _native.decode(joined).split(",")
    if len(names) == count:
        return names
    # Some name holds a comma: take the names from the table itself.
    try:
        entries = kq3file.read_table(path).entries
    except (OSError, kq3file.FormatError):
        entries = ()
    if len(entries) != count:
        raise KqError(f"the channel names of {_native.decode(path)} cannot be told apart")
    return [entry.name for entry in entries]


def _file_dt(session, path):
    """The file's dt and max_points from LoadSomeChns over an empty range: no samples move."""
    result = _native.LoadResult()
    spare_value = ctypes.c_double()
    spare_count = ctypes.c_int32()
    result.data = ctypes.pointer(spare_value)
    result.points = ctypes.pointer(spare_count)
    names = ctypes.create_string_buffer(1)
    session.call("LoadSomeChns", ctypes.byref(result), 1, 0, names, path)
    return result.dt


def _recorded(info):
    try:
        return datetime.datetime(info.year, info.month, info.day, info.hour, info.minute,
                                 info.second)
    except ValueError:
        return None


def info(path):
    """Describes the file at path: counts, names, recording time, trigger point and dt."""
    encoded = _path(path)
    with Session() as session:
        table = _describe(session, encoded)
        dt = _file_dt(session, encoded)
    record = table.info
    return Info(channel_count=record.channel_count, names=table.names, points=table.points,
                max_points=record.max_points, recorded=_recorded(record),
                trigger_point=record.trigger_point, dt=dt)


def _keys(names):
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


def _time_key(time):
    if time is None or time is False:
        return None
    if time is True:
        return "time"
    if isinstance(time, str):
        return time
    raise TypeError(f"time must be a bool or a key, not {type(time).__name__}")


def _pieces(channels):
    """The requested names, as the library will see them."""
    if isinstance(channels, str):
        if channels.strip(_WHITE_SPACE) == "":
            return []
        return [piece.strip(_WHITE_SPACE) for piece in channels.split(",")]
    pieces = []
    for name in channels:
        if not isinstance(name, str):
            raise TypeError(f"channel names are str, not {type(name).__name__}")
        if "," in name or name != name.strip(_WHITE_SPACE):
            raise ValueError(f"channel {name!r} cannot be asked for by name (a comma, or white "
                             "space at an end); use load_index or load_range")
        pieces.append(name)
    return pieces


def _deliver(data, offsets_and_counts):
    views = []
    offset = 0
    for count in offsets_and_counts:
        views.append(data[offset:offset + count])
        offset += count
    return views, offset


def _check_count(result, expected, export):
    if result.channel_count != expected:
        raise KqError(f"{export} delivered {result.channel_count} channels, "
                      f"{expected} were expected")


def load(path, channels=None, time=False):
    """Loads channels of the file at path into a dict of name -> float64 array.

    channels: None for all of them, or a list of names, or one comma-separated string. The
    dict follows delivery order: table order for all, request order otherwise. A name that
    matches no channel is left out with a LoadKqWarning; a name that several channels carry
    finds the first. A channel delivered more than once (asked for twice, or several channels
    of that name in the file) is keyed "name", "name#2", "name#3", ...

    time: True adds the time channel as "time", last, (i + 1 - trigger_point) * dt for i from
    0 to max_points - 1; a str adds it under that key instead. A delivered channel with the
    same key raises ValueError: pass another key.

    All arrays are slices of one buffer that the library filled.
    """
    loaded = _load(path, channels, _time_key(time), stacklevel=4)
    result = dict(zip(loaded.keys, loaded.arrays))
    if loaded.time is not None:
        result[loaded.time_key] = loaded.time
    return result


@dataclasses.dataclass(frozen=True)
class _Loaded:
    table: _Table
    indices: list   # table index of each delivered channel
    keys: list
    arrays: list
    time_key: object
    time: object    # the time channel, or None


def _load(path, channels, time_key, stacklevel=3):
    encoded = _path(path)
    with Session(stacklevel=stacklevel) as session:
        table = _describe(session, encoded)
        max_points = table.info.max_points
        if channels is None:
            picked = list(range(len(table.names)))
            slots = len(picked)
            spare = 0
            names_out = ctypes.create_string_buffer(table.info.names_length + slots + 1)
            export = "LoadAllChnsPlusTimeChan" if time_key else "LoadAllChns"
            arguments = (names_out, encoded)
        else:
            pieces = _pieces(channels)
            found = [_find(table.names, piece) for piece in pieces]
            picked = [index for index in found if index is not None]
            slots = len(pieces)
            # Room for a piece the library might match where this lookup did not.
            spare = max_points * (len(found) - len(picked))
            export = "LoadChnsByNamesPlusTimeChn" if time_key else "LoadChnsByNames"
            arguments = (_native.encode(",".join(pieces), "channel names"), encoded)
        keys = _keys([table.names[index] for index in picked])
        if time_key is not None and time_key in keys:
            raise ValueError(f"a channel is named {time_key!r}: pass time='another key'")

        expected = [table.points[index] for index in picked]
        time_points = max_points if time_key else 0
        data = empty_float64(max(sum(expected) + spare + time_points, 1))
        if slots == 0 and channels is not None:
            # An empty request: asking the library would look up one empty name.
            dt = _file_dt(session, encoded) if time_key else 0.0
            if time_key:
                steps = np.arange(1 - table.info.trigger_point,
                                  max_points + 1 - table.info.trigger_point, dtype=np.int64)
                np.multiply(steps.astype(np.float64), dt, out=data[:max_points])
        else:
            points_out = (ctypes.c_int32 * max(slots, 1))()
            result = _native.LoadResult()
            result.data = data.ctypes.data_as(_c_double_p)
            result.points = ctypes.cast(points_out, _c_int32_p)
            session.call(export, ctypes.byref(result), *arguments)
            _check_count(result, len(picked) + (1 if time_key else 0), export)
            if (list(points_out[:len(picked)]) != expected
                    or (time_key and result.max_points != max_points)):
                raise KqError(f"{export} delivered other point counts than the file declared "
                              "(was it changed while being read?)")
    views, used = _deliver(data, expected)
    time_view = data[used:used + max_points] if time_key is not None else None
    return _Loaded(table, picked, keys, views, time_key, time_view)


def _find(names, piece):
    for index, name in enumerate(names):
        if name == piece:
            return index
    return None


def _check_int32(value, what):
    value = int(value.__index__())
    if not -2**31 <= value < 2**31:
        raise ValueError(f"{what} {value} is outside the 32-bit range")
    return value


def load_index(path, index):
    """Loads channel index (from 0, table order) and returns (name, float64 array)."""
    index = _check_int32(index, "index")
    encoded = _path(path)
    with Session() as session:
        table = _describe(session, encoded)
        points = table.points[index] if 0 <= index < len(table.points) else 0
        data = empty_float64(max(points, 1))
        points_out = (ctypes.c_int32 * 1)()
        name_out = ctypes.create_string_buffer(table.info.names_length + 1)
        result = _native.LoadResult()
        result.data = data.ctypes.data_as(_c_double_p)
        result.points = ctypes.cast(points_out, _c_int32_p)
        session.call("LoadIthChns", ctypes.byref(result), index, name_out, encoded)
        _check_count(result, 1, "LoadIthChns")
        if points_out[0] != points:
            raise KqError("LoadIthChns delivered another point count than the file declared "
                          "(was it changed while being read?)")
    return table.names[index], data[:points]


def load_range(path, first, last):
    """Loads channels first to last, both included (from 0, table order), into a dict like
    load's. first > last loads nothing; an end outside the table raises KqError."""
    first = _check_int32(first, "first")
    last = _check_int32(last, "last")
    encoded = _path(path)
    with Session() as session:
        table = _describe(session, encoded)
        count = len(table.names)
        picked = list(range(max(first, 0), min(last, count - 1) + 1)) if first <= last else []
        expected = [table.points[index] for index in picked]
        data = empty_float64(max(sum(expected), 1))
        names_out = ctypes.create_string_buffer(table.info.names_length + count + 1)
        spare_count = ctypes.c_int32()
        result = _native.LoadResult()
        result.data = data.ctypes.data_as(_c_double_p)
        result.points = ctypes.pointer(spare_count)  # LoadSomeChns leaves the counts alone
        session.call("LoadSomeChns", ctypes.byref(result), first, last, names_out, encoded)
        _check_count(result, len(picked), "LoadSomeChns")
    views, _ = _deliver(data, expected)
    return dict(zip(_keys([table.names[index] for index in picked]), views))


# --- Writing ---------------------------------------------------------------------------------

def _per_channel(value, count, what, convert):
    if isinstance(value, (str, bytes, numbers.Number)) or not isinstance(
            value, collections.abc.Iterable):
        return [convert(value)] * count
    values = [convert(item) for item in value]
    if len(values) != count:
        raise ValueError(f"{what} has {len(values)} entries for {count} channels")
    return values


def _stored_type(value):
    name = value if isinstance(value, str) else np.dtype(value).name
    try:
        return STORED_TYPES[name]
    except KeyError:
        raise ValueError(f"stored type {value!r} is none of {', '.join(STORED_TYPES)}") from None


def _date_text(date, now):
    if date is None:
        date = now
    if isinstance(date, (datetime.date, datetime.datetime)):
        return date.strftime("%m-%d-%Y")
    return str(date)


def _time_text(time, date, now):
    if time is None:
        time = date if isinstance(date, datetime.datetime) else now
    if isinstance(time, (datetime.time, datetime.datetime)):
        return time.strftime("%H:%M:%S")
    return str(time)


def write(path, channels, dt=1.0, date=None, time=None, trigger_point=1,
          stored_type="float64", units=None):
    """Writes a .kq3 file through libkq3, atomically.

    channels: a mapping name -> 1-D array-like, or a sequence of (name, array-like) pairs,
    in table order. dt, stored_type ("float64", "float32", "int32", "int16") and units each
    take one value for all channels or one per channel; units may also be a mapping from
    name to unit. date ("MM-DD-YYYY" or a date) and time ("HH:MM:SS" or a time) default to
    now; a datetime given as date also supplies the time. Integer types are scaled to the
    channel's range by the writer.
    """
    if isinstance(channels, collections.abc.Mapping):
        pairs = list(channels.items())
    else:
        pairs = [tuple(pair) for pair in channels]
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
    entries = (_native.ChannelSpec * max(count, 1))()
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
    if status != 0:
        raise KqError(_native.decode(error.value) or f"kq3_write_file failed with {status}")
