"""The two shared libraries behind the package and their C records.

Every call goes through libLoadKq's sized calls (loadkq_ext.h): they take the capacity of
each buffer, say what they needed, and report failures and notices to the package in a
kq_error record rather than in boxes. Failures become KqError, notices LoadKqWarning. The
library's log file is off unless set_log turns it on.
"""

import ctypes
import ctypes.util
import errno
import os
import stat
import threading
import warnings
from collections.abc import Iterable, Sequence
from typing import Any, Optional, Union

from . import _errors
from ._errors import KqError, KqFormatError, LoadKqWarning, open_error

# Releases of libLoadKq this package knows how to call.
SUPPORTED_MAJOR = 0

# Result codes of the kq_ calls.
KQ_OK = 0
KQ_E_BAD_ARGUMENT = 1
KQ_E_INDEX_RANGE = 2
KQ_E_CANNOT_READ = 3
KQ_E_READ_FAILED = 4
KQ_E_TOO_SMALL = 5
KQ_E_BAD_TABLE = 6
KQ_E_NO_MEMORY = 7
KQ_E_DAMAGED = 8
KQ_E_CHANGED = 9

KQ_WITH_TIME = 1
KQ_ERROR_MESSAGE_SIZE = 1024
KQ_KERNEL_TAPS = 13


class SizedFileInfo(ctypes.Structure):
    """kq_file_info."""
    _fields_ = [
        ("channel_count", ctypes.c_int32),
        ("names_length", ctypes.c_int32),
        ("max_points", ctypes.c_int32),
        ("first_points", ctypes.c_int32),
        ("year", ctypes.c_int32),
        ("month", ctypes.c_int32),
        ("day", ctypes.c_int32),
        ("hour", ctypes.c_int32),
        ("minute", ctypes.c_int32),
        ("second", ctypes.c_int32),
        ("trigger_point", ctypes.c_int32),
        ("dt", ctypes.c_double),
        ("total_points", ctypes.c_size_t),
        ("names_needed", ctypes.c_size_t),
    ]


class ErrorRecord(ctypes.Structure):
    """kq_error."""
    _fields_ = [
        ("code", ctypes.c_int32),
        ("message", ctypes.c_char * KQ_ERROR_MESSAGE_SIZE),
    ]


class SizedLoad(ctypes.Structure):
    """kq_load."""
    _fields_ = [
        ("data", ctypes.POINTER(ctypes.c_double)),
        ("data_capacity", ctypes.c_size_t),
        ("points", ctypes.POINTER(ctypes.c_int32)),
        ("points_capacity", ctypes.c_size_t),
        ("names", ctypes.c_void_p),
        ("names_capacity", ctypes.c_size_t),
        ("data_needed", ctypes.c_size_t),
        ("points_needed", ctypes.c_size_t),
        ("names_needed", ctypes.c_size_t),
        ("channel_count", ctypes.c_int32),
        ("max_points", ctypes.c_int32),
        ("dt", ctypes.c_double),
        ("unmatched_count", ctypes.c_int32),
    ]


class ChannelInput(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("unit", ctypes.c_char_p),
        ("dt", ctypes.c_double),
        ("stored_type", ctypes.c_int32),
        ("samples", ctypes.POINTER(ctypes.c_double)),
        ("points", ctypes.c_int64),
    ]


_text = ctypes.c_char_p
_int = ctypes.c_int32
_size = ctypes.c_size_t
_p_load = ctypes.POINTER(SizedLoad)
_p_error = ctypes.POINTER(ErrorRecord)

Prototypes = dict[str, tuple[Any, list[Any]]]

_LOADER_PROTOTYPES: Prototypes = {
    "kq_get_file_info": (_int, [ctypes.POINTER(SizedFileInfo), ctypes.POINTER(_int), _size,
                                ctypes.c_void_p, _size, _text, _p_error]),
    "kq_load_names": (_int, [_p_load, _text, _int, _text, _p_error]),
    "kq_load_all": (_int, [_p_load, _int, _text, _p_error]),
    "kq_load_index": (_int, [_p_load, _int, _int, _text, _p_error]),
    "kq_load_range": (_int, [_p_load, _int, _int, _int, _text, _p_error]),
    "kq_set_log_file": (_int, [_text]),
    "kq_get_kernel": (_int, [_int, ctypes.POINTER(ctypes.c_double), _size]),
    "kq_apply_kernel": (_int, [_int, ctypes.POINTER(ctypes.c_double),
                               ctypes.POINTER(ctypes.c_double), _size, ctypes.c_double]),
    "kq_strerror": (ctypes.c_char_p, [_int]),
    "kq_version": (ctypes.c_char_p, []),
}

