"""Reads the header and channel table of a .kq3 file directly, without the libraries.

libLoadKq does not report units or per-channel sample intervals; this fills that gap for the
plot command. It checks what it reads as docs/format.md describes and raises FormatError for
anything it cannot trust. Samples are not read.
"""

import dataclasses
import struct

MAGIC = b"\x89KQ3\r\n\x1a\n"
FORMAT_VERSION = 1
HEADER_SIZE = 64
ENTRY_SIZE = 128
MAX_CHANNELS = 32767
STORED_TYPES = {1: "float64", 2: "float32", 3: "int32", 4: "int16"}

# magic, version, entry size, date, time, channel count, trigger point, table offset
_HEADER = struct.Struct("<8sII12s12siiQ8x")
# name, unit, dt, points, type, reserved, scale, offset, data offset
_ENTRY = struct.Struct("<48s16sdqI4xddQ16x")


class FormatError(ValueError):
    """The file is not a .kq3 file this reader can describe."""


@dataclasses.dataclass(frozen=True)
class Entry:
    name: str
    unit: str
    dt: float
    points: int
    stored_type: str


@dataclasses.dataclass(frozen=True)
class Table:
    date: str
    time: str
    trigger_point: int
    entries: tuple


def _text(field, what):
    end = field.find(b"\0")
    if end < 0:
        raise FormatError(f"{what} is not terminated inside its field")
    return field[:end].decode("utf-8", "surrogateescape")


def read_table(path):
    """The header fields and the channel entries of the file at path."""
    with open(path, "rb") as file:
        file.seek(0, 2)
        size = file.tell()
        file.seek(0)
        head = file.read(HEADER_SIZE)
        if len(head) < HEADER_SIZE:
            raise FormatError("shorter than a header")
        (magic, version, entry_size, date, time, count, trigger_point,
         table_offset) = _HEADER.unpack(head)
        if magic != MAGIC:
            raise FormatError("not a .kq3 file")
        if version != FORMAT_VERSION or entry_size != ENTRY_SIZE:
            raise FormatError(f"unknown layout (version {version}, entry size {entry_size})")
        if not 0 <= count <= MAX_CHANNELS:
            raise FormatError(f"channel count {count} out of range")
        if table_offset < HEADER_SIZE or table_offset + count * ENTRY_SIZE > size:
            raise FormatError("channel table outside the file")
        file.seek(table_offset)
        table = file.read(count * ENTRY_SIZE)
    entries = []
    for i in range(count):
        name, unit, dt, points, kind, _scale, _offset, _data = _ENTRY.unpack_from(
            table, i * ENTRY_SIZE)
        if kind not in STORED_TYPES:
            raise FormatError(f"channel {i} has unknown stored type {kind}")
        if not 0 <= points <= 0x7FFFFFFF:
            raise FormatError(f"channel {i} has {points} points")
        entries.append(Entry(_text(name, f"name of channel {i}"),
                             _text(unit, f"unit of channel {i}"), dt, points,
                             STORED_TYPES[kind]))
    return Table(_text(date, "date"), _text(time, "time"), trigger_point, tuple(entries))
