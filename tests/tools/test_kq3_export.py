"""kq3 export: column layout, the time column, quoting, output files and unknown names."""
import itertools
import os
import pty
import shutil
import subprocess
import threading

from kq3_harness import ENTRY_DT, EXAMPLE, KQ3, ToolTestCase, columns_of, entry, parse_csv, patch

RAGGED = "a,b,c\n1.5,-2,10\n2.5,,20\n3.5,,\n"


class ExportLayoutTest(ToolTestCase):
    def test_ragged_columns_end_in_empty_cells(self):
        path = self.create("r.kq3", RAGGED)
        self.assertEqual(self.ok("export", path), "a,b,c\n1.5,-2,10\n2.5,,20\n3.5,,\n")

    def test_time_column_first(self):
        # Sample i (from 0) is at (i + 1 - trigger) * dt.
        path = self.create("r.kq3", RAGGED, "--dt", "0.5", "--trigger", "2")
        rows = parse_csv(self.ok("export", path, "--time"))
        self.assertEqual(rows[0], ["time", "a", "b", "c"])
        self.assertEqual([float(row[0]) for row in rows[1:]], [-0.5, 0.0, 0.5])
        self.assertEqual([row[1:] for row in rows[1:]],
                         [["1.5", "-2", "10"], ["2.5", "", "20"], ["3.5", "", ""]])

    def test_chosen_channels_in_list_order(self):
        path = self.create("r.kq3", RAGGED)
        cases = [
            ("c,a", "c,a\n10,1.5\n20,2.5\n,3.5\n"),
            ("  b ,\ta", "b,a\n-2,1.5\n,2.5\n,3.5\n"),  # pieces trimmed as by the library
            ("b,b", "b,b\n-2,-2\n"),
        ]
        for names, expected in cases:
            with self.subTest(names=names):
                self.assertEqual(self.ok("export", path, "--channels", names), expected)
        # The time column is as long as the channels it times.
        rows = parse_csv(self.ok("export", path, "--channels", "b", "--time"))
        self.assertEqual(rows, [["time", "b"], ["0", "-2"]])

    def test_example_round_trips_exactly(self):
        # The shortest form of every value must read back to the double the library gave;
        # exporting a re-created file gives the same text again.
        text = self.ok("export", EXAMPLE)
        rows = parse_csv(text)
        self.assertEqual(len(rows), 2001)
        lengths = [len(values) for _, values in columns_of(rows)]
        self.assertEqual(lengths, [1000] * 6 + [500, 500, 100, 2000, 100, 750])
        again = self.create("again.kq3", text)
        self.assertEqual(self.ok("export", again), text)

    def test_tsv(self):
        path = self.create("r.kq3", '"x y",z\n1,2\n')
        self.assertEqual(self.ok("export", path, "--format", "tsv", "--time"),
                         "time\tx y\tz\n0\t1\t2\n")

    def test_awkward_names_are_quoted_and_read_back(self):
        names = ["a,b", 'say "hi"', " padded ", "line\nbreak", ""]
        header = ",".join('"' + n.replace('"', '""') + '"' for n in names)
        path = self.create("q.kq3", header + "\n1,2,3,4,5\n")
        rows = parse_csv(self.ok("export", path))
        self.assertEqual(rows, [names, ["1", "2", "3", "4", "5"]])

    def test_single_empty_name_is_not_a_blank_line(self):
        path = self.create("e.kq3", '""\n7\n')
        text = self.ok("export", path)
        self.assertEqual(text, '""\n7\n')
        again = self.create("again.kq3", text)
        self.assertEqual(self.ok("names", again), "\n")

    def test_files_without_samples(self):
        cases = [("", [], ""), ("", ["--time"], "time\n"), ("x,y\n", [], "x,y\n"),
                 ("x,y\n", ["--time"], "time,x,y\n")]
        for csv_text, options, expected in cases:
            with self.subTest(csv=csv_text, options=options):
                path = self.create("n.kq3", csv_text)
                self.assertEqual(self.ok("export", path, *options), expected)


