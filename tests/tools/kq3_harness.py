"""Shared helpers for the kq3 tool tests: running the built binary in a scratch directory,
reading its CSV output, and patching .kq3 files at the offsets of the format."""
import csv
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

KQ3 = os.environ.get("KQ3_TOOL", "")
EXAMPLE = os.environ.get("KQ3_EXAMPLE", "")

# Field offsets from the layout in the shared table of damaged files, the one place the tests
# keep them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "malformed"))
import malformed_cases  # noqa: E402

HEADER_SIZE = malformed_cases.LAYOUT["header_size"]
HEADER_DATE = malformed_cases.field("date")[0]
HEADER_TIME = malformed_cases.field("time")[0]
HEADER_CHANNEL_COUNT = malformed_cases.field("channel_count")[0]
HEADER_TRIGGER = malformed_cases.field("trigger_point")[0]
HEADER_FLAGS = malformed_cases.field("flags")[0]
ENTRY_SIZE = malformed_cases.LAYOUT["entry_size"]
ENTRY_NAME = malformed_cases.LAYOUT["entry"]["name"][0]
ENTRY_DT = malformed_cases.LAYOUT["entry"]["dt"][0]
ENTRY_POINTS = malformed_cases.LAYOUT["entry"]["points"][0]
ENTRY_TYPE = malformed_cases.LAYOUT["entry"]["type"][0]
ENTRY_DATA_OFFSET = malformed_cases.LAYOUT["entry"]["data_offset"][0]
HEADER_CRC = malformed_cases.field("header_crc")[0]
ENTRY_DATA_CRC = malformed_cases.LAYOUT["entry"]["data_crc"][0]
ENTRY_CRC = malformed_cases.LAYOUT["entry"]["entry_crc"][0]


def _crc32c_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0x82F63B78 if c & 1 else c >> 1
        table.append(c)
    return table


_CRC_TABLE = _crc32c_table()


def crc32c(data, crc=0):
    crc ^= 0xFFFFFFFF
    for byte in data:
        crc = _CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


class ToolTestCase(unittest.TestCase):
    """Runs kq3 with a fresh scratch directory as its working directory, where the library's
    recod.log would land: no test may leave one there, since kq3 writes no log unasked."""

    def setUp(self):
        if not KQ3 or not os.path.exists(KQ3):
            self.fail("KQ3_TOOL must name the built kq3 binary")
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        self.addCleanup(lambda: self.assertFalse(os.path.exists(self.path("recod.log")),
                                                 "kq3 wrote recod.log unasked"))

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_kq3(self, *args, input_text=None):
        return subprocess.run([KQ3, *args], cwd=self.dir, input=input_text, capture_output=True,
                              text=True, timeout=120)

    def ok(self, *args, input_text=None):
        result = self.run_kq3(*args, input_text=input_text)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return result.stdout

    def fails(self, status, *args, input_text=None):
        """Runs kq3 expecting exit status and one "kq3: " line on stderr; returns that line."""
        result = self.run_kq3(*args, input_text=input_text)
        self.assertEqual(result.returncode, status, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("kq3: "), lines[0])
        return lines[0]

    def write_text(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)
        return self.path(name)

    def create(self, name, csv_text, *options):
        source = self.write_text(name + ".csv", csv_text)
        self.ok("create", self.path(name), "--from-csv", source, *options)
        return self.path(name)

    def files(self):
        """Files in the scratch directory; the library's log appears only when asked for."""
        return sorted(os.listdir(self.dir))


def parse_csv(text, delimiter=","):
    return list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))


def columns_of(rows):
    """{name: [floats]} of exported rows, each column cut at its first empty cell; the
    remaining cells of a column must all be empty."""
    header, body = rows[0], rows[1:]
    columns = []
    for c, name in enumerate(header):
        cells = [row[c] for row in body]
        length = cells.index("") if "" in cells else len(cells)
        assert all(cell == "" for cell in cells[length:]), (name, cells)
        columns.append((name, [float(cell) for cell in cells[:length]]))
    return columns


def patch(path, offset, fmt, value):
    """Writes value at offset and, in a file that carries checksums, writes the header's and
    the entries' checksums again (docs/format.md), as a writer that stored the value would:
    the tests that patch a field show what the tool makes of the value, not of damage."""
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(struct.pack(fmt, value))
    reseal(path)


def _header_and_table(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    count, = struct.unpack_from("<i", data, HEADER_CHANNEL_COUNT)
    table, = struct.unpack_from("<Q", data, malformed_cases.field("table_offset")[0])
    return data, max(count, 0), table


def reseal(path):
    """Writes the entry and header checksums of a file whose flags say it carries them."""
    data, count, table = _header_and_table(path)
    flags, = struct.unpack_from("<I", data, HEADER_FLAGS)
    if not flags & 1 or table + count * ENTRY_SIZE > len(data):
        return
    for i in range(count):
        at = table + i * ENTRY_SIZE
        struct.pack_into("<I", data, at + ENTRY_CRC, 0)
        struct.pack_into("<I", data, at + ENTRY_CRC,
                         crc32c(bytes(data[at:at + ENTRY_SIZE])))
    struct.pack_into("<I", data, HEADER_CRC, 0)
    crc = crc32c(bytes(data[:HEADER_SIZE]))
    crc = crc32c(bytes(data[table:table + count * ENTRY_SIZE]), crc)
    struct.pack_into("<I", data, HEADER_CRC, crc)
    with open(path, "wb") as f:
        f.write(data)


def strip_checksums(path):
    """Makes the file one without checksums, as from a writer that leaves them out: the flag
    and every checksum field zero."""
    data, count, table = _header_and_table(path)
    struct.pack_into("<I", data, HEADER_FLAGS, 0)
    struct.pack_into("<I", data, HEADER_CRC, 0)
    for i in range(count):
        at = table + i * ENTRY_SIZE
        struct.pack_into("<I", data, at + ENTRY_DATA_CRC, 0)
        struct.pack_into("<I", data, at + ENTRY_CRC, 0)
    with open(path, "wb") as f:
        f.write(data)


def entry(index):
    return HEADER_SIZE + index * ENTRY_SIZE
