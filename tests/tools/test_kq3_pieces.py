"""Parts of files: export of a range of samples or a window of time, the units row and
distinct time headings through create, kq3 cut, and standard input read in place or copied."""
import ctypes
import json
import os
import subprocess
import sys

from kq3_harness import (ENTRY_DATA_OFFSET, ENTRY_DT, EXAMPLE, KQ3, ToolTestCase, columns_of,
                         entry, parse_csv, patch)

# Two intervals, trigger 3: channel a (dt 0.5) holds 10 samples, b (dt 0.5) 4, c (dt 1) 6.
MIXED = "a,b,c\n" + "\n".join(
    f"{i},{10 * i if i < 4 else ''},{100 * i if i < 6 else ''}" for i in range(10)) + "\n"


class ExportRangeTest(ToolTestCase):
    def setUp(self):
        super().setUp()
        self.file = self.create("m.kq3", MIXED, "--dt", "0.5,0.5,1", "--trigger", "3")

    def columns(self, *options):
        return dict(columns_of(parse_csv(self.ok("export", self.file, *options))))

    def test_sample_ranges_at_the_edges(self):
        # [start, end) of every channel, cut to each channel's end.
        cases = [
            ([], {"a": list(range(10)), "b": [0, 10, 20, 30], "c": [0, 100, 200, 300, 400, 500]}),
            (["--start", "0", "--end", "1"], {"a": [0], "b": [0], "c": [0]}),  # first sample
            (["--start", "9"], {"a": [9], "b": [], "c": []}),  # a's last; past b's and c's ends
            (["--start", "3", "--end", "4"], {"a": [3], "b": [30], "c": [300]}),  # b's last
            (["--start", "4", "--end", "4"], {"a": [], "b": [], "c": []}),  # count 0
            (["--start", "10"], {"a": [], "b": [], "c": []}),  # past every end
            (["--start", "2", "--end", "1000"], {"a": list(range(2, 10)), "b": [20, 30],
                                                 "c": [200, 300, 400, 500]}),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                self.assertEqual(self.columns(*options), {k: [float(v) for v in vs]
                                                          for k, vs in expected.items()})
        self.assertEqual(self.ok("export", self.file, "--start", "10", "--time"),
                         "time_1,a,b,time_2,c\n")

    def test_time_window_on_each_channels_own_axis(self):
        # Sample i is at (i + 1 - 3) * dt: a and b at -1, -0.5, 0, 0.5, ...; c at -2, -1, 0, ...
        rows = parse_csv(self.ok("export", self.file, "--time", "--start-time", "-1",
                                 "--end-time", "1"))
        self.assertEqual(rows[0], ["time_1", "a", "b", "time_2", "c"])
        self.assertEqual([r[:3] for r in rows[1:]],
                         [["-1", "0", "0"], ["-0.5", "1", "10"], ["0", "2", "20"],
                          ["0.5", "3", "30"], ["1", "4", ""]])
        self.assertEqual([r[3:] for r in rows[1:]],
                         [["-1", "100"], ["0", "200"], ["1", "300"], ["", ""], ["", ""]])
        # Both ends are included; a window between two samples holds none of that channel.
        self.assertEqual(self.columns("--start-time", "0.25", "--end-time", "0.5"),
                         {"a": [3.0], "b": [30.0], "c": []})
        self.assertEqual(self.columns("--end-time", "-1"), {"a": [0.0], "b": [0.0],
                                                            "c": [0.0, 100.0]})
        self.assertEqual(self.columns("--start-time", "100"), {"a": [], "b": [], "c": []})

    def test_range_usage(self):
        for options in (["--start", "5", "--end", "2"], ["--start", "-1"],
                        ["--start", "1", "--start-time", "0"], ["--end", "1", "--end-time", "0"],
                        ["--start-time", "1", "--end-time", "0"], ["--start-time", "nan"]):
            with self.subTest(options=options):
                self.fails(2, "export", self.file, *options)

    def test_kernel_over_a_range_is_the_whole_channels_kernel(self):
        # The taps reach beyond the range into the channel; only the channel's own ends are
        # treated as ends. Across chunks of rows too: 150000 samples span several.
        n = 150_000
        path = self.create("long.kq3", "v\n" + "".join(f"{(i * 7919) % 1000}\n" for i in range(n)))
        whole = parse_csv(self.ok("export", path, "--smooth"))[1:]
        for start, end in ((0, 20), (65530, 65545), (131070, 131080), (n - 20, n)):
            with self.subTest(start=start):
                piece = parse_csv(self.ok("export", path, "--smooth", "--start", str(start),
                                          "--end", str(end)))[1:]
                self.assertEqual(piece, whole[start:end])

    def test_window_needs_an_interval(self):
        path = self.create("t.kq3", "x\n1\n")
        patch(path, entry(0) + ENTRY_DT, "<d", 0.0)
        self.assertIn('channel "x"', self.fails(1, "export", path, "--start-time", "0"))
        self.ok("export", path, "--start", "0")  # samples by number need none


class UnitsRoundTripTest(ToolTestCase):
    def info(self, path):
        return json.loads(self.ok("info", path, "--json"))

    def test_export_then_create_keeps_units_and_intervals(self):
        original = self.create("o.kq3", "acc,force,temp\n1,2,3\n4,5,\n6,,\n", "--dt",
                               "0.001,0.002,0.001", "--unit", "g,kN,", "--trigger", "2")
        text = self.ok("export", original, "--time", "--units")
        rows = parse_csv(text)
        self.assertEqual(rows[:2], [["time_1", "acc", "temp", "time_2", "force"],
                                    ["s", "g", "", "s", "kN"]])
        back = self.create("back.kq3", text, "--time-column", "time", "--units-row")
        before, after = self.info(original), self.info(back)
        keys = ("name", "unit", "dt", "points")
        self.assertEqual(sorted([c[k] for k in keys] for c in after["channels"]),
                         sorted([c[k] for k in keys] for c in before["channels"]))
        self.assertEqual(after["trigger_point"], 2)
        self.assertEqual(self.ok("export", back, "--time", "--units"), text)

    def test_one_interval_keeps_time_and_units_row_rules(self):
        path = self.create("u.kq3", "x\n1\n2\n", "--unit", "V")
        self.assertEqual(self.ok("export", path, "--time", "--units"), "time,x\ns,V\n0,1\n1,2\n")
        empty_unit = self.create("e.kq3", "x\n1\n")
        self.assertEqual(self.ok("export", empty_unit, "--units"), 'x\n""\n1\n')  # not blank
        back = self.create("eb.kq3", self.ok("export", empty_unit, "--units"), "--units-row")
        self.assertEqual(self.info(back)["channels"][0]["unit"], "")
        self.assertEqual(self.ok("export", path, "--units", "--derivative", "1").splitlines()[1],
                         "V/s")

    def test_units_row_errors(self):
        source = self.write_text("bad.csv", "x\nmuch-too-long-unit\n1\n")
        line = self.fails(1, "create", self.path("o.kq3"), "--from-csv", source, "--units-row")
        self.assertIn("row 2", line)
        self.fails(2, "create", self.path("o.kq3"), "--from-csv", source, "--units-row",
                   "--unit", "V")
        self.assertNotIn("o.kq3", self.files())


class CutTest(ToolTestCase):
    def test_cut_keeps_times_values_and_stored_bytes(self):
        piece = self.path("piece.kq3")
        chosen = "Sled Accel X,Belt Force,Cabin Temperature"
        self.ok("cut", EXAMPLE, piece, "--channels", chosen, "--start", "50", "--end", "300")
        info = json.loads(self.ok("info", piece, "--json"))
        self.assertEqual(info["trigger_point"], 101 - 50)
        self.assertEqual([c["points"] for c in info["channels"]], [250, 250, 50])
        original = json.loads(self.ok("info", EXAMPLE, "--json"))
        by_name = {c["name"]: c for c in original["channels"]}
        for channel in info["channels"]:
            for key in ("unit", "dt", "type", "scale", "offset"):
                self.assertEqual(channel[key], by_name[channel["name"]][key], key)
        self.assertEqual((info["date_text"], info["time_text"]),
                         (original["date_text"], original["time_text"]))
        # The same times and values as the original's samples 50 to 299.
        self.assertEqual(self.ok("export", piece, "--time"),
                         self.ok("export", EXAMPLE, "--time", "--channels", chosen,
                                 "--start", "50", "--end", "300"))
        # The int16 channel's bytes are copied, not converted and stored again.
        self.assertEqual(self.stored(piece, 1, 0, 250),
                         self.stored(EXAMPLE, original["channels"].index(by_name["Belt Force"]),
                                     50, 250))
        self.assertEqual(self.ok("check", piece), piece + ": ok\n")

    def stored(self, path, index, first, count):
        with open(path, "rb") as f:
            data = f.read()
        offset = int.from_bytes(data[entry(index) + ENTRY_DATA_OFFSET:][:8], "little")
        return data[offset + 2 * first:offset + 2 * (first + count)]

    def test_time_window_of_one_interval(self):
        piece = self.path("w.kq3")
        self.ok("cut", EXAMPLE, piece, "--channels", "Sled Accel X,Sled Accel Y",
                "--start-time", "-0.01", "--end-time", "0.05")
        self.assertEqual(self.ok("export", piece, "--time"),
                         self.ok("export", EXAMPLE, "--time", "--channels",
                                 "Sled Accel X,Sled Accel Y", "--start-time", "-0.01",
                                 "--end-time", "0.05"))
        self.assertEqual(json.loads(self.ok("info", piece, "--json"))["trigger_point"], 11)

    def test_pieces_after_time_zero_and_those_whose_times_cannot_be_kept(self):
        piece = self.path("p.kq3")
        # After the trigger point (sample 101, from 1): time 0 lies before the piece.
        self.ok("cut", EXAMPLE, piece, "--channels", "Belt Force", "--start", "500")
        self.assertEqual(json.loads(self.ok("info", piece, "--json"))["trigger_point"], -399)
        self.assertEqual(self.ok("export", piece, "--time"),
                         self.ok("export", EXAMPLE, "--time", "--channels", "Belt Force",
                                 "--start", "500"))
        self.ok("cut", EXAMPLE, piece, "--start", "500", "--trigger", "1")
        self.assertEqual(json.loads(self.ok("info", piece, "--json"))["trigger_point"], 1)
        # A window starts channels of different intervals at different samples.
        line = self.fails(1, "cut", EXAMPLE, self.path("q.kq3"), "--channels",
                          "Sled Accel X,Cabin Temperature", "--start-time", "-0.5")
        self.assertIn("one trigger point", line)
        self.assertNotIn("q.kq3", self.files())
        self.fails(1, "cut", EXAMPLE, self.path("q.kq3"), "--channels", "nope")
        self.fails(2, "cut", EXAMPLE, self.path("q.kq3"), "--start", "3", "--end", "2")
        self.assertNotIn("q.kq3", self.files())

    def test_cut_through_pipes(self):
        with open(EXAMPLE, "rb") as f:
            data = f.read()
        cut = subprocess.run([KQ3, "cut", "-", "-", "--end", "10"], input=data,
                             capture_output=True, timeout=60, cwd=self.dir,
                             env={**os.environ, "TMPDIR": self.dir})
        self.assertEqual(cut.returncode, 0, cut.stderr)
        shown = subprocess.run([KQ3, "export", "-"], input=cut.stdout, capture_output=True,
                               timeout=60, cwd=self.dir)
        self.assertEqual(shown.stdout.decode(), self.ok("export", EXAMPLE, "--end", "10"))
        self.assertEqual(self.files(), [])


class StandardInputInPlaceTest(ToolTestCase):
    """A regular file as standard input is read where it is; a pipe is copied first. With
    TMPDIR naming no directory no copy can be made, which shows which way was taken."""

    def run_with(self, args, stdin, tmpdir):
        return subprocess.run([KQ3, *args], stdin=stdin, capture_output=True, timeout=60,
                              cwd=self.dir, env={**os.environ, "TMPDIR": tmpdir})

    def test_regular_file_is_read_in_place_from_its_position(self):
        with open(EXAMPLE, "rb") as f:
            data = f.read()
        prefixed = self.path("prefixed.bin")
        with open(prefixed, "wb") as f:
            f.write(b"some bytes before the recording" + data)
        nowhere = self.path("no-such-dir")
        expected = {c: self.ok(*c[:1], EXAMPLE, *c[1:]) for c in
                    (("info", "--json"), ("names",), ("export", "--channels", "Belt Force"))}
        for command, text in expected.items():
            with self.subTest(command=command[0]):
                with open(prefixed, "rb") as stdin:
                    stdin.seek(len(b"some bytes before the recording"))
                    result = self.run_with([command[0], "-", *command[1:]], stdin, nowhere)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().replace('"file": "-"',
                                                                f'"file": "{EXAMPLE}"'), text)
        with open(EXAMPLE, "rb") as stdin:  # check opens it again from its start
            result = self.run_with(["check", "-"], stdin, nowhere)
        self.assertEqual((result.returncode, result.stdout), (0, b"standard input: ok\n"))

    def test_pipe_is_copied(self):
        with open(EXAMPLE, "rb") as f:
            data = f.read()
        for tmpdir, status in ((self.dir, 0), (self.path("no-such-dir"), 1)):
            with self.subTest(tmpdir=tmpdir):
                result = subprocess.run([KQ3, "names", "-"], input=data, capture_output=True,
                                        timeout=60, cwd=self.dir, env={**os.environ,
                                                                       "TMPDIR": tmpdir})
                self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(self.files(), [])

    def test_csv_read_again_from_a_regular_file_or_a_copy(self):
        # Time columns need passes before the writer starts: a regular file is read again, a
        # pipe is copied (and so fails where no copy can be made).
        text = "time,a\n-0.5,1\n0,3\n0.5,-7.5\n"
        source = self.write_text("in.csv", text)
        nowhere = self.path("no-such-dir")
        out = self.path("o.kq3")
        args = ["create", out, "--from-csv", "-", "--time-column", "time"]
        with open(source, "rb") as stdin:
            result = self.run_with(args, stdin, nowhere)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.ok("export", out, "--time"), text)
        with open(source, "rb") as f:
            piped = subprocess.run([KQ3, *args], input=f.read(), capture_output=True,
                                   timeout=60, cwd=self.dir, env={**os.environ, "TMPDIR": nowhere})
        self.assertEqual(piped.returncode, 1, piped.stderr)
        self.assertIn(b"cannot copy standard input", piped.stderr)

    def test_float_csv_from_a_pipe_is_read_once_without_a_copy(self):
        text = "a,b\n1,2\n3,\n"
        out = self.path("o.kq3")
        result = subprocess.run([KQ3, "create", out, "--from-csv", "-"], input=text.encode(),
                                capture_output=True, timeout=60, cwd=self.dir,
                                env={**os.environ, "TMPDIR": self.path("no-such-dir")})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.ok("export", out), text)


