"""Control bytes of names and paths reach the terminal as \\xhh from every command."""
import os

from kq3_harness import ToolTestCase

NAMES_CSV = '"a\nforged line","c\x1b[2Jd","caf\xe9 \\ ok"\n1,2,3\n4,5,6\n'


class EscapeTest(ToolTestCase):
    def make(self, name):
        return self.create(name, NAMES_CSV)

    def test_names_and_info(self):
        path = self.make("odd.kq3")
        self.assertEqual(self.ok("names", path),
                         "a\\x0aforged line\nc\\x1b[2Jd\ncaf\xe9 \\ ok\n")
        text = self.ok("info", path)
        self.assertIn("a\\x0aforged line", text)
        self.assertNotIn("\x1b", text)

    def test_check_and_library_messages(self):
        # A path with a line feed, whose last channel's samples are cut short.
        path = self.make("odd\nname.kq3")
        with open(path, "r+b") as f:
            f.truncate(os.path.getsize(path) - 1)
        shown = path.replace("\n", "\\x0a")
        line = self.fails(1, "check", path)
        self.assertTrue(line.startswith(f"kq3: {shown}: data, channel 2 (\"caf\xe9 \\ ok\")"),
                        line)
        self.assertEqual(self.fails(1, "export", path, "-o", self.path("out.csv")), line)
        gone = self.path("gone\r\n.kq3")
        shown_gone = gone.replace("\r\n", "\\x0d\\x0a")
        for command in ("export", "info", "check"):
            self.assertIn(shown_gone, self.fails(1, command, gone))
