"""The shared table of damaged files (tests/malformed/cases.json) through the binding: the
exception the table names, with the first defect as kq3 check reports it, or the values the
bytes hold."""
import os
import sys

import numpy as np
import pytest

import loadkq

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "malformed"))
import malformed_cases  # noqa: E402

CASES = malformed_cases.CASES


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_damaged_file(tmp_path, case):
    path = case.write(tmp_path / "broken.kq3")
    if case.binding is None:
        loaded = loadkq.load(path)
        assert list(loaded) == [c["name"] for c in malformed_cases.TABLE["sound"]["channels"]]
        return
    # The file is described before anything is sized from its counts, so info and load both
    # fail on it, damaged samples included.
    error = getattr(loadkq, case.binding)
    for call in (loadkq.info, loadkq.load):
        with pytest.raises(error) as raised:
            call(path)
        assert str(raised.value) == f"{path}: {case.check}"
        assert str(raised.value.defect) == case.check


def test_accepted_damage_keeps_the_bytes_values(tmp_path):
    # dt as stored, whatever it is; a scale of 0 makes every value the offset.
    by_name = {case.name: case for case in CASES}
    nan_dt = by_name["dt NaN"].write(tmp_path / "nan.kq3")
    assert np.isnan(loadkq.info(nan_dt).dt)
    zero_scale = by_name["scale 0"].write(tmp_path / "zero.kq3")
    beta = malformed_cases.TABLE["sound"]["channels"][1]
    np.testing.assert_array_equal(loadkq.load(zero_scale)["Beta"],
                                  np.full(len(beta["values"]), beta["offset"]))
