import os
import subprocess
import sys

import pytest

import loadkq

matplotlib = pytest.importorskip("matplotlib")
import matplotlib.image  # noqa: E402  (after the skip)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def run_plot(*arguments):
    return subprocess.run([sys.executable, "-m", "loadkq", "plot", *map(str, arguments)],
                          capture_output=True, text=True, env=dict(os.environ, MPLBACKEND="Agg"))


@pytest.fixture
def mixed_file(tmp_path):
    # Two units and two rates, so that the picture needs two axes and two time bases.
    path = tmp_path / "mixed.kq3"
    loadkq.write(path, [("A", [0.0, 1.0, 4.0, 9.0]), ("B", [1.0, 0.5]), ("C", [2.0, 2.0, 1.0])],
                 dt=[0.1, 0.2, 0.1], units=["kN", "mm", "kN"], trigger_point=2)
    return path


@pytest.mark.parametrize("channels", [None, "C,A", "B"])
def test_plot_writes_a_png(mixed_file, tmp_path, channels):
    out = tmp_path / "out.png"
    arguments = [mixed_file, "-o", out] + (["--channels", channels] if channels else [])
    finished = run_plot(*arguments)
    assert finished.returncode == 0, finished.stderr
    assert out.read_bytes()[:8] == PNG_SIGNATURE
    height, width = matplotlib.image.imread(out).shape[:2]
    assert height > 0 and width > 0


def test_plot_passes_on_notices(mixed_file, tmp_path):
    out = tmp_path / "out.png"
    finished = run_plot(mixed_file, "--channels", "A,Nope", "--missing", "warn", "-o", out)
    assert finished.returncode == 0
    assert "Failed to find Channel Nope !" in finished.stderr
    assert out.exists()


@pytest.mark.parametrize("source, channels, missing, message", [
    ("absent.kq3", None, "raise", "cannot open {path}: No such file or directory"),
    ("mixed.kq3", "Nope", "warn", "no channel to plot"),
    ("mixed.kq3", "Nope", "raise", "no channel 'Nope' in {path}"),
])
def test_plot_failures(mixed_file, tmp_path, source, channels, missing, message):
    path = tmp_path / source
    out = tmp_path / "out.png"
    finished = run_plot(path, "-o", out, "--missing", missing,
                        *(["-c", channels] if channels else []))
    assert finished.returncode == 1
    assert message.format(path=path) in finished.stderr
    assert not out.exists()
