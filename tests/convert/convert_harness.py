"""Shared helpers of the conversion tests: running kq3 convert, and the values that the
library's loads give for a .kq3 file (through kq3 export, whose numbers read back exactly)."""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from kq3_harness import KQ3, ToolTestCase, columns_of, parse_csv  # noqa: E402,F401


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class ConvertTestCase(ToolTestCase):
    def convert(self, source, target, *options):
        return self.ok("convert", source, target, *options)

    def refuses(self, source, target, *options, status=1):
        return self.fails(status, "convert", source, target, *options)

    def refuses_damaged(self, cases, subtest=None):
        """Each of cases ({file name: bytes}) written and converted to .kq3: one line on
        standard error naming the file, status 1, and no output left behind."""
        for name, content in cases.items():
            with self.subTest(name=name, **(subtest or {})):
                path = self.path(name)
                with open(path, "wb") as f:
                    f.write(content)
                result = self.run_kq3("convert", path, self.path("out.kq3"))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(path + ": ", result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertFalse(os.path.exists(self.path("out.kq3")))

    def info(self, path):
        return json.loads(self.ok("info", "--json", path))

    def loads(self, path):
        """{name: [values]} in channel order, as the library loads them."""
        return dict(self.columns(path))

    def columns(self, path):
        """[(name, [values])] in channel order, as the library loads them."""
        info = self.info(path)
        columns = columns_of(parse_csv(self.ok("export", path)))
        loaded = []
        for channel, (name, cells) in zip(info["channels"], columns):
            values = list(cells)
            if channel["type"] == "float32":
                values = [float32(v) for v in values]
            loaded.append((name, values))
        return loaded
