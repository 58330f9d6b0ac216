"""kq3 info, names, --help and --version, and how library messages reach the user."""
import json
import os
import subprocess

from kq3_harness import ENTRY_DT, EXAMPLE, KQ3, ToolTestCase, entry, patch

EXAMPLE_NAMES = [
    "Sled Accel X", "Sled Accel Y", "Sled Accel Z", "Belt Force", "Chest Displacement",
    "Sled Velocity", "Seat Angle", "Airbag Pressure", "Cabin Temperature", "StrainGauge_01",
    "Supply Voltage", "Neck Moment My",
]


class InfoTest(ToolTestCase):
    def test_json_shape_on_the_example(self):
        document = json.loads(self.ok("info", EXAMPLE, "--json"))
        self.assertEqual(list(document), ["file", "date", "time", "date_text", "time_text",
                                          "trigger_point", "channel_count", "max_points",
                                          "channels"])
        self.assertEqual((document["date"], document["time"]), ("2006-06-12", "14:05:09"))
        self.assertEqual((document["date_text"], document["time_text"]),
                         ("06-12-2006", "14:05:09"))
        self.assertEqual((document["trigger_point"], document["channel_count"],
                          document["max_points"]), (101, 12, 2000))
        channels = document["channels"]
        self.assertEqual([c["name"] for c in channels], EXAMPLE_NAMES)
        self.assertEqual([c["index"] for c in channels], list(range(12)))
        for channel in channels:
            self.assertEqual(list(channel), ["index", "name", "points", "dt", "unit", "type",
                                             "scale", "offset"])
        self.assertEqual(channels[9], {**channels[9], "points": 2000, "dt": 0.0005,
                                       "unit": "ustrain", "type": "int32"})
        self.assertEqual([c["type"] for c in channels[:4]],
                         ["float64", "float64", "float32", "int16"])
        self.assertNotEqual(channels[3]["scale"], 1.0)  # an int16 channel's own scaling

    def test_text_shows_what_create_wrote(self):
        path = self.create("run.kq3", "alpha,b\n1,2\n3,\n", "--dt", "0.25,0.5", "--unit", "mm",
                           "--type", "int32", "--date", "02-29-2024", "--time", "23:59:58",
                           "--trigger", "3")
        text = self.ok("info", path)
        self.assertIn("recorded:       2024-02-29 23:59:58", text)
        self.assertIn("trigger point:  3", text)
        self.assertIn("channels:       2", text)
        rows = [line.split() for line in text.splitlines()[-3:]]
        self.assertEqual(rows, [["index", "name", "points", "dt", "unit", "type"],
                                ["0", "alpha", "2", "0.25", "mm", "int32"],
                                ["1", "b", "1", "0.5", "mm", "int32"]])

    def test_file_without_channels(self):
        path = self.create("empty.kq3", "")
        document = json.loads(self.ok("info", path, "--json"))
        self.assertEqual((document["channel_count"], document["max_points"],
                          document["channels"]), (0, 0, []))
        self.assertEqual(self.ok("names", path), "")


class NamesTest(ToolTestCase):
    def test_example_names_in_table_order(self):
        self.assertEqual(self.ok("names", EXAMPLE).splitlines(), EXAMPLE_NAMES)

    def test_names_holding_commas_stay_whole(self):
        path = self.create("c.kq3", '"a,b",c,"",", "\n1,2,3,4\n')
        self.assertEqual(self.ok("names", path), "a,b\nc\n\n, \n")


class LibraryMessageTest(ToolTestCase):
    def test_unreadable_file_reported_once_as_one_line(self):
        for command in (["info"], ["info", "--json"], ["names"], ["export"]):
            with self.subTest(command=command):
                line = self.fails(1, *command, self.path("missing.kq3"))
                self.assertIn("missing.kq3: No such file or directory", line)
                self.assertNotIn("Error:", line)
                self.assertFalse(os.path.exists(self.path("missing.kq3")))

    def test_log_file_only_when_asked_for(self):
        # A failure reaches standard error only, unless --log names a file, which then gets
        # the same line (lines of failures inside the library: the replaced-file test).
        path = self.path("cut.kq3")
        with open(EXAMPLE, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:-1])
        for command in (["export"], ["info"], ["check"]):
            with self.subTest(command=command):
                self.assertIn("Neck Moment My", self.fails(1, *command, path))
                self.assertEqual(self.files(), ["cut.kq3"])  # no recod.log
        lines = [self.fails(1, "--log", "my.log", "export", path),
                 self.fails(1, "--log", "my.log", "check", path)]
        self.fails(2, "--log", "my.log", "export", path, "--format", "xml")  # usage: not logged
        with open(self.path("my.log")) as f:
            self.assertEqual(f.read().splitlines(), [line[len("kq3: "):] for line in lines])
        for name in ("-", ""):
            with self.subTest(log=name):
                self.assertIn("--log", self.fails(2, "--log", name, "export", path))

    def test_not_a_kq3_file(self):
        text = self.write_text("notes.kq3", "just some text, long enough to fill a header." * 3)
        line = self.fails(1, "info", text)
        self.assertIn("notes.kq3", line)