class GivenScalingTest(ToolTestCase):
    def test_given_scaling_streams_in_one_pass(self):
        # From a pipe with no room for a copy: the text is read once.
        out = self.path("s.kq3")
        result = subprocess.run([KQ3, "create", out, "--from-csv", "-", "--type", "int16",
                                 "--scale", "0.5,2", "--offset", "1"],
                                input=b"a,b\n1,7\n-3.5,6\n", capture_output=True, timeout=60,
                                cwd=self.dir, env={**os.environ, "TMPDIR": self.path("none")})
        self.assertEqual(result.returncode, 0, result.stderr)
        channels = json.loads(self.ok("info", out, "--json"))["channels"]
        self.assertEqual([(c["scale"], c["offset"]) for c in channels], [(0.5, 1.0), (2.0, 1.0)])
        # b: 6 lies 2.5 steps of 2 above 1, stored as 2 steps (to even), so it reads back as 5.
        self.assertEqual(self.ok("export", out), "a,b\n1,7\n-3.5,5\n")

    def test_values_that_do_not_fit_and_usage(self):
        source = self.write_text("in.csv", "a,b\n1,2\n3,40000\n")
        line = self.fails(1, "create", self.path("o.kq3"), "--from-csv", source, "--type",
                          "int16", "--scale", "1")
        self.assertIn('"b"', line)
        self.assertIn("40000", line)
        for options in (["--scale", "0"], ["--scale", "1,2,3"], ["--offset", "1"],
                        ["--scale", "nan"], ["--type", "float64", "--scale", "1"]):
            with self.subTest(options=options):
                args = options if "--type" in options else ["--type", "int16", *options]
                self.fails(2, "create", self.path("o.kq3"), "--from-csv", source, *args)
        self.assertNotIn("o.kq3", self.files())


