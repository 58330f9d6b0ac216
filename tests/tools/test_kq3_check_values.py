"""kq3 check on several files at once, on values the writer refuses, and on names that hold
control bytes."""
import shutil

from kq3_harness import EXAMPLE, ToolTestCase, entry, patch

HEADER_DATE = 16
HEADER_TIME = 28
HEADER_TRIGGER = 44
ENTRY_NAME = 0
ENTRY_DT = 64

# (what is wrong, offset, struct format, value, the report after "kq3: FILE: ").
BAD_VALUES = [
    ("date written year first", HEADER_DATE, "12s", b"2024-02-29", "header, field date: "),
    ("no such day", HEADER_DATE, "12s", b"02-30-2021", "header, field date: "),
    ("no such hour", HEADER_TIME, "12s", b"25:00:00", "header, field time: "),
    ("trigger point 0", HEADER_TRIGGER, "<i", 0, "header, field trigger_point: "),
    ("dt 0", entry(3) + ENTRY_DT, "<d", 0.0, "table, channel 3 (\"Belt Force\"), field dt: "),
    ("dt NaN", entry(0) + ENTRY_DT, "<d", float("nan"),
     "table, channel 0 (\"Sled Accel X\"), field dt: "),
    ("dt infinite", entry(1) + ENTRY_DT, "<d", float("-inf"), "table, channel 1 ("),
]


class CheckValuesTest(ToolTestCase):
    def copy(self, name):
        path = self.path(name)
        shutil.copyfile(EXAMPLE, path)
        return path

    def test_values_the_writer_refuses_are_flagged(self):
        for what, offset, fmt, value, report in BAD_VALUES:
            with self.subTest(what):
                path = self.copy("bad.kq3")
                patch(path, offset, fmt, value)
                line = self.fails(1, "check", path)
                self.assertTrue(line.startswith(f"kq3: {path}: {report}"), line)
                # Still a file the reading commands read.
                self.ok("info", path)

    def test_several_files_one_line_each_and_the_worst_status(self):
        good = self.copy("good.kq3")
        bad = self.copy("bad.kq3")
        patch(bad, HEADER_TRIGGER, "<i", -2)
        missing = self.path("missing.kq3")
        result = self.run_kq3("check", good, bad, missing, good)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, f"{good}: ok\n{good}: ok\n")
        errors = result.stderr.splitlines()
        self.assertEqual(len(errors), 2, result.stderr)
        self.assertTrue(errors[0].startswith(f"kq3: {bad}: header, field trigger_point: "))
        self.assertEqual(errors[1], f"kq3: cannot open {missing}: No such file or directory")

        self.assertEqual(self.ok("check", good, good), f"{good}: ok\n{good}: ok\n")
        self.assertEqual(self.ok("check", "--quick", good), f"{good}: ok\n")

    def test_control_bytes_of_a_name_are_escaped(self):
        path = self.copy("names.kq3")
        patch(path, entry(0) + ENTRY_NAME, "48s", b"Forged\nkq3: x.kq3: ok")
        patch(path, entry(0) + ENTRY_DT, "<d", 0.0)
        line = self.fails(1, "check", path)
        self.assertIn('channel 0 ("Forged\\x0akq3: x.kq3: ok"), field dt: ', line)

    def test_no_file_is_a_usage_error(self):
        result = self.run_kq3("check")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(self.files(), [])
