"""Bash completion: it offers exactly the options that each command's --help lists, the
values of the options with a fixed set, and .kq3 files where a recording is read."""
import os
import re
import shlex
import shutil
import subprocess
import unittest

from kq3_harness import ToolTestCase

COMPLETION = os.environ.get("KQ3_COMPLETION", "")
COMMANDS = ("info", "names", "export", "create", "cut", "check")


@unittest.skipUnless(COMPLETION and shutil.which("bash"), "no completion script or bash")
class CompletionTest(ToolTestCase):
    def complete(self, line):
        """The words the completion offers for line, completed at its end."""
        words = shlex.split(line) + ([""] if line.endswith(" ") else [])
        script = (f"shopt -s extglob; source {shlex.quote(COMPLETION)}; "
                  f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); "
                  f"COMP_CWORD={len(words) - 1}; _kq3; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
        # The stored types are asked of the tool, which the line names as kq3.
        path = os.path.dirname(os.path.abspath(os.environ["KQ3_TOOL"])) + os.pathsep + \
            os.environ.get("PATH", "")
        result = subprocess.run(["bash", "--norc", "-c", script], cwd=self.dir,
                                capture_output=True, text=True, timeout=60,
                                env={**os.environ, "PATH": path})
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(word for word in result.stdout.splitlines() if word)

    def test_options_match_each_commands_help(self):
        for command in COMMANDS:
            with self.subTest(command=command):
                listed = set(re.findall(r"^\s+(?:(-\w),\s?)?(--[a-z-]+)",
                                        self.ok(command, "--help"), re.MULTILINE))
                # -h is not offered: --help is.
                expected = {o for pair in listed for o in pair if o} - {"-h"}
                self.assertEqual(set(self.complete(f"kq3 {command} -")), expected)

    def test_commands_values_and_files(self):
        for name in ("a.kq3", "b.kq3", "notes.txt", "in.csv"):
            self.write_text(name, "")
        os.mkdir(self.path("sub"))
        cases = [
            ("kq3 ", ["--help", "--log", "--version", "check", "convert", "create", "cut",
                      "export", "info", "names"]),
            ("kq3 convert a.kq3 b.wav --sample-format pcm", ["pcm16", "pcm24", "pcm32"]),
            ("kq3 convert a.kq3 b.mat --mat-version ", ["5", "7.3"]),
            ("kq3 --log run.log e", ["export"]),
            ("kq3 export a.kq3 --format ", ["csv", "tsv"]),
            ("kq3 create o.kq3 --type int", ["int16", "int32"]),
            ("kq3 export a.kq3 --derivative ", ["1", "2"]),
            ("kq3 info ", ["a.kq3", "b.kq3", "sub"]),
            ("kq3 --log run.log check a.kq3 ", ["a.kq3", "b.kq3", "sub"]),
            ("kq3 create o.kq3 --from-csv ", ["in.csv", "sub"]),
            ("kq3 export a.kq3 --channels ", []),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), expected)


if __name__ == "__main__":
    unittest.main()
