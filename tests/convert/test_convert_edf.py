"""kq3 convert with EDF and BDF: inputs made by EDFlib's own writer, outputs read back by
EDFlib's own reader (the edf_fixture program)."""
import os
import subprocess
import unittest

from convert_harness import ConvertTestCase

FIXTURE = os.environ.get("EDF_FIXTURE", "")


def dump(path):
    """EDFlib's reading of a file: (header line, [(label, unit, dt, physical, digital)])."""
    lines = subprocess.run([FIXTURE, "dump", path], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    signals = []
    for i in range(1, len(lines), 3):
        label, unit, dt, _ = lines[i].split("|")
        physical = [float(v) for v in lines[i + 1].split()]
        digital = [int(v) for v in lines[i + 2].split()]
        signals.append((label.rstrip(), unit.rstrip(), float(dt), physical, digital))
    return lines[0], signals


def ulp_distance(a, b):
    import struct
    def ordered(x):
        (n,) = struct.unpack("<q", struct.pack("<d", x))
        return n if n >= 0 else -(n & 0x7FFFFFFFFFFFFFFF)
    return abs(ordered(a) - ordered(b))


class EdfTest(ConvertTestCase):
    def setUp(self):
        super().setUp()
        if not FIXTURE:
            self.fail("EDF_FIXTURE must name the built edf_fixture program")

    def written_by_edflib(self, kind):
        path = self.path(f"in.{kind}")
        subprocess.run([FIXTURE, "write", path, kind], check=True)
        return path

    def test_loads_equal_edflib_physical_samples(self):
        for kind, stored in (("edf", "int16"), ("bdf", "int32")):
            with self.subTest(kind=kind):
                source = self.written_by_edflib(kind)
                target = self.path(f"{kind}.kq3")
                notes = self.convert(source, target)
                self.assertIn("2 annotations left out", notes)
                header, signals = dump(source)
                info = self.info(target)
                self.assertEqual((info["date_text"], info["time_text"]), ("03-14-2021", "15:09:26"))
                self.assertEqual([(c["name"], c["unit"], c["type"]) for c in info["channels"]],
                                 [(s[0], s[1], stored) for s in signals])
                self.assertEqual([c["dt"] for c in info["channels"]], [s[2] for s in signals])
                loaded = list(self.loads(target).values())
                # value = digital * scale + offset against EDFlib's bitvalue * (offset + digital):
                # the same numbers in another order, within one unit in the last place.
                for (_, _, _, physical, _), values in zip(signals, loaded):
                    self.assertEqual(len(values), len(physical))
                    worst = max(ulp_distance(a, b) for a, b in zip(values, physical))
                    self.assertLessEqual(worst, 1)
                    exact = sum(a == b for a, b in zip(values, physical))
                    self.assertGreater(exact, len(values) // 2)

    def test_output_keeps_the_digital_values(self):
        for kind in ("edf", "bdf"):
            with self.subTest(kind=kind):
                source = self.written_by_edflib(kind)
                self.convert(source, self.path("mid.kq3"))
                target = self.path(f"out.{kind}")
                self.convert(self.path("mid.kq3"), target)
                _, before = dump(source)
                _, after = dump(target)
                self.assertEqual([s[:3] for s in after], [s[:3] for s in before])
                for b, a in zip(before, after):
                    self.assertEqual(a[4], b[4])  # digital, exactly

    def test_float_channels_are_quantised_within_the_printed_error(self):
        rows = ["wave,slow"] + [f"{0.001 * i * i - 3.5!r},{i / 7!r}" for i in range(200)]
        source = self.create("f.kq3", "\n".join(rows) + "\n", "--dt", "0.01")
        for kind, bits in (("edf", 16), ("bdf", 24)):
            with self.subTest(kind=kind):
                target = self.path(f"q.{kind}")
                notes = self.convert(source, target)
                line = next(l for l in notes.splitlines() if "largest quantisation error" in l)
                printed = float(line.rsplit(" ", 1)[1])
                _, signals = dump(target)
                values = list(self.loads(source).values())
                worst = 0.0
                for (_, _, dt, physical, _), column in zip(signals, values):
                    self.assertEqual(dt, 0.01)
                    worst = max(worst, max(abs(p - v) for p, v in zip(physical, column)))
                self.assertLessEqual(worst, printed * (1 + 1e-9))
                span = max(values[0]) - min(values[0])
                self.assertLess(printed, span / 2 ** bits * 1.5)

    def test_info_names_the_format(self):
        source = self.written_by_edflib("bdf")
        self.assertIn("not a .kq3 file but a BDF+ file (3 signals)", self.fails(1, "info", source))

    def test_mixed_rates_go_into_one_record(self):
        source = self.create("m.kq3", "a,b\n" + "1,2\n" * 100, "--dt", "0.01,0.02",
                             "--type", "int16")
        self.convert(source, self.path("m.edf"))
        _, signals = dump(self.path("m.edf"))
        self.assertEqual([s[2] for s in signals], [0.01, 0.02])

    def test_damaged_inputs_name_the_file(self):
        source = self.written_by_edflib("edf")
        with open(source, "rb") as f:
            data = f.read()
        header_size = 256 * 4  # three signals and the annotation signal
        cases = {
            "empty.edf": b"",
            "noise.edf": bytes(range(256)) * 20,
            "cut_header.edf": data[:300],
            "cut_records.edf": data[:header_size + (len(data) - header_size) // 2 + 7],
            "bad_count.edf": data[:252] + b"9999" + data[256:],
        }
        self.refuses_damaged(cases)


if __name__ == "__main__":
    unittest.main()
