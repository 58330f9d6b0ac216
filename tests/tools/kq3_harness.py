"""Shared helpers for the kq3 tool tests: running the built binary in a scratch directory,
reading its CSV output, and patching .kq3 files at the offsets of the format."""
import csv
import io
import os
import struct
import subprocess
import tempfile
import unittest

KQ3 = os.environ.get("KQ3_TOOL", "")
EXAMPLE = os.environ.get("KQ3_EXAMPLE", "")

HEADER_SIZE = 64
HEADER_CHANNEL_COUNT = 40
ENTRY_SIZE = 128
ENTRY_DT = 64
ENTRY_POINTS = 72
ENTRY_TYPE = 80
ENTRY_DATA_OFFSET = 104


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
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(struct.pack(fmt, value))


def entry(index):
    return HEADER_SIZE + index * ENTRY_SIZE
