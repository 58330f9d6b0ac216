import numpy as np
import pytest

import loadkq

N = 40
n = np.arange(N, dtype=np.float64)


def reference(values, order):
    """The kernel as a convolution over the channel with its end samples repeated."""
    padded = np.pad(values, 6, mode="edge")
    return np.convolve(padded, loadkq.kernel(order), "valid")


def test_kernels_have_the_promised_shape():
    smooth, first, second = (loadkq.kernel(order) for order in (0, 1, 2))
    assert smooth.shape == first.shape == second.shape == (13,)
    assert smooth.sum() == pytest.approx(1.0, abs=1e-15)
    np.testing.assert_allclose(smooth, smooth[::-1], rtol=0, atol=0)
    np.testing.assert_allclose(second, second[::-1], rtol=0, atol=0)
    assert first[6] == 0 and (first[:6] > 0).all() and (first[7:] < 0).all()
    assert second.sum() == pytest.approx(0.0, abs=1e-15)
    with pytest.raises(ValueError):
        loadkq.kernel(3)


@pytest.mark.parametrize("signal, order, inside", [
    (np.full(N, 4.5), 0, 4.5),
    (np.full(N, 4.5), 1, 0.0),
    (np.full(N, 4.5), 2, 0.0),
    (n, 0, n),                # a ramp comes through smoothing unchanged
    (n, 1, 1.0),              # slope 1 per sample
    (n, 2, 0.0),
    (n * n / 2, 1, n),        # a parabola's exact slope
    (n * n / 2, 2, 1.0),
], ids=["constant-smooth", "constant-d1", "constant-d2", "ramp-smooth", "ramp-d1", "ramp-d2",
        "parabola-d1", "parabola-d2"])
def test_known_signals_away_from_the_ends(signal, order, inside):
    out = loadkq.smooth(signal) if order == 0 else loadkq.derivative(signal, 1.0, order)
    expected = np.broadcast_to(inside, signal.shape)
    np.testing.assert_allclose(out[6:-6], expected[6:-6], rtol=1e-12, atol=1e-12)
    # The ends: the end sample repeated beyond them.
    np.testing.assert_allclose(out, reference(signal, order), rtol=1e-12, atol=1e-12)


def test_what_happens_at_the_ends():
    constant = np.full(N, -2.0)
    np.testing.assert_allclose(loadkq.smooth(constant), constant, rtol=1e-15)
    np.testing.assert_allclose(loadkq.derivative(constant, 1.0, 2), 0.0, atol=1e-12)
    slope = loadkq.derivative(n, 1.0, 1)
    assert slope[0] == pytest.approx(0.5) and slope[-1] == pytest.approx(0.5)
    # A parabola with its vertex at the first sample: half its second derivative there; at
    # the other end, where it is steep, the flat continuation bends it hard the other way.
    curvature = loadkq.derivative(n * n / 2, 1.0, 2)
    assert curvature[0] == pytest.approx(0.5, abs=1e-9) and curvature[-1] < 0
    smoothed_ramp = loadkq.smooth(n)
    assert smoothed_ramp[0] > 0 and smoothed_ramp[-1] < N - 1   # bent towards the flat ends
    impulse = np.zeros(N)
    impulse[0] = 1.0
    assert loadkq.smooth(impulse)[0] == pytest.approx(0.6, abs=0.02)
    middle = np.zeros(N)
    middle[20] = 1.0
    np.testing.assert_allclose(loadkq.smooth(middle)[14:27], loadkq.kernel(0), rtol=1e-15)


def test_derivatives_are_per_second():
    dt = 0.01
    t = n * dt
    np.testing.assert_allclose(loadkq.derivative(3.0 * t, dt)[6:-6], 3.0, rtol=1e-9)
    np.testing.assert_allclose(loadkq.derivative(t * t, dt, order=2)[6:-6], 2.0, rtol=1e-9)
    for bad in (0.0, -1.0, np.nan, np.inf):
        with pytest.raises(ValueError, match="dt"):
            loadkq.derivative(t, bad)
    assert loadkq.smooth([]).size == 0


def test_load_smooths_or_differentiates_each_channel_at_its_own_dt(tmp_path):
    path = tmp_path / "ramps.kq3"
    loadkq.write(path, [("fast", 2.0 * n), ("slow", 2.0 * n[:20])], dt=[0.5, 0.25])
    plain = loadkq.load(path)
    smoothed = loadkq.load(path, smooth=True)
    np.testing.assert_allclose(smoothed["fast"], loadkq.smooth(plain["fast"]), rtol=1e-15)
    rates = loadkq.load(path, derivative=1, time=True)
    assert list(rates) == ["fast", "slow", "time:fast", "time:slow"]
    np.testing.assert_allclose(rates["fast"][6:-6], 4.0, rtol=1e-12)
    np.testing.assert_allclose(rates["slow"][6:-6], 8.0, rtol=1e-12)
    with pytest.raises(ValueError, match="exclude"):
        loadkq.load(path, smooth=True, derivative=1)
    with pytest.raises(ValueError, match="derivative"):
        loadkq.load(path, derivative=3)
