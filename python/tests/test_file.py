"""loadkq.open: one handle on a path, bytes or a file object; channels sliced by sample and
by time, read into the caller's arrays, in chunks and from several threads."""
import datetime
import io
import os
import sys
import threading

import numpy as np
import pytest

import loadkq
from loadkq import _handle
from conftest import SAMPLE_CHANNELS, SAMPLE_DT, SAMPLE_TRIGGER

pytestmark = pytest.mark.skipif(not _handle.available(),
                                reason="this libkq3 has no file handle yet")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "malformed"))
import malformed_cases  # noqa: E402


class ReadOnly:
    """A file object with read and seek only (no readinto, no descriptor)."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def read(self, size=-1):
        return self._data.read(size)

    def seek(self, offset, whence=0):
        return self._data.seek(offset, whence)

    def tell(self):
        return self._data.tell()


def _fsspec_memory(path):
    fsspec = pytest.importorskip("fsspec")
    memory = fsspec.filesystem("memory")
    memory.pipe("/loadkq-test/sample.kq3", path.read_bytes())
    return memory.open("/loadkq-test/sample.kq3", "rb")


def _fsspec_local(path):
    fsspec = pytest.importorskip("fsspec")
    return fsspec.filesystem("file").open(str(path), "rb")


SOURCES = [
    ("path", lambda p: p),
    ("str path", lambda p: str(p)),
    ("bytes", lambda p: p.read_bytes()),
    ("bytearray", lambda p: bytearray(p.read_bytes())),
    ("memoryview", lambda p: memoryview(p.read_bytes())),
    ("numpy buffer", lambda p: np.frombuffer(p.read_bytes(), dtype=np.uint8)),
    ("open file", lambda p: open(p, "rb")),
    ("unbuffered file", lambda p: open(p, "rb", buffering=0)),
    ("BytesIO", lambda p: io.BytesIO(p.read_bytes())),
    ("read and seek only", lambda p: ReadOnly(p.read_bytes())),
    ("fsspec memory file", _fsspec_memory),
    ("fsspec local file", _fsspec_local),
]


@pytest.mark.parametrize("make", [m for _, m in SOURCES], ids=[n for n, _ in SOURCES])
def test_every_source_reads_the_same(sample_file, make):
    with loadkq.open(make(sample_file)) as file:
        assert [c.name for c in file.channels] == list(SAMPLE_CHANNELS)
        assert [c.unit for c in file.channels] == ["kN", "g", "degC"]
        assert file.trigger_point == SAMPLE_TRIGGER
        assert file.recorded == datetime.datetime(2021, 3, 4, 10, 20, 30)
        for name, values in SAMPLE_CHANNELS.items():
            channel = file.channels[name]
            assert (len(channel), channel.dt, channel.stored_type) == (values.size, SAMPLE_DT,
                                                                         "float64")
            np.testing.assert_array_equal(channel[:], values)
        assert file.info() == loadkq.info(sample_file)
    assert file.closed
    with pytest.raises(ValueError, match="closed"):
        file.channels[0][:]


class FailsMidway(io.BytesIO):
    """Reads the header and table, then fails."""

    def __init__(self, data, after):
        super().__init__(data)
        self.after = after

    def readinto(self, buffer):
        if self.tell() >= self.after:
            raise ConnectionError("the connection dropped")
        return super().readinto(buffer)


def test_a_failing_file_object_raises_its_own_error(sample_file):
    data = sample_file.read_bytes()
    entries_end = 64 + 3 * 128
    with loadkq.open(FailsMidway(data, entries_end)) as file:
        with pytest.raises(OSError, match="the connection dropped") as raised:
            file.channels["Temp"][:]
        assert isinstance(raised.value.__cause__, ConnectionError)
    with pytest.raises(OSError, match="the connection dropped"):
        loadkq.open(FailsMidway(data, 0))


@pytest.mark.parametrize("source, kind", [
    (42, TypeError), (object(), TypeError), ("absent.kq3", FileNotFoundError),
    (b"not a kq3 file at all" * 4, loadkq.KqFormatError), (b"", loadkq.KqFormatError),
])
def test_refused_sources(source, kind):
    with pytest.raises(kind):
        loadkq.open(source)


VALUES = SAMPLE_CHANNELS["Temp"]   # 10 samples
SLICES = [slice(None), slice(0, 0), slice(3, 7), slice(-3, None), slice(None, -8),
          slice(8, 100), slice(100, 200), slice(None, None, 3), slice(1, 9, 4),
          slice(None, None, -1), slice(8, 2, -2), slice(-1, -11, -3), slice(2, 8, -1),
          slice(-100, 100, 7)]


@pytest.mark.parametrize("key", SLICES, ids=[str(s) for s in SLICES])
def test_slices_as_numpy_gives_them(sample_file, key):
    with loadkq.open(sample_file) as file:
        got = file.channels["Temp"][key]
    np.testing.assert_array_equal(got, VALUES[key])
    assert got.dtype == np.float64 and got.flags.c_contiguous


@pytest.mark.parametrize("index", [0, 9, -1, -10])
def test_single_samples(sample_file, index):
    with loadkq.open(sample_file) as file:
        assert file.channels["Temp"][index] == VALUES[index]


@pytest.mark.parametrize("index", [10, -11, 2**40])
def test_samples_outside_raise_index_error(sample_file, index):
    with loadkq.open(sample_file) as file:
        with pytest.raises(IndexError, match="outside channel 'Temp'"):
            file.channels["Temp"][index]


@pytest.mark.parametrize("start, stop", [(-1, 3), (5, 4), (0, 11)])
def test_read_outside_raises(sample_file, start, stop):
    with loadkq.open(sample_file) as file:
        with pytest.raises(IndexError, match="10 samples"):
            file.channels["Temp"].read(start, stop)


def test_read_into_the_callers_array(sample_file):
    out = np.full(4, -1.0)
    with loadkq.open(sample_file) as file:
        result = file.channels["Temp"].read(3, 7, out=out)
    assert result is out
    np.testing.assert_array_equal(out, VALUES[3:7])


OUTS = [
    ("float32", np.zeros(4, dtype=np.float32), TypeError, "float64"),
    ("too short", np.zeros(3), ValueError, "holds 3 values for a read of 4"),
    ("strided", np.zeros(8)[::2], ValueError, "C-contiguous"),
    ("two dimensions", np.zeros((2, 2)), ValueError, "one-dimensional"),
    ("read-only", np.zeros(4), ValueError, "writable"),
    ("a list", [0.0] * 4, TypeError, "numpy array"),
]


@pytest.mark.parametrize("out, kind, message", [c[1:] for c in OUTS], ids=[c[0] for c in OUTS])
def test_unusable_out_arrays(sample_file, out, kind, message):
    if isinstance(out, np.ndarray) and message == "writable":
        out.flags.writeable = False
    with loadkq.open(sample_file) as file:
        with pytest.raises(kind, match=message):
            file.channels["Temp"].read(3, 7, out=out)


def test_duplicate_names_stay_reachable(tmp_path):
    path = tmp_path / "twice.kq3"
    loadkq.write(path, [("A", [1.0]), ("B", [2.0]), ("A", [3.0, 4.0])])
    with loadkq.open(path) as file:
        assert file.channels["A"][:].tolist() == [1.0]
        assert file.channels["A#2"][:].tolist() == [3.0, 4.0]
        assert [c.index for c in file.channels.named("A")] == [0, 2]
        assert file.channels[2] is file.channels["A#2"]
        assert file.channels.keys() == ["A", "B", "A#2"]
        with pytest.raises(KeyError, match="close matches: 'A'"):
            file.channels["a"]


@pytest.fixture
def rates(tmp_path):
    path = tmp_path / "rates.kq3"
    loadkq.write(path, [("slow", np.arange(5.0)), ("fast", np.arange(50.0))],
                 dt=[0.01, 0.001], trigger_point=3, date="12-31-1999", time="23:59:59")
    return path


WINDOWS = [
    # channel, begin, end, first sample, stop sample
    ("slow", -0.02, 0.0, 0, 2),
    ("slow", -1.0, 1.0, 0, 5),
    ("slow", 0.005, 0.015, 3, 4),
    ("fast", 0.0, 0.01, 2, 12),
    ("fast", -0.0015, -0.0005, 1, 2),
    ("fast", 1.0, 2.0, 50, 50),
    ("fast", 0.01, 0.0, 12, 12),
]


@pytest.mark.parametrize("name, begin, end, first, stop", WINDOWS)
def test_time_windows_on_each_channels_axis(rates, name, begin, end, first, stop):
    with loadkq.open(rates) as file:
        channel = file.channels[name]
        assert channel.samples_between(begin, end) == (first, stop)
        np.testing.assert_array_equal(channel.window(begin, end), np.arange(first, stop))
        times = channel.time(first, stop)
        assert np.all(times >= begin - 1e-12) and np.all(times < end)


def test_absolute_time(rates):
    with loadkq.open(rates) as file:
        fast = file.channels["fast"]
        times = fast.absolute_time(0, 4)
    assert times.dtype == np.dtype("datetime64[ns]")
    # Time zero (the trigger, sample 3) is the recording time.
    assert times[2] == np.datetime64("1999-12-31T23:59:59")
    assert (times[0], times[3]) == (np.datetime64("1999-12-31T23:59:58.998"),
                                    np.datetime64("1999-12-31T23:59:59.001"))


@pytest.mark.parametrize("size", [1, 7, 50, 64])
def test_chunks_cover_the_channel(rates, size):
    with loadkq.open(rates) as file:
        fast = file.channels["fast"]
        blocks = [block.copy() for block in fast.chunks(size)]
        assert [b.size for b in blocks[:-1]] == [size] * (len(blocks) - 1)
        np.testing.assert_array_equal(np.concatenate(blocks), np.arange(50.0))
        reused = np.empty(size)
        views = list(fast.chunks(size, out=reused))
        assert all(view.base is reused or view is reused for view in views)


def test_threads_share_one_file(tmp_path):
    path = tmp_path / "threads.kq3"
    channels = {f"C{i}": np.arange(20000.0) * (i + 1) for i in range(8)}
    loadkq.write(path, channels)
    errors = []
    # A plain file is read with positioned reads, a BytesIO through seek and read under a
    # lock: both from eight threads at once.
    with open(path, "rb") as stream, loadkq.open(path) as by_path, \
            loadkq.open(stream) as by_object, \
            loadkq.open(io.BytesIO(path.read_bytes())) as by_seek:

        def work(file, name):
            try:
                for start in range(0, 20000, 997):
                    got = file.channels[name][start:start + 1500]
                    np.testing.assert_array_equal(got, channels[name][start:start + 1500])
            except Exception as error:  # noqa: BLE001 - collected for the main thread
                errors.append(error)

        threads = [threading.Thread(target=work, args=(file, name))
                   for file in (by_path, by_object, by_seek) for name in channels]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert errors == []


def test_integer_channels_read_stored_and_values(tmp_path):
    path = tmp_path / "int.kq3"
    loadkq.write(path, {"A": [-1.0, 0.0, 1.0]}, stored_type="int16")
    with loadkq.open(path) as file:
        channel = file.channels["A"]
        raw = channel.read_stored()
        assert raw.dtype == np.dtype("<i2")
        np.testing.assert_allclose(raw * channel.scale + channel.offset, channel[:])
        channel.verify()


CASES = malformed_cases.CASES


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_damaged_files_through_the_handle(tmp_path, case):
    path = case.write(tmp_path / "broken.kq3")
    if case.binding is None:
        with loadkq.open(path, verify=False) as file:
            assert repr(file.info()) == repr(loadkq.info(path))   # NaN dt included
        return
    error = getattr(loadkq, case.binding)
    for source in (path, case.bytes):
        with pytest.raises(error) as raised:
            loadkq.open(source)
        assert str(raised.value.defect) == case.check
