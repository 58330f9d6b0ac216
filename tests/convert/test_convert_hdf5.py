"""kq3 convert with HDF5: our output read by h5py, and files that h5py writes as input."""
import os
import unittest

import h5py
import numpy

from convert_harness import ConvertTestCase


class Hdf5Test(ConvertTestCase):
    def recording(self):
        rows = ["volts,a/b,volts"] + [f"{i * 0.25 - 3!r},{(i % 7) / 3!r},{i!r}" for i in range(50)]
        return self.create("r.kq3", "\n".join(rows) + "\n", "--dt", "0.001,0.002,0.5",
                           "--unit", "V,mA,s", "--date", "07-04-2024", "--time", "08:30:00",
                           "--trigger", "5", "--type", "int16")

    def test_h5py_reads_values_attributes_and_names(self):
        source = self.recording()
        target = self.path("out.h5")
        notes = self.convert(source, target)
        loaded = [values for _, values in self.columns(source)]
        with h5py.File(target, "r") as f:
            self.assertEqual(list(f.keys()), sorted(["volts", "a_b", "volts_2"]))
            self.assertEqual(f.attrs["date"], "07-04-2024")
            self.assertEqual(f.attrs["time"], "08:30:00")
            self.assertEqual(f.attrs["recording_time"], "2024-07-04T08:30:00")
            self.assertEqual(f.attrs["trigger_point"], 5)
            for name, original, unit, dt, values in zip(["volts", "a_b", "volts_2"],
                                                        ["volts", "a/b", "volts"],
                                                        ["V", "mA", "s"], [0.001, 0.002, 0.5],
                                                        loaded):
                dataset = f[name]
                self.assertEqual(dataset.dtype, numpy.float64)
                self.assertEqual(dataset.attrs["name"], original)
                self.assertEqual(dataset.attrs["unit"], unit)
                self.assertEqual(dataset.attrs["dt"], dt)
                self.assertEqual(list(dataset[()]), values)
        self.assertIn('channel "a/b" is dataset "a_b"', notes)

    def test_keep_stored_round_trips_bit_for_bit(self):
        source = self.recording()
        target = self.path("stored.h5")
        self.convert(source, target, "--keep-stored")
        with h5py.File(target, "r") as f:
            dataset = f["volts"]
            self.assertEqual(dataset.dtype, numpy.int16)
            info = self.info(source)["channels"][0]
            self.assertEqual((dataset.attrs["scale"], dataset.attrs["offset"]),
                             (info["scale"], info["offset"]))
            self.assertEqual(dataset.attrs["stored_type"], "int16")
        back = self.path("back.kq3")
        self.convert(target, back)
        before, after = self.info(source), self.info(back)
        self.assertEqual((after["date_text"], after["time_text"], after["trigger_point"]),
                         (before["date_text"], before["time_text"], before["trigger_point"]))
        for a, b in zip(after["channels"], before["channels"]):
            for field in ("name", "unit", "dt", "type", "points"):
                self.assertEqual(a[field], b[field])
            self.assertEqual((a["scale"], a["offset"]), (b["scale"], b["offset"]))
        self.assertEqual(self.columns(back), self.columns(source))

    def test_datasets_written_by_h5py_import(self):
        source = self.path("theirs.h5")
        with h5py.File(source, "w") as f:
            f["small"] = numpy.arange(-5, 5, dtype=numpy.int8)
            f["wide"] = numpy.arange(10, dtype=numpy.uint16) * 7000
            g = f.create_group("run1")
            g["x"] = numpy.linspace(0, 1, 11, dtype=numpy.float32)
            g["x"].attrs["dt"] = 0.25
            g["x"].attrs["unit"] = "m"
            f["column"] = numpy.ones((4, 1))
            f["image"] = numpy.zeros((3, 3))
            f["label"] = "text"
        line = self.refuses(source, self.path("a.kq3"))
        self.assertIn("--dt", line)
        target = self.path("theirs.kq3")
        notes = self.convert(source, target, "--dt", "0.01")
        self.assertIn('dataset "/image" is not a 1-D numeric dataset: left out', notes)
        info = {c["name"]: c for c in self.info(target)["channels"]}
        self.assertEqual(set(info), {"small", "wide", "run1/x", "column"})
        self.assertEqual((info["run1/x"]["dt"], info["run1/x"]["unit"], info["run1/x"]["type"]),
                         (0.25, "m", "float32"))
        self.assertEqual((info["small"]["type"], info["wide"]["type"]), ("int16", "int32"))
        loaded = self.loads(target)
        self.assertEqual(loaded["column"], [1.0] * 4)
        self.assertEqual(loaded["run1/x"], [float(v) for v in numpy.linspace(0, 1, 11, dtype=numpy.float32)])
        self.assertEqual(loaded["wide"], [float(v * 7000) for v in range(10)])
        self.assertEqual(loaded["small"], [float(v) for v in range(-5, 5)])

    def test_info_names_the_format(self):
        target = self.path("named.h5")
        self.convert(self.recording(), target)
        self.assertIn("not a .kq3 file but an HDF5 file", self.fails(1, "info", target))

    def test_damaged_inputs_name_the_file(self):
        good = self.path("good.h5")
        self.convert(self.recording(), good)
        with open(good, "rb") as f:
            data = f.read()
        cases = {
            "empty.h5": b"",
            "noise.h5": bytes(range(256)) * 40,
            "cut.h5": data[:len(data) // 3],
            "cut_superblock.h5": data[:40],
            "zeroed_middle.h5": data[:1000] + bytes(len(data) - 2000) + data[-1000:],
        }
        self.refuses_damaged(cases)


if __name__ == "__main__":
    unittest.main()
