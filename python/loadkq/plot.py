"""A picture of a file's channels over time: one axis per unit, drawn with matplotlib (Agg)."""

import os

import numpy as np

from . import _api, kq3file

# Cannot be a channel name (names hold no zero byte), so never collides.
_TIME_KEY = "\0time"

_AXIS_HEIGHT = 2.0   # inches per axis, while there are few
_WIDTH = 11.0        # inches


def _time_axis(loaded, table_entries, index, count, file_dt, trigger_point):
    """Seconds for the samples of one channel: (i + 1 - trigger_point) * dt.

    The library's time channel counts in the file's dt; a channel sampled at another rate
    counts in its own, with the trigger point as its time-zero sample all the same.
    """
    own_dt = table_entries[index].dt if table_entries is not None else file_dt
    if own_dt == file_dt or not np.isfinite(own_dt) or own_dt <= 0:
        return loaded.time[:count]
    steps = np.arange(1 - trigger_point, count + 1 - trigger_point, dtype=np.int64)
    return steps.astype(np.float64) * own_dt


def _groups(loaded, units):
    """Delivered channels grouped by unit, in order of first appearance."""
    groups = {}
    for position, index in enumerate(loaded.indices):
        unit = units[index] if units is not None else None
        groups.setdefault(unit, []).append(position)
    return groups


def plot_file(path, output, channels=None, dpi=120):
    """Draws the chosen channels of the file at path (all when None) into the image output.

    Returns the number of channels drawn. Raises KqError for what the library reports and
    ValueError when nothing is left to draw.
    """
    from matplotlib.figure import Figure

    described = _api.info(path)
    loaded = _api._load(path, channels, _TIME_KEY, stacklevel=4)
    if not loaded.indices:
        raise ValueError("no channel to plot")
    try:
        entries = kq3file.read_table(path).entries
        if len(entries) != described.channel_count:
            entries = None
    except (OSError, kq3file.FormatError):
        entries = None
    units = [entry.unit for entry in entries] if entries is not None else None
    groups = _groups(loaded, units)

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
            seconds = _time_axis(loaded, entries, loaded.indices[position], values.size,
                                 described.dt, described.trigger_point)
            axis.plot(seconds, values, linewidth=1.0, label=loaded.keys[position])
            lowest = min(lowest, seconds[0])
            highest = max(highest, seconds[-1])
        if unit is None:
            axis.set_ylabel("value")
        else:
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
    axes[0].set_title(f"recorded {when}   ·   trigger at sample {described.trigger_point}   ·   "
                      f"dt {described.dt:g} s", fontsize="small", color="0.3")
    figure.savefig(output)
    return len(loaded.indices)
