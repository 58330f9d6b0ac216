"""to_dataframe over a time window, and onto one time base for channels at mixed rates."""
import numpy as np
import pytest

import loadkq

pandas = pytest.importorskip("pandas")

TRIGGER = 3
SLOW = np.array([0.0, 10.0, 20.0, 30.0, 40.0])          # dt 0.01: -0.02 .. 0.02 s
FAST = np.arange(41.0)                                   # dt 0.001: -0.002 .. 0.038 s


@pytest.fixture
def mixed(tmp_path):
    path = tmp_path / "mixed.kq3"
    loadkq.write(path, [("slow", SLOW), ("fast", FAST)], dt=[0.01, 0.001],
                 trigger_point=TRIGGER, units=["degC", "g"])
    return path


WINDOWS = [
    # start, stop, samples of slow, samples of fast
    (None, None, 5, 41),
    (0.0, None, 3, 39),                       # from the trigger on
    (-0.015, 0.01, 2, 12),                    # slow: -0.01, 0.0; fast: -0.002 .. 0.009
    (0.0005, 0.0015, 0, 1),                   # between two slow samples: none of them
    (1.0, 2.0, 0, 0),                         # after both
    (0.01, 0.01, 0, 0),                       # empty
]


@pytest.mark.parametrize("start, stop, slow, fast", WINDOWS)
def test_time_window_on_each_channels_own_axis(mixed, start, stop, slow, fast):
    tidy = loadkq.to_dataframe(mixed, form="long", start=start, stop=stop)
    counts = tidy.groupby("channel", observed=False).size()
    assert (counts["slow"], counts["fast"]) == (slow, fast)
    for name, dt in (("slow", 0.01), ("fast", 0.001)):
        times = tidy[tidy["channel"] == name]["time"].to_numpy()
        assert start is None or np.all(times >= start - 1e-12)
        assert stop is None or np.all(times < stop)
        # The values are those at those times: value = (time / dt + trigger - 1) * step.
        values = tidy[tidy["channel"] == name]["value"].to_numpy()
        steps = np.rint(times / dt) + TRIGGER - 1
        np.testing.assert_array_equal(values, (SLOW if name == "slow" else FAST)[
            steps.astype(int)])


def test_window_of_one_rate_is_a_wide_frame(mixed):
    frame = loadkq.to_dataframe(mixed, ["fast"], start=0.0, stop=0.005)
    np.testing.assert_allclose(frame.index.to_numpy(), np.arange(5) * 0.001, atol=1e-15)
    np.testing.assert_array_equal(frame["fast"].to_numpy(), FAST[2:7])


def test_mixed_rates_onto_the_fastest_linear(mixed):
    frame = loadkq.to_dataframe(mixed, dt="fastest")
    assert frame.attrs["dt"] == 0.001 and frame.attrs["source_points"] == {"slow": 5,
                                                                          "fast": 41}
    time = frame.index.to_numpy()
    np.testing.assert_allclose(time[[0, -1]], [-0.02, 0.038], atol=1e-12)
    inside = time <= 0.02 + 1e-12
    # slow is a ramp of 1000 per second: linear interpolation follows it exactly.
    np.testing.assert_allclose(frame["slow"].to_numpy()[inside], (time[inside] + 0.02) * 1000,
                               atol=1e-9)
    assert np.isnan(frame["slow"].to_numpy()[~inside]).all()
    fast = frame["fast"].to_numpy()
    assert np.isnan(fast[time < -0.002 - 1e-12]).all()
    np.testing.assert_array_equal(fast[np.abs(time - 0.01) < 1e-9], [12.0])


def test_previous_value_holds_each_sample(mixed):
    frame = loadkq.to_dataframe(mixed, dt=0.005, method="previous", start=-0.01, stop=0.02)
    time = frame.index.to_numpy()
    np.testing.assert_allclose(time, np.arange(-2, 4) * 0.005, atol=1e-12)
    np.testing.assert_array_equal(frame["slow"].to_numpy(), [10, 10, 20, 20, 30, 30])


def test_to_dataframe_of_mixed_rates_says_how(mixed):
    with pytest.raises(ValueError, match="dt='fastest'"):
        loadkq.to_dataframe(mixed)


@pytest.mark.parametrize("options, message", [
    ({"dt": 0.0}, "dt must be finite"),
    ({"dt": "fastest", "method": "cubic"}, "method must be"),
    ({"dt": 0.01, "form": "long"}, "long form keeps every sample"),
])
def test_resampling_refusals(mixed, options, message):
    with pytest.raises(ValueError, match=message):
        loadkq.to_dataframe(mixed, **options)