# libkq3: kq3/kq3.h and kq3/kq3_writer_c.h. The codes are checked against the library's own
# list (kq3_error_at) where it hands one out: see error_table.
KQ3_OK = 0
KQ3_ERR_OPEN = 1
KQ3_ERR_NOT_KQ3 = 2
KQ3_ERR_VERSION = 3
KQ3_ERR_HEADER = 4
KQ3_ERR_TABLE = 5
KQ3_ERR_DATA_PAST_END = 6
KQ3_ERR_READ = 7
KQ3_ERR_ARGUMENT = 8
KQ3_ERR_MEMORY = 9
KQ3_ERR_WRITE = 10
KQ3_ERR_CHECKSUM = 11
KQ3_ERR_INTERNAL = 12
KQ3_ERR_CHANGED = 13
KQ3_CHECK_QUICK = 1
KQ3_NAME_SIZE = 48
KQ3_UNIT_SIZE = 16
KQ3_DATE_TIME_SIZE = 12


class Defect(ctypes.Structure):
    """kq3_defect."""
    _fields_ = [
        ("code", ctypes.c_int32),
        ("channel", ctypes.c_int32),
        ("system_error", ctypes.c_int32),
        ("section", ctypes.c_char * 12),
        ("field", ctypes.c_char * 20),
        ("channel_name", ctypes.c_char * KQ3_NAME_SIZE),
        ("message", ctypes.c_char * 512),
    ]


