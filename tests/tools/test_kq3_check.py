"""kq3 check on sound and damaged files, and what the reading commands say about the latter."""
import os
import shutil

from kq3_harness import (ENTRY_DATA_OFFSET, ENTRY_POINTS, ENTRY_TYPE, EXAMPLE,
                         HEADER_CHANNEL_COUNT, ToolTestCase, entry, patch)


def truncate(size):
    def damage(path):
        with open(path, "r+b") as f:
            f.truncate(size if size >= 0 else os.path.getsize(path) + size)
    return damage


def patched(offset, fmt, value):
    return lambda path: patch(path, offset, fmt, value)


# (what is wrong, how to damage the example, the report after "kq3: FILE: " up to the
# message). A channel is named only when the table was read in full.
DAMAGE = [
    ("header cut short", truncate(40), "header, field size: "),
    ("wrong magic", patched(0, "<B", 0x88), "header, field magic: "),
    ("channel count too large", patched(HEADER_CHANNEL_COUNT, "<i", 40000),
     "header, field channel_count: "),
    ("table cut short", truncate(64 + 3 * 128), "table, field table_offset: "),
    ("negative point count", patched(entry(2) + ENTRY_POINTS, "<q", -5),
     "table, channel 2, field points: "),
    ("unknown stored type", patched(entry(4) + ENTRY_TYPE, "<I", 9),
     "table, channel 4, field type: "),
    ("samples past the end", truncate(-1), 'data, channel 11 ("Neck Moment My"), field data_offset: '),
    ("samples far away", patched(entry(0) + ENTRY_DATA_OFFSET, "<Q", 1 << 40),
     'data, channel 0 ("Sled Accel X"), field data_offset: '),
]


class CheckTest(ToolTestCase):
    def damaged_copy(self, damage):
        path = self.path("bad.kq3")
        shutil.copyfile(EXAMPLE, path)
        damage(path)
        return path

    def test_sound_files(self):
        self.assertEqual(self.ok("check", EXAMPLE), EXAMPLE + ": ok\n")
        path = self.create("made.kq3", "a,b\n1,2\n3,\n", "--type", "int16")
        self.assertEqual(self.ok("check", path), path + ": ok\n")

    def test_first_defect_reported(self):
        for what, damage, report in DAMAGE:
            with self.subTest(what):
                path = self.damaged_copy(damage)
                line = self.fails(1, "check", path)
                self.assertTrue(line.startswith(f"kq3: {path}: {report}"), line)

    def test_missing_file(self):
        line = self.fails(1, "check", self.path("missing.kq3"))
        self.assertIn("cannot open", line)

    def test_reading_commands_fail_on_damage(self):
        # The same first defect as check, once; never a partial export. info refuses a file
        # whose samples lie outside it too: the loads would refuse it.
        for what, damage, report in DAMAGE:
            for command in (["info"], ["names"], ["export", "-o", self.path("out.csv")]):
                with self.subTest(what, command=command[0]):
                    path = self.damaged_copy(damage)
                    line = self.fails(1, command[0], path, *command[1:])
                    self.assertTrue(line.startswith(f"kq3: {path}: {report}"), line)
                    self.assertNotIn("out.csv", self.files())