class ExportOutputFileTest(ToolTestCase):
    def test_output_file_matches_stdout(self):
        path = self.create("r.kq3", RAGGED)
        out = self.path("out.csv")
        self.assertEqual(self.ok("export", path, "-o", out), "")
        with open(out) as f:
            self.assertEqual(f.read(), self.ok("export", path))
        self.assertEqual(self.files(), ["out.csv", "r.kq3", "r.kq3.csv"])

    def test_unknown_channel_fails_without_output(self):
        path = self.create("r.kq3", RAGGED)
        out = self.path("out.csv")
        for names in ("a,nope", "nope", "", "a,,b"):
            with self.subTest(names=names):
                line = self.fails(1, "export", path, "--channels", names, "-o", out)
                self.assertIn("Failed to find Channel", line)
                self.assertEqual(self.files(), ["r.kq3", "r.kq3.csv"])

    def test_every_unknown_name_reported_once(self):
        path = self.create("r.kq3", RAGGED)
        result = self.run_kq3("export", path, "--channels", "x,a,y", "--time")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, "kq3: Failed to find Channel x !\n"
                                        "kq3: Failed to find Channel y !\n")

    def test_failure_leaves_an_existing_output_alone(self):
        path = self.create("r.kq3", RAGGED)
        out = self.write_text("out.csv", "previous\n")
        self.fails(1, "export", path, "--channels", "zzz", "-o", out)
        self.fails(1, "export", self.path("missing.kq3"), "-o", out)
        with open(out) as f:
            self.assertEqual(f.read(), "previous\n")

    def test_unwritable_output_directory(self):
        path = self.create("r.kq3", RAGGED)
        line = self.fails(1, "export", path, "-o", self.path("no/such/dir/out.csv"))
        self.assertIn("cannot create", line)


class ExportOfAReplacedFileTest(ToolTestCase):
    def test_file_replaced_in_a_loop(self):
        # The file is swapped, as a whole, between a small recording, a larger one and a file
        # that is not a .kq3 file while kq3 describes, sizes and loads it: each export gives
        # one of the two recordings' text in full, or one clear line and no output.
        small = self.create("small.kq3", RAGGED)
        sources = [small, EXAMPLE, self.write_text("text.kq3", "not a recording\n" * 20)]
        texts = {self.ok("export", small), self.ok("export", EXAMPLE)}
        target, log = self.path("target.kq3"), self.path("failures.log")
        shutil.copyfile(small, target)
        stop = threading.Event()

        def replace_in_a_loop():
            for n in itertools.count():
                if stop.is_set():
                    return
                staged = f"{target}.{n % 2}"
                shutil.copyfile(sources[n % len(sources)], staged)
                os.replace(staged, target)

        replacer = threading.Thread(target=replace_in_a_loop)
        replacer.start()
        shown = []
        try:
            for _ in range(150):
                result = self.run_kq3("--log", log, "export", target)
                if result.returncode == 0:
                    self.assertIn(result.stdout, texts)
                    self.assertEqual(result.stderr, "")
                else:
                    self.assertEqual((result.returncode, result.stdout), (1, ""), result.stderr)
                    lines = result.stderr.splitlines()
                    self.assertEqual(len(lines), 1, result.stderr)
                    self.assertTrue(lines[0].startswith("kq3: "), lines[0])
                    shown.append(lines[0][len("kq3: "):])
        finally:
            stop.set()
            replacer.join()
        # Every failure shown is in the log once, whole, whoever found it.
        logged = []
        if os.path.exists(log):
            with open(log) as f:
                logged = f.read().splitlines()
        self.assertEqual(sorted(logged), sorted(shown))


