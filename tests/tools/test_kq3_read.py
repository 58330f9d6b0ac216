"""kq3 info, names, --help and --version, and how library messages reach the user."""
import json
import os

from kq3_harness import EXAMPLE, ToolTestCase

EXAMPLE_NAMES = [
    "Sled Accel X", "Sled Accel Y", "Sled Accel Z", "Belt Force", "Chest Displacement",
    "Sled Velocity", "Seat Angle", "Airbag Pressure", "Cabin Temperature", "StrainGauge_01",
    "Supply Voltage", "Neck Moment My",
]


class InfoTest(ToolTestCase):
    def test_json_shape_on_the_example(self):
        document = json.loads(self.ok("info", EXAMPLE, "--json"))
        self.assertEqual(list(document), ["file", "date", "time", "trigger_point",
                                          "channel_count", "max_points", "channels"])
        self.assertEqual((document["date"], document["time"]), ("06-12-2006", "14:05:09"))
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
        self.assertIn("recorded:       02-29-2024 23:59:58", text)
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
                self.assertIn("missing.kq3", line)
                self.assertNotIn("Error:", line)
                self.assertFalse(os.path.exists(self.path("missing.kq3")))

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
            ["export", EXAMPLE, "--format", "xml"],
            ["create", self.path("x.kq3")],
            ["create", self.path("x.kq3"), "--from-csv", "in.csv", "--type", "int8"],
            ["create", self.path("x.kq3"), "--from-csv", "in.csv", "--trigger", "many"],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.fails(2, *args)
        self.assertEqual(self.files(), [])
