"""An opened .kq3 file: libkq3's file handle, read from once opened, by channel and range.

    with loadkq.open("run.kq3") as f:
        force = f.channels["Belt Force"]
        force[1000:2000]                     # samples 1000 to 1999, only those are read
        force.window(-0.01, 0.05)            # by time in seconds from the trigger
        for block in force.chunks(1 << 20):  # a channel larger than memory
            ...

The source is a path, bytes (or any buffer), or a binary file object: one with readinto or
read, and seek; a file object is read through the handle's read-at callback, positioned
reads where it has a file descriptor, else seek and read under a lock. Reads release the GIL
and may run from several threads on one File.
"""

from __future__ import annotations

import ctypes
import dataclasses
import datetime
import io
import math
import os
import stat
import threading
from collections.abc import Iterator, Sequence
from typing import Any, Optional, Union, overload

import numpy as np
import numpy.typing as npt

from . import _api, _native
from ._arrays import empty_float64

FloatArray = npt.NDArray[np.float64]
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview,
               Any]

# kq3_read_at: int64_t (*)(void* context, uint64_t offset, void* buffer, size_t size).
READ_AT = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p,
                           ctypes.c_size_t)

_STORED_DTYPES = {"float64": "<f8", "float32": "<f4", "int32": "<i4", "int16": "<i2"}


class _Handle(ctypes.Structure):
    """kq3_file, opaque."""


_p_handle = ctypes.POINTER(_Handle)
_p_defect = ctypes.POINTER(_native.Defect)
_p_description = ctypes.POINTER(_native.FileDescription)

HANDLE_PROTOTYPES: dict[str, tuple[Any, list[Any]]] = {
    "kq3_open": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(_p_handle),
                                  _p_defect]),
    "kq3_open_memory": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint32,
                                         ctypes.POINTER(_p_handle), _p_defect]),
    "kq3_open_source": (ctypes.c_int32, [READ_AT, ctypes.c_void_p, ctypes.c_uint64,
                                         ctypes.c_uint32, ctypes.POINTER(_p_handle),
                                         _p_defect]),
    "kq3_close": (None, [_p_handle]),
    "kq3_file_description": (_p_description, [_p_handle]),
    "kq3_read_values": (ctypes.c_int32, [_p_handle, ctypes.c_int32, ctypes.c_int64,
                                         ctypes.c_int64, ctypes.c_void_p, _p_defect]),
    "kq3_read_stored": (ctypes.c_int32, [_p_handle, ctypes.c_int32, ctypes.c_int64,
                                         ctypes.c_int64, ctypes.c_void_p, ctypes.c_size_t,
                                         _p_defect]),
    "kq3_verify_channel": (ctypes.c_int32, [_p_handle, ctypes.c_int32, _p_defect]),
}

KQ3_OPEN_NO_VERIFY = 1
KQ3_OPEN_VERIFY_DATA = 2

_calls = _native.OptionalCalls(HANDLE_PROTOTYPES, "file handle", "loadkq.open")
library = _calls.library
available = _calls.available


# --- Sources -------------------------------------------------------------------------------


def _plain_descriptor(stream: Any) -> Optional[int]:
    """The descriptor of a file object that is a plain file opened by open(), for positioned
    reads; None for anything else (a wrapper such as GzipFile shares the descriptor of the
    file under it, whose bytes are not its own)."""
    raw = getattr(stream, "raw", None) if isinstance(stream, (io.BufferedReader,
                                                              io.BufferedRandom)) else stream
    if not isinstance(raw, io.FileIO) or not hasattr(os, "pread"):
        return None
    try:
        descriptor = raw.fileno()
        return descriptor if stat.S_ISREG(os.fstat(descriptor).st_mode) else None
    except (OSError, ValueError):
        return None


