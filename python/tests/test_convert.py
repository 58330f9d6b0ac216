"""loadkq.convert runs the kq3 tool's converter: sound files, EDF and HDF5 out and back agree
with loadkq.load within each format's documented precision, other projects' readers (Python's
wave, h5py) read what it writes, and failures raise the package's exceptions."""

import datetime
import os
import wave

import numpy as np
import pytest

import loadkq
from loadkq import _convert

DT = 1.0 / 8000.0
N = 500


@pytest.fixture
def recording(tmp_path):
    """Two channels of one rate and length, inside [-1, 1) so that every PCM depth holds
    them, and an int16 channel whose stored counts HDF5 can keep."""
    t = np.arange(N) * DT
    channels = {"Left": 0.9 * np.sin(2 * np.pi * 440 * t),
                "Right": np.linspace(-0.999, 0.999, N),
                "Counts": np.round(np.linspace(-300.0, 500.0, N))}
    path = tmp_path / "rec.kq3"
    loadkq.write(path, channels, dt=DT, date="05-06-2024", time="07:08:09", trigger_point=3,
                 stored_type=["float64", "float64", "int16"], units=["V", "V", "count"])
    return path


def float32(values):
    return values.astype(np.float32).astype(np.float64)


# sample_format, what the values become, the largest difference allowed after that.
SOUND_CASES = [
    ("float", float32, 0.0),
    ("double", lambda values: values, 0.0),
    ("pcm16", lambda values: values, 2.0 ** -16),
    ("pcm24", lambda values: values, 2.0 ** -24),
]


@pytest.mark.parametrize("sample_format, expected, tolerance", SOUND_CASES)
def test_kq3_to_wav_and_back(recording, tmp_path, sample_format, expected, tolerance):
    wav = tmp_path / "rec.wav"
    notes = loadkq.convert(recording, wav, channels=["Left", "Right"],
                           sample_format=sample_format)
    assert all(isinstance(note, str) for note in notes)
    if sample_format == "pcm16":
        with wave.open(str(wav)) as sound:  # Python's own WAV reader
            assert (sound.getnchannels(), sound.getsampwidth(), sound.getframerate(),
                    sound.getnframes()) == (2, 2, 8000, N)
    back = tmp_path / "back.kq3"
    loadkq.convert(wav, back, names="L,R")
    original = loadkq.load(recording, "Left, Right")
    loaded = loadkq.load(back)
    assert list(loaded) == ["L", "R"]
    assert loadkq.info(back).dt == pytest.approx(DT, rel=1e-15)
    for name, name_back in (("Left", "L"), ("Right", "R")):
        difference = np.abs(loaded[name_back] - expected(original[name]))
        assert difference.max() <= tolerance, (sample_format, name)


def test_raw_counts_and_options_reach_the_tool(recording, tmp_path):
    wav = tmp_path / "rec.wav"
    loadkq.convert(recording, wav, to_format="wav", channels="Right", sample_format="pcm16")
    counts = tmp_path / "counts.kq3"
    loadkq.convert(wav, counts, raw_counts=True)
    with wave.open(str(wav)) as sound:
        raw = np.frombuffer(sound.readframes(N), dtype="<i2")
    np.testing.assert_array_equal(loadkq.load(counts)["ch1"], raw.astype(np.float64))


