"""A name that matches no channel raises KeyError, naming it and its close matches, through
every entry point that takes names; missing="warn" keeps the library's notice instead."""
import pickle

import numpy as np
import pytest

import loadkq
from conftest import SAMPLE_CHANNELS


def _dask_bag(path, names, **options):
    import loadkq.dask

    return loadkq.dask.bag([path], names, **options).compute(scheduler="sync")


def _dask_channel_bag(path, names, **options):
    import loadkq.dask

    return loadkq.dask.bag([path], names, per="channel", **options).compute(scheduler="sync")


def _dask_frame(path, names, **options):
    import loadkq.dask

    return loadkq.dask.dataframe([path], names, **options).compute(scheduler="sync")


def _needs(module):
    return pytest.importorskip(module)


ENTRY_POINTS = [
    ("load", lambda p, n, **o: loadkq.load(p, n, time=True, **o), None),
    ("to_dataframe", loadkq.to_dataframe, "pandas"),
    ("to_dataframe long", lambda p, n, **o: loadkq.to_dataframe(p, n, form="long", **o),
     "pandas"),
    ("to_dataframes", loadkq.to_dataframes, "pandas"),
    ("to_xarray", loadkq.to_xarray, "xarray"),
    ("dask bag", _dask_bag, "dask.bag"),
    ("dask bag per channel", _dask_channel_bag, "dask.bag"),
    ("dask dataframe", _dask_frame, "dask.dataframe"),
]


@pytest.mark.parametrize("call, needs", [(c, n) for _, c, n in ENTRY_POINTS],
                         ids=[name for name, _, _ in ENTRY_POINTS])
def test_unknown_name_raises_key_error(sample_file, call, needs):
    if needs:
        _needs(needs)
    with pytest.raises(KeyError) as raised:
        call(sample_file, ["Forse", "Temp"])
    text = str(raised.value)
    assert "'Forse'" in text and "close matches: 'Force'" in text
    assert str(sample_file) in text and "Temp'" not in text.split("in ")[0]


@pytest.mark.parametrize("call, needs", [(c, n) for _, c, n in ENTRY_POINTS],
                         ids=[name for name, _, _ in ENTRY_POINTS])
def test_missing_warn_keeps_the_notice(sample_file, call, needs):
    if needs:
        _needs(needs)
    with pytest.warns(loadkq.LoadKqWarning, match="Failed to find Channel Forse !"):
        result = call(sample_file, ["Forse", "Temp"], missing="warn")
    assert result is not None


def test_every_unknown_name_is_named_and_known_ones_are_not(sample_file):
    with pytest.raises(loadkq.KqKeyError) as raised:
        loadkq.load(sample_file, "Accel Y, Temp, Zzz")
    text = str(raised.value)
    assert text.startswith("no channels 'Accel Y' (close matches: 'Accel X'); 'Zzz' in ")
    # It survives the trip back from a worker process.
    assert str(pickle.loads(pickle.dumps(raised.value))) == text


def test_a_bad_missing_option_is_refused(sample_file):
    with pytest.raises(ValueError, match="missing must be"):
        loadkq.load(sample_file, ["Temp"], missing="ignore")


def test_known_names_load_as_before(sample_file):
    loaded = loadkq.load(sample_file, ["Temp", "Force"])
    np.testing.assert_array_equal(loaded["Force"], SAMPLE_CHANNELS["Force"])


def test_plot_command_reports_the_unknown_name(sample_file, capsys):
    pytest.importorskip("matplotlib")
    from loadkq.__main__ import main

    assert main(["plot", str(sample_file), "-c", "Forse", "-o", "out.png"]) == 1
    assert "close matches: 'Force'" in capsys.readouterr().err
