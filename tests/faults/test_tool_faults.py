"""kq3 under faults from outside: interrupted by a signal, a disk that fills up, memory that
runs out. Whatever happens, no OUT.tmpXXXXXX stays behind and a file that was at OUT before
is either left whole or replaced whole."""
import os
import resource
import signal
import subprocess
import tempfile
import time
import unittest

KQ3 = os.environ.get("KQ3_TOOL", "")
# A preloadable allocator that fails every allocation of at least FAILING_NEW_FROM bytes;
# empty in sanitizer builds, whose runtime must come first.
FAILING_NEW = os.environ.get("KQ3_FAILING_NEW", "")

OLD_TEXT = b"what was here before\n"
ROWS = 400_000


def big_csv(path):
    with open(path, "w") as f:
        f.write("A,B,C,D\n")
        f.writelines(f"{i * 0.5},{i},{-i * 0.25},{i % 7}\n" for i in range(ROWS))


def limit_file_size(limit):
    """For preexec_fn: files may grow to limit bytes, as under a shell's ulimit -f. SIGXFSZ
    keeps its default action, which would end the tool: the tool itself makes the write fail
    with EFBIG instead."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class FaultTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not KQ3 or not os.path.exists(KQ3):
            raise unittest.SkipTest("KQ3_TOOL must name the built kq3 binary")
        cls.shared = tempfile.TemporaryDirectory()
        cls.csv = os.path.join(cls.shared.name, "big.csv")
        cls.kq3 = os.path.join(cls.shared.name, "big.kq3")
        big_csv(cls.csv)
        subprocess.run([KQ3, "create", cls.kq3, "--from-csv", cls.csv], check=True,
                       cwd=cls.shared.name)

    @classmethod
    def tearDownClass(cls):
        cls.shared.cleanup()

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name
        self.out = os.path.join(self.dir, "OUT")

    def leftovers(self):
        return [name for name in os.listdir(self.dir) if name.startswith("OUT.tmp")]

    def put_old_file(self):
        with open(self.out, "wb") as f:
            f.write(OLD_TEXT)

    def old_file_is_whole(self):
        with open(self.out, "rb") as f:
            return f.read() == OLD_TEXT

    def run_kq3(self, args, **options):
        return subprocess.run([KQ3, *args], cwd=self.dir, capture_output=True, timeout=120,
                              **options)


class InterruptTest(FaultTestCase):
    """SIGINT (Ctrl-C), SIGTERM and SIGQUIT sent the moment the temporary file appears."""

    def interrupt_when_temporary_appears(self, args, signal_number):
        """Returns (returncode, caught): caught tells whether the signal went out while the
        temporary file existed."""
        process = subprocess.Popen([KQ3, *args], cwd=self.dir, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        caught = False
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            if self.leftovers():
                process.send_signal(signal_number)
                caught = True
                break
        return process.wait(timeout=60), caught

    def check_interrupted(self, args, signal_number, with_old_file, finished_is_valid):
        caught_once = False
        for _attempt in range(20):
            for name in os.listdir(self.dir):
                os.remove(os.path.join(self.dir, name))
            if with_old_file:
                self.put_old_file()
            status, caught = self.interrupt_when_temporary_appears(args, signal_number)
            self.assertEqual(self.leftovers(), [])
            if not caught:
                continue
            caught_once = True
            # The process ends as the signal ends it, not with an exit status of its own.
            self.assertEqual(status, -signal_number)
            if os.path.exists(self.out) and not (with_old_file and self.old_file_is_whole()):
                # Replaced: then whole.
                self.assertTrue(finished_is_valid(), "a partial OUT was left")
            elif not with_old_file:
                self.assertFalse(os.path.exists(self.out))
            break
        if not caught_once:
            self.skipTest("the temporary file never showed up while kq3 ran")

    def export_is_whole(self):
        with open(self.out, "rb") as f:
            lines = f.read().splitlines()
        return len(lines) == ROWS + 1

    def created_is_whole(self):
        return subprocess.run([KQ3, "check", self.out], capture_output=True).returncode == 0

    def test_export_interrupted_leaves_no_temporary_file(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT):
            for with_old in (False, True):
                with self.subTest(signal=signal_number, old_file=with_old):
                    self.check_interrupted(["export", self.kq3, "-o", self.out], signal_number,
                                           with_old, self.export_is_whole)

    def test_create_interrupted_leaves_no_temporary_file(self):
        for with_old in (False, True):
            with self.subTest(old_file=with_old):
                self.check_interrupted(["create", self.out, "--from-csv", self.csv],
                                       signal.SIGINT, with_old, self.created_is_whole)

    def test_interrupted_while_reading_a_copy_of_standard_input_leaves_no_copy(self):
        # Standard input that is a pipe is copied to a temporary file in $TMPDIR before it is
        # read (a regular file is read in place).
        def copies():
            return [name for name in os.listdir(self.dir) if name.startswith("kq3-stdin-")]
        caught = False
        for _attempt in range(20):
            source = subprocess.Popen(["cat", self.kq3], stdout=subprocess.PIPE)
            process = subprocess.Popen([KQ3, "export", "-", "-o", self.out], cwd=self.dir,
                                       stdin=source.stdout, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL,
                                       env={**os.environ, "TMPDIR": self.dir})
            source.stdout.close()
            while process.poll() is None:
                if copies():
                    process.send_signal(signal.SIGINT)
                    caught = True
                    break
            status = process.wait(timeout=60)
            source.wait(timeout=60)
            self.assertEqual(copies(), [])
            self.assertEqual(self.leftovers(), [])
            if caught:
                self.assertEqual(status, -signal.SIGINT)
                break
        if not caught:
            self.skipTest("the copy of standard input never showed up while kq3 ran")

    def test_create_from_a_pipe_that_stays_open_ends_at_an_interrupt(self):
        # The file streams while the text arrives: an interrupt ends the process at once and
        # takes the writer's temporary file away, without waiting for the end of the input.
        process = subprocess.Popen([KQ3, "create", self.out, "--from-csv", "-"], cwd=self.dir,
                                   stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
        process.stdin.write(b"a,b\n" + b"1.5,2\n" * 100_000)
        process.stdin.flush()
        deadline = time.monotonic() + 60
        while not self.leftovers() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertNotEqual(self.leftovers(), [], "the writer's temporary file never showed up")
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(timeout=10), -signal.SIGINT)  # the input is still open
        process.stdin.close()
        self.assertEqual(self.leftovers(), [])
        self.assertFalse(os.path.exists(self.out))

    def test_an_ignored_interrupt_stays_ignored(self):
        # As under nohup: the signal does nothing and the export completes.
        def ignore():
            signal.signal(signal.SIGINT, signal.SIG_IGN)
        process = subprocess.Popen([KQ3, "export", self.kq3, "-o", self.out], cwd=self.dir,
                                   preexec_fn=ignore, stderr=subprocess.DEVNULL)
        while process.poll() is None:
            if self.leftovers():
                process.send_signal(signal.SIGINT)
                break
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertTrue(self.export_is_whole())
        self.assertEqual(self.leftovers(), [])


class DiskFullTest(FaultTestCase):
    """A file-size limit stands for a disk that fills up half way through the output."""

    def test_output_past_the_limit_fails_cleanly(self):
        commands = {
            "export": ["export", self.kq3, "-o", self.out],
            "create": ["create", self.out, "--from-csv", self.csv],
        }
        for name, args in commands.items():
            with self.subTest(command=name):
                self.put_old_file()
                result = self.run_kq3(args, preexec_fn=limit_file_size(1 << 20))
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("kq3: cannot write "), lines[0])
                self.assertIn("File too large", lines[0])
                self.assertTrue(self.old_file_is_whole())
                self.assertEqual(self.leftovers(), [])


@unittest.skipUnless(FAILING_NEW, "no preloadable failing allocator in this build")
class OutOfMemoryTest(FaultTestCase):
    """Every allocation of at least a given size fails, in the tool, the library and the
    writer alike."""

    commands = {
        "export": ["export", "KQ3", "-o", "OUT"],
        "create": ["create", "OUT", "--from-csv", "CSV"],
    }

    def run_limited(self, name, limit):
        args = [{"KQ3": self.kq3, "CSV": self.csv, "OUT": self.out}.get(a, a)
                for a in self.commands[name]]
        env = dict(os.environ, LD_PRELOAD=FAILING_NEW, FAILING_NEW_FROM=str(limit))
        return self.run_kq3(args, env=env)

    def test_large_files_need_no_large_allocation(self):
        # 1.6 M samples (12.8 MB of doubles) and a CSV of 400 000 rows go through in chunks:
        # no allocation reaches 2 MB, and the output is what an unlimited run makes.
        for name in self.commands:
            with self.subTest(command=name):
                self.put_old_file()
                result = self.run_kq3([{"KQ3": self.kq3, "CSV": self.csv,
                                        "OUT": self.out + ".unlimited"}.get(a, a)
                                       for a in self.commands[name]])
                self.assertEqual(result.returncode, 0, result.stderr)
                result = self.run_limited(name, 2 << 20)
                self.assertEqual(result.returncode, 0, result.stderr)
                if name == "create":  # the recording time is each run's: compare samples
                    made, expected = (self.run_kq3(["export", path]).stdout
                                      for path in (self.out, self.out + ".unlimited"))
                else:
                    with open(self.out, "rb") as f, open(self.out + ".unlimited", "rb") as g:
                        made, expected = f.read(), g.read()
                self.assertEqual(made, expected)
                self.assertEqual(self.leftovers(), [])

    def test_commands_fail_with_a_clear_message(self):
        # Below the chunks' size the first large buffer fails: one clear line, the old file
        # untouched and no temporary file left.
        for name in self.commands:
            for limit in (64 << 10, 256 << 10):
                with self.subTest(command=name, limit=limit):
                    self.put_old_file()
                    result = self.run_limited(name, limit)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(b"memory", result.stderr)
                    self.assertTrue(self.old_file_is_whole())
                    self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