@pytest.mark.parametrize("keep_stored", [False, True])
def test_kq3_to_hdf5_read_by_h5py(recording, tmp_path, keep_stored):
    h5py = pytest.importorskip("h5py", reason="h5py missing (Debian python3-h5py)")
    target = tmp_path / "rec.h5"
    loadkq.convert(recording, target, keep_stored=keep_stored)
    values = loadkq.load(recording)
    with h5py.File(target, "r") as hdf:
        assert sorted(hdf.keys()) == sorted(values)
        assert hdf.attrs["trigger_point"] == 3
        assert hdf.attrs["recording_time"] in ("2024-05-06T07:08:09", b"2024-05-06T07:08:09")
        for name, unit in (("Left", "V"), ("Right", "V"), ("Counts", "count")):
            dataset = hdf[name]
            assert dataset.attrs["name"] in (name, name.encode())
            assert dataset.attrs["unit"] in (unit, unit.encode())
            assert dataset.attrs["dt"] == DT
            data = dataset[()]
            if keep_stored and name == "Counts":
                assert data.dtype == np.int16
                data = data * dataset.attrs["scale"] + dataset.attrs["offset"]
            else:
                assert data.dtype == np.float64
            np.testing.assert_array_equal(data, values[name])
    back = tmp_path / "back.kq3"
    loadkq.convert(target, back)
    again = loadkq.load(back)
    for name in values:
        np.testing.assert_array_equal(again[name], values[name])


def test_edf_made_by_the_tool_reads_back(recording, tmp_path):
    edf = tmp_path / "rec.edf"
    notes = loadkq.convert(recording, edf)
    back = tmp_path / "back.kq3"
    loadkq.convert(edf, back)
    original = loadkq.load(recording)
    loaded = loadkq.load(back)
    described = loadkq.info(back)
    assert list(loaded) == list(original)
    assert [channel.unit for channel in described.channels] == ["V", "V", "count"]
    assert described.recorded == datetime.datetime(2024, 5, 6, 7, 8, 9)
    # The integer channel keeps its counts; the float ones are quantised to 16 bits over
    # their range (half a step, and a little for the limits rounded to 8 characters).
    np.testing.assert_array_equal(loaded["Counts"][:N], original["Counts"])
    for name in ("Left", "Right"):
        span = original[name].max() - original[name].min()
        assert np.abs(loaded[name][:N] - original[name]).max() <= span / 65535, notes


def test_damaged_input_names_the_file(recording, tmp_path):
    wav = tmp_path / "cut.wav"
    loadkq.convert(recording, wav, channels="Left")
    with open(wav, "r+b") as handle:
        handle.truncate(os.path.getsize(wav) // 2)
    with pytest.raises(loadkq.KqError) as raised:
        loadkq.convert(wav, tmp_path / "out.kq3")
    assert str(wav) in str(raised.value)
    assert "\n" not in str(raised.value)
    assert not (tmp_path / "out.kq3").exists()


@pytest.mark.parametrize("source, destination, options, error", [
    ("missing.wav", "out.kq3", {}, FileNotFoundError),
    ("{rec}", "no_such_folder/out.wav", {}, FileNotFoundError),
    ("{rec}", "out.wav", {"sample_format": "pcm12"}, loadkq.KqValueError),
    ("{mixed}", "out.wav", {}, loadkq.KqError),  # two intervals cannot share a sound file
])
def test_failures_raise_the_package_exceptions(recording, tmp_path, source, destination,
                                               options, error):
    mixed = tmp_path / "mixed.kq3"
    loadkq.write(mixed, {"a": [0.1, 0.2], "b": [0.3]}, dt=[0.001, 0.002])
    source = source.format(rec=recording, mixed=mixed)
    with pytest.raises(error) as raised:
        loadkq.convert(source, destination, **options)
    assert isinstance(raised.value, (loadkq.KqError, OSError))
    assert str(raised.value) and not str(raised.value).startswith("kq3:")


def test_missing_tool_says_how_to_get_it(recording, tmp_path, monkeypatch):
    monkeypatch.setattr(_convert, "_beside_libraries", lambda: [])
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.delenv("KQ3_TOOL", raising=False)
    with pytest.raises(OSError, match="KQ3_TOOL"):
        loadkq.convert(recording, tmp_path / "out.wav")
    monkeypatch.setenv("KQ3_TOOL", str(tmp_path / "nowhere" / "kq3"))
    with pytest.raises(OSError, match="KQ3_TOOL=.*not an executable"):
        loadkq.convert(recording, tmp_path / "out.wav")
