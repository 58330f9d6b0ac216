"""Channels as pandas DataFrames and xarray Datasets.

pandas and xarray are optional: they are imported only by the functions that need them.

Channels recorded at different sample intervals share no time axis, so they never share a
frame's index or a Dataset's time coordinate: each interval (a "rate") gets its own. Shorter
channels of one rate are padded with NaN up to the longest; each channel's real length is
kept (attrs["points"] of a frame, the "points" attribute of a Dataset variable).
"""

import dataclasses
import os
from collections.abc import Iterable
from typing import Any, Optional, Union

import numpy as np

from . import _api


@dataclasses.dataclass
class _Rate:
    dt: float
    positions: list[int]  # positions in the delivery of the channels at this dt
    time: _api.FloatArray  # seconds for the longest of them


def _rates(loaded: _api._Loaded) -> list[_Rate]:
    groups: dict[float, list[int]] = {}
    for position in range(len(loaded.indices)):
        dt = loaded.channel(position).dt
        groups.setdefault(dt, []).append(position)
    rates = []
    for dt, positions in groups.items():
        longest = max(positions, key=lambda position: int(loaded.arrays[position].size))
        rates.append(_Rate(dt, positions, loaded.time_of(longest)))
    return rates


def _padded(values: _api.FloatArray, length: int) -> _api.FloatArray:
    if values.size == length:
        return values
    out = np.full(length, np.nan)
    out[:values.size] = values
    return out


def _import(module: str, what: str) -> Any:
    try:
        return __import__(module)
    except ImportError:
        raise ImportError(f"{what} needs {module} (Debian: python3-{module}; "
                          f"pip: pip install {module})") from None


def _frame_attrs(loaded: _api._Loaded, positions: Iterable[int], path: _api.Path
                 ) -> dict[str, Any]:
    return {
        "units": {loaded.keys[p]: loaded.channel(p).unit for p in positions},
        "points": {loaded.keys[p]: int(loaded.arrays[p].size) for p in positions},
        "stored_types": {loaded.keys[p]: loaded.channel(p).stored_type for p in positions},
        "trigger_point": loaded.info.trigger_point,
        "recorded": loaded.info.recorded,
        "source": os.fspath(path),
    }


def _wide(pandas: Any, loaded: _api._Loaded, rate: _Rate, path: _api.Path) -> Any:
    length = rate.time.size
    columns = {loaded.keys[p]: _padded(loaded.arrays[p], length) for p in rate.positions}
    index = pandas.Index(rate.time, name="time")
    frame = pandas.DataFrame(columns, index=index, columns=list(columns))
    frame.attrs.update(_frame_attrs(loaded, rate.positions, path), dt=rate.dt)
    return frame


def to_dataframes(path: _api.Path, channels: _api.Names = None, missing: str = "raise"
                  ) -> dict[float, Any]:
    """One pandas DataFrame per sample interval: {dt: frame}, in order of first appearance.

    Each frame is indexed by time in seconds from the trigger (the index is named "time")
    and has one column per channel at that dt, in delivery order; channels shorter than the
    longest are padded with NaN. frame.attrs holds "dt", "units", "points" (each channel's
    real length), "stored_types", "trigger_point", "recorded" and "source". channels as for
    load().
    """
    pandas = _import("pandas", "to_dataframes")
    loaded = _api._load(path, channels, True, stacklevel=4, missing=missing)
    return {rate.dt: _wide(pandas, loaded, rate, path) for rate in _rates(loaded)}


_METHODS = ("linear", "previous")


