import pathlib

import numpy as np
import pytest

import loadkq

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "example.kq3"


def seconds(count, trigger_point, dt):
    return np.array([(i + 1 - trigger_point) * dt for i in range(count)])


@pytest.fixture
def rates_file(tmp_path):
    # "Slow" is not at channel 0's dt; "Short" is at it but shorter than the longest.
    path = tmp_path / "rates.kq3"
    loadkq.write(path, [("Fast", np.arange(8.0)), ("Slow", [5.0, 6.0, 7.0]),
                        ("Short", [1.0, 2.0])],
                 dt=[0.001, 0.01, 0.001], trigger_point=3)
    return path


def test_every_channel_gets_its_own_time_when_rates_differ(rates_file):
    loaded = loadkq.load(rates_file, time=True)
    assert list(loaded) == ["Fast", "Slow", "Short", "time:Fast", "time:Slow", "time:Short"]
    np.testing.assert_array_equal(loaded["time:Fast"], seconds(8, 3, 0.001))
    np.testing.assert_array_equal(loaded["time:Slow"], seconds(3, 3, 0.01))
    np.testing.assert_array_equal(loaded["time:Short"], seconds(2, 3, 0.001))
    # No plain "time" that would be wrong for "Slow".
    assert "time" not in loaded


def test_one_time_for_channels_of_one_rate(rates_file):
    # At channel 0's dt: the library's time channel, max_points values.
    loaded = loadkq.load(rates_file, ["Short", "Fast"], time="t")
    assert list(loaded) == ["Short", "Fast", "t"]
    np.testing.assert_array_equal(loaded["t"], seconds(8, 3, 0.001))
    # At another dt: computed at that dt, as long as the channel.
    loaded = loadkq.load(rates_file, "Slow", time=True)
    np.testing.assert_array_equal(loaded["time"], seconds(3, 3, 0.01))


def test_library_time_channel_is_named_for_what_it_is(rates_file):
    np.testing.assert_array_equal(loadkq.time_channel(rates_file), seconds(8, 3, 0.001))
    np.testing.assert_array_equal(loadkq.time_axis(4, 2, 0.5), [-0.5, 0.0, 0.5, 1.0])


def test_example_file_slow_channel_lies_at_its_own_times():
    loaded = loadkq.load(EXAMPLE, time=True)
    temperature = loaded["time:Cabin Temperature"]
    assert temperature.size == loaded["Cabin Temperature"].size == 100
    assert (temperature[0], temperature[-1]) == pytest.approx((-1.0, -0.01))
    assert loaded["time:Sled Accel X"][0] == pytest.approx(-0.1)


def test_time_key_taken_by_a_channel_when_rates_differ(tmp_path):
    path = tmp_path / "taken.kq3"
    loadkq.write(path, [("A", [1.0]), ("time:A", [2.0, 3.0])], dt=[0.1, 0.2])
    with pytest.raises(ValueError, match="time:A"):
        loadkq.load(path, time=True)
    assert list(loadkq.load(path, time="t")) == ["A", "time:A", "t:A", "t:time:A"]