class ProgressBarTest(ToolTestCase):
    def test_bar_only_on_a_terminal(self):
        rows = 1_000_000  # with the time column, a large export
        self.write_text("big.csv", "v\n" + "1\n" * rows)
        self.ok("create", self.path("big.kq3"), "--from-csv", self.path("big.csv"))
        out = self.path("big_out.csv")
        self.ok("export", self.path("big.kq3"), "--time", "-o", out)  # stderr is a pipe: no bar

        leader, follower = pty.openpty()
        try:
            child = subprocess.Popen([KQ3, "export", self.path("big.kq3"), "--time", "-o", out],
                                     cwd=self.dir, stderr=follower)
            os.close(follower)
            shown = b""
            while True:  # read while it runs, so that a full terminal buffer never blocks it
                try:
                    chunk = os.read(leader, 65536)
                except OSError:  # the terminal is gone once the child has exited
                    break
                if not chunk:
                    break
                shown += chunk
            status = child.wait(timeout=120)
        finally:
            os.close(leader)
        self.assertEqual(status, 0)
        self.assertIn(b"100%", shown)
        with open(out) as f:
            self.assertEqual(sum(1 for _ in f), rows + 1)


class ExportTimePerRateTest(ToolTestCase):
    def test_each_interval_gets_its_own_time_column(self):
        # Grouped by interval in order of first appearance, each group led by its time, the
        # time columns numbered so that no two share a heading.
        path = self.create("m.kq3", "a,b,c,d\n1,2,3,4\n5,6,7,\n", "--dt", "0.5,2,0.5,2",
                           "--trigger", "2")
        rows = parse_csv(self.ok("export", path, "--time"))
        self.assertEqual(rows, [["time_1", "a", "c", "time_2", "b", "d"],
                                ["-0.5", "1", "3", "-2", "2", "4"],
                                ["0", "5", "7", "0", "6", ""]])
        rows = parse_csv(self.ok("export", path, "--time", "--channels", "d,c"))
        self.assertEqual(rows, [["time_1", "d", "time_2", "c"], ["-2", "4", "-0.5", "3"],
                                ["", "", "0", "7"]])

    def test_example_channels_against_their_own_time(self):
        # Cabin Temperature (dt 0.01, 100 samples, trigger 101) lies at -1.0 ... -0.01 s.
        rows = parse_csv(self.ok("export", EXAMPLE, "--time", "--channels",
                                 "Sled Accel X,Cabin Temperature"))
        self.assertEqual(rows[0], ["time_1", "Sled Accel X", "time_2", "Cabin Temperature"])
        cabin_time = [float(row[2]) for row in rows[1:] if row[2]]
        self.assertEqual((len(cabin_time), cabin_time[0], cabin_time[-1]), (100, -1.0, -0.01))
        self.assertEqual([float(row[0]) for row in rows[1:3]], [-0.1, -0.099])

    def test_float32_channels_at_float32_precision(self):
        rows = parse_csv(self.ok("export", EXAMPLE, "--channels", "Cabin Temperature,Sled Accel X"))
        self.assertEqual(rows[1][0], "23.181923")  # not 23.181922912597656
        self.assertEqual(rows[1][1], "-6.420063255963004e-05")  # float64 keeps its digits
        path = self.create("f.kq3", "a\n0.1\n-nan\n3.4028234663852886e38\n", "--type", "float32")
        self.assertEqual(self.ok("export", path), "a\n0.1\nnan\n3.4028235e+38\n")
        path = self.create("d.kq3", "a\n-nan\n")
        self.assertEqual(self.ok("export", path), "a\nnan\n")


class ExportDelimiterTest(ToolTestCase):
    def test_delimiter_and_its_quoting(self):
        path = self.create("d.kq3", '"x;y",z\n1.5,2\n')
        self.assertEqual(self.ok("export", path, "--delimiter", ";"), '"x;y";z\n1.5;2\n')
        self.assertEqual(self.ok("export", path, "--delimiter", "tab"),
                         self.ok("export", path, "--format", "tsv"))

    def test_unusable_delimiters(self):
        path = self.create("d.kq3", "x\n1\n")
        for delimiter in ("", ";;", '"', ".", "-", "e", "5", " ", "\n"):
            with self.subTest(delimiter=delimiter):
                self.assertIn("--delimiter", self.fails(2, "export", path, "--delimiter",
                                                        delimiter))


