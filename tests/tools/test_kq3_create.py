"""kq3 create: CSV rules, round trips through every stored type, and input errors."""
import json
import math
import os
import random
import struct
import subprocess

from kq3_harness import EXAMPLE, KQ3, ToolTestCase, columns_of, parse_csv


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def sample_values(seed, count):
    rng = random.Random(seed)
    values = [rng.uniform(-1e3, 1e3) for _ in range(count)]
    return values + [0.0, -0.0, 1e-300, -123456.789e10, 0.1, 1 / 3]


class RoundTripTest(ToolTestCase):
    """CSV -> .kq3 -> CSV: two ragged columns of awkward values for each stored type."""

    def round_trip(self, stored_type, a, b):
        text = "a,b\n" + "".join(
            f"{repr(a[i])},{repr(b[i]) if i < len(b) else ''}\n" for i in range(len(a)))
        path = self.create("rt.kq3", text, "--type", stored_type)
        (name_a, out_a), (name_b, out_b) = columns_of(parse_csv(self.ok("export", path)))
        self.assertEqual((name_a, name_b), ("a", "b"))
        self.assertEqual((len(out_a), len(out_b)), (len(a), len(b)))
        return out_a, out_b

    def test_float64_is_exact(self):
        a, b = sample_values(1, 200), sample_values(2, 50)
        self.assertEqual(self.round_trip("float64", a, b), (a, b))

    def test_float32_rounds_to_nearest_float(self):
        # The text is the float's own shortest form, which reads back to that float.
        a, b = sample_values(3, 200)[:-4], sample_values(4, 50)[:-4]  # without the tiny value
        out_a, out_b = self.round_trip("float32", a, b)
        self.assertEqual([float32(v) for v in out_a], [float32(v) for v in a])
        self.assertEqual([float32(v) for v in out_b], [float32(v) for v in b])

    def test_integer_types_within_half_a_step(self):
        for stored_type, raw_span in (("int16", 65534), ("int32", 4294967294)):
            with self.subTest(type=stored_type):
                rng = random.Random(stored_type)
                a = [rng.uniform(-50.0, 250.0) for _ in range(300)] + [-50.5, 250.5]
                b = [rng.uniform(1e6, 1e6 + 1) for _ in range(40)]  # narrow range, far from 0
                out_a, out_b = self.round_trip(stored_type, a, b)
                for values, out in ((a, out_a), (b, out_b)):
                    # Half a step, plus the rounding of raw * scale + offset in doubles.
                    step = (max(values) - min(values)) / raw_span
                    limit = step / 2 + 2 * math.ulp(max(abs(v) for v in values))
                    worst = max(abs(x - y) for x, y in zip(values, out))
                    self.assertLessEqual(worst, limit, (stored_type, step))

    def test_constant_integer_column_is_exact(self):
        self.assertEqual(self.round_trip("int16", [3.25] * 5, [-7.0]), ([3.25] * 5, [-7.0]))


class CsvRulesTest(ToolTestCase):
    def names_and_columns(self, csv_text, *options):
        path = self.create("f.kq3", csv_text, *options)
        document = json.loads(self.ok("info", path, "--json"))
        rows = parse_csv(self.ok("export", path))
        return [c["name"] for c in document["channels"]], rows

    def test_header_names(self):
        cases = [
            ('"a,b", c ,"d ""e""",\n1,2,3,4\n', ["a,b", "c", 'd "e"', ""]),
            ('" keep ",x\n', [" keep ", "x"]),
            ("\ufeffbom,x\n", ["bom", "x"]),
            ("a\r\n1\r\n2\r\n", ["a"]),
            ("", []),
        ]
        for csv_text, names in cases:
            with self.subTest(csv=csv_text):
                self.assertEqual(self.names_and_columns(csv_text)[0], names)

    def test_column_ends_at_first_empty_cell(self):
        # A short row's missing cells are empty too; a blank line ends every column.
        cases = [
            ("a,b\n1,2\n3\n", [("a", [1.0, 3.0]), ("b", [2.0])]),
            ('a,b\n1,""\n2,\n', [("a", [1.0, 2.0]), ("b", [1.0][:0])]),
            ("a\n1\n2\n\n", [("a", [1.0, 2.0])]),
            ("a,b\n", [("a", []), ("b", [])]),
            ("a,b\n +1 ,\t-2e3\n", [("a", [1.0]), ("b", [-2000.0])]),
        ]
        for csv_text, expected in cases:
            with self.subTest(csv=csv_text):
                self.assertEqual(columns_of(self.names_and_columns(csv_text)[1]), expected)

    def test_reads_standard_input(self):
        self.ok("create", self.path("s.kq3"), "--from-csv", "-", input_text="x\n4\n")
        self.assertEqual(self.ok("export", self.path("s.kq3")), "x\n4\n")

    def test_defaults_and_per_channel_intervals(self):
        path = self.create("d.kq3", "a,b\n1,2\n")
        channels = json.loads(self.ok("info", path, "--json"))["channels"]
        self.assertEqual([(c["dt"], c["type"], c["unit"]) for c in channels],
                         [(1.0, "float64", "")] * 2)
        path = self.create("d2.kq3", "a,b\n1,2\n", "--dt", "0.5, 1e-3")
        document = json.loads(self.ok("info", path, "--json"))
        self.assertEqual([c["dt"] for c in document["channels"]], [0.5, 0.001])
        self.assertEqual(document["trigger_point"], 1)


