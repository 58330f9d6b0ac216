import os
import shutil
import threading

import numpy as np
import pytest

import loadkq


@pytest.fixture
def log_reset():
    yield
    loadkq.set_log(None)


def test_no_log_file_unless_asked(tmp_path, log_reset):
    missing = tmp_path / "missing.kq3"
    with pytest.raises(loadkq.KqError):
        loadkq.load(missing)
    assert not (tmp_path / "recod.log").exists()   # the tests run in tmp_path

    log = tmp_path / "logs" / "loadkq.log"
    log.parent.mkdir()
    loadkq.set_log(log)
    with pytest.raises(loadkq.KqError):
        loadkq.load(missing)
    with pytest.raises(loadkq.KqError):
        loadkq.info(missing)
    assert log.read_text().splitlines() == [f"Failed to read file {missing} header !"] * 2

    loadkq.set_log(None)
    with pytest.raises(loadkq.KqError):
        loadkq.load(missing)
    assert len(log.read_text().splitlines()) == 2
    with pytest.raises(ValueError):
        loadkq.set_log("")


def test_relative_log_path_is_taken_when_set(tmp_path, monkeypatch, log_reset):
    loadkq.set_log("here.log")
    monkeypatch.chdir(tmp_path.parent)
    with pytest.raises(loadkq.KqError):
        loadkq.info(tmp_path / "missing.kq3")
    assert (tmp_path / "here.log").exists()


def test_file_replaced_while_loading_never_mixes_versions(tmp_path):
    # A file swapped between a small and a large version while it is loaded: every load
    # gives one version whole, or fails cleanly; none writes past a buffer.
    small, large = tmp_path / "small.kq3", tmp_path / "large.kq3"
    versions = {3: np.arange(3.0), 5000: np.arange(5000.0) * 0.5}
    loadkq.write(small, {"A": versions[3], "B": versions[3]})
    loadkq.write(large, {"A": versions[5000], "B": versions[5000]})
    target = tmp_path / "swapped.kq3"
    shutil.copyfile(small, target)
    stop = threading.Event()

    def swap():
        turn = 0
        while not stop.is_set():
            source = (small, large)[turn % 2]
            shutil.copyfile(source, tmp_path / "next.kq3")
            os.replace(tmp_path / "next.kq3", target)
            turn += 1

    swapper = threading.Thread(target=swap)
    swapper.start()
    outcomes = {"whole": 0, "refused": 0}
    try:
        for number in range(300):
            try:
                loaded = (loadkq.load(target, time=True) if number % 2 else
                          loadkq.load(target, "B,A"))
            except loadkq.KqChangedError:
                # Read once more and changed again: never reported as a malformed file.
                outcomes["refused"] += 1
                continue
            a, b = loaded["A"], loaded["B"]
            assert a.size == b.size and a.size in versions
            np.testing.assert_array_equal(a, versions[a.size])
            np.testing.assert_array_equal(b, versions[b.size])
            outcomes["whole"] += 1
    finally:
        stop.set()
        swapper.join()
    assert outcomes["whole"] + outcomes["refused"] == 300 and outcomes["whole"] > 0
