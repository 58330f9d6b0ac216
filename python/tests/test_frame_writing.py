"""write(frame): the index says when the rows were sampled, or the call says what to pass;
and a write the system refuses raises the OSError that reading raises for the same cause."""
import datetime
import errno
import os

import numpy as np
import pytest

import loadkq

pandas = pytest.importorskip("pandas")

VALUES = np.array([1.0, -2.0, 3.5, 4.25, 0.0])


def _frame(index):
    return pandas.DataFrame({"A": VALUES, "B": VALUES * 2}, index=index)


# index, write options, expected dt, trigger point, recording time (None: not checked)
ROUND_TRIPS = [
    ("seconds from 0", pandas.Index(np.arange(5) * 0.01), {}, 0.01, 1, None),
    ("seconds with a pre-trigger", pandas.Index((np.arange(5) - 2) * 0.001), {}, 0.001, 3,
     None),
    ("whole seconds", pandas.Index(np.arange(5) - 1), {}, 1.0, 2, None),
    ("after time zero", pandas.Index(np.arange(5) + 1), {}, 1.0, 0, None),
    ("TimedeltaIndex", pandas.timedelta_range("-20ms", periods=5, freq="10ms"), {}, 0.01, 3,
     None),
    ("DatetimeIndex", pandas.date_range("2024-02-29 23:59:58", periods=5, freq="250ms"), {},
     0.25, 1, datetime.datetime(2024, 2, 29, 23, 59, 58)),
    ("RangeIndex with dt", pandas.RangeIndex(5), {"dt": 0.5, "trigger_point": 2}, 0.5, 2,
     None),
    ("strings with dt", pandas.Index(list("abcde")), {"dt": 0.1, "trigger_point": 1}, 0.1,
     1, None),
    ("uneven with dt", pandas.Index([0.0, 0.1, 0.3, 0.4, 0.9]),
     {"dt": 0.1, "trigger_point": 1}, 0.1, 1, None),
]


@pytest.mark.parametrize("index, options, dt, trigger, recorded",
                         [case[1:] for case in ROUND_TRIPS], ids=[c[0] for c in ROUND_TRIPS])
def test_frame_round_trip(tmp_path, index, options, dt, trigger, recorded):
    path = tmp_path / "frame.kq3"
    loadkq.write(path, _frame(index), **options)
    info = loadkq.info(path)
    assert [c.dt for c in info.channels] == pytest.approx([dt, dt], rel=1e-12)
    assert info.trigger_point == trigger
    if recorded is not None:
        assert info.recorded == recorded
    frame = loadkq.to_dataframe(path)
    np.testing.assert_array_equal(frame["A"].to_numpy(), VALUES)
    # The times read back are the index written (as seconds from the trigger).
    if not options:
        written = _frame(index).index
        if isinstance(written, pandas.DatetimeIndex):
            seconds = (written - written[0]).total_seconds().to_numpy()
        elif isinstance(written, pandas.TimedeltaIndex):
            seconds = written.total_seconds().to_numpy()
        else:
            seconds = written.to_numpy(dtype=float)
        np.testing.assert_allclose(frame.index.to_numpy(), seconds, rtol=0, atol=1e-12)
    # And the frame read back writes back the same.
    again = tmp_path / "again.kq3"
    loadkq.write(again, frame)
    assert loadkq.info(again).trigger_point == trigger


REFUSED = [
    ("RangeIndex", pandas.RangeIndex(5), {}, "RangeIndex.*pass dt="),
    ("strings", pandas.Index(list("abcde")), {}, "object values, not time"),
    ("strings with dt only", pandas.Index(list("abcde")), {"dt": 0.1}, "trigger_point="),
    ("uneven", pandas.Index([0.0, 0.1, 0.3, 0.4, 0.9]), {}, "not evenly spaced"),
    ("shifted off a sample", pandas.Index(np.arange(5) * 0.01 + 0.003), {},
     "time zero does not fall on a sample"),
    ("one row", pandas.Index([0.5]), {}, "too few to give dt"),
    ("too far from time zero", pandas.Index(np.arange(5) * 0.5 + 2.0**31), {},
     "too far for a file's trigger point"),
    ("falling", pandas.Index(-np.arange(5) * 0.01), {}, "not evenly spaced"),
    ("uneven DatetimeIndex", pandas.DatetimeIndex(["2024-01-01 00:00:00", "2024-01-01 00:00:01",
                                                  "2024-01-01 00:00:03", "2024-01-01 00:00:04",
                                                  "2024-01-01 00:00:05"]), {},
     "DatetimeIndex is not evenly spaced"),
]


@pytest.mark.parametrize("index, options, message", [case[1:] for case in REFUSED],
                         ids=[case[0] for case in REFUSED])
def test_frame_index_refused(tmp_path, index, options, message):
    path = tmp_path / "refused.kq3"
    frame = _frame(index) if len(index) == 5 else pandas.DataFrame({"A": [1.0]}, index=index)
    with pytest.raises(ValueError, match=message):
        loadkq.write(path, frame, **options)
    assert not path.exists()


def test_the_index_of_a_frame_read_back_keeps_its_attrs(tmp_path):
    path = tmp_path / "a.kq3"
    loadkq.write(path, {"A": VALUES}, dt=0.002, trigger_point=4, units="kN")
    frame = loadkq.to_dataframe(path)
    loadkq.write(tmp_path / "b.kq3", frame)
    assert loadkq.info(tmp_path / "b.kq3").channels == loadkq.info(path).channels


WRITE_FAILURES = [
    ("missing folder", "absent/new.kq3", FileNotFoundError, errno.ENOENT),
    ("a file as folder", "plain/new.kq3", FileNotFoundError, errno.ENOTDIR),
    ("onto a folder", "folder", IsADirectoryError, errno.EISDIR),
]


@pytest.mark.parametrize("target, kind, number", [c[1:] for c in WRITE_FAILURES],
                         ids=[c[0] for c in WRITE_FAILURES])
def test_write_failures_are_os_errors(tmp_path, target, kind, number):
    (tmp_path / "plain").write_bytes(b"x")
    (tmp_path / "folder").mkdir()
    path = tmp_path / target
    with pytest.raises(kind) as raised:
        loadkq.write(path, {"A": [1.0]})
    error = raised.value
    assert isinstance(error, loadkq.KqError) and error.errno == number
    assert error.filename == str(path) and os.strerror(number) in str(error)


@pytest.mark.skipif(hasattr(os, "geteuid") and os.geteuid() == 0,
                    reason="running with the right to write anywhere")
def test_write_into_a_read_only_folder(tmp_path):
    folder = tmp_path / "locked"
    folder.mkdir()
    folder.chmod(0o500)
    try:
        with pytest.raises(PermissionError):
            loadkq.write(folder / "new.kq3", {"A": [1.0]})
    finally:
        folder.chmod(0o700)


def test_refused_values_stay_value_errors(tmp_path):
    with pytest.raises(loadkq.KqValueError):
        loadkq.write(tmp_path / "x.kq3", {"A": [1.0]}, dt=0.0)