class CreateErrorTest(ToolTestCase):
    def test_malformed_input(self):
        long_name = "n" * 48
        cases = [
            ("a,b\n1,x\n", "row 2, column 2 (\"b\"): \"x\" is not a number"),
            ("a,b\n1,2\n3,1e999\n", "row 3, column 2"),
            ("a,b\n1,2,3\n", "row 2 has 3 cells"),
            ("a,b\n1,\n2,3\n", "row 3, column 2 (\"b\"): a value after the column ended"),
            ("a\n1\n\n2\n", "row 4, column 1"),
            ('a,b\n"1,2\n', "not valid CSV"),
            ('a,b\n1"2,3\n', "line 2: not valid CSV"),
            (long_name + "\n1\n", "at most 47"),
        ]
        for csv_text, message in cases:
            with self.subTest(csv=csv_text):
                source = self.write_text("in.csv", csv_text)
                line = self.fails(1, "create", self.path("out.kq3"), "--from-csv", source)
                self.assertIn(message, line)
                self.assertIn("in.csv", line)
                self.assertEqual(self.files(), ["in.csv"])

    def test_name_of_47_bytes_is_allowed(self):
        name = "n" * 47
        path = self.create("ok.kq3", name + "\n1\n")
        self.assertEqual(self.ok("names", path), name + "\n")

    def test_non_finite_values(self):
        path = self.create("f.kq3", "a\nnan\ninf\n-inf\n")
        self.assertEqual(self.ok("export", path), "a\nnan\ninf\n-inf\n")
        source = self.write_text("in.csv", "a\n1\ninf\n")
        line = self.fails(1, "create", self.path("i.kq3"), "--from-csv", source, "--type", "int16")
        self.assertIn("row 3, column 1 (\"a\"): inf cannot be stored as int16", line)

    def test_bad_options(self):
        source = self.write_text("in.csv", "a,b\n1,2\n")
        cases = [
            (["--dt", "1,2,3"], "--dt gives 3 intervals for 2 channels"),
            (["--dt", "0"], "--dt"),
            (["--dt", "fast"], "--dt"),
            (["--date", "2024-01-01"], "--date"),
            (["--date", "02-30-2023"], "--date"),
            (["--time", "24:00:00"], "--time"),
            (["--time", "1:02:03"], "--time"),
            (["--unit", "u" * 16], "--unit"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                line = self.fails(2, "create", self.path("out.kq3"), "--from-csv", source, *options)
                self.assertIn(message, line)
                self.assertEqual(self.files(), ["in.csv"])

    def test_unreadable_input_and_output(self):
        line = self.fails(1, "create", self.path("out.kq3"), "--from-csv", self.path("none.csv"))
        self.assertIn("cannot open", line)
        source = self.write_text("in.csv", "a\n1\n")
        line = self.fails(1, "create", self.path("no/dir/out.kq3"), "--from-csv", source)
        self.assertIn("out.kq3", line)
        self.assertEqual(self.files(), ["in.csv"])


class CreateOptionsTest(ToolTestCase):
    def channels(self, path):
        return json.loads(self.ok("info", path, "--json"))["channels"]

    def test_unit_per_channel_or_for_all(self):
        cases = [(["--unit", "N, m/s^2"], ["N", "m/s^2"]), (["--unit", "g"], ["g", "g"]),
                 (["--unit", ","], ["", ""]), ([], ["", ""])]
        for options, units in cases:
            with self.subTest(options=options):
                path = self.create("u.kq3", "a,b\n1,2\n", *options)
                self.assertEqual([c["unit"] for c in self.channels(path)], units)
        source = self.write_text("in.csv", "a,b\n1,2\n")
        for units, message in (("N,m,s", "--unit gives 3 units for 2 channels"),
                               ("N," + "u" * 16, "--unit")):
            with self.subTest(units=units):
                line = self.fails(2, "create", self.path("o.kq3"), "--from-csv", source,
                                  "--unit", units)
                self.assertIn(message, line)
        self.assertEqual(self.files(), ["in.csv", "u.kq3", "u.kq3.csv"])

    def test_delimiter(self):
        cases = [(";", 'a;"b;c"\n1.5;2\n'), ("tab", "a\t b \n1\t2\n"), ("|", "a|b\n1.5|2\n")]
        for delimiter, text in cases:
            with self.subTest(delimiter=delimiter):
                self.create("d.kq3", text, "--delimiter", delimiter)
                rows = parse_csv(self.ok("export", self.path("d.kq3"), "--delimiter", delimiter),
                                 "\t" if delimiter == "tab" else delimiter)
                self.assertEqual(rows[0][0], "a")
        # A comma is then part of a field, so "1,5" is not a number.
        source = self.write_text("in.csv", "a;b\n1,5;2\n")
        line = self.fails(1, "create", self.path("o.kq3"), "--from-csv", source,
                          "--delimiter", ";")
        self.assertIn('"1,5" is not a number', line)

    def test_tsv_export_reads_back(self):
        text = self.ok("export", EXAMPLE, "--format", "tsv")
        path = self.create("t.kq3", text, "--delimiter", "tab")
        self.assertEqual(self.ok("export", path, "--format", "tsv"), text)

    def test_standard_output(self):
        result = subprocess.run([KQ3, "create", "-", "--from-csv", "-"], cwd=self.dir,
                                input=b"x,y\n1,2\n", capture_output=True, timeout=60,
                                env={**os.environ, "TMPDIR": self.dir})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.files(), [])  # no file named "-", no temporary file left
        with open(self.path("piped.kq3"), "wb") as f:
            f.write(result.stdout)
        self.assertEqual(self.ok("export", self.path("piped.kq3")), "x,y\n1,2\n")


class TimeColumnTest(ToolTestCase):
    def info(self, path):
        document = json.loads(self.ok("info", path, "--json"))
        return document["trigger_point"], [(c["name"], c["dt"]) for c in document["channels"]]

    def test_takes_back_what_export_time_wrote(self):
        text = self.ok("export", EXAMPLE, "--time")
        path = self.create("back.kq3", text, "--time-column", "time")
        trigger, channels = self.info(path)
        original = json.loads(self.ok("info", EXAMPLE, "--json"))
        self.assertEqual(trigger, original["trigger_point"])
        self.assertEqual(sorted(channels),
                         sorted((c["name"], c["dt"]) for c in original["channels"]))
        self.assertEqual(self.ok("export", path, "--time"), text)

    def test_time_columns_from_elsewhere(self):
        cases = [
            # (CSV, (trigger, [(name, dt)])): a column before the first time column is timed
            # by it; times within a millionth of an interval are accepted.
            ("t,a\n0,1\n0.25,2\n0.5,3\n", (1, [("a", 0.25)])),
            ("a,t\n1,-0.002\n2,-0.001\n3,0\n", (3, [("a", 0.001)])),
            ("t,a\n0,1\n0.1,2\n0.2,3\n0.30000000000000004,4\n", (1, [("a", 0.1)])),
            ("t,a,t,b\n-1,1,-10,1\n0,2,0,2\n", (2, [("a", 1.0), ("b", 10.0)])),
            ("t,a\n", (1, [("a", 1.0)])),
        ]
        for text, expected in cases:
            with self.subTest(csv=text):
                path = self.create("t.kq3", text, "--time-column", "t")
                self.assertEqual(self.info(path), expected)

    def test_times_that_no_file_can_hold(self):
        cases = [
            ("a\n1\n", 'no column is headed "t"'),
            ("t,a\n0,1\n", "fewer than two times"),
            ("t,a\n0,1\n1,2\n3,3\n", "row 3: the times are not evenly spaced"),
            ("t,a\n0.5,1\n1.5,2\n", "time 0 does not fall on a whole sample"),
            ("t,a\n1,1\n0,2\n", "the times do not rise"),
            ("t,a\n0,1\ninf,2\n", "row 3: the time is not a finite number"),
            ("t,a,t,b\n0,1,-1,1\n1,2,0,2\n",
             'time column 3 ("t") puts time 0 at sample 2, an earlier one at sample 1'),
        ]
        for text, message in cases:
            with self.subTest(csv=text):
                source = self.write_text("in.csv", text)
                line = self.fails(1, "create", self.path("o.kq3"), "--from-csv", source,
                                  "--time-column", "t")
                self.assertIn(message, line)
                self.assertEqual(self.files(), ["in.csv"])

    def test_excludes_dt_and_trigger(self):
        source = self.write_text("in.csv", "t,a\n0,1\n1,2\n")
        for option in (["--dt", "1"], ["--trigger", "3"]):
            with self.subTest(option=option):
                self.fails(2, "create", self.path("o.kq3"), "--from-csv", source,
                           "--time-column", "t", *option)
