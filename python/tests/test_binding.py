import datetime
import errno
import os
import threading
import warnings

import numpy as np
import pytest

import loadkq
from conftest import SAMPLE_CHANNELS, SAMPLE_DT, SAMPLE_TRIGGER


def expected_time(count, trigger_point, dt):
    return np.array([(i + 1 - trigger_point) * dt for i in range(count)])


def test_info_describes_the_file(sample_file):
    info = loadkq.info(sample_file)
    assert info.channel_count == 3
    assert list(info.names) == ["Force", "Accel X", "Temp"]
    assert list(info.points) == [7, 3, 10]
    assert info.max_points == 10
    assert info.recorded == datetime.datetime(2021, 3, 4, 10, 20, 30)
    assert info.trigger_point == SAMPLE_TRIGGER
    assert info.dt == SAMPLE_DT


@pytest.mark.parametrize("date, time, recorded", [
    (datetime.datetime(2019, 12, 31, 23, 59, 58), None, datetime.datetime(2019, 12, 31, 23, 59, 58)),
    (datetime.date(2020, 2, 29), datetime.time(7, 8, 9), datetime.datetime(2020, 2, 29, 7, 8, 9)),
    ("02-30-2021", "10:00:00", None),   # no such day
    ("01-02-2021", "25:00:00", None),   # no such hour
    ("", "", None),
])
def test_recording_time(tmp_path, date, time, recorded):
    path = tmp_path / "dated.kq3"
    if recorded is None:
        # The writer refuses such texts; a file from elsewhere may still hold them.
        with pytest.raises(loadkq.KqError):
            loadkq.write(path, {"A": [1.0]}, date=date, time=time)
        loadkq.write(path, {"A": [1.0]}, date="01-01-2000", time="00:00:00")
        with open(path, "r+b") as f:
            f.seek(16)
            f.write(date.encode().ljust(12, b"\0"))
            f.seek(28)
            f.write(time.encode().ljust(12, b"\0"))
            # Such a file carries no checksums: the flags, the header's checksum and the one
            # entry's two checksums zero, as an earlier writer leaves them.
            for at, size in ((56, 8), (64 + 84, 4), (64 + 112, 4)):
                f.seek(at)
                f.write(bytes(size))
    else:
        loadkq.write(path, {"A": [1.0]}, date=date, time=time)
    assert loadkq.info(path).recorded == recorded


def test_dt_per_channel_and_of_the_file(tmp_path):
    path = tmp_path / "rates.kq3"
    loadkq.write(path, [("slow", [1.0, 2.0]), ("fast", [3.0, 4.0, 5.0])], dt=[0.01, 0.001],
                 units=["degC", "g"], stored_type=["float32", "int16"])
    info = loadkq.info(path)
    assert info.dt == 0.01   # the file's, as the library reports it: channel 0's
    assert info.channels == (loadkq.Channel("slow", "degC", 0.01, 2, "float32"),
                             loadkq.Channel("fast", "g", 0.001, 3, "int16"))
    assert info.rates == (0.01, 0.001) and info.units == ("degC", "g")


@pytest.mark.parametrize("stored_type, bits", [
    ("float64", None), ("float32", None), ("int32", 32), ("int16", 16)])
def test_stored_types_round_trip(tmp_path, stored_type, bits):
    values = np.array([-3.5, 0.0, 1.0 / 3.0, 2.75, 100.125, -0.001])
    path = tmp_path / f"{stored_type}.kq3"
    loadkq.write(path, {"V": values}, stored_type=stored_type)
    loaded = loadkq.load(path)["V"]
    assert loaded.dtype == np.float64
    if stored_type == "float64":
        np.testing.assert_array_equal(loaded, values)
    elif stored_type == "float32":
        np.testing.assert_array_equal(loaded, values.astype(np.float32).astype(np.float64))
    else:
        step = (values.max() - values.min()) / (2.0 ** bits - 2)
        assert np.max(np.abs(loaded - values)) <= step / 2 * (1 + 1e-9)
        assert loaded.min() == pytest.approx(values.min()) and loaded.max() == pytest.approx(values.max())