class _Reader:
    """The read-at callback over a Python file object, and what it must keep alive: the
    ctypes function object lives as long as the handle that calls it."""

    def __init__(self, stream: Any) -> None:
        self.stream = stream
        self.lock = threading.Lock()
        self.failure: Optional[BaseException] = None
        self.descriptor = _plain_descriptor(stream)
        self.size = self._size()
        self.callback = READ_AT(self._read_at)

    def _size(self) -> int:
        if self.descriptor is not None:
            return os.fstat(self.descriptor).st_size
        with self.lock:
            here = self.stream.tell()
            end = self.stream.seek(0, io.SEEK_END)
            self.stream.seek(here)
        if end is None:
            raise ValueError("the file object's seek returned None; it cannot give its size")
        return int(end)

    def _read_at(self, _context: Any, offset: int, buffer: int, size: int) -> int:
        # Called from the library, maybe on several threads at once: no exception may
        # escape into C, so a failure is kept and the library told with -1.
        try:
            target = (ctypes.c_char * size).from_address(buffer)
            if self.descriptor is not None:
                return self._pread(offset, target, size)
            with self.lock:
                return self._seek_and_read(offset, target, size)
        except BaseException as error:  # noqa: B902 - handed back to the reading thread
            self.failure = error
            return -1

    def _pread(self, offset: int, target: Any, size: int) -> int:
        assert self.descriptor is not None
        view = memoryview(target).cast("B")
        done = 0
        while done < size:
            if hasattr(os, "preadv"):
                piece = os.preadv(self.descriptor, [view[done:]], offset + done)
            else:
                data = os.pread(self.descriptor, size - done, offset + done)
                piece = len(data)
                view[done:done + piece] = data
            if piece == 0:
                break
            done += piece
        return done

    def _seek_and_read(self, offset: int, target: Any, size: int) -> int:
        self.stream.seek(offset)
        view = memoryview(target).cast("B")
        done = 0
        readinto = getattr(self.stream, "readinto", None)
        while done < size:
            if readinto is not None:
                piece = readinto(view[done:])
            else:
                data = self.stream.read(size - done)
                piece = len(data) if data else 0
                view[done:done + piece] = data[:piece] if data else b""
            if not piece:
                break
            done += piece
        return done


def _is_path(source: Any) -> bool:
    return isinstance(source, (str, os.PathLike))


def _is_buffer(source: Any) -> bool:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return True
    if hasattr(source, "read"):
        return False
    try:
        memoryview(source)
    except TypeError:
        return False
    return True


# --- Failures ------------------------------------------------------------------------------


def _failure(code: int, defect: _native.Defect, name: str, reader: Optional[_Reader] = None
             ) -> BaseException:
    if reader is not None and reader.failure is not None and code in (
            _native.KQ3_ERR_READ, _native.KQ3_ERR_NOT_KQ3, _native.KQ3_ERR_HEADER,
            _native.KQ3_ERR_TABLE):
        cause = reader.failure
        reader.failure = None
        error = OSError(f"{name}: reading the file object failed: {cause}")
        error.__cause__ = cause
        return error
    if code == _native.KQ3_ERR_ARGUMENT:
        found = _native.to_defect(code, defect)
        return ValueError(f"{name}: {found.message}")
    return _native.described_failure(code, defect, _native.encode(name, "name"))


