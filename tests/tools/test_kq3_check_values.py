"""kq3 check on several files at once, on values the writer refuses, on checksums, and on
names that hold control bytes."""
import itertools
import os
import shutil

from kq3_harness import (ENTRY_DT, ENTRY_NAME, EXAMPLE, HEADER_DATE, HEADER_FLAGS, HEADER_TIME,
                         HEADER_TRIGGER, ToolTestCase, entry, patch, strip_checksums)

# (what is wrong, offset, struct format, value, the report after "kq3: FILE: ").
BAD_VALUES = [
    ("date written year first", HEADER_DATE, "12s", b"2024-02-29", "header, field date: "),
    ("no such day", HEADER_DATE, "12s", b"02-30-2021", "header, field date: "),
    ("no such hour", HEADER_TIME, "12s", b"25:00:00", "header, field time: "),
    ("dt 0", entry(3) + ENTRY_DT, "<d", 0.0, "table, channel 3 (\"Belt Force\"), field dt: "),
    ("dt NaN", entry(0) + ENTRY_DT, "<d", float("nan"),
     "table, channel 0 (\"Sled Accel X\"), field dt: "),
    ("dt infinite", entry(1) + ENTRY_DT, "<d", float("-inf"), "table, channel 1 ("),
]


class CheckValuesTest(ToolTestCase):
    def copy(self, name, checksums=True):
        path = self.path(name)
        shutil.copyfile(EXAMPLE, path)
        if not checksums:
            # As from a writer that leaves the checksums out: fields judged on their own.
            strip_checksums(path)
        return path

    def flip(self, path, offset):
        with open(path, "r+b") as f:
            f.seek(offset)
            byte = f.read(1)[0]
            f.seek(offset)
            f.write(bytes([byte ^ 0x10]))

    def test_values_the_writer_refuses_are_flagged(self):
        # Fields are judged before checksums: a value out of range is named as such also in a
        # file whose checksums it breaks.
        for (what, offset, fmt, value, report), checksums in itertools.product(
                BAD_VALUES, [False, True]):
            with self.subTest(what, checksums=checksums):
                path = self.copy("bad.kq3", checksums=checksums)
                patch(path, offset, fmt, value)
                line = self.fails(1, "check", path)
                self.assertTrue(line.startswith(f"kq3: {path}: {report}"), line)
                # Still a file the reading commands read.
                self.ok("info", path)

    def test_several_files_one_line_each_and_the_worst_status(self):
        good = self.copy("good.kq3")
        bad = self.copy("bad.kq3", checksums=False)
        patch(bad, HEADER_TIME, "12s", b"25:00:00")
        missing = self.path("missing.kq3")
        result = self.run_kq3("check", good, bad, missing, good)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, f"{good}: ok\n{good}: ok\n")
        errors = result.stderr.splitlines()
        self.assertEqual(len(errors), 2, result.stderr)
        self.assertTrue(errors[0].startswith(f"kq3: {bad}: header, field time: "))
        self.assertEqual(errors[1], f"kq3: cannot open {missing}: No such file or directory")

        self.assertEqual(self.ok("check", good, good), f"{good}: ok\n{good}: ok\n")
        self.assertEqual(self.ok("check", "--quick", good), f"{good}: ok\n")

    def test_control_bytes_of_a_name_are_escaped(self):
        path = self.copy("names.kq3", checksums=False)
        patch(path, entry(0) + ENTRY_NAME, "48s", b"Forged\nkq3: x.kq3: ok")
        patch(path, entry(0) + ENTRY_DT, "<d", 0.0)
        line = self.fails(1, "check", path)
        self.assertIn('channel 0 ("Forged\\x0akq3: x.kq3: ok"), field dt: ', line)

    def test_checksums_name_the_damaged_channel(self):
        path = self.copy("flipped.kq3")
        last_sample_byte = os.path.getsize(path) - 1
        self.flip(path, last_sample_byte)
        line = self.fails(1, "check", path)
        self.assertTrue(line.startswith(
            f'kq3: {path}: data, channel 11 ("Neck Moment My"), field data_checksum: '), line)
        self.assertEqual(self.ok("check", "--quick", path), f"{path}: ok\n")
        self.ok("info", path)  # loading does not verify

    def test_checksums_name_the_damaged_header_or_table_entry(self):
        for what, offset, named in [
                ("the trigger point", HEADER_TRIGGER + 1, "header, field header_checksum: "),
                ("a name", entry(5) + ENTRY_NAME + 1,
                 'table, channel 5 ("S|ed Velocity"), field entry_checksum: '),
                ("a dt", entry(2) + ENTRY_DT + 7,
                 'table, channel 2 ("Sled Accel Z"), field entry_checksum: ')]:
            with self.subTest(what):
                path = self.copy("flipped.kq3")
                self.flip(path, offset)
                for quick in ([], ["--quick"]):
                    line = self.fails(1, "check", *quick, path)
                    self.assertTrue(line.startswith(f"kq3: {path}: {named}"), line)

    def test_no_file_is_a_usage_error(self):
        result = self.run_kq3("check")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(self.files(), [])