def _resampled(pandas: Any, loaded: _api._Loaded, dt: Union[float, str], method: str,
               path: _api.Path) -> Any:
    """One frame of every delivered channel on one time base of step dt (on the trigger's
    grid, k * dt), from the earliest sample to the latest; linear interpolation between
    samples, or each sample's value held until the next ("previous"); NaN outside a
    channel."""
    if method not in _METHODS:
        raise ValueError(f"method must be 'linear' or 'previous', not {method!r}")
    dts = [loaded.channel(p).dt for p in range(len(loaded.keys))]
    if dt == "fastest":
        if not dts:
            raise ValueError("no channel to take the fastest dt from; pass dt=")
        dt = min(dts)
    dt = float(dt)
    if not (dt > 0 and np.isfinite(dt)):
        raise ValueError(f"dt must be finite and above 0, not {dt!r}")
    times = [loaded.time_of(p) for p in range(len(loaded.keys))]
    spans = [(t[0], t[-1]) for t in times if t.size]
    if spans:
        low = int(np.ceil(min(a for a, _ in spans) / dt - 1e-9))
        high = int(np.floor(max(b for _, b in spans) / dt + 1e-9))
        base = np.arange(low, high + 1, dtype=np.int64).astype(np.float64) * dt
    else:
        base = np.empty(0)
    columns = {}
    for position, key in enumerate(loaded.keys):
        time, values = times[position], loaded.arrays[position]
        out = np.full(base.size, np.nan)
        if values.size:
            if method == "linear":
                inside = (base >= time[0]) & (base <= time[-1])
                out[inside] = np.interp(base[inside], time, values)
            else:
                # A sample holds until the next one, the last one for its own dt.
                found = np.searchsorted(time, base + 1e-9 * dts[position], side="right") - 1
                inside = (found >= 0) & (base < time[-1] + dts[position])
                out[inside] = values[found[inside]]
        columns[key] = out
    frame = pandas.DataFrame(columns, index=pandas.Index(base, name="time"),
                             columns=list(columns))
    frame.attrs.update(_frame_attrs(loaded, range(len(loaded.keys)), path), dt=dt,
                       resampled=method)
    # A resampled frame is as long as its time base; the real lengths stay in "points".
    frame.attrs["points"] = {key: int(base.size) for key in loaded.keys}
    frame.attrs["source_points"] = {loaded.keys[p]: int(loaded.arrays[p].size)
                                    for p in range(len(loaded.keys))}
    return frame


def to_dataframe(path: _api.Path, channels: _api.Names = None, form: str = "wide",
                 missing: str = "raise", start: Optional[float] = None,
                 stop: Optional[float] = None, dt: Union[None, float, str] = None,
                 method: str = "linear") -> Any:
    """The channels of the file at path as one pandas DataFrame.

    form="wide": indexed by time in seconds from the trigger, one column per channel, as
    to_dataframes makes it. The channels must share one dt; for channels at several dts
    this raises ValueError (use to_dataframes, or form="long").

    form="long" (tidy): one row per sample with the columns "channel" (categorical, in
    delivery order), "time" (seconds from the trigger, at that channel's own dt) and
    "value"; any mix of dts and lengths fits. frame.attrs holds "units", "points",
    "stored_types", "trigger_point", "recorded" and "source".

    start, stop: only the samples whose time t lies in start <= t < stop (seconds from the
    trigger, each channel on its own axis; None for no bound).

    dt: put every channel onto one time base of that step ("fastest": the smallest dt of
    the channels), on the trigger's grid from the earliest sample to the latest, with
    method="linear" interpolation or "previous" (each sample's value held until the next);
    NaN outside a channel. Channels at several dts then fit one wide frame. attrs["dt"] is
    the new step, attrs["source_points"] each channel's own sample count.
    """
    pandas = _import("pandas", "to_dataframe")
    if form not in ("wide", "long"):
        raise ValueError(f"form must be 'wide' or 'long', not {form!r}")
    loaded = _api._load(path, channels, True, stacklevel=4, missing=missing).window(
        start, stop)
    if form == "long":
        if dt is not None:
            raise ValueError("dt= resamples a wide frame; the long form keeps every sample")
        return _long(pandas, loaded, path)
    if dt is not None:
        return _resampled(pandas, loaded, dt, method, path)
    rates = _rates(loaded)
    if len(rates) > 1:
        listing = "; ".join(f"dt {rate.dt:g} s: " + ", ".join(loaded.keys[p] for p in
                                                               rate.positions)
                            for rate in rates)
        raise ValueError(f"{os.fsdecode(path)}: the channels are sampled at {len(rates)} "
                         f"different dts ({listing}); pass dt='fastest' (or a dt) for one "
                         "time base, use to_dataframes() for one frame per dt, or "
                         "form='long'")
    if not rates:
        frame = pandas.DataFrame(index=pandas.Index([], dtype=np.float64, name="time"))
        frame.attrs.update(_frame_attrs(loaded, [], path), dt=loaded.info.dt)
        return frame
    return _wide(pandas, loaded, rates[0], path)