class UsageTest(ToolTestCase):
    def test_help_and_version(self):
        self.assertIn("kq3 ", self.ok("--version"))
        top = self.ok("--help")
        for command in ("info", "names", "export", "create", "check"):
            self.assertIn(command, top)
            self.assertIn("Usage:", self.ok(command, "--help"))
        self.assertIn("quantisation step", self.ok("create", "--help"))

    def test_bad_usage_exits_2(self):
        cases = [
            [],
            ["frobnicate", EXAMPLE],
            ["info"],
            ["info", EXAMPLE, "--bogus"],
            ["info", "-", EXAMPLE, "-"],
            ["export", EXAMPLE, "--format", "xml"],
            ["create", self.path("x.kq3")],
            ["create", self.path("x.kq3"), "--from-csv", "in.csv", "--type", "int8"],
            ["create", self.path("x.kq3"), "--from-csv", "in.csv", "--trigger", "many"],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.fails(2, *args)
        self.assertEqual(self.files(), [])


class InfoSeveralFilesTest(ToolTestCase):
    def test_one_block_each_and_the_worst_status(self):
        a = self.create("a.kq3", "x\n1\n")
        b = self.create("b.kq3", "y,z\n1,2\n")
        text = self.ok("info", a, b)
        blocks = text.split("\n\nfile:")
        self.assertEqual(len(blocks), 2, text)
        self.assertIn("file:           " + a, blocks[0])
        self.assertIn(" " + b, blocks[1])

        result = self.run_kq3("info", a, self.path("missing.kq3"), b)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, text)  # the readable files are still shown
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn("missing.kq3: No such file or directory", result.stderr)

    def test_json_array_for_several_files(self):
        a = self.create("a.kq3", "x\n1\n")
        documents = json.loads(self.ok("info", a, EXAMPLE, "--json"))
        self.assertEqual([d["file"] for d in documents], [a, EXAMPLE])
        result = self.run_kq3("info", self.path("missing.kq3"), a, "--json")
        self.assertEqual(result.returncode, 1)
        self.assertEqual([d["file"] for d in json.loads(result.stdout)], [a])


class InfoFormattingTest(ToolTestCase):
    def test_non_finite_interval_is_nan_never_minus_nan(self):
        path = self.create("n.kq3", "a,b\n1,2\n")
        patch(path, entry(0) + ENTRY_DT, "<Q", 0xFFF8000000000000)  # NaN, sign bit set
        rows = [line.split() for line in self.ok("info", path).splitlines()[-2:]]
        self.assertEqual([row[3] for row in rows], ["nan", "1"])
        channels = json.loads(self.ok("info", path, "--json"))["channels"]
        self.assertEqual([c["dt"] for c in channels], [None, 1.0])

    def test_table_padded_by_display_width(self):
        # Two-byte, wide and combining characters: the next column starts at the same place
        # on the screen in every row.
        names = ["Température", "温度", "e\u0301t\u0301e\u0301", "plain"]
        path = self.create("w.kq3", ",".join(names) + "\n1,2,3,4\n")
        lines = self.ok("info", path).splitlines()[-5:]
        self.assertEqual(lines[0], "index  name         points  dt  unit  type")
        self.assertEqual(lines[1:], [f"{i}      {name}{' ' * pad}1       1         float64"
                                     for i, (name, pad) in enumerate(zip(names, (2, 9, 10, 8)))])


class StandardInputTest(ToolTestCase):
    def run_bytes(self, *args, data):
        # Temporary files go into the scratch directory, so that a left-over one shows.
        return subprocess.run([KQ3, *args], cwd=self.dir, input=data, capture_output=True,
                              timeout=60, env={**os.environ, "TMPDIR": self.dir})

    def test_dash_reads_a_kq3_file_from_standard_input(self):
        with open(EXAMPLE, "rb") as f:
            data = f.read()
        for command in (["info"], ["names"], ["export", "--channels", "Belt Force"]):
            with self.subTest(command=command[0]):
                piped = self.run_bytes(command[0], "-", *command[1:], data=data)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                named = self.run_bytes(command[0], EXAMPLE, *command[1:], data=b"")
                self.assertEqual(piped.stdout.replace(b"file:           -", b""),
                                 named.stdout.replace(b"file:           " + EXAMPLE.encode(),
                                                      b""))
        piped = self.run_bytes("check", EXAMPLE, "-", data=data)
        self.assertEqual((piped.returncode, piped.stdout),
                         (0, EXAMPLE.encode() + b": ok\nstandard input: ok\n"), piped.stderr)
        self.assertEqual(self.files(), [])

    def test_damaged_input_is_named_standard_input(self):
        for command in ("export", "info", "check"):
            with self.subTest(command=command):
                result = self.run_bytes(command, "-", data=b"not a kq3 file at all" * 4)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"standard input", result.stderr)
                self.assertNotIn(b"kq3-stdin", result.stderr)  # never the temporary name
        self.assertEqual(self.files(), [])

    def test_standard_input_only_once(self):
        for command in ("info", "check"):
            with self.subTest(command=command):
                self.assertIn("only once", self.fails(2, command, "-", "-"))
