import numpy as np
import pytest

import loadkq


@pytest.fixture(autouse=True)
def in_tmp_path(tmp_path, monkeypatch):
    # Whatever a test writes by a relative path (a log file, a plot) stays in its folder.
    monkeypatch.chdir(tmp_path)


# Three channels of different lengths; dt and trigger point chosen so that time values are
# not whole numbers.
SAMPLE_CHANNELS = {
    "Force": np.linspace(-2.0, 3.0, 7),
    "Accel X": np.array([0.5, -1.25, 8.0]),
    "Temp": np.arange(10.0) * 0.1 + 20.0,
}
SAMPLE_DT = 0.002
SAMPLE_TRIGGER = 4


@pytest.fixture
def sample_file(tmp_path):
    path = tmp_path / "sample.kq3"
    loadkq.write(path, SAMPLE_CHANNELS, dt=SAMPLE_DT, date="03-04-2021", time="10:20:30",
                 trigger_point=SAMPLE_TRIGGER, units=["kN", "g", "degC"])
    return path
