"""loadkq.Writer over the streaming writer: channels declared up front, blocks appended in
any order, the file committed on leaving the block; an exception in the block leaves no file
and the old one untouched."""
import os

import numpy as np
import pytest

import loadkq
from loadkq import _stream

pytestmark = pytest.mark.skipif(not _stream.available(),
                                reason="this libkq3 has no streaming writer yet")

CHANNELS = [loadkq.StreamChannel("Force", dt=0.001, unit="kN"),
            {"name": "Temp", "dt": 0.1, "unit": "degC", "stored_type": "int16",
             "range": (-40.0, 125.0)},
            ("Force", 0.001, "kN", "float32")]


def test_blocks_in_any_order_make_one_file(tmp_path):
    path = tmp_path / "stream.kq3"
    force = np.linspace(-1.0, 1.0, 2500)
    temp = np.linspace(-40.0, 125.0, 40)
    with loadkq.Writer(path, CHANNELS, date="01-02-2023", time="04:05:06",
                       trigger_point=11) as writer:
        for start in range(0, force.size, 1000):
            writer.append("Force", force[start:start + 1000])
            writer.append({"Force#2": force[start:start + 1000].astype(np.float32),
                           1: temp[start // 100:start // 100 + 10]})
        assert not path.exists()   # nothing appears before the commit
    info = loadkq.info(path)
    assert [(c.name, c.unit, c.dt, c.points, c.stored_type) for c in info.channels] == [
        ("Force", "kN", 0.001, 2500, "float64"), ("Temp", "degC", 0.1, 30, "int16"),
        ("Force", "kN", 0.001, 2500, "float32")]
    assert info.trigger_point == 11 and info.recorded.year == 2023
    loaded = loadkq.load(path)
    np.testing.assert_array_equal(loaded["Force"], force)
    np.testing.assert_array_equal(loaded["Force#2"], force.astype(np.float32))
    np.testing.assert_allclose(loaded["Temp"], temp[:30], atol=165 / 65534)
    assert loadkq.check(path) == []


@pytest.mark.parametrize("how", ["exception", "abort"])
def test_an_exception_leaves_the_old_file(tmp_path, how):
    path = tmp_path / "kept.kq3"
    loadkq.write(path, {"Old": [1.0, 2.0]})
    before = path.read_bytes()
    with pytest.raises(RuntimeError) if how == "exception" else _nothing():
        with loadkq.Writer(path, CHANNELS[:1]) as writer:
            writer.append(0, np.ones(100))
            if how == "exception":
                raise RuntimeError("stop")
            writer.abort()
    assert path.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["kept.kq3"]   # no temporary file left


class _nothing:
    def __enter__(self):
        return self

    def __exit__(self, *_):
        return False


REFUSED = [
    ("unknown name", lambda w: w.append("Forse", [1.0]), KeyError, "close matches: 'Force'"),
    ("index outside", lambda w: w.append(5, [1.0]), IndexError, "outside"),
    ("two dimensions", lambda w: w.append(0, np.ones((2, 2))), ValueError, "one-dimensional"),
    ("beyond int16 scaling", lambda w: w.append("Temp", [500.0]), loadkq.KqValueError, ""),
    ("stored bytes of another type", lambda w: w.append_stored("Temp", np.ones(3)), TypeError,
     "stores int16"),
]


@pytest.mark.parametrize("call, kind, message", [c[1:] for c in REFUSED],
                         ids=[c[0] for c in REFUSED])
def test_refused_appends_leave_the_writer_usable(tmp_path, call, kind, message):
    path = tmp_path / "refused.kq3"
    with loadkq.Writer(path, CHANNELS) as writer:
        with pytest.raises(kind, match=message):
            call(writer)
        writer.append("Force", [1.0, 2.0])
    assert loadkq.info(path).points == (2, 0, 0)


DECLARATIONS = [
    ("int type without scaling", [("A", 0.1, "", "int16")], ValueError, "range="),
    ("dt of 0", [("A", 0.0)], loadkq.KqValueError, ""),
    ("empty range", [loadkq.StreamChannel("A", 0.1, stored_type="int32", range=(1, 1))],
     ValueError, "empty"),
]


@pytest.mark.parametrize("channels, kind, message", [c[1:] for c in DECLARATIONS],
                         ids=[c[0] for c in DECLARATIONS])
def test_refused_declarations(tmp_path, channels, kind, message):
    with pytest.raises(kind, match=message):
        loadkq.Writer(tmp_path / "x.kq3", channels)
    assert not (tmp_path / "x.kq3").exists()


def test_a_missing_folder_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        with loadkq.Writer(tmp_path / "absent" / "x.kq3", CHANNELS[:1]) as writer:
            writer.append(0, [1.0])


def test_appending_after_finish_is_refused(tmp_path):
    writer = loadkq.Writer(tmp_path / "x.kq3", CHANNELS[:1])
    writer.finish()
    with pytest.raises(ValueError, match="finished"):
        writer.append(0, [1.0])


@pytest.mark.parametrize("expected", [(3000, 40, 3000), (2999, 0, 6000), (1, 1, 1)],
                         ids=["exact", "long, unknown and short", "all long"])
def test_expected_points_leave_the_file_as_it_is(tmp_path, expected):
    force = np.linspace(-1.0, 1.0, 3000)
    temp = np.linspace(-40.0, 125.0, 30)

    def written(name, expectations):
        path = tmp_path / name
        channels = [loadkq.StreamChannel("Force", 0.001, "kN", expected_points=expectations[0]),
                    loadkq.StreamChannel("Temp", 0.1, "degC", "int16", range=(-40.0, 125.0),
                                         expected_points=expectations[1]),
                    loadkq.StreamChannel("Copy", 0.001, expected_points=expectations[2])]
        with loadkq.Writer(path, channels, date="01-02-2023", time="04:05:06") as writer:
            for start in range(0, 3000, 500):
                writer.append({"Copy": force[start:start + 500],
                               "Temp": temp[start // 100:start // 100 + 5],
                               "Force": force[start:start + 500]})
        return path.read_bytes()

    assert written("with.kq3", expected) == written("without.kq3", (0, 0, 0))


def test_a_negative_expected_points_is_refused(tmp_path):
    with pytest.raises(loadkq.KqValueError, match="expected points -1 is below 0"):
        loadkq.Writer(tmp_path / "x.kq3", [loadkq.StreamChannel("A", 0.1, expected_points=-1)])
    assert not (tmp_path / "x.kq3").exists()
