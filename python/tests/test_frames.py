import datetime

import numpy as np
import pytest

import loadkq

pandas = pytest.importorskip("pandas")


@pytest.fixture
def mixed_file(tmp_path):
    # Two dts; at the first, channels of two lengths.
    path = tmp_path / "mixed.kq3"
    loadkq.write(path, [("A", [0.0, 1.0, 4.0, 9.0]), ("B", [1.0, 0.5]), ("C", [2.0, 2.5, 3.0])],
                 dt=[0.1, 0.2, 0.1], units=["kN", "mm", "kN"], trigger_point=2,
                 date="05-06-2022", time="07:08:09", stored_type=["float64", "float32", "int16"])
    return path


def test_one_frame_per_rate(mixed_file):
    frames = loadkq.to_dataframes(mixed_file)
    assert list(frames) == [0.1, 0.2]
    fast, slow = frames[0.1], frames[0.2]
    assert list(fast.columns) == ["A", "C"] and list(slow.columns) == ["B"]
    assert fast.index.name == "time"
    np.testing.assert_allclose(fast.index, [-0.1, 0.0, 0.1, 0.2])
    np.testing.assert_allclose(slow.index, [-0.2, 0.0])
    np.testing.assert_array_equal(fast["C"], [2.0, 2.5, 3.0, np.nan])
    assert fast.attrs["points"] == {"A": 4, "C": 3}
    assert fast.attrs["units"] == {"A": "kN", "C": "kN"}
    assert fast.attrs["stored_types"] == {"A": "float64", "C": "int16"}
    assert (fast.attrs["dt"], fast.attrs["trigger_point"]) == (0.1, 2)
    assert fast.attrs["recorded"] == datetime.datetime(2022, 5, 6, 7, 8, 9)


def test_wide_frame_needs_one_rate(mixed_file):
    with pytest.raises(ValueError, match=r"2 different dts \(dt 0.1 s: A, C; dt 0.2 s: B\)"):
        loadkq.to_dataframe(mixed_file)
    frame = loadkq.to_dataframe(mixed_file, ["C", "A"])
    assert list(frame.columns) == ["C", "A"]
    pandas.testing.assert_frame_equal(frame, loadkq.to_dataframes(mixed_file, "C,A")[0.1])


def test_long_form_takes_any_mix(mixed_file):
    frame = loadkq.to_dataframe(mixed_file, form="long")
    assert list(frame.columns) == ["channel", "time", "value"]
    assert list(frame["channel"].cat.categories) == ["A", "B", "C"]
    assert len(frame) == 4 + 2 + 3
    b = frame[frame["channel"] == "B"]
    np.testing.assert_allclose(b["time"], [-0.2, 0.0])
    np.testing.assert_array_equal(b["value"], [1.0, 0.5])
    sums = frame.groupby("channel", observed=True)["value"].sum()
    assert dict(sums) == pytest.approx({"A": 14.0, "B": 1.5, "C": 7.5}, abs=1e-3)


def test_dataframe_of_nothing(tmp_path):
    path = tmp_path / "none.kq3"
    loadkq.write(path, {})
    assert loadkq.to_dataframes(path) == {}
    assert loadkq.to_dataframe(path).shape == (0, 0)
    assert loadkq.to_dataframe(path, form="long").shape == (0, 3)
    with pytest.raises(ValueError, match="form"):
        loadkq.to_dataframe(path, form="tidy")


def test_write_takes_a_data_frame(tmp_path):
    frame = pandas.DataFrame({"Force": [1.5, 2.5, 3.0], "Accel X": [0.1, 0.2, 0.3]})
    path = tmp_path / "plain.kq3"
    loadkq.write(path, frame, dt=0.001, units={"Force": "N"})
    info = loadkq.info(path)
    assert info.names == ("Force", "Accel X") and info.units == ("N", "")
    assert info.channels[0].dt == 0.001
    np.testing.assert_array_equal(loadkq.load(path)["Accel X"], [0.1, 0.2, 0.3])


def test_frame_round_trip_keeps_dt_trigger_units_and_lengths(mixed_file, tmp_path):
    frame = loadkq.to_dataframes(mixed_file)[0.1]
    copy = tmp_path / "copy.kq3"
    loadkq.write(copy, frame)
    info = loadkq.info(copy)
    assert [(c.name, c.unit, c.dt, c.points) for c in info.channels] == [
        ("A", "kN", 0.1, 4), ("C", "kN", 0.1, 3)]
    assert info.trigger_point == 2
    pandas.testing.assert_frame_equal(loadkq.to_dataframe(copy), frame, check_like=False,
                                      check_flags=False)


def test_data_frame_with_other_columns_is_refused(tmp_path):
    with pytest.raises(TypeError, match="column"):
        loadkq.write(tmp_path / "x.kq3", pandas.DataFrame({0: [1.0]}))


def test_xarray_dataset_has_a_time_coordinate_per_rate(mixed_file):
    pytest.importorskip("xarray")
    dataset = loadkq.to_xarray(mixed_file)
    assert list(dataset.data_vars) == ["A", "B", "C"]
    assert dataset["A"].dims == ("time",) and dataset["B"].dims == ("time_2",)
    np.testing.assert_allclose(dataset["time"], [-0.1, 0.0, 0.1, 0.2])
    np.testing.assert_allclose(dataset["time_2"], [-0.2, 0.0])
    assert dataset["time_2"].attrs == {"units": "s", "dt": 0.2,
                                       "long_name": "time from the trigger"}
    assert dataset["C"].attrs == {"units": "kN", "dt": 0.1, "points": 3, "stored_type": "int16"}
    np.testing.assert_array_equal(dataset["C"], [2.0, 2.5, 3.0, np.nan])
    assert dataset.attrs["recorded"] == "2022-05-06T07:08:09"
    assert dataset.attrs["trigger_point"] == 2
    assert float(dataset["A"].sel(time=0.1, method="nearest")) == 4.0