class ChannelDescription(ctypes.Structure):
    """kq3_channel_info: 120 bytes on every target."""
    _fields_ = [
        ("name", ctypes.c_char * KQ3_NAME_SIZE),
        ("unit", ctypes.c_char * KQ3_UNIT_SIZE),
        ("dt", ctypes.c_double),
        ("scale", ctypes.c_double),
        ("offset", ctypes.c_double),
        ("data_offset", ctypes.c_uint64),
        ("data_size", ctypes.c_uint64),
        ("points", ctypes.c_int32),
        ("stored_type", ctypes.c_int32),
        ("data_checksum", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
    ]


class FileDescription(ctypes.Structure):
    """kq3_file_info."""
    _fields_ = [
        ("file_size", ctypes.c_uint64),
        ("table_offset", ctypes.c_uint64),
        ("version", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("channel_count", ctypes.c_int32),
        ("trigger_point", ctypes.c_int32),
        ("date_text", ctypes.c_char * KQ3_DATE_TIME_SIZE),
        ("time_text", ctypes.c_char * KQ3_DATE_TIME_SIZE),
        ("header_checksum", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
        ("channels", ctypes.POINTER(ChannelDescription)),
    ]


assert ctypes.sizeof(ChannelDescription) == 120

_WRITER_PROTOTYPES: Prototypes = {
    "kq3_write_file": (ctypes.c_int32, [_text, _text, _text, _int,
                                        ctypes.POINTER(ChannelInput), _int, ctypes.c_char_p,
                                        ctypes.c_size_t]),
    "kq3_describe": (ctypes.c_int32, [_text, ctypes.POINTER(ctypes.POINTER(FileDescription)),
                                      ctypes.POINTER(Defect)]),
    "kq3_free_file_info": (None, [ctypes.POINTER(FileDescription)]),
    "kq3_strerror": (ctypes.c_char_p, [ctypes.c_int32]),
    "kq3_check": (ctypes.c_int32, [_text, ctypes.c_uint32, ctypes.POINTER(Defect)]),
}

# Calls of newer libkq3 releases, declared where the library has them.
_OPTIONAL_WRITER_PROTOTYPES: Prototypes = {
    "kq3_error_at": (ctypes.c_int32, [ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
                                      ctypes.POINTER(ctypes.c_char_p),
                                      ctypes.POINTER(ctypes.c_char_p)]),
}

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


def _installed_dirs() -> list[str]:
    """Folders that hold the libraries for this copy of the package: its own folder (a wheel
    carries them there), then the one that `cmake --install` recorded in _libdir.py."""
    dirs = [_PACKAGE_DIR]
    try:
        from ._libdir import LIBRARY_DIR  # type: ignore[import]  # written by cmake --install
    except ImportError:
        return dirs
    dirs.append(os.path.normpath(os.path.join(_PACKAGE_DIR, LIBRARY_DIR)))
    return dirs


def _in_dirs(dirs: Iterable[str], stem: str) -> list[str]:
    return [os.path.join(directory, stem + suffix) for directory in dirs
            for suffix in (".so.0", ".so")]

_state_lock = threading.Lock()
_loader: Optional[Any] = None
_loader_path: Optional[str] = None
_writer: Optional[Any] = None


def _declare(library: Any, prototypes: dict[str, tuple[Any, list[Any]]]) -> Any:
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


class OptionalCalls:
    """A group of libkq3 calls that only newer libraries have, declared on first use: library()
    gives libkq3 with them, or raises OSError naming what is missing and what needs it."""

    def __init__(self, prototypes: dict[str, tuple[Any, list[Any]]], what: str,
                 needed_by: str) -> None:
        self.prototypes = prototypes
        self._what, self._needed_by = what, needed_by
        self._lock = threading.Lock()
        self._library: Optional[Any] = None

    def library(self) -> Any:
        with self._lock:
            if self._library is None:
                found = writer()
                missing = [name for name in self.prototypes if not hasattr(found, name)]
                if missing:
                    raise OSError(f"this libkq3 has no {self._what} ({', '.join(missing)} "
                                  f"missing); {self._needed_by} needs a newer libkq3")
                self._library = _declare(found, self.prototypes)
            return self._library

    def available(self) -> bool:
        """Whether the libkq3 found has the calls."""
        try:
            self.library()
        except OSError:
            return False
        return True


def _open_first(candidates: Sequence[Optional[str]], what: str, variable: str
                ) -> tuple[Any, str]:
    """Loads the first candidate that opens; returns (library, the candidate used)."""
    tried = []
    for candidate in candidates:
        if candidate is None or candidate in tried:
            continue
        tried.append(candidate)
        if os.sep in candidate and not os.path.exists(candidate):
            continue
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError:
            continue
    raise OSError(f"{what} not found (tried {', '.join(tried) or 'nothing'}); "
                  f"set {variable} to its path")


def _open_named(variable: str, what: str) -> Optional[tuple[Any, str]]:
    """The library an environment variable names; it must load, no fallback."""
    path = os.environ.get(variable)
    if not path:
        return None
    try:
        return ctypes.CDLL(path), path
    except OSError as error:
        raise OSError(f"{variable}={path}: {what} does not load: {error}") from error


def _check_version(library: Any) -> str:
    text = library.kq_version()
    version = text.decode("ascii", "replace") if text else ""
    parts = version.split(".")
    if len(parts) != 3 or not all(part.isdigit() for part in parts):
        raise OSError(f"libLoadKq reports an unreadable version {version!r}")
    if int(parts[0]) != SUPPORTED_MAJOR:
        raise OSError(f"libLoadKq {version} is not supported; this package calls "
                      f"{SUPPORTED_MAJOR}.x releases")
    return str(version)


def loader() -> Any:
    """libLoadKq, loaded and checked on first use."""
    global _loader, _loader_path
    with _state_lock:
        if _loader is None:
            found = _open_named("LOADKQ_LIBRARY", "libLoadKq")
            if found is None:
                found = _open_first(
                    _in_dirs(_installed_dirs(), "libLoadKq")
                    + [ctypes.util.find_library("LoadKq"), "libLoadKq.so.0", "libLoadKq.so"],
                    "libLoadKq", "LOADKQ_LIBRARY")
            library, path = found
            _declare(library, _LOADER_PROTOTYPES)
            _check_version(library)
            # No recod.log unless the program asks for one (set_log).
            library.kq_set_log_file(_log_path)
            _loader, _loader_path = library, path
        return _loader


def writer() -> Any:
    """libkq3, for describing and writing files: named by LOADKQ_WRITER_LIBRARY, else found
    beside libLoadKq."""
    global _writer
    if _writer is not None:
        return _writer
    found = _open_named("LOADKQ_WRITER_LIBRARY", "libkq3")
    if found is None:
        candidates: list[Optional[str]] = []
        try:
            loader()
        except OSError:
            pass
        if _loader_path is not None and os.sep in _loader_path:
            directory = os.path.dirname(os.path.abspath(_loader_path))
            candidates += _in_dirs([directory], "libkq3")
        candidates += _in_dirs(_installed_dirs(), "libkq3") + [
            ctypes.util.find_library("kq3"), "libkq3.so.0", "libkq3.so"]
        found = _open_first(candidates, "libkq3", "LOADKQ_WRITER_LIBRARY")
    library = _declare(found[0], _WRITER_PROTOTYPES)
    _declare(library, {name: prototype for name, prototype in
                       _OPTIONAL_WRITER_PROTOTYPES.items() if hasattr(library, name)})
    with _state_lock:
        if _writer is None:
            _writer = library
    return _writer


def version() -> str:
    """The version libLoadKq reports, "MAJOR.MINOR.PATCH"."""
    return str(loader().kq_version().decode("ascii", "replace"))


def encode(text: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"], what: str
           ) -> bytes:
    """Text for the library: bytes as given, str through the file system encoding."""
    data = os.fsencode(text) if isinstance(text, (str, os.PathLike)) else bytes(text)
    if b"\0" in data:
        raise ValueError(f"{what} contains a zero byte: {text!r}")
    return data


def decode(data: bytes) -> str:
    return os.fsdecode(data)


# --- The log file ----------------------------------------------------------------------------

_log_path: Optional[bytes] = None  # what set_log chose: None for no log file, else the encoded path


def set_log(path: Union[None, str, "os.PathLike[str]"]) -> None:
    """Where libLoadKq appends its error lines: a path, or None (the default) for no log.

    A relative path is taken against the current directory now, when set_log is called.
    The setting is the library's, for the whole process.
    """
    global _log_path
    if path is None:
        chosen = None
    else:
        if os.fspath(path) in ("", b""):
            raise ValueError("the log path is empty; pass None for no log file")
        chosen = encode(os.path.abspath(os.fspath(path)), "log path")
    with _state_lock:
        _log_path = chosen
        library = _loader
    if library is not None:
        library.kq_set_log_file(chosen)


# --- Calls ------------------------------------------------------------------------------------

def _warn_notices(text: str, stacklevel: int) -> None:
    for line in text.splitlines():
        if line:
            warnings.warn(line, LoadKqWarning, stacklevel=stacklevel + 1)


def call(name: str, *args: Any, path: Optional[bytes] = None, stacklevel: int = 3,
         allow: tuple[int, ...] = ()) -> int:
    """Calls a kq_ function with a kq_error record appended to args.

    Returns its code when it is KQ_OK or one of allow; issues the notices it reported as
    LoadKqWarning; raises KqError (see failure) for any other code.
    """
    record = ErrorRecord()
    code = getattr(loader(), name)(*args, ctypes.byref(record))
    message = decode(record.message)  # c_char arrays read up to the first zero byte
    if code == KQ_OK:
        _warn_notices(message, stacklevel)
        return KQ_OK
    if code in allow:
        return int(code)
    if not message:
        message = f"{name}: {decode(loader().kq_strerror(code) or b'failed')}"
    if code == KQ_E_NO_MEMORY:
        raise MemoryError(message)
    if code == KQ_E_CHANGED:
        raise _errors.KqChangedError(message, [message], code=code)
    if code == KQ_E_DAMAGED:
        # Samples that fail their checksum: a damaged file, as the handle reports it.
        raise KqFormatError(message, [message], code=code)
    raise failure([message], path if code == KQ_E_CANNOT_READ else None, code)


def describe(path: bytes) -> tuple["FileDescription", list["ChannelDescription"]]:
    """The header and table of the file at path (bytes) through kq3_describe, as
    (FileDescription copy, list of ChannelDescription copies); raises for its first defect."""
    library = writer()
    pointer = ctypes.POINTER(FileDescription)()
    defect = Defect()
    code = library.kq3_describe(path, ctypes.byref(pointer), ctypes.byref(defect))
    if code != KQ3_OK:
        raise described_failure(code, defect, path)
    try:
        header = FileDescription.from_buffer_copy(pointer.contents)
        count = max(header.channel_count, 0)
        channels = [ChannelDescription.from_buffer_copy(pointer.contents.channels[index])
                    for index in range(count)]
    finally:
        library.kq3_free_file_info(pointer)
    header.channels = None
    return header, channels


def error_table() -> Optional[dict[str, tuple[int, str]]]:
    """libkq3's own list of its error codes, {name: (code, text)}, through kq3_error_at;
    None from a release that does not hand it out."""
    library = writer()
    if not hasattr(library, "kq3_error_at"):
        return None
    table = {}
    code = ctypes.c_int32()
    name = ctypes.c_char_p()
    text = ctypes.c_char_p()
    index = 0
    while library.kq3_error_at(index, ctypes.byref(code), ctypes.byref(name),
                               ctypes.byref(text)) == KQ3_OK:
        table[decode(name.value or b"")] = (code.value, decode(text.value or b""))
        index += 1
    return table


def to_defect(code: int, defect: "Defect") -> _errors.Defect:
    """A kq3_defect as the package's Defect."""
    return _errors.Defect(
        code=code, section=decode(defect.section), field=decode(defect.field),
        channel=defect.channel if defect.channel >= 0 else None,
        channel_name=decode(defect.channel_name),
        message=decode(defect.message) or decode(writer().kq3_strerror(code) or b""))


def check(path: bytes, quick: bool) -> list[_errors.Defect]:
    """kq3_check on the file at path (bytes): [] for a sound file, else [its first defect].
    A file that cannot be opened, or that changed while it was checked, raises as reading
    does."""
    defect = Defect()
    code = writer().kq3_check(path, KQ3_CHECK_QUICK if quick else 0, ctypes.byref(defect))
    if code == KQ3_OK:
        return []
    if code in (KQ3_ERR_OPEN, KQ3_ERR_MEMORY, KQ3_ERR_ARGUMENT, KQ3_ERR_CHANGED):
        raise described_failure(code, defect, path)
    return [to_defect(code, defect)]


def described_failure(code: int, defect: "Defect", path: bytes) -> BaseException:
    """The exception for a failed kq3_describe (or a handle's call): an OSError for a file
    that cannot be opened, MemoryError when the library ran out of memory, a KqChangedError
    for a file that changed while being read (reading it again may succeed), else a
    KqFormatError carrying the defect."""
    found = to_defect(code, defect)
    if code == KQ3_ERR_OPEN:
        number = defect.system_error or open_failure(path) or errno.EIO
        error = open_error(found.message, number, decode(path))
        error.code = code
        return error
    if code == KQ3_ERR_MEMORY:
        return MemoryError(found.message)
    text = f"{decode(path)}: {found}"
    if code == KQ3_ERR_CHANGED:
        return _errors.KqChangedError(text, defect=found, code=code)
    return KqFormatError(text, defect=found, code=code)


def _reason_number(text: str) -> int:
    """The errno whose system text ends the writer's message ("...: No such file or
    directory"), or 0."""
    for number in sorted(errno.errorcode):
        if text.endswith(": " + os.strerror(number)):
            return number
    return 0


def write_failure(code: int, text: str, path: bytes) -> BaseException:
    """The exception for a failed write: KqValueError for a refused argument; for what the
    system refused the OSError subclass that reading raises for the same errno (a missing
    folder is a FileNotFoundError); else KqError."""
    if code == KQ3_ERR_ARGUMENT:
        return _errors.KqValueError(text, code=code)
    if code == KQ3_ERR_MEMORY:
        return MemoryError(text)
    number = _reason_number(text) if code == KQ3_ERR_WRITE else 0
    if number:
        error = open_error(text, number, decode(path))
        error.code = code
        return error
    return KqError(text, code=code)


def failure(errors: Sequence[str], path: Optional[bytes] = None, code: Optional[int] = None
            ) -> KqError:
    """The exception for the errors a call reported about the file at path (bytes or None):
    a file that cannot be opened raises a KqOpenError, one that opens a KqFormatError."""
    message = "\n".join(errors)
    if path is None:
        error = KqError(message, errors)
    else:
        number = open_failure(path)
        if number:
            error = open_error(f"{message} ({os.strerror(number)})", number, decode(path),
                               errors)
        else:
            error = KqFormatError(message, errors)
    error.code = code
    return error


def open_failure(path: bytes) -> int:
    """The system's error number for opening path to read, or 0 when it opens."""
    try:
        # Without blocking on a FIFO; a directory opens, so it is asked about first.
        if stat.S_ISDIR(os.stat(path).st_mode):
            return errno.EISDIR
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
    except OSError as error:
        return error.errno or errno.EIO
    return 0