def test_load_all_in_table_order_from_one_buffer(sample_file):
    loaded = loadkq.load(sample_file)
    assert list(loaded) == list(SAMPLE_CHANNELS)
    for name, values in SAMPLE_CHANNELS.items():
        np.testing.assert_array_equal(loaded[name], values)
    buffer = loaded["Force"].base
    assert buffer is not None and all(array.base is buffer for array in loaded.values())


@pytest.mark.parametrize("channels", [["Temp", "Force"], "Temp,Force", " Temp ,\tForce "])
def test_load_by_names_in_request_order(sample_file, channels):
    loaded = loadkq.load(sample_file, channels)
    assert list(loaded) == ["Temp", "Force"]
    np.testing.assert_array_equal(loaded["Temp"], SAMPLE_CHANNELS["Temp"])
    np.testing.assert_array_equal(loaded["Force"], SAMPLE_CHANNELS["Force"])


@pytest.mark.parametrize("channels", [None, ["Accel X", "Force"]])
def test_time_channel_comes_last(sample_file, channels):
    loaded = loadkq.load(sample_file, channels, time=True)
    assert list(loaded)[-1] == "time"
    np.testing.assert_array_equal(loaded["time"], expected_time(10, SAMPLE_TRIGGER, SAMPLE_DT))
    for name in loaded.keys() - {"time"}:
        np.testing.assert_array_equal(loaded[name], SAMPLE_CHANNELS[name])


def test_time_alone_for_an_empty_request(sample_file):
    assert loadkq.load(sample_file, []) == {}
    loaded = loadkq.load(sample_file, [], time=True)
    assert list(loaded) == ["time"]
    np.testing.assert_array_equal(loaded["time"], loadkq.load(sample_file, time=True)["time"])


def test_time_key_taken_by_a_channel(tmp_path):
    path = tmp_path / "timed.kq3"
    loadkq.write(path, {"time": [5.0, 6.0], "B": [1.0]}, dt=0.5, trigger_point=2)
    with pytest.raises(ValueError, match="time"):
        loadkq.load(path, time=True)
    loaded = loadkq.load(path, time="t")
    assert list(loaded) == ["time", "B", "t"]
    np.testing.assert_array_equal(loaded["time"], [5.0, 6.0])
    np.testing.assert_array_equal(loaded["t"], [-0.5, 0.0])


def test_repeated_names_get_numbered_keys(tmp_path):
    path = tmp_path / "twins.kq3"
    loadkq.write(path, [("X", [1.0]), ("X#2", [2.0]), ("X", [3.0]), ("Y", [4.0])])
    # Two channels share "X" and a third is really called "X#2".
    loaded = loadkq.load(path)
    assert list(loaded) == ["X", "X#2", "X#3", "Y"]
    assert [float(v[0]) for v in loaded.values()] == [1.0, 2.0, 3.0, 4.0]
    # By name the first "X" is found, as often as it is asked for; keys number what is
    # delivered.
    loaded = loadkq.load(path, "Y,X,X")
    assert list(loaded) == ["Y", "X", "X#2"]
    assert [float(v[0]) for v in loaded.values()] == [4.0, 1.0, 1.0]


def test_names_holding_commas(tmp_path):
    path = tmp_path / "commas.kq3"
    loadkq.write(path, {"a,b": [1.0, 2.0], "c": [3.0]})
    assert loadkq.info(path).names == ("a,b", "c")
    assert list(loadkq.load(path)) == ["a,b", "c"]
    with pytest.raises(ValueError, match="load_index"):
        loadkq.load(path, ["a,b"])


def test_unmatched_name_is_a_warning(sample_file):
    with pytest.warns(loadkq.LoadKqWarning, match=r"^Failed to find Channel Nope !$"):
        loaded = loadkq.load(sample_file, ["Nope", "Temp"], missing="warn")
    assert list(loaded) == ["Temp"]
    np.testing.assert_array_equal(loaded["Temp"], SAMPLE_CHANNELS["Temp"])


