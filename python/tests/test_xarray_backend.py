"""xr.open_dataset(path, engine="loadkq"): lazy, chunked with dask, mixed rates on their own
time dimensions, checked against xarray's own Dataset API and loadkq.to_xarray."""
import pickle

import numpy as np
import pytest

import loadkq
from loadkq import _handle

xarray = pytest.importorskip("xarray")
pytestmark = pytest.mark.skipif(not _handle.available(),
                                reason="this libkq3 has no file handle yet")

from loadkq.xarray_backend import ChannelArray, LoadKqBackendEntrypoint  # noqa: E402


def engine():
    # By name where the package's metadata is installed; the class itself otherwise.
    return "loadkq" if "loadkq" in xarray.backends.list_engines() else LoadKqBackendEntrypoint


@pytest.fixture
def mixed(tmp_path):
    path = tmp_path / "mixed.kq3"
    loadkq.write(path, [("slow", np.arange(5.0)), ("fast", np.arange(50.0) / 2),
                        ("fast short", np.arange(20.0)), ("slow", np.arange(3.0) + 100)],
                 dt=[0.01, 0.001, 0.001, 0.01], trigger_point=3, units=["degC", "g", "g", "V"],
                 stored_type=["float64", "float32", "int16", "float64"])
    return path


def test_matches_to_xarray(mixed):
    with xarray.open_dataset(mixed, engine=engine()) as lazy:
        assert list(lazy.data_vars) == ["slow", "fast", "fast short", "slow#2"]
        assert lazy["slow"].dims == ("time",) and lazy["fast"].dims == ("time_2",)
        assert lazy["fast short"].attrs == {"units": "g", "dt": 0.001, "points": 20,
                                            "stored_type": "int16"}
        eager = loadkq.to_xarray(mixed)
        for name in eager.data_vars:
            xarray.testing.assert_equal(lazy[name].load(), eager[name])
            assert lazy[name].attrs == eager[name].attrs
        for name in eager.coords:
            xarray.testing.assert_equal(lazy[name], eager[name])
        assert lazy.attrs["trigger_point"] == 3


def test_nothing_is_read_until_asked(mixed, monkeypatch):
    reads = []
    original = _handle.File._read_values

    def counted(self, channel, first, count, out):
        reads.append((channel, first, count))
        return original(self, channel, first, count, out)

    monkeypatch.setattr(_handle.File, "_read_values", counted)
    with xarray.open_dataset(mixed, engine=engine()) as lazy:
        assert reads == []
        values = lazy["fast"].isel(time_2=slice(10, 14)).values
        np.testing.assert_array_equal(values, np.arange(10.0, 14.0) / 2)
        assert reads == [(1, 10, 4)]
        # Past a short channel's end: NaN, and only the real samples are read.
        tail = lazy["fast short"].isel(time_2=slice(18, 23)).values
        np.testing.assert_allclose(tail, [18.0, 19.0, np.nan, np.nan, np.nan], atol=1e-3)
        assert reads[-1] == (2, 18, 2)
        assert float(lazy["slow"][4]) == 4.0


def test_chunks_give_dask_arrays(mixed):
    pytest.importorskip("dask.array")
    with xarray.open_dataset(mixed, engine=engine(), chunks={"time_2": 16}) as lazy:
        fast = lazy["fast"]
        assert fast.chunks == ((16, 16, 16, 2),)
        np.testing.assert_array_equal(fast.sum().compute(), np.arange(50.0).sum() / 2)
        np.testing.assert_array_equal(lazy["fast"][7:40].values, np.arange(7.0, 40.0) / 2)


def test_channels_and_unknown_names(mixed):
    with xarray.open_dataset(mixed, engine=engine(), channels=["fast"]) as picked:
        assert list(picked.data_vars) == ["fast"] and list(picked.dims) == ["time"]
    with pytest.raises(KeyError, match="close matches: 'fast'"):
        xarray.open_dataset(mixed, engine=engine(), channels=["fats"])
    with xarray.open_dataset(mixed, engine=engine(), drop_variables=["slow#2"]) as dropped:
        assert "slow#2" not in dropped


def test_open_from_bytes_and_file_objects(mixed):
    with open(mixed, "rb") as stream:
        with xarray.open_dataset(stream, engine=LoadKqBackendEntrypoint) as from_object:
            np.testing.assert_array_equal(from_object["slow#2"].values, [100.0, 101.0, 102.0,
                                                                         np.nan, np.nan])


def test_arrays_by_path_travel_to_other_processes(mixed):
    with loadkq.open(mixed) as file:
        array = ChannelArray(file, 1, 50, str(mixed))
        again = pickle.loads(pickle.dumps(array))
        np.testing.assert_array_equal(again._raw((slice(0, 3),)), [0.0, 0.5, 1.0])
        from_memory = ChannelArray(file, 1, 50, None)
        with pytest.raises(TypeError, match="open it by path"):
            pickle.dumps(from_memory)


def test_guess_can_open(mixed):
    entry = LoadKqBackendEntrypoint()
    assert entry.guess_can_open(mixed) and entry.guess_can_open("X.KQ3")
    assert not entry.guess_can_open("x.nc") and not entry.guess_can_open(b"\0")
