"""loadkq.check over the shared table of damaged files, and the package's error codes and
stored types against the libraries' own lists, so that they cannot drift apart."""
import os
import re
import sys

import pytest

import loadkq
from loadkq import _api, _native

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "malformed"))
import malformed_cases  # noqa: E402

CASES = malformed_cases.CASES
CHECK_CODES = {entry["name"]: entry.get("check_code") for entry in malformed_cases.TABLE["cases"]}


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_check_reports_what_kq3_check_prints(tmp_path, case):
    path = case.write(tmp_path / "broken.kq3")
    defects = loadkq.check(path)
    code = CHECK_CODES[case.name]
    if case.check == "ok":
        assert defects == []
        return
    assert [str(defect) for defect in defects] == [case.check]
    if code:
        assert defects[0].code == getattr(_native, code)


def test_check_quick_skips_the_samples(tmp_path):
    path = tmp_path / "sound.kq3"
    loadkq.write(path, {"A": [1.0, 2.0, 3.0]})
    data = bytearray(path.read_bytes())
    data[-8] ^= 0x40   # a bit of the last sample
    path.write_bytes(bytes(data))
    (defect,) = loadkq.check(path)
    assert defect.code == _native.KQ3_ERR_CHECKSUM and defect.section == "data"
    assert loadkq.check(path, quick=True) == []


def test_check_of_a_missing_file_raises_as_reading_does(tmp_path):
    with pytest.raises(FileNotFoundError, match="No such file"):
        loadkq.check(tmp_path / "absent.kq3")


def _defines(header, prefix):
    with open(os.path.join(ROOT, header), encoding="utf-8") as file:
        text = file.read().replace("\\\n", " ")   # definitions continued over lines
    return {name: int(value) for name, value in
            re.findall(rf"#define ({prefix}\w+)\s+(-?\d+)", text)}


def test_loader_codes_match_the_header_and_the_library():
    defined = _defines("api/include/loadkq/loadkq_ext.h", "KQ_E_")
    assert "KQ_E_DAMAGED" in defined
    ours = {name: getattr(_native, name) for name in dir(_native) if name.startswith("KQ_E_")}
    assert ours == defined
    library = _native.loader()
    for name, code in defined.items():
        text = library.kq_strerror(code)
        assert text and b"unknown" not in text.lower(), name


def test_kq3_codes_match_the_header_and_the_library():
    with open(os.path.join(ROOT, "reader/include/kq3/kq3.h"), encoding="utf-8") as file:
        listed = dict((name, (int(code), text)) for name, code, text in
                      re.findall(r'X\((KQ3_\w+), (\d+), "([^"]*)"\)', file.read()))
    assert listed["KQ3_OK"] == (0, "no error")
    ours = {name: getattr(_native, name) for name in dir(_native)
            if re.fullmatch(r"KQ3_(OK|ERR_\w+)", name)}
    assert ours == {name: code for name, (code, _) in listed.items()}
    table = _native.error_table()
    if table is None:
        pytest.skip("this libkq3 does not hand out kq3_error_at yet")
    assert table == listed
    library = _native.writer()
    for name, (code, text) in listed.items():
        assert library.kq3_strerror(code).decode() == text, name


def test_stored_types_match_the_header():
    defined = _defines("reader/include/kq3/kq3.h", "KQ3_STORED_")
    assert {f"KQ3_STORED_{name.upper()}": code
            for name, code in _api.STORED_TYPES.items()} == defined
