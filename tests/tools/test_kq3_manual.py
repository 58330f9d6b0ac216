"""The manual: every option the tool takes is described in kq3(1), and the page made from it
reads cleanly as a man page."""
import os
import re
import shutil
import subprocess
import unittest

from kq3_harness import ToolTestCase

MANUAL = os.environ.get("KQ3_MANUAL", "")
MAN_PAGE = os.environ.get("KQ3_MAN_PAGE", "")
COMMANDS = ("info", "names", "export", "create", "cut", "check")


def command_sections(manual):
    """{command: the text of its "### command ..." section}."""
    sections = {}
    for part in manual.split("\n### ")[1:]:
        sections[part.split()[0]] = part.split("\n## ")[0]
    return sections


class ManualTest(ToolTestCase):
    def test_every_option_is_in_the_manual(self):
        with open(MANUAL, encoding="utf-8") as f:
            sections = command_sections(f.read())
        for command in COMMANDS:
            options = set(re.findall(r"^\s+(?:-\w,\s?)?(--[a-z-]+)", self.ok(command, "--help"),
                                     re.MULTILINE)) - {"--help"}
            for option in sorted(options):
                with self.subTest(command=command, option=option):
                    self.assertTrue(re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])",
                                              sections[command]), "not described")

    @unittest.skipUnless(MAN_PAGE and shutil.which("groff"), "no man page or groff")
    def test_man_page_renders_without_warnings(self):
        result = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-ww", "-t", MAN_PAGE],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Wide tables are wrapped by the reader's man; anything else is a fault in the page.
        warnings = [line for line in result.stderr.splitlines()
                    if "table wider than line width" not in line and "around line" not in line]
        self.assertEqual(warnings, [])
        for text in ("NAME", "SYNOPSIS", "STANDARD INPUT AND OUTPUT", "EXIT STATUS",
                     "--time-column"):  # the last: no dashes turned into typographic ones
            self.assertTrue(text in result.stdout, text)