def _long_columns(loaded: _api._Loaded
                  ) -> tuple[Any, _api.FloatArray, _api.FloatArray]:
    """channel codes, time and value of every sample, in delivery order."""
    counts = [array.size for array in loaded.arrays]
    total = sum(counts)
    codes = np.repeat(np.arange(len(counts), dtype=np.int32), counts)
    time = np.empty(total)
    value = np.empty(total)
    offset = 0
    for position, count in enumerate(counts):
        time[offset:offset + count] = loaded.time_of(position)
        value[offset:offset + count] = loaded.arrays[position]
        offset += count
    return codes, time, value


def _long(pandas: Any, loaded: _api._Loaded, path: _api.Path) -> Any:
    codes, time, value = _long_columns(loaded)
    channel = pandas.Categorical.from_codes(codes, categories=loaded.keys, ordered=True)
    frame = pandas.DataFrame({"channel": channel, "time": time, "value": value})
    frame.attrs.update(_frame_attrs(loaded, range(len(loaded.keys)), path))
    return frame


def _coordinate_names(count: int, taken: set[str]) -> list[str]:
    names: list[str] = []
    number = 1
    while len(names) < count:
        name = "time" if number == 1 else f"time_{number}"
        if name not in taken:
            names.append(name)
        number += 1
    return names


def to_xarray(path: _api.Path, channels: _api.Names = None, missing: str = "raise") -> Any:
    """The channels of the file at path as an xarray Dataset.

    One data variable per channel (named by its key, as load() keys it) over a time
    coordinate of its own dt: "time" for the first dt met in delivery order, "time_2",
    "time_3", ... for the others. Shorter channels of one dt are padded with NaN. Each
    variable has the attributes "units", "dt", "points" (its real length) and
    "stored_type"; each time coordinate "units" ("s") and "dt"; the Dataset
    "trigger_point", "recorded" (ISO 8601, or "" when the file holds no valid time) and
    "source".
    """
    xarray = _import("xarray", "to_xarray")
    loaded = _api._load(path, channels, True, stacklevel=4, missing=missing)
    rates = _rates(loaded)
    names = _coordinate_names(len(rates), set(loaded.keys))
    coordinates = {}
    coordinate_of: dict[int, tuple[str, int]] = {}
    for name, rate in zip(names, rates):
        coordinates[name] = (name, rate.time, {
            "units": "s", "dt": rate.dt, "long_name": "time from the trigger"})
        coordinate_of.update((position, (name, rate.time.size)) for position in rate.positions)
    variables = {}
    for position, key in enumerate(loaded.keys):
        channel = loaded.channel(position)
        values = loaded.arrays[position]
        name, length = coordinate_of[position]
        variables[key] = (name, _padded(values, length), {
            "units": channel.unit, "dt": channel.dt, "points": int(values.size),
            "stored_type": channel.stored_type})
    recorded = loaded.info.recorded
    return xarray.Dataset(variables, coords=coordinates, attrs={
        "trigger_point": loaded.info.trigger_point,
        "recorded": recorded.isoformat() if recorded else "",
        "source": os.fspath(path)})
