"""kq3 check on sound and damaged files, and what the reading commands say about the latter.
The damaged files are the cases of the shared table (tests/malformed/cases.json)."""
import os

from kq3_harness import EXAMPLE, ToolTestCase
from malformed_cases import CASES


class CheckTest(ToolTestCase):
    def test_sound_files(self):
        self.assertEqual(self.ok("check", EXAMPLE), EXAMPLE + ": ok\n")
        path = self.create("made.kq3", "a,b\n1,2\n3,\n", "--type", "int16")
        self.assertEqual(self.ok("check", path), path + ": ok\n")

    def test_first_defect_reported(self):
        for case in CASES:
            with self.subTest(case.name):
                path = case.write(self.path("bad.kq3"))
                if case.check == "ok":
                    self.assertEqual(self.ok("check", path), path + ": ok\n")
                else:
                    self.assertEqual(self.fails(1, "check", path), f"kq3: {path}: {case.check}")

    def test_missing_file(self):
        line = self.fails(1, "check", self.path("missing.kq3"))
        self.assertIn("cannot open", line)

    def test_reading_commands_fail_on_damage(self):
        # The same first defect as check, once; never a partial export. info refuses a file
        # whose samples lie outside it too: the loads would refuse it. Files that every reader
        # call accepts are read, whatever check says of their values.
        for case in CASES:
            for command in (["info"], ["names"], ["export", "-o", self.path("out.csv")]):
                with self.subTest(case.name, command=command[0]):
                    path = case.write(self.path("bad.kq3"))
                    if case.reader == "sound":
                        self.ok(command[0], path, *command[1:])
                        if os.path.exists(self.path("out.csv")):
                            os.remove(self.path("out.csv"))
                        continue
                    line = self.fails(1, command[0], path, *command[1:])
                    self.assertEqual(line, f"kq3: {path}: {case.check}")
                    self.assertNotIn("out.csv", self.files())