# --- The file ------------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True, eq=False)
class OpenChannel(_api.Channel):
    """A channel of an open File: its description (a loadkq.Channel) and reads of its
    samples. Indexes and slices count samples from 0; times are seconds from the trigger,
    sample i lying at (i + 1 - trigger_point) * dt."""

    index: int = 0
    scale: float = 1.0
    offset: float = 0.0
    file: Optional["File"] = dataclasses.field(default=None, repr=False, compare=False)

    def __len__(self) -> int:
        return self.points

    def _file(self) -> "File":
        assert self.file is not None
        return self.file

    @overload
    def __getitem__(self, key: int) -> float: ...

    @overload
    def __getitem__(self, key: slice) -> FloatArray: ...

    def __getitem__(self, key: Union[int, slice]) -> Union[float, FloatArray]:
        if isinstance(key, slice):
            start, stop, step = key.indices(self.points)
            if step == 1:
                return self.read(start, max(start, stop))
            if step > 0:
                if start >= stop:
                    return np.empty(0)
                last = start + (stop - start - 1) // step * step
                return np.ascontiguousarray(self.read(start, last + 1)[::step])
            if start <= stop:
                return np.empty(0)
            last = start - (start - stop - 1) // -step * -step
            return np.ascontiguousarray(self.read(last, start + 1)[::-1][::-step])
        position = int(key.__index__())
        if position < 0:
            position += self.points
        if not 0 <= position < self.points:
            raise IndexError(f"sample {key} is outside channel {self.name!r} "
                             f"({self.points} samples)")
        return float(self.read(position, position + 1)[0])

    def read(self, start: int = 0, stop: Optional[int] = None,
             out: Optional[FloatArray] = None) -> FloatArray:
        """Samples start to stop - 1 as values (float64), into out when given: a writable,
        C-contiguous, one-dimensional float64 array of stop - start values."""
        stop = self.points if stop is None else stop
        start, stop = int(start.__index__()), int(stop.__index__())
        if not 0 <= start <= stop <= self.points:
            raise IndexError(f"samples {start} to {stop} are outside channel {self.name!r}, "
                             f"which has {self.points} samples (0 <= start <= stop <= "
                             f"{self.points})")
        count = stop - start
        if out is None:
            out = empty_float64(count)
        else:
            _check_out(out, count)
        self._file()._read_values(self.index, start, count, out)
        return out

    def read_stored(self, start: int = 0, stop: Optional[int] = None) -> npt.NDArray[Any]:
        """Samples start to stop - 1 as stored: an array of the stored type (little-endian),
        before the scale and offset of integer types."""
        stop = self.points if stop is None else stop
        if not 0 <= start <= stop <= self.points:
            raise IndexError(f"samples {start} to {stop} are outside channel {self.name!r}, "
                             f"which has {self.points} samples")
        out = np.empty(stop - start, dtype=_STORED_DTYPES[self.stored_type])
        self._file()._read_stored(self.index, start, stop - start, out)
        return out

    def verify(self) -> None:
        """Reads the whole channel and verifies its checksum: KqFormatError when the samples
        do not match it."""
        self._file()._verify(self.index)

    # Time.

    def time(self, start: int = 0, stop: Optional[int] = None) -> FloatArray:
        """Seconds from the trigger of samples start to stop - 1."""
        stop = self.points if stop is None else stop
        trigger = self._file().trigger_point
        steps = np.arange(start + 1 - trigger, stop + 1 - trigger, dtype=np.int64)
        return steps.astype(np.float64) * self.dt

    def samples_between(self, begin: float, end: float) -> tuple[int, int]:
        """(start, stop) of the samples whose time t lies in begin <= t < end (seconds from
        the trigger), clipped to the channel."""
        if not self.dt > 0 or not math.isfinite(self.dt):
            raise ValueError(f"channel {self.name!r} has dt {self.dt!r}: no time axis")
        trigger = self._file().trigger_point

        def first_at(seconds: float) -> int:
            if seconds == math.inf:
                return self.points
            if seconds == -math.inf:
                return 0
            # Samples within a part in 1e9 of a step count as on the boundary.
            return math.ceil(seconds / self.dt - 1e-9) + trigger - 1

        start = min(max(first_at(begin), 0), self.points)
        stop = min(max(first_at(end), start), self.points)
        return start, stop

    def window(self, begin: float, end: float) -> FloatArray:
        """The samples whose time lies in begin <= t < end, seconds from the trigger."""
        return self.read(*self.samples_between(begin, end))

    def absolute_time(self, start: int = 0, stop: Optional[int] = None
                      ) -> npt.NDArray[np.datetime64]:
        """The times of samples start to stop - 1 as datetime64[ns]: the recording date and
        time taken as time zero, plus each sample's seconds from the trigger. ValueError
        when the file holds no valid recording time."""
        recorded = self._file().recorded
        if recorded is None:
            raise ValueError("the file holds no valid recording date and time")
        origin = np.datetime64(recorded, "ns")
        nanoseconds = np.rint(self.time(start, stop) * 1e9).astype(np.int64)
        times: npt.NDArray[np.datetime64] = origin + nanoseconds.astype("timedelta64[ns]")
        return times

    def chunks(self, size: int, start: int = 0, stop: Optional[int] = None,
               out: Optional[FloatArray] = None) -> Iterator[FloatArray]:
        """The samples start to stop - 1 in blocks of size (the last may be shorter). With
        out (an array of size values) every block is a view of it, overwritten by the next:
        no memory is taken per block."""
        if size < 1:
            raise ValueError(f"chunk size must be at least 1, not {size}")
        stop = self.points if stop is None else stop
        if out is not None:
            _check_out(out, size)
        position = start
        while position < stop:
            count = min(size, stop - position)
            target = out[:count] if out is not None else None
            yield self.read(position, position + count, out=target)
            position += count