def test_load_index(sample_file):
    name, values = loadkq.load_index(sample_file, 1)
    assert name == "Accel X"
    np.testing.assert_array_equal(values, SAMPLE_CHANNELS["Accel X"])


@pytest.mark.parametrize("index", [-1, 3, 2**31 - 1])
def test_load_index_out_of_range(sample_file, index):
    with pytest.raises(ValueError) as raised:
        loadkq.load_index(sample_file, index)
    assert str(raised.value) == (f"channel index {index} is out of range for {sample_file}: "
                                 "3 channels (indices 0 to 2)")


@pytest.mark.parametrize("first, last, names", [
    (0, 2, ["Force", "Accel X", "Temp"]),
    (1, 2, ["Accel X", "Temp"]),
    (2, 2, ["Temp"]),
])
def test_load_range(sample_file, first, last, names):
    loaded = loadkq.load_range(sample_file, first, last)
    assert list(loaded) == names
    for name in names:
        np.testing.assert_array_equal(loaded[name], SAMPLE_CHANNELS[name])


@pytest.mark.parametrize("first, last, message", [
    (2, 1, r"^first \(2\) is after last \(1\)$"),
    (0, 3, r"^channel last 3 is out of range for .*: 3 channels \(indices 0 to 2\)$"),
    (-1, 1, r"^channel first -1 is out of range"),
])
def test_load_range_refuses_bad_ends(sample_file, first, last, message):
    with pytest.raises(ValueError, match=message):
        loadkq.load_range(sample_file, first, last)


@pytest.mark.parametrize("call", [
    loadkq.info,
    loadkq.load,
    lambda path: loadkq.load(path, "A", time=True),
    lambda path: loadkq.load_index(path, 0),
    lambda path: loadkq.load_range(path, 0, 0),
], ids=["info", "load", "load_names_time", "load_index", "load_range"])
def test_missing_file_is_a_file_not_found_error(tmp_path, call):
    path = tmp_path / "absent.kq3"
    with pytest.raises(FileNotFoundError) as raised:
        call(path)
    error = raised.value
    assert isinstance(error, loadkq.KqFileNotFoundError) and isinstance(error, loadkq.KqError)
    assert (error.errno, error.filename) == (errno.ENOENT, str(path))
    assert str(error) == f"cannot open {path}: No such file or directory"


@pytest.mark.parametrize("make, kind", [
    (lambda path: path.mkdir(), IsADirectoryError),
    (lambda path: (path.write_bytes(b"x" * 200), path.chmod(0)), PermissionError),
], ids=["directory", "unreadable"])
def test_unopenable_file_is_an_os_error(tmp_path, make, kind):
    path = tmp_path / "odd.kq3"
    make(path)
    if kind is PermissionError and os.access(path, os.R_OK):
        pytest.skip("running with the right to read any file")
    with pytest.raises(kind) as raised:
        loadkq.info(path)
    assert isinstance(raised.value, loadkq.KqOpenError)


def table_offset(data):
    return int.from_bytes(data[48:56], "little")


def with_byte(data, offset, value):
    return data[:offset] + bytes([value]) + data[offset + 1:]


@pytest.mark.parametrize("damage, where", [
    (lambda data: b"just some text, long enough to hold a header if it were one" * 2,
     ("header", "magic", None)),
    (lambda data: data[:-4], ("data", "data_offset", 1)),             # cut short
    (lambda data: with_byte(data, table_offset(data) + 128 + 80, 9),   # channel 1's type
     ("table", "type", 1)),
], ids=["not-kq3", "cut-short", "bad-type"])
def test_damaged_file_names_its_defect(tmp_path, damage, where):
    path = tmp_path / "damaged.kq3"
    loadkq.write(path, {"A": [1.0, 2.0], "B": [3.0, 4.0]})
    path.write_bytes(damage(path.read_bytes()))
    for call in (loadkq.info, loadkq.load):
        with pytest.raises(loadkq.KqFormatError) as raised:
            call(path)
        error = raised.value
        assert not isinstance(error, OSError)
        defect = error.defect
        assert (defect.section, defect.field, defect.channel) == where
        assert str(error) == f"{path}: {defect}" and defect.message
        assert defect.section in str(defect) and defect.field in str(defect)