class ExportKernelTest(ToolTestCase):
    """--smooth and --derivative on known signals of 20 samples, dt 0.5 s: what each kernel
    gives away from the ends and at them (the channel repeats its end sample beyond them)."""

    N = 20

    def setUp(self):
        super().setUp()
        rows = [f"3,{n},{n * n / 2},{1 if n == 0 else 0}" for n in range(self.N)]
        self.file = self.create("k.kq3", "constant,ramp,parabola,impulse\n" + "\n".join(rows)
                                + "\n", "--dt", "0.5")

    def columns(self, *options):
        return dict(columns_of(parse_csv(self.ok("export", self.file, *options))))

    def assertClose(self, values, expected, places=9):
        self.assertEqual(len(values), len(expected))
        for value, want in zip(values, expected):
            self.assertAlmostEqual(value, want, places=places)

    def test_smooth(self):
        out = self.columns("--smooth")
        middle = range(6, self.N - 6)
        self.assertClose(out["constant"], [3.0] * self.N)  # up to the ends
        self.assertClose([out["ramp"][n] for n in middle], list(middle))
        self.assertTrue(0 < out["ramp"][0] < 1)  # bent towards the flat continuation
        # A parabola is lifted by the same amount everywhere away from the ends.
        lift = out["parabola"][6] - 18
        self.assertClose([out["parabola"][n] - n * n / 2 for n in middle], [lift] * len(middle))
        # An impulse at the end sample weighs for the six repeats beyond it too.
        self.assertAlmostEqual(out["impulse"][0], 0.6, places=1)
        self.assertEqual(out["impulse"][7:], [0.0] * (self.N - 7))  # the taps reach 6 samples

    def test_first_derivative_per_second(self):
        out = self.columns("--derivative", "1")
        middle = range(6, self.N - 6)
        self.assertClose(out["constant"], [0.0] * self.N)
        self.assertClose([out["ramp"][n] for n in middle], [2.0] * len(middle))  # 1 per 0.5 s
        self.assertClose([out["ramp"][0], out["ramp"][-1]], [1.0, 1.0])  # half at the ends
        self.assertClose([out["parabola"][n] for n in middle], [2.0 * n for n in middle])

    def test_second_derivative_per_second_squared(self):
        out = self.columns("--derivative", "2")
        middle = range(6, self.N - 6)
        self.assertClose(out["constant"], [0.0] * self.N)
        self.assertClose(out["ramp"][6:-6], [0.0] * len(middle))
        self.assertClose([out["parabola"][n] for n in middle], [4.0] * len(middle))  # 1 / 0.25
        self.assertAlmostEqual(out["parabola"][0], 2.0, places=6)  # half at the end sample

    def test_time_columns_and_names_stay(self):
        rows = parse_csv(self.ok("export", self.file, "--smooth", "--time", "--channels", "ramp"))
        self.assertEqual(rows[0], ["time", "ramp"])
        self.assertEqual([row[0] for row in rows[1:3]], ["0", "0.5"])

    def test_bad_usage_and_intervals_without_a_derivative(self):
        self.fails(2, "export", self.file, "--derivative", "3")
        self.fails(2, "export", self.file, "--smooth", "--derivative", "1")
        patch(self.file, entry(0) + ENTRY_DT, "<d", 0.0)
        line = self.fails(1, "export", self.file, "--derivative", "1", "-o", self.path("o.csv"))
        self.assertIn('channel "constant": its sample interval 0', line)
        self.assertNotIn("o.csv", self.files())
        self.ok("export", self.file, "--smooth")  # smoothing needs no interval