def _check_out(out: Any, count: int) -> None:
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    if out.dtype != np.float64:
        raise TypeError(f"out must be a float64 array, not {out.dtype}")
    if out.ndim != 1 or not out.flags.c_contiguous:
        raise ValueError("out must be a one-dimensional, C-contiguous array")
    if not out.flags.writeable:
        raise ValueError("out must be writable")
    if out.size != count:
        raise ValueError(f"out holds {out.size} values for a read of {count}")


class Channels(Sequence[OpenChannel]):
    """The channels of a File, in table order: by index, or by name (the first channel of
    that name; "NAME#2", "NAME#3", ... for the others, as load() keys them). Each channel's
    entry is taken from the handle's description when it is first asked for, so that
    opening a file of many channels costs what the library's open costs."""

    def __init__(self, file: "File", count: int) -> None:
        self._file = file
        self._made: list[Optional[OpenChannel]] = [None] * count
        self._keys: Optional[dict[str, int]] = None
        self._lock = threading.Lock()

    def __len__(self) -> int:
        return len(self._made)

    def _at(self, index: int) -> OpenChannel:
        made = self._made[index]
        if made is None:
            made = self._made[index] = self._file._entry(index)
        return made

    def _by_key(self) -> dict[str, int]:
        with self._lock:
            if self._keys is None:
                names = [self._at(index).name for index in range(len(self._made))]
                self._keys = {key: index for index, key in enumerate(_api._keys(names))}
            return self._keys

    @overload
    def __getitem__(self, key: Union[int, str]) -> OpenChannel: ...

    @overload
    def __getitem__(self, key: slice) -> list[OpenChannel]: ...

    def __getitem__(self, key: Union[int, str, slice]) -> Union[OpenChannel,
                                                                 list[OpenChannel]]:
        if isinstance(key, str):
            keys = self._by_key()
            try:
                return self._at(keys[key])
            except KeyError:
                raise _api.unknown_channel([key], list(keys), self._file.name,
                                           hint="") from None
        if isinstance(key, slice):
            return [self._at(index) for index in range(*key.indices(len(self._made)))]
        index = int(key.__index__())
        if index < 0:
            index += len(self._made)
        if not 0 <= index < len(self._made):
            raise IndexError(f"channel {key} is outside the table ({len(self._made)} "
                             "channels)")
        return self._at(index)

    def __iter__(self) -> Iterator[OpenChannel]:
        return (self._at(index) for index in range(len(self._made)))

    def __contains__(self, key: object) -> bool:
        if isinstance(key, str):
            return key in self._by_key()
        return any(channel == key for channel in self)

    def keys(self) -> list[str]:
        """The names that find each channel, in table order."""
        return list(self._by_key())

    def named(self, name: str) -> list[OpenChannel]:
        """Every channel of that name, in table order."""
        return [channel for channel in self if channel.name == name]


