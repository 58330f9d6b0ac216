"""The two shared libraries behind the package, their C records, and the message capture.

libLoadKq reports failures to a message presenter rather than to its caller. While a call of
this package runs, a presenter of ours is installed that collects the boxes; errors become
KqError and notices become LoadKqWarning once the call has returned. One lock serialises the
package's calls, so that the presenter always belongs to the call in progress.
"""

import ctypes
import ctypes.util
import os
import sys
import threading
import warnings

# Releases of libLoadKq this package knows how to call.
SUPPORTED_MAJOR = 0

# A file holds at most this many channels; a points array of this size fits any file.
MAX_CHANNELS = 32767

MESSAGE_ERROR = 0
MESSAGE_NOTICE = 1


class KqError(Exception):
    """A failure reported by libLoadKq or libkq3; str() is the library's own message."""

    def __init__(self, message, messages=None):
        super().__init__(message)
        self.messages = tuple(messages) if messages else (message,)


class LoadKqWarning(UserWarning):
    """A notice from libLoadKq, such as a requested channel name that matched nothing."""


class FileInfo(ctypes.Structure):
    # The natural C layout: points at 40 on 64-bit targets (56 bytes), at 36 on 32-bit ones.
    _fields_ = [
        ("channel_count", ctypes.c_int32),
        ("names_length", ctypes.c_int32),
        ("max_points", ctypes.c_int32),
        ("year", ctypes.c_int32),
        ("month", ctypes.c_int32),
        ("day", ctypes.c_int32),
        ("hour", ctypes.c_int32),
        ("minute", ctypes.c_int32),
        ("second", ctypes.c_int32),
        ("points", ctypes.POINTER(ctypes.c_int32)),
        ("trigger_point", ctypes.c_int32),
    ]


class LoadResult(ctypes.Structure):
    _fields_ = [
        ("channel_count", ctypes.c_int32),
        ("max_points", ctypes.c_int32),
        ("dt", ctypes.c_double),
        ("data", ctypes.POINTER(ctypes.c_double)),
        ("points", ctypes.POINTER(ctypes.c_int32)),
    ]


class ChannelSpec(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("unit", ctypes.c_char_p),
        ("dt", ctypes.c_double),
        ("stored_type", ctypes.c_int32),
        ("samples", ctypes.POINTER(ctypes.c_double)),
        ("points", ctypes.c_int64),
    ]


MESSAGE_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p,
                                   ctypes.c_void_p)

_text = ctypes.c_char_p
_int = ctypes.c_int32
_ubyte = ctypes.c_ubyte
_p_result = ctypes.POINTER(LoadResult)

_LOADER_PROTOTYPES = {
    "get_kq_info": (_ubyte, [ctypes.POINTER(FileInfo), _text]),
    "getAllChnNames": (None, [ctypes.c_char_p, _text]),
    "LoadChnsByNames": (_ubyte, [_p_result, _text, _text]),
    "LoadChnsByNamesPlusTimeChn": (_ubyte, [_p_result, _text, _text]),
    "LoadAllChns": (_ubyte, [_p_result, ctypes.c_char_p, _text]),
    "LoadAllChnsPlusTimeChan": (_ubyte, [_p_result, ctypes.c_char_p, _text]),
    "LoadIthChns": (_ubyte, [_p_result, _int, ctypes.c_char_p, _text]),
    "LoadSomeChns": (_ubyte, [_p_result, _int, _int, ctypes.c_char_p, _text]),
    "kq_set_message_handler": (None, [MESSAGE_HANDLER, ctypes.c_void_p]),
    "kq_version": (ctypes.c_char_p, []),
}

_WRITER_PROTOTYPES = {
    "kq3_write_file": (ctypes.c_int32, [_text, _text, _text, _int,
                                        ctypes.POINTER(ChannelSpec), _int, ctypes.c_char_p,
                                        ctypes.c_size_t]),
}

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

_state_lock = threading.Lock()
_loader = None
_loader_path = None
_writer = None


def _declare(library, prototypes):
    for name, (restype, argtypes) in prototypes.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def _open_first(candidates, what, variable):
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


def _open_named(variable, what):
    """The library an environment variable names; it must load, no fallback."""
    path = os.environ.get(variable)
    if not path:
        return None
    try:
        return ctypes.CDLL(path), path
    except OSError as error:
        raise OSError(f"{variable}={path}: {what} does not load: {error}") from error


def _check_version(library):
    text = library.kq_version()
    version = text.decode("ascii", "replace") if text else ""
    parts = version.split(".")
    if len(parts) != 3 or not all(part.isdigit() for part in parts):
        raise OSError(f"libLoadKq reports an unreadable version {version!r}")
    if int(parts[0]) != SUPPORTED_MAJOR:
        raise OSError(f"libLoadKq {version} is not supported; this package calls "
                      f"{SUPPORTED_MAJOR}.x releases")
    return version


