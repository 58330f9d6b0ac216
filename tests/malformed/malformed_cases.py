"""The one table of damaged .kq3 files (cases.json next to this file) for the Python tests:
each case is sound.kq3 with one field broken, and what every layer makes of it."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

with open(os.path.join(HERE, "cases.json"), encoding="utf-8") as _file:
    TABLE = json.load(_file)
LAYOUT = TABLE["layout"]
with open(os.path.join(HERE, TABLE["sound"]["file"]), "rb") as _file:
    SOUND = _file.read()

_FORMATS = {"u32": "<I", "i32": "<i", "i64": "<q", "u64": "<Q", "f64": "<d"}


def field(name, channel=None):
    """(offset, type, size or None) of a header field, or of an entry field of channel."""
    if channel is None:
        at, kind, *size = LAYOUT["header"][name]
    else:
        at, kind, *size = LAYOUT["entry"][name]
        at += LAYOUT["table_offset"] + channel * LAYOUT["entry_size"]
    return at, kind, size[0] if size else None


def pack(kind, value):
    """The bytes of value as a field of type kind."""
    if kind == "f64":
        value = float(value)
    return struct.pack(_FORMATS[kind], value)


def damaged(edits, sound=SOUND):
    """sound with the edits of one case applied."""
    data = bytearray(sound)
    for edit in edits:
        if "truncate" in edit:
            del data[edit["truncate"]:]
            continue
        name = edit.get("set", edit.get("unterminated"))
        at, kind, size = field(name, edit.get("channel"))
        if "unterminated" in edit:
            data[at:at + size] = b"x" * size
        elif kind == "text":
            raw = edit["value"].encode("ascii")
            data[at:at + size] = raw + bytes(size - len(raw))
        elif kind == "bytes":
            raw = bytes.fromhex(edit["value"].replace(" ", ""))
            data[at:at + len(raw)] = raw
        else:
            raw = pack(kind, edit["value"])
            data[at:at + len(raw)] = raw
    return bytes(data)


class Case:
    def __init__(self, entry):
        self.name = entry["name"]
        self.bytes = damaged(entry["damage"])
        self.reader = entry["reader"]              # header, table, data or sound
        self.bad_channels = entry.get("bad_channels", [])
        self.library = entry["library"]            # with {path}, or None
        self.check = entry["check"]                # after "PATH: ", or "ok"
        self.binding = entry["binding"]            # exception class name, or None

    def write(self, path):
        with open(path, "wb") as out:
            out.write(self.bytes)
        return path

    def message(self, path):
        return self.library.replace("{path}", str(path)) if self.library is not None else None


CASES = [Case(entry) for entry in TABLE["cases"]]
