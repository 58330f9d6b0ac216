"""kq3 convert with MATLAB/Octave .mat files, v5 and v7.3: GNU Octave loads our output and
writes inputs. Without Octave (an optional stage) the Octave checks skip."""
import os
import shutil
import subprocess
import unittest

from convert_harness import ConvertTestCase

OCTAVE = shutil.which("octave-cli") or shutil.which("octave")


def octave(script, cwd):
    result = subprocess.run([OCTAVE, "--no-gui", "--quiet", "--no-init-file", "--eval", script],
                            cwd=cwd, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout


class MatTest(ConvertTestCase):
    def recording(self):
        rows = ["x,2nd/ch,x"] + [f"{i * 0.1 - 1!r},{1 / (i + 1)!r},{i!r}" for i in range(40)]
        return self.create("r.kq3", "\n".join(rows) + "\n", "--dt", "0.01,0.02,1",
                           "--unit", "V,mA,s", "--date", "07-04-2024", "--time", "08:30:00",
                           "--trigger", "3")

    def test_octave_loads_our_output(self):
        if not OCTAVE:
            self.skipTest("GNU Octave is not installed (optional: scripts/deps.sh --octave)")
        source = self.recording()
        loaded = self.columns(source)
        for version in ("5", "7.3"):
            with self.subTest(version=version):
                target = self.path(f"out{version}.mat")
                notes = self.convert(source, target, "--mat-version", version, "--time")
                self.assertIn('channel "2nd/ch" is variable ch_2nd_ch', notes)
                script = (
                    f"s = load('{target}');"
                    "names = {'x', 'ch_2nd_ch', 'x_2'};"
                    "for k = 1:3, v = s.(names{k});"
                    "  printf('%s|%s|%.17g|%d\\n', char(v.name), char(v.unit), v.dt, numel(v.values));"
                    "  printf('%.17g ', v.values); printf('\\n');"
                    "  printf('%.17g ', v.time); printf('\\n'); end;"
                    "printf('%s %s %d\\n', char(s.recording.date), char(s.recording.time),"
                    "       s.recording.trigger_point);")
                lines = octave(script, self.dir).splitlines()
                for k, (name, values) in enumerate(loaded):
                    head = lines[3 * k].split("|")
                    self.assertEqual(head[0], name)
                    self.assertEqual(int(head[3]), len(values))
                    self.assertEqual([float(v) for v in lines[3 * k + 1].split()], values)
                    dt = float(head[2])
                    self.assertEqual([float(v) for v in lines[3 * k + 2].split()],
                                     [(i + 1 - 3) * dt for i in range(len(values))])
                self.assertEqual(lines[9], "07-04-2024 08:30:00 3")

    def test_round_trip_through_both_versions(self):
        source = self.recording()
        for version in ("5", "7.3"):
            with self.subTest(version=version):
                target = self.path(f"rt{version}.mat")
                self.convert(source, target, "--mat-version", version)
                back = self.path(f"back{version}.kq3")
                self.convert(target, back)
                after = self.info(back)
                self.assertEqual((after["date_text"], after["time_text"], after["trigger_point"]),
                                 ("07-04-2024", "08:30:00", 3))

                def channels(path):
                    info = self.info(path)["channels"]
                    return sorted((c["name"], c["unit"], c["dt"], values)
                                  for c, (_, values) in zip(info, self.columns(path)))
                # v7.3 lists variables by name, not in the order written.
                self.assertEqual(channels(back), channels(source))

    def test_octave_written_files_import(self):
        if not OCTAVE:
            self.skipTest("GNU Octave is not installed (optional: scripts/deps.sh --octave)")
        for option in ("-v6", "-v7"):
            with self.subTest(option=option):
                target = self.path(f"theirs{option}.mat")
                octave(f"a = (1:5)' / 4; b = int16([-3 0 3]); m = magic(3); t = 'text';"
                       f"save('{option}', '{target}', 'a', 'b', 'm', 't');", self.dir)
                line = self.refuses(target, self.path("x.kq3"))
                self.assertIn("--dt", line)
                notes = self.convert(target, self.path("theirs.kq3"), "--dt", "0.5")
                self.assertIn("variable m is not a numeric vector: left out", notes)
                loaded = self.loads(self.path("theirs.kq3"))
                self.assertEqual(loaded["a"], [i / 4 for i in range(1, 6)])
                self.assertEqual(loaded["b"], [-3.0, 0.0, 3.0])

    def test_info_names_the_format(self):
        for version in ("5", "7.3"):
            target = self.path(f"named{version}.mat")
            self.convert(self.recording(), target, "--mat-version", version)
            self.assertIn(f"not a .kq3 file but a MAT v{version} file", self.fails(1, "info", target))

    def test_damaged_inputs_name_the_file(self):
        for version in ("5", "7.3"):
            good = self.path(f"good{version}.mat")
            self.convert(self.recording(), good, "--mat-version", version)
            with open(good, "rb") as f:
                data = f.read()
            cases = {
                "empty.mat": b"",
                "noise.mat": bytes(range(256)) * 40,
                "cut.mat": data[:len(data) // 2],
                "cut_header.mat": data[:100],
                "zeroed.mat": data[:200] + bytes(len(data) - 400) + data[-200:],
            }
            self.refuses_damaged(cases, {"version": version})


if __name__ == "__main__":
    unittest.main()