class File:
    """One open .kq3 file (loadkq.open): header facts, channels, ranged reads. A context
    manager; close() releases the handle. Reads may run on several threads at once."""

    def __init__(self, source: Source, verify: bool = True, verify_data: bool = False) -> None:
        self._lib = library()
        self._lock = threading.Condition()
        self._users = 0
        self._keep: list[Any] = []
        self._reader: Optional[_Reader] = None
        flags = (0 if verify else KQ3_OPEN_NO_VERIFY) | (KQ3_OPEN_VERIFY_DATA if verify_data
                                                          else 0)
        handle = _p_handle()
        defect = _native.Defect()
        if _is_path(source):
            path = _native.encode(os.fspath(source), "path")
            self.name = _native.decode(path)
            code = self._lib.kq3_open(path, flags, ctypes.byref(handle), ctypes.byref(defect))
            if code == _native.KQ3_ERR_CHANGED:
                # Changed while it was opened: once more, then the changed-file error.
                defect = _native.Defect()
                code = self._lib.kq3_open(path, flags, ctypes.byref(handle),
                                          ctypes.byref(defect))
        elif _is_buffer(source):
            data = np.frombuffer(source, dtype=np.uint8)  # type: ignore[arg-type]
            self._keep.append(data)
            self.name = "<memory>"
            code = self._lib.kq3_open_memory(data.ctypes.data if data.size else None,
                                             data.size, flags, ctypes.byref(handle),
                                             ctypes.byref(defect))
        elif hasattr(source, "seek") and (hasattr(source, "read")
                                          or hasattr(source, "readinto")):
            self._reader = _Reader(source)
            self.name = str(getattr(source, "name", None) or getattr(source, "path", None)
                            or "<file object>")
            code = self._lib.kq3_open_source(self._reader.callback, None, self._reader.size,
                                             flags, ctypes.byref(handle),
                                             ctypes.byref(defect))
        else:
            raise TypeError("loadkq.open takes a path, bytes (or a buffer) or a binary file "
                            f"object with read and seek, not {type(source).__name__}")
        if code != _native.KQ3_OK:
            raise _failure(code, defect, self.name, self._reader)
        self._handle: Optional[Any] = handle
        self._describe()

    def _describe(self) -> None:
        description = self._lib.kq3_file_description(self._handle).contents
        self.file_size: int = description.file_size
        self.version: int = description.version
        self.flags: int = description.flags
        self.trigger_point: int = description.trigger_point
        self.date_text: str = _native.decode(description.date_text)
        self.time_text: str = _native.decode(description.time_text)
        self.recorded: Optional[datetime.datetime] = _parse_recorded(self.date_text,
                                                                     self.time_text)
        self._description = description   # the handle's: valid until kq3_close
        self.channels = Channels(self, max(description.channel_count, 0))

    def _entry(self, index: int) -> OpenChannel:
        """Channel index as the handle's description has it, copied out."""
        self._use()
        try:
            entry = self._description.channels[index]
            return OpenChannel(
                _native.decode(entry.name), _native.decode(entry.unit), entry.dt,
                entry.points, _api._STORED_TYPE_NAMES.get(entry.stored_type,
                                                          str(entry.stored_type)),
                index=index, scale=entry.scale, offset=entry.offset, file=self)
        finally:
            self._done()

    # Life.

    def __enter__(self) -> "File":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # noqa: BLE001 - nothing to report to at interpreter exit
            pass

    @property
    def closed(self) -> bool:
        return getattr(self, "_handle", None) is None

    def close(self) -> None:
        """Releases the handle, once the reads running on other threads are done."""
        with self._lock:
            while self._users:
                self._lock.wait()
            handle, self._handle = getattr(self, "_handle", None), None
        if handle is not None:
            self._lib.kq3_close(handle)

    def _use(self) -> Any:
        with self._lock:
            if self._handle is None:
                raise ValueError(f"{self.name}: the file is closed")
            self._users += 1
            return self._handle

    def _done(self) -> None:
        with self._lock:
            self._users -= 1
            if not self._users:
                self._lock.notify_all()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self.channels)} channels"
        return f"<loadkq.File {self.name!r}: {state}>"

    # Reads.

    def _check(self, code: int, defect: _native.Defect) -> None:
        if code != _native.KQ3_OK:
            raise _failure(code, defect, self.name, self._reader)

    def _read_values(self, channel: int, first: int, count: int, out: FloatArray) -> None:
        if not count:
            return
        handle = self._use()
        try:
            defect = _native.Defect()
            code = self._lib.kq3_read_values(handle, channel, first, count, out.ctypes.data,
                                             ctypes.byref(defect))
        finally:
            self._done()
        self._check(code, defect)

    def _read_stored(self, channel: int, first: int, count: int, out: npt.NDArray[Any]
                     ) -> None:
        if not count:
            return
        handle = self._use()
        try:
            defect = _native.Defect()
            code = self._lib.kq3_read_stored(handle, channel, first, count, out.ctypes.data,
                                             out.nbytes, ctypes.byref(defect))
        finally:
            self._done()
        self._check(code, defect)

    def _verify(self, channel: int) -> None:
        handle = self._use()
        try:
            defect = _native.Defect()
            code = self._lib.kq3_verify_channel(handle, channel, ctypes.byref(defect))
        finally:
            self._done()
        self._check(code, defect)

    def info(self) -> _api.Info:
        """The file's description as loadkq.info gives it."""
        channels = tuple(_api.Channel(c.name, c.unit, c.dt, c.points, c.stored_type)
                         for c in self.channels)
        points = tuple(c.points for c in channels)
        return _api.Info(channel_count=len(channels), names=tuple(c.name for c in channels),
                         points=points, max_points=max(points, default=0),
                         recorded=self.recorded, trigger_point=self.trigger_point,
                         dt=channels[0].dt if channels else 0.0, channels=channels)


