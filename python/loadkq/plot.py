"""A picture of a file's channels over time: one axis per unit, drawn with matplotlib (Agg)."""

import os
from typing import Any

import numpy as np

from . import _api

_AXIS_HEIGHT = 2.0   # inches per axis, while there are few
_WIDTH = 11.0        # inches


def _groups(loaded: "_api._Loaded") -> dict[str, list[int]]:
    """Delivered channels grouped by unit, in order of first appearance."""
    groups: dict[str, list[int]] = {}
    for position in range(len(loaded.indices)):
        groups.setdefault(loaded.channel(position).unit, []).append(position)
    return groups


def plot_file(path: _api.Path, output: Any, channels: _api.Names = None, dpi: int = 120,
              missing: str = "raise") -> int:
    """Draws the chosen channels of the file at path (all when None) into the image output.

    Returns the number of channels drawn. Raises KeyError for a name that matches no
    channel (unless missing="warn"), KqError for what the library reports,
    ValueError when nothing is left to draw and ImportError without matplotlib.
    """
    try:
        from matplotlib.figure import Figure
    except ImportError:
        raise ImportError("plotting needs matplotlib (Debian: python3-matplotlib; "
                          "pip: pip install matplotlib)") from None

    loaded = _api._load(path, channels, True, stacklevel=4, missing=missing)
    described = loaded.info
    if not loaded.indices:
        raise ValueError("no channel to plot")
    groups = _groups(loaded)

    height = _AXIS_HEIGHT if len(groups) <= 4 else max(1.3, 8.0 / len(groups) + 0.9)
    figure = Figure(figsize=(_WIDTH, 1.2 + height * len(groups)), dpi=dpi,
                    layout="constrained")
    axes = figure.subplots(len(groups), 1, sharex=True, squeeze=False)[:, 0]
    lowest, highest = np.inf, -np.inf
    for axis, (unit, positions) in zip(axes, groups.items()):
        for position in positions:
            values = loaded.arrays[position]
            if values.size == 0:
                continue
            # Each channel at its own dt, with the trigger point as time zero all the same.
            seconds = loaded.time_of(position)
            axis.plot(seconds, values, linewidth=1.0, label=loaded.keys[position])
            lowest = min(lowest, seconds[0])
            highest = max(highest, seconds[-1])
        axis.set_ylabel(unit if unit else "(no unit)")
        axis.grid(True, color="0.85", linewidth=0.6)
        axis.axvline(0.0, color="0.35", linewidth=0.8, linestyle="--", zorder=0)
        if axis.lines:
            axis.legend(loc="upper left", bbox_to_anchor=(1.005, 1.0), fontsize="small",
                        frameon=False, borderaxespad=0.0)
    if np.isfinite(lowest) and highest > lowest:
        axes[-1].set_xlim(lowest, highest)
    axes[-1].set_xlabel("time [s]  (0 at the trigger)")

    title = os.path.basename(os.fspath(path))
    when = (described.recorded.strftime("%Y-%m-%d %H:%M:%S") if described.recorded
            else "recording time unknown")
    figure.suptitle(title, fontweight="bold")
    rates = ", ".join(f"{dt:g}" for dt in dict.fromkeys(
        loaded.channel(position).dt for position in range(len(loaded.indices))))
    axes[0].set_title(f"recorded {when}   ·   trigger at sample {described.trigger_point}   ·   "
                      f"dt {rates} s", fontsize="small", color="0.3")
    figure.savefig(output)
    return len(loaded.indices)
