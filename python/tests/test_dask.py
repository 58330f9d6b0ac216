"""loadkq.dask on a LocalCluster of several worker processes, against the same results
computed serially in this process."""

import os
import pickle

import numpy as np
import pytest

import loadkq

pandas = pytest.importorskip("pandas")
pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import loadkq.dask  # noqa: E402  (after the skips: needs dask)

WAIT = 60  # seconds for any one result; the whole test takes a few
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


@pytest.fixture(scope="module")
def campaign(tmp_path_factory):
    """Eight recordings: two rates, channel lengths that vary from file to file."""
    folder = tmp_path_factory.mktemp("campaign")
    generator = np.random.default_rng(7)
    paths = []
    for number in range(8):
        path = folder / f"run{number:02d}.kq3"
        loadkq.write(path, [("Force", generator.normal(size=200 + 10 * number)),
                            ("Accel", generator.normal(size=400)),
                            ("Temp", 20.0 + generator.random(size=5 + number))],
                     dt=[0.001, 0.0005, 0.1], trigger_point=11, units=["kN", "g", "degC"])
        paths.append(str(path))
    return paths


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=50)
    with cluster, distributed.Client(cluster, timeout=WAIT) as connected:
        yield connected


def serial_long_frame(paths, channels=None):
    frames = []
    for path in paths:
        frame = loadkq.to_dataframe(path, channels, form="long")
        frame["channel"] = frame["channel"].astype(object)
        frame.insert(0, "file", path)
        frames.append(frame)
    return pandas.concat(frames, ignore_index=True)


CHUNK = 64   # samples per task of per="range": every channel but Temp splits


def partitions(paths, per):
    if per == "range":
        return sum(-(-points // CHUNK) for path in paths for points in loadkq.info(path).points)
    return len(paths) * (1 if per == "file" else 3)


@pytest.mark.parametrize("per", ["file", "channel", "range"])
def test_dataframe_summary_matches_serial(campaign, client, per):
    frame = loadkq.dask.dataframe(campaign, per=per, chunk=CHUNK)
    assert frame.npartitions == partitions(campaign, per)
    summary = frame.groupby(["file", "channel"])["value"].agg(["min", "max", "mean", "count"])
    got = client.compute(summary).result(timeout=WAIT).sort_index()
    expected = serial_long_frame(campaign).groupby(["file", "channel"])["value"].agg(
        ["min", "max", "mean", "count"]).sort_index()
    pandas.testing.assert_frame_equal(got, expected, check_exact=False, rtol=1e-12)
    assert list(frame.columns) == ["file", "channel", "time", "value"]


@pytest.mark.parametrize("per", ["file", "channel", "range"])
def test_dataframe_rows_are_those_of_to_dataframe(campaign, client, per):
    got = client.compute(loadkq.dask.dataframe(campaign[:3], "Temp, Force", per=per,
                                               chunk=CHUNK)).result(
        timeout=WAIT).reset_index(drop=True)
    pandas.testing.assert_frame_equal(got, serial_long_frame(campaign[:3], "Temp, Force"))


def test_bag_of_channels_in_worker_processes(campaign, client):
    channels = loadkq.dask.bag(os.path.join(os.path.dirname(campaign[0]), "run*.kq3"),
                               per="channel")
    peaks = channels.map(lambda c: (c["file"], c["channel"], c["unit"], c["dt"],
                                    float(np.max(c["values"])), os.getpid()))
    got = client.compute(peaks).result(timeout=WAIT)
    assert {row[-1] for row in got}.isdisjoint({os.getpid()})
    expected = []
    for path in campaign:
        info = loadkq.info(path)
        for channel, values in zip(info.channels, loadkq.load(path).values()):
            expected.append((path, channel.name, channel.unit, channel.dt,
                             float(np.max(values))))
    assert sorted(row[:-1] for row in got) == sorted(expected)


def test_nothing_is_read_until_computed(tmp_path, client):
    path = tmp_path / "later.kq3"
    frame = loadkq.dask.dataframe([path])
    loadkq.write(path, {"A": [1.0, 2.0]}, dt=0.5)
    got = client.compute(frame).result(timeout=WAIT)
    assert list(got["time"]) == [0.0, 0.5] and list(got["value"]) == [1.0, 2.0]


def test_errors_come_back_from_the_workers(tmp_path, client):
    missing = tmp_path / "missing.kq3"
    with pytest.raises(FileNotFoundError) as raised:
        client.compute(loadkq.dask.bag([missing])).result(timeout=WAIT)
    assert isinstance(raised.value, loadkq.KqError)
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (type(copy), str(copy), copy.filename) == (type(raised.value), str(raised.value),
                                                      str(missing))


def test_one_file_as_dask_arrays_in_ranges(campaign, client):
    arrays = loadkq.dask.arrays(campaign[3], chunk=CHUNK)
    loaded = loadkq.load(campaign[3])
    assert list(arrays) == list(loaded)
    assert arrays["Accel"].chunks == ((64,) * 6 + (16,),)
    got = client.compute([arrays[name].sum() for name in loaded])
    sums = [future.result(timeout=WAIT) for future in got]
    np.testing.assert_allclose(sums, [values.sum() for values in loaded.values()], rtol=1e-12)
    with pytest.raises(KeyError, match="close matches: 'Force'"):
        loadkq.dask.arrays(campaign[3], ["Forse"])