def _parse_recorded(date_text: str, time_text: str) -> Optional[datetime.datetime]:
    """The date and time of "MM-DD-YYYY" and "HH:MM:SS", or None when they are no valid
    date and time."""
    if (len(date_text) != 10 or len(time_text) != 8 or date_text[2] + date_text[5] != "--"
            or time_text[2] + time_text[5] != "::"):
        return None
    digits = (date_text[0:2], date_text[3:5], date_text[6:10], time_text[0:2], time_text[3:5],
              time_text[6:8])
    if not all(part.isdigit() and part.isascii() for part in digits):
        return None
    month, day, year, hour, minute, second = (int(part) for part in digits)
    try:
        return datetime.datetime(year, month, day, hour, minute, second)
    except ValueError:
        return None


def open(source: Source, verify: bool = True, verify_data: bool = False) -> File:  # noqa: A001
    """Opens a .kq3 file once, for reading any range of any channel: source is a path,
    bytes or another buffer (not copied; it must not change while open), or a binary file
    object with read (or readinto) and seek, such as open(p, "rb"), io.BytesIO or an fsspec
    file. verify=False skips the header and table checksums at open; verify_data=True makes
    a read of a whole channel verify its checksum. Returns a File (a context manager).

    A file that cannot be opened raises the OSError that load raises, a damaged one a
    KqFormatError with its first defect, a path that changes while it is opened (twice: it
    is opened once more) a KqChangedError, a failing file object an OSError from its own
    error."""
    return File(source, verify=verify, verify_data=verify_data)

