"""A channel whose samples lie past 4 GiB in the file (a sparse file), read back through the
kq3 tool and the Python binding. Skipped where the filesystem cannot make such a file."""
import csv
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest

KQ3 = os.environ.get("KQ3_TOOL", "")

HEADER_SIZE = 64
ENTRY_SIZE = 128
MAGIC = b"\x89KQ3\r\n\x1a\n"
FLOAT64 = 1
FAR_AT = (5 << 30) + 3

NEAR = [10.0 + i for i in range(8)]
FAR = [-0.5 * i - 1e9 for i in range(40)]


def write_file(path):
    """near: 8 samples after the table; far: 40 samples at 5 GiB + 3."""
    channels = [("near", NEAR, HEADER_SIZE + 2 * ENTRY_SIZE), ("far", FAR, FAR_AT)]
    head = bytearray(HEADER_SIZE + len(channels) * ENTRY_SIZE)
    head[0:8] = MAGIC
    struct.pack_into("<II", head, 8, 1, ENTRY_SIZE)
    head[16:26] = b"06-12-2006"
    head[28:36] = b"14:05:09"
    struct.pack_into("<iiQ", head, 40, len(channels), 1, HEADER_SIZE)
    for i, (name, values, offset) in enumerate(channels):
        entry = HEADER_SIZE + i * ENTRY_SIZE
        head[entry:entry + len(name)] = name.encode()
        head[entry + 48:entry + 49] = b"V"
        struct.pack_into("<dqI", head, entry + 64, 0.001, len(values), FLOAT64)
        struct.pack_into("<ddQ", head, entry + 88, 1.0, 0.0, offset)
    with open(path, "wb") as f:
        f.write(head)
        for _name, values, offset in channels:
            f.seek(offset)
            f.write(struct.pack(f"<{len(values)}d", *values))


class BigOffsetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.scratch.name, "far.kq3")
        try:
            write_file(cls.path)
        except OSError as error:
            cls.scratch.cleanup()
            raise unittest.SkipTest(f"cannot make a sparse file past 4 GiB here: {error}")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_kq3(self, *args):
        result = subprocess.run([KQ3, *args], cwd=self.scratch.name, capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    @unittest.skipUnless(KQ3, "KQ3_TOOL names no kq3 binary")
    def test_tool_exports_and_checks_it(self):
        rows = list(csv.reader(io.StringIO(self.run_kq3("export", self.path))))
        self.assertEqual(rows[0], ["near", "far"])
        self.assertEqual([float(row[1]) for row in rows[1:]], FAR)
        self.assertEqual([float(row[0]) for row in rows[1:9]], NEAR)
        self.run_kq3("check", self.path)
        self.assertIn("far", self.run_kq3("info", self.path))

    def test_binding_loads_it(self):
        try:
            import numpy  # noqa: F401 (the binding needs it)
            import loadkq
        except ImportError as error:
            self.skipTest(f"the binding cannot be imported: {error}")
        loaded = loadkq.load(self.path)
        self.assertEqual(list(loaded), ["near", "far"])
        self.assertEqual(loaded["far"].tolist(), FAR)
        self.assertEqual(loaded["near"].tolist(), NEAR)
        name, values = loadkq.load_index(self.path, 1)
        self.assertEqual((name, values.tolist()), ("far", FAR))
        self.assertEqual(loadkq.load_range(self.path, 1, 1)["far"].tolist(), FAR)


if __name__ == "__main__":
    unittest.main()