def loader():
    """libLoadKq, loaded and checked on first use."""
    global _loader, _loader_path
    with _state_lock:
        if _loader is None:
            found = _open_named("LOADKQ_LIBRARY", "libLoadKq")
            if found is None:
                found = _open_first(
                    [os.path.join(_PACKAGE_DIR, "libLoadKq.so"),
                     os.path.join(_PACKAGE_DIR, "libLoadKq.so.0"),
                     ctypes.util.find_library("LoadKq"), "libLoadKq.so.0", "libLoadKq.so"],
                    "libLoadKq", "LOADKQ_LIBRARY")
            library, path = found
            _declare(library, _LOADER_PROTOTYPES)
            _check_version(library)
            _loader, _loader_path = library, path
        return _loader


def writer():
    """libkq3, for its writer: named by LOADKQ_WRITER_LIBRARY, else found beside libLoadKq."""
    global _writer
    if _writer is not None:
        return _writer
    found = _open_named("LOADKQ_WRITER_LIBRARY", "libkq3")
    if found is None:
        candidates = []
        try:
            loader()
        except OSError:
            pass
        if _loader_path is not None and os.sep in _loader_path:
            directory = os.path.dirname(os.path.abspath(_loader_path))
            candidates += [os.path.join(directory, "libkq3.so"),
                           os.path.join(directory, "libkq3.so.0")]
        candidates += [os.path.join(_PACKAGE_DIR, "libkq3.so"),
                       os.path.join(_PACKAGE_DIR, "libkq3.so.0"),
                       ctypes.util.find_library("kq3"), "libkq3.so.0", "libkq3.so"]
        found = _open_first(candidates, "libkq3", "LOADKQ_WRITER_LIBRARY")
    library = _declare(found[0], _WRITER_PROTOTYPES)
    with _state_lock:
        if _writer is None:
            _writer = library
    return _writer


def version():
    """The version libLoadKq reports, "MAJOR.MINOR.PATCH"."""
    return loader().kq_version().decode("ascii", "replace")


def encode(text, what):
    """Text for the library: bytes as given, str through the file system encoding."""
    data = os.fsencode(text) if isinstance(text, (str, os.PathLike)) else bytes(text)
    if b"\0" in data:
        raise ValueError(f"{what} contains a zero byte: {text!r}")
    return data


def decode(data):
    return os.fsdecode(data)


# --- Message capture -------------------------------------------------------------------------

_call_lock = threading.Lock()
_collector = None  # (thread id, list of (kind, text)) of the call in progress


def _on_message(kind, title, text, context):
    # Runs inside the library, on the thread of the call: collect, never raise.
    try:
        message = decode(text or b"")
        current = _collector
        if current is not None and current[0] == threading.get_ident():
            current[1].append((kind, message.rstrip("\n") if kind == MESSAGE_ERROR else message))
        else:
            # A call that is not ours, made while ours runs: show it as the library would.
            end = "" if message.endswith("\n") else "\n"
            sys.stderr.write(f"{decode(title or b'')}: {message}{end}")
    except BaseException:  # noqa: B036 - nothing may leave a C callback
        pass


# Kept for the life of the process: the library holds a pointer to it while installed.
_handler = MESSAGE_HANDLER(_on_message)


class Session:
    """Holds the package's lock and the presenter for a run of library calls.

    Notices are issued as warnings after the lock is released, before any error propagates.
    """

    def __init__(self, stacklevel=3):
        self.stacklevel = stacklevel
        self.library = None
        self.messages = []

    def __enter__(self):
        library = loader()
        global _collector
        _call_lock.acquire()
        try:
            _collector = (threading.get_ident(), self.messages)
            library.kq_set_message_handler(_handler, None)
        except BaseException:
            _collector = None
            _call_lock.release()
            raise
        self.library = library
        return self

    def __exit__(self, exc_type, exc, tb):
        global _collector
        try:
            self.library.kq_set_message_handler(MESSAGE_HANDLER(), None)
        finally:
            _collector = None
            _call_lock.release()
        for kind, text in self.messages:
            if kind != MESSAGE_ERROR:
                warnings.warn(text, LoadKqWarning, stacklevel=self.stacklevel)
        return False

    def call(self, name, *args, returns_truth=True):
        """Calls an export; raises KqError when it fails or reports an error."""
        before = len(self.messages)
        result = getattr(self.library, name)(*args)
        errors = [text for kind, text in self.messages[before:] if kind == MESSAGE_ERROR]
        if errors:
            raise KqError("\n".join(errors), errors)
        if returns_truth and result != 1:
            raise KqError(f"{name} failed without giving a reason")
        return result