def test_library_prints_nothing(sample_file, tmp_path, capfd):
    with pytest.raises(loadkq.KqError):
        loadkq.load(tmp_path / "absent.kq3")
    with pytest.warns(loadkq.LoadKqWarning):
        loadkq.load(sample_file, "Nope", missing="warn")
    captured = capfd.readouterr()
    assert captured.out == "" and captured.err == ""


def test_messages_stay_with_their_thread(sample_file, tmp_path):
    # Calls from several threads at once: each gets exactly its own error.
    errors = {}

    def run(number):
        path = tmp_path / f"absent{number}.kq3"
        try:
            loadkq.info(path)
        except loadkq.KqError as error:
            errors[number] = (str(error), str(path))

    threads = [threading.Thread(target=run, args=(n,)) for n in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert sorted(errors) == list(range(8))
    for message, path in errors.values():
        assert message == f"cannot open {path}: No such file or directory"


def test_empty_file_and_empty_channel(tmp_path):
    none = tmp_path / "none.kq3"
    loadkq.write(none, {})
    info = loadkq.info(none)
    assert (info.channel_count, info.names, info.max_points, info.dt) == (0, (), 0, 0.0)
    assert {k: v.size for k, v in loadkq.load(none, time=True).items()} == {"time": 0}

    hollow = tmp_path / "hollow.kq3"
    loadkq.write(hollow, {"A": [], "B": [1.0, 2.0]}, trigger_point=1)
    loaded = loadkq.load(hollow, time=True)
    assert loaded["A"].size == 0
    np.testing.assert_array_equal(loaded["B"], [1.0, 2.0])
    np.testing.assert_array_equal(loaded["time"], [0.0, 1.0])


@pytest.mark.parametrize("trigger_point", [0, -4, -2**31, 2**31 - 1])
def test_write_takes_every_trigger_point(tmp_path, trigger_point):
    # Time zero before the first sample or after the last: a sound recording.
    path = tmp_path / "trigger.kq3"
    loadkq.write(path, {"A": [1.0, 2.0]}, trigger_point=trigger_point)
    assert loadkq.info(path).trigger_point == trigger_point


def test_units_reach_the_table(sample_file):
    info = loadkq.info(sample_file)
    assert [(c.name, c.unit, c.points) for c in info.channels] == [
        ("Force", "kN", 7), ("Accel X", "g", 3), ("Temp", "degC", 10)]
    assert (info.recorded, info.trigger_point) == (datetime.datetime(2021, 3, 4, 10, 20, 30), 4)


@pytest.mark.parametrize("arguments, error", [
    # Refused by the writer in libkq3: a KqValueError, both a KqError and a ValueError.
    (dict(channels={"n" * 48: [1.0]}), loadkq.KqValueError),
    (dict(channels={"A": [1.0, np.nan]}, stored_type="int16"), loadkq.KqValueError),
    (dict(channels={"A": [1.0]}, dt=0), loadkq.KqValueError),
    (dict(channels={"A": [1.0]}, dt=-1), loadkq.KqValueError),
    (dict(channels={"A": [1.0]}, dt=np.nan), loadkq.KqValueError),
    (dict(channels={"A": [1.0]}, dt=np.inf), loadkq.KqValueError),
    (dict(channels={"A": [1.0]}, date="2024-02-29"), loadkq.KqValueError),
    # Refused by the binding before the writer is called.
    (dict(channels={"A": [1.0]}, stored_type="int8"), ValueError),
    (dict(channels={"A": [[1.0, 2.0]]}), ValueError),
    (dict(channels={"A": [1.0], "B": [2.0]}, dt=[0.1]), ValueError),
])
def test_write_refuses(tmp_path, arguments, error):
    path = tmp_path / "refused.kq3"
    with pytest.raises(error):
        loadkq.write(path, **arguments)
    assert not path.exists()