class IntegerCreateTest(ToolTestCase):
    """create's integer files, scaled from a first pass, are the library's whole-file
    writer's bytes for the same values."""

    def test_same_bytes_as_the_whole_file_writer(self):
        library = os.path.join(os.path.dirname(os.path.abspath(KQ3)), "..", "lib", "libkq3.so")
        if not os.path.exists(library):
            self.skipTest("no libkq3.so beside the tool")
        # A sanitizer build's library loads only into a process that starts with its runtime.
        probe = subprocess.run([sys.executable, "-c", f"import ctypes; ctypes.CDLL({library!r})"],
                               capture_output=True, timeout=60)
        if probe.returncode != 0:
            self.skipTest("libkq3.so does not load into this Python (a sanitizer build)")
        kq3 = ctypes.CDLL(library)

        class ChannelInput(ctypes.Structure):
            _fields_ = [("name", ctypes.c_char_p), ("unit", ctypes.c_char_p),
                        ("dt", ctypes.c_double), ("stored_type", ctypes.c_int32),
                        ("samples", ctypes.POINTER(ctypes.c_double)), ("points", ctypes.c_int64)]

        columns = {"a": [0.5, -3.25, 7.0, 1e-3], "b": [2.0, 2.0], "c": []}
        text = "a,b,c\n" + "".join(
            ",".join(repr(columns[k][i]) if i < len(columns[k]) else "" for k in columns) + "\n"
            for i in range(4))
        for type_name, code in (("int16", 4), ("int32", 3)):
            with self.subTest(type=type_name):
                made = self.create(type_name + ".kq3", text, "--type", type_name, "--dt", "0.01",
                                   "--unit", "V", "--date", "01-02-2003", "--time", "04:05:06",
                                   "--trigger", "2")
                arrays = [(ctypes.c_double * max(len(v), 1))(*v) for v in columns.values()]
                inputs = (ChannelInput * 3)(*[
                    ChannelInput(k.encode(), b"V", 0.01, code, arrays[i], len(v))
                    for i, (k, v) in enumerate(columns.items())])
                expected = self.path(type_name + "-library.kq3")
                error = ctypes.create_string_buffer(512)
                status = kq3.kq3_write_file(expected.encode(), b"01-02-2003", b"04:05:06", 2,
                                            inputs, 3, error, 512)
                self.assertEqual(status, 0, error.value)
                with open(made, "rb") as f, open(expected, "rb") as g:
                    self.assertEqual(f.read(), g.read())
