"""kq3 convert with WAV, FLAC and AIFF: inputs made by sox, checked against libsndfile's own
double read (python3-soundfile), and outputs read back by libsndfile."""
import glob
import os
import subprocess
import unittest

import numpy
import soundfile

from convert_harness import ConvertTestCase, float32


def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)


# (extension, sox encoding options, stored type in .kq3)
INPUTS = [
    ("wav", ["-b", "8", "-e", "unsigned-integer"], "int16"),
    ("wav", ["-b", "16"], "int16"),
    ("wav", ["-b", "24"], "int32"),
    ("wav", ["-b", "32"], "int32"),
    ("wav", ["-b", "32", "-e", "floating-point"], "float32"),
    ("wav", ["-b", "64", "-e", "floating-point"], "float64"),
    ("flac", ["-b", "16"], "int16"),
    ("flac", ["-b", "24"], "int32"),
    ("aiff", ["-b", "16"], "int16"),
    ("aiff", ["-b", "24"], "int32"),
]
SHAPES = [(8000, 1), (44100, 2), (96000, 5)]  # rate, channels


class SoundInTest(ConvertTestCase):
    def make(self, name, extension, encoding, rate, channels, seconds="0.25"):
        path = self.path(f"{name}.{extension}")
        tones = []
        for c in range(channels):
            tones += ["sine", str(100 * (c + 1))]
        # Full-scale tones with dither off, so that the extreme counts appear.
        sox("-n", "-r", str(rate), *encoding, "-c", str(channels), path, "synth", seconds, *tones,
            "vol", "0.999")
        return path

    def test_loads_equal_libsndfile_double_read(self):
        for extension, encoding, stored in INPUTS:
            for rate, channels in SHAPES:
                with self.subTest(extension=extension, encoding=encoding, rate=rate, channels=channels):
                    source = self.make("in", extension, encoding, rate, channels)
                    target = self.path("in.kq3")
                    self.convert(source, target)
                    info = self.info(target)
                    self.assertEqual([c["type"] for c in info["channels"]], [stored] * channels)
                    self.assertEqual([c["name"] for c in info["channels"]],
                                     [f"ch{i + 1}" for i in range(channels)])
                    self.assertEqual({c["dt"] for c in info["channels"]}, {1.0 / rate})
                    expected, _ = soundfile.read(source, dtype="float64", always_2d=True)
                    loaded = self.loads(target)
                    for c, values in enumerate(loaded.values()):
                        self.assertEqual(values, list(expected[:, c]))

    def test_long_inputs_in_several_blocks(self):
        # More frames than the converter's block, read in many pieces of libsndfile calls.
        for encoding, stored in [(["-b", "32", "-e", "floating-point"], "float32"),
                                 (["-b", "24"], "int32"), (["-b", "16"], "int16")]:
            with self.subTest(encoding=encoding):
                source = self.make("long", "wav", encoding, 96000, 2, seconds="1.5")
                target = self.path("long.kq3")
                self.convert(source, target)
                self.assertEqual([c["type"] for c in self.info(target)["channels"]], [stored] * 2)
                expected, _ = soundfile.read(source, dtype="float64", always_2d=True)
                self.assertEqual(expected.shape, (144000, 2))
                for c, values in enumerate(self.loads(target).values()):
                    self.assertEqual(values, list(expected[:, c]))

    def test_raw_counts_and_names(self):
        source = self.make("raw", "wav", ["-b", "16"], 8000, 2)
        target = self.path("raw.kq3")
        self.convert(source, target, "--raw-counts", "--names", "left,right")
        loaded = self.loads(target)
        self.assertEqual(list(loaded), ["left", "right"])
        counts, _ = soundfile.read(source, dtype="int16", always_2d=True)
        self.assertEqual(loaded["left"], [float(v) for v in counts[:, 0]])
        self.assertEqual(loaded["right"], [float(v) for v in counts[:, 1]])
        self.assertEqual(self.info(target)["channels"][0]["scale"], 1.0)
        self.refuses(source, self.path("bad.kq3"), "--names", "one", status=2)

    def test_broadcast_wave_date_and_time(self):
        # Out: the recording time goes into a bext chunk (origination date and time after the
        # 256 + 32 + 32 bytes of description, originator and reference); in: it comes back.
        kq3 = self.create("dated.kq3", "a\n0.5\n", "--date", "03-14-2021", "--time", "15:09:26")
        self.convert(kq3, self.path("dated.wav"))
        with open(self.path("dated.wav"), "rb") as f:
            data = f.read()
        chunk = data.index(b"bext") + 8
        self.assertEqual(data[chunk + 320:chunk + 338], b"2021-03-1415:09:26")
        self.convert(self.path("dated.wav"), self.path("again.kq3"))
        again = self.info(self.path("again.kq3"))
        self.assertEqual((again["date_text"], again["time_text"]), ("03-14-2021", "15:09:26"))

    def test_info_names_the_format(self):
        source = self.make("i", "flac", ["-b", "16"], 8000, 2)
        line = self.fails(1, "info", source)
        self.assertEqual(line, f"kq3: {source}: not a .kq3 file but a FLAC file (Signed 16 bit PCM, "
                               "2 channels at 8000 Hz); kq3 convert reads it")

    def test_a_wav_file_of_a_debian_package(self):
        shipped = sorted(glob.glob("/usr/share/sounds/alsa/*.wav"))
        if not shipped:
            self.skipTest("alsa-utils' speaker-test sounds are not installed")
        target = self.path("shipped.kq3")
        self.convert(shipped[0], target)
        expected, _ = soundfile.read(shipped[0], dtype="float64", always_2d=True)
        loaded = list(self.loads(target).values())
        self.assertEqual(len(loaded), expected.shape[1])
        self.assertEqual(len(loaded[0]), expected.shape[0])
        self.assertEqual(loaded[0], list(expected[:, 0]))

    def test_damaged_inputs_name_the_file(self):
        good = self.make("good", "wav", ["-b", "16"], 8000, 2)
        with open(good, "rb") as f:
            data = f.read()
        cases = {
            "empty.wav": b"",
            "noise.wav": bytes(range(256)) * 8,
            "header_only.wav": data[:44],
            "cut.wav": data[:30],
            "cut_in_the_samples.wav": data[:len(data) // 2],
            "bad_format.wav": data[:20] + b"\xff\xff" + data[22:],
        }
        self.refuses_damaged(cases)


class SoundOutTest(ConvertTestCase):
    def kq3_file(self, name, columns, *options):
        rows = ["a,b"] + [f"{x!r},{y!r}" for x, y in columns]
        return self.create(name, "\n".join(rows) + "\n", *options)

    def test_float_output_reads_back_through_libsndfile(self):
        values = [(0.5, -0.25), (1e-3, 0.75), (-1.0, 0.1), (0.3, 1 / 3)]
        source = self.kq3_file("f.kq3", values, "--dt", "0.0005")
        for extension, sample, cast in [("wav", "float", float32), ("wav", "double", float),
                                         ("aiff", "float", float32), ("flac", "pcm24", None)]:
            with self.subTest(extension=extension, sample=sample):
                target = self.path(f"out.{extension}")
                notes = self.convert(source, target, "--sample-format", sample)
                read, rate = soundfile.read(target, dtype="float64", always_2d=True)
                self.assertEqual(rate, 2000)
                self.assertEqual(read.shape, (4, 2))
                for c in range(2):
                    column = [v[c] for v in values]
                    if cast is None:  # PCM: within half a step
                        self.assertTrue(max(abs(r - v) for r, v in zip(read[:, c], column)) <= 2 ** -24)
                        self.assertIn("largest rounding error", notes)
                    else:
                        self.assertEqual(list(read[:, c]), [cast(v) for v in column])

    def test_long_output_pads_rounds_and_clips_as_documented(self):
        # More frames than a block of the converter and than a piece of libsndfile calls, the
        # last channel shorter (padded with zeros), values outside the PCM range and not
        # finite: each output read back through libsndfile.
        frames, short = 140000, 70001
        rng = numpy.random.default_rng(5)
        columns = [rng.uniform(-1.2, 1.2, frames), rng.uniform(-1.0, 1.0, frames),
                   rng.uniform(-1.0, 1.0, short)]
        columns[0][[5, 70000, 139999]] = [numpy.nan, numpy.inf, -numpy.inf]
        rows = ["a,b,c"] + [",".join(repr(float(c[i])) if i < c.size else "" for c in columns)
                            for i in range(frames)]
        source = self.create("long.kq3", "\n".join(rows) + "\n", "--dt", "0.001")
        padded = numpy.zeros((frames, 3))
        for c, values in enumerate(columns):
            padded[:values.size, c] = values
        finite = numpy.isfinite(padded)

        notes = self.convert(source, self.path("f.wav"), "--sample-format", "float")
        read, _ = soundfile.read(self.path("f.wav"), dtype="float32", always_2d=True)
        rounded = padded.astype(numpy.float32)
        self.assertTrue(numpy.array_equal(read, rounded, equal_nan=True))
        error = numpy.abs(rounded.astype(numpy.float64)[finite] - padded[finite]).max()
        self.assertIn("largest rounding error ", notes)
        self.assertEqual(float(notes.split("largest rounding error ")[1].split()[0]), error)
        self.assertIn('channel "c" padded with 69999 zero samples', notes)

        self.convert(source, self.path("d.wav"), "--sample-format", "double")
        read, _ = soundfile.read(self.path("d.wav"), dtype="float64", always_2d=True)
        self.assertTrue(numpy.array_equal(read, padded, equal_nan=True))

        notes = self.convert(source, self.path("p.wav"), "--sample-format", "pcm16")
        read, _ = soundfile.read(self.path("p.wav"), dtype="int16", always_2d=True)
        # round(value * 2^15), ties to even, clipped; NaN takes the lowest count.
        counts = numpy.rint(numpy.nan_to_num(padded, nan=-2.0, posinf=2.0, neginf=-2.0) * 32768)
        clipped = numpy.count_nonzero((counts < -32768) | (counts > 32767))
        counts = numpy.clip(counts, -32768, 32767)
        self.assertTrue(numpy.array_equal(read, counts.astype(numpy.int16)))
        self.assertIn(f"{clipped} samples outside the PCM range were clipped", notes)
        error = numpy.abs(counts / 32768 - padded)[finite].max()
        self.assertEqual(float(notes.split("largest rounding error ")[1].split()[0]), error)

    def test_the_output_gets_the_permissions_of_a_new_file(self):
        # As the .kq3 writer's: 0666 less the umask, not the owner's alone.
        source = self.kq3_file("p.kq3", [(0.1, 0.2)])
        for mask in (0o022, 0o027):
            with self.subTest(umask=oct(mask)):
                before = os.umask(mask)
                try:
                    self.convert(source, self.path("p.wav"))
                finally:
                    os.umask(before)
                self.assertEqual(os.stat(self.path("p.wav")).st_mode & 0o777, 0o666 & ~mask)
                os.remove(self.path("p.wav"))

    def test_pcm_round_trip_keeps_the_counts(self):
        source = self.path("in.wav")
        sox("-n", "-r", "8000", "-b", "16", "-c", "2", source, "synth", "0.1", "sine", "300",
            "sine", "200", "vol", "0.999")
        self.convert(source, self.path("mid.kq3"))
        self.convert(self.path("mid.kq3"), self.path("out.wav"), "--sample-format", "pcm16")
        before, _ = soundfile.read(source, dtype="int16")
        after, _ = soundfile.read(self.path("out.wav"), dtype="int16")
        self.assertTrue(numpy.array_equal(before, after))

    def test_mixed_rates_are_refused_with_a_way_out(self):
        source = self.kq3_file("mixed.kq3", [(0.1, 0.2), (0.3, 0.4)], "--dt", "0.001,0.002")
        line = self.refuses(source, self.path("out.wav"))
        self.assertIn("--channels", line)
        self.assertFalse(os.path.exists(self.path("out.wav")))
        self.assertIn("--split-rates", line)
        self.convert(source, self.path("a.wav"), "--channels", "a")
        self.assertEqual(soundfile.info(self.path("a.wav")).samplerate, 1000)
        self.convert(source, self.path("split.wav"), "--split-rates")
        self.assertEqual([soundfile.info(self.path(f"split_{rate}Hz.wav")).samplerate
                          for rate in (1000, 500)], [1000, 500])
        self.assertFalse(os.path.exists(self.path("split.wav")))

    def test_unknown_and_missing_formats(self):
        source = self.kq3_file("x.kq3", [(0.1, 0.2)])
        self.assertIn("format", self.refuses(source, self.path("out.xyz"), status=2))
        self.assertIn("one side", self.refuses(source, self.path("x2.kq3"), "--to", "wav",
                                               "--from", "wav", status=2))


if __name__ == "__main__":
    unittest.main()
