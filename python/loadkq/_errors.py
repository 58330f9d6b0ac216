"""The exceptions and the warning of the package.

A failure that the libraries report is a KqError. Where it has a plainer Python meaning it is
also the matching built-in exception: a file that cannot be opened is an OSError (a missing
one a FileNotFoundError), so `except FileNotFoundError` works as it does for open().
"""

import dataclasses
import errno as _errno
from collections.abc import Iterable
from typing import Any, Optional


class KqError(Exception):
    """A failure reported by libLoadKq or libkq3; str() is the library's own message.

    messages: every error the call reported, in order (str() joins them).
    code: the library's result code, where it gave one, else None.
    defect: for a damaged file, where the first defect lies (a Defect), else None.
    """

    def __init__(self, message: str, messages: Optional[Iterable[str]] = None,
                 defect: Optional["Defect"] = None, code: Optional[int] = None) -> None:
        super().__init__(message)
        self.messages = tuple(messages) if messages else (message,)
        self.defect = defect
        self.code = code


@dataclasses.dataclass(frozen=True)
class Defect:
    """The first thing found wrong in a file, as `kq3 check` reports it."""

    code: int              # libkq3's error code (kq3/kq3.h)
    section: str           # "header", "table" or "data"
    field: str             # the field concerned, e.g. "magic", "points", "data_offset"
    channel: Optional[int]  # index of the channel concerned, or None
    channel_name: str      # its name when the table could be read, or ""
    message: str           # one line, e.g. "stored type 9 is not a known type"

    def __str__(self) -> str:
        where = self.section or "file"
        if self.channel is not None:
            where += f", channel {self.channel}"
            if self.channel_name:
                where += f' ("{self.channel_name}")'
        if self.field:
            where += f", field {self.field}"
        return f"{where}: {self.message}"


class KqFormatError(KqError):
    """The file opened but is no sound .kq3 file: not one at all, an unknown version, or a
    damaged header, channel table or data. defect says where."""


class KqChangedError(KqError):
    """The file changed while it was being read (rewritten in place, replaced or cut short
    during the call). The file itself may be sound: the package has already read it once
    more, and reading it again later may succeed."""


class KqValueError(KqError, ValueError):
    """The library refused an argument, such as a dt or a date the writer cannot store."""


class KqKeyError(KeyError):
    """A requested channel name matches no channel; str() names it and its close matches."""

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""


class KqOpenError(KqError, OSError):
    """The file could not be opened (or, writing, created); errno, strerror and filename are
    those of the system."""

    def __init__(self, message: str, error_number: int, filename: Optional[str],
                 messages: Optional[Iterable[str]] = None) -> None:
        OSError.__init__(self, error_number, _strerror(error_number), filename)
        self.messages = tuple(messages) if messages else (message,)
        self.defect = None
        self.code = None
        self._message = message

    def __str__(self) -> str:
        return self._message

    def __reduce__(self) -> Any:
        # OSError's own reduction would call __init__ with (errno, strerror): this one
        # survives pickling, for errors that come back from other processes.
        return (type(self), (self._message, self.errno, self.filename, self.messages),
                {"defect": self.defect, "code": self.code})


class KqFileNotFoundError(KqOpenError, FileNotFoundError):
    """The file does not exist."""


class KqPermissionError(KqOpenError, PermissionError):
    """The file may not be read."""


class KqIsADirectoryError(KqOpenError, IsADirectoryError):
    """The path names a directory."""


class LoadKqWarning(UserWarning):
    """A notice from libLoadKq, such as a requested channel name that matched nothing."""


def _strerror(error_number: int) -> str:
    import os

    return os.strerror(error_number) if error_number else "cannot be opened"


_OPEN_ERRORS = {
    _errno.ENOENT: KqFileNotFoundError,
    _errno.ENOTDIR: KqFileNotFoundError,
    _errno.EACCES: KqPermissionError,
    _errno.EPERM: KqPermissionError,
    _errno.EISDIR: KqIsADirectoryError,
}


def open_error(message: str, error_number: int, filename: Optional[str],
               messages: Optional[Iterable[str]] = None) -> "KqOpenError":
    """The KqOpenError subclass for a system error number, with the message given."""
    kind = _OPEN_ERRORS.get(error_number, KqOpenError)
    return kind(message, error_number, filename, messages)
