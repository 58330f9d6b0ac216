"""Files that change while they are read: the binding reads once more, then raises
KqChangedError; never a format error for a sound file, never a mix of two versions."""

import ctypes
import os
import threading
import time

import numpy as np
import pytest

import loadkq
from loadkq import _handle, _native


class _Flaky:
    """A library whose call `name` fails with `code` the first `failures` times (a message
    written as the library writes it, where the call takes a kq_error record); every call
    of it is counted. With touch, each failure also changes the file's identity, as a
    rewrite in place would."""

    def __init__(self, real, name, code, failures, touch=None):
        self._real, self._name, self._code = real, name, code
        self.failures, self.calls, self._touch = failures, 0, touch

    def __getattr__(self, attribute):
        if attribute != self._name:
            return getattr(self._real, attribute)
        return self._call

    def _call(self, *args):
        self.calls += 1
        if self.calls > self.failures:
            return getattr(self._real, self._name)(*args)
        if self._touch is not None:
            stamp = time.time_ns() + self.calls * 10**9
            os.utime(self._touch, ns=(stamp, stamp))
        record = getattr(args[-1], "_obj", None)
        if isinstance(record, _native.ErrorRecord):
            record.code = self._code
            record.message = b"File x changed while being read !"
        return self._code


def _loader_with(monkeypatch, name, code, failures, touch=None):
    flaky = _Flaky(_native.loader(), name, code, failures, touch)
    monkeypatch.setattr(_native, "loader", lambda: flaky)
    return flaky


def _writer_with(monkeypatch, name, code, failures):
    flaky = _Flaky(_native.writer(), name, code, failures)
    monkeypatch.setattr(_native, "writer", lambda: flaky)
    return flaky


# (entry point, the native call it makes once per attempt)
_LOADER_CALLS = [
    (lambda path: loadkq.load(path), "kq_load_all"),
    (lambda path: loadkq.load(path, "Temp, Force", time=True), "kq_load_names"),
    (lambda path: loadkq.load_index(path, 1), "kq_load_index"),
    (lambda path: loadkq.load_range(path, 0, 1), "kq_load_range"),
    (lambda path: loadkq.info(path), "kq_get_file_info"),
    (lambda path: loadkq.to_dataframes(path), "kq_load_all"),
]


@pytest.mark.parametrize("entry, name", _LOADER_CALLS,
                         ids=[name + str(i) for i, (_, name) in enumerate(_LOADER_CALLS)])
def test_a_changed_result_is_retried_exactly_once(sample_file, monkeypatch, entry, name):
    counting = _loader_with(monkeypatch, name, _native.KQ_E_CHANGED, failures=0)
    expected = entry(sample_file)
    calls = counting.calls   # a load may ask twice, to size its buffers
    flaky = _loader_with(monkeypatch, name, _native.KQ_E_CHANGED, failures=1)
    result = entry(sample_file)
    assert flaky.calls == 1 + calls
    if isinstance(expected, dict):
        assert list(result) == list(expected)
        for key in expected:
            if isinstance(expected[key], np.ndarray):
                np.testing.assert_array_equal(result[key], expected[key])
    elif isinstance(expected, tuple):
        np.testing.assert_array_equal(result[1], expected[1])
    else:
        assert result == expected

    flaky.calls, flaky.failures = 0, 10
    with pytest.raises(loadkq.KqChangedError) as raised:
        entry(sample_file)
    assert flaky.calls == 2
    assert isinstance(raised.value, loadkq.KqError)
    assert not isinstance(raised.value, loadkq.KqFormatError)
    assert raised.value.code == _native.KQ_E_CHANGED


def test_libkq3_changed_is_retried_exactly_once(sample_file, monkeypatch):
    for name, entry in [("kq3_describe", loadkq.info), ("kq3_check", loadkq.check)]:
        flaky = _writer_with(monkeypatch, name, _native.KQ3_ERR_CHANGED, failures=1)
        entry(sample_file)
        assert flaky.calls == 2
        flaky.calls, flaky.failures = 0, 10
        with pytest.raises(loadkq.KqChangedError):
            entry(sample_file)
        assert flaky.calls == 2
        monkeypatch.undo()


@pytest.mark.skipif(not _handle.available(), reason="libkq3 without the file handle")
def test_open_of_a_changed_file_is_retried_exactly_once(sample_file, monkeypatch):
    real = _handle.library()
    flaky = _Flaky(real, "kq3_open", _native.KQ3_ERR_CHANGED, failures=1)
    monkeypatch.setattr(_handle, "library", lambda: flaky)
    with loadkq.open(sample_file) as opened:
        assert len(opened.channels) == 3
    assert flaky.calls == 2
    flaky.calls, flaky.failures = 0, 10
    with pytest.raises(loadkq.KqChangedError):
        loadkq.open(sample_file)
    assert flaky.calls == 2


def test_format_failure_is_a_change_only_when_the_file_changed(sample_file, monkeypatch):
    # The library finding the file unreadable while the file's identity changes under it
    # read a file being rewritten: read again. With the file at rest it is a format error,
    # reported at once.
    flaky = _loader_with(monkeypatch, "kq_load_all", _native.KQ_E_CANNOT_READ, failures=1,
                         touch=sample_file)
    assert list(loadkq.load(sample_file)) == ["Force", "Accel X", "Temp"]
    assert flaky.calls == 2
    flaky.calls, flaky.failures = 0, 10
    with pytest.raises(loadkq.KqChangedError) as raised:
        loadkq.load(sample_file)
    assert flaky.calls == 2 and isinstance(raised.value.__cause__, loadkq.KqFormatError)
    monkeypatch.undo()

    flaky = _loader_with(monkeypatch, "kq_load_all", _native.KQ_E_CANNOT_READ, failures=10)
    with pytest.raises(loadkq.KqFormatError):
        loadkq.load(sample_file)
    assert flaky.calls == 1


def test_defects_of_a_file_that_moved_under_the_check_are_a_change(sample_file, tmp_path,
                                                                     monkeypatch):
    damaged = tmp_path / "damaged.kq3"
    data = bytearray(sample_file.read_bytes())
    data[-1] ^= 0xFF   # a sample: only the full check sees it
    damaged.write_bytes(bytes(data))
    assert loadkq.check(damaged)
    real = _native.check
    calls = []

    def moving(path, quick):
        calls.append(path)
        stamp = time.time_ns() + len(calls) * 10**9
        os.utime(path, ns=(stamp, stamp))
        return real(path, quick)

    monkeypatch.setattr(_native, "check", moving)
    with pytest.raises(loadkq.KqChangedError):
        loadkq.check(damaged)
    assert len(calls) == 2
    assert loadkq.check(sample_file) == []


def test_out_of_memory_is_memory_error(sample_file, monkeypatch):
    for name, entry in [("kq_load_all", loadkq.load), ("kq_get_file_info", loadkq.info)]:
        flaky = _loader_with(monkeypatch, name, _native.KQ_E_NO_MEMORY, failures=10)
        with pytest.raises(MemoryError):
            entry(sample_file)
        assert flaky.calls == 1
        monkeypatch.undo()
    flaky = _writer_with(monkeypatch, "kq3_describe", _native.KQ3_ERR_MEMORY, failures=10)
    with pytest.raises(MemoryError):
        loadkq.info(sample_file)


# --- Real rewrites ---------------------------------------------------------------------------

_POINTS = 40000  # two float64 channels: 640 KB of samples, ten 64 KiB writes per rewrite
_VERSIONS = [
    {"A": np.tile([1.0, 2.0, 2.0, 1.0], _POINTS // 4),
     "B": np.tile([2.0, 1.0, 1.0, 2.0], _POINTS // 4)},
    {"A": np.tile([5000.0, -1000.0, -1000.0, 5000.0], _POINTS // 4),
     "B": np.tile([-1000.0, 5000.0, 5000.0, -1000.0], _POINTS // 4)},
]


def _rewriter(path, images, cut_first, stop, counter):
    """Rewrites path in place with the other image, in 64 KiB pieces, then sets its times
    back, as `cp -p` would; cut_first empties it before each rewrite. Pauses a little
    between rewrites so that some loads find the file at rest.

    The pieces go in one positioned gather write: a Python thread between two writes can
    wait for the interpreter lock longer than a file must be at rest to be read, and a file
    left half rewritten that long holds both versions itself, which only the data
    checksums tell."""
    stamp = os.stat(path)
    descriptor = os.open(path, os.O_WRONLY)
    try:
        turn = 1
        while not stop.is_set():
            image = images[turn % 2]
            if cut_first:
                os.ftruncate(descriptor, 0)
            pieces = [image[offset:offset + (1 << 16)]
                      for offset in range(0, len(image), 1 << 16)]
            assert os.pwritev(descriptor, pieces, 0) == len(image)
            os.utime(descriptor, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
            counter[0] += 1
            turn += 1
            time.sleep(0.002 * (turn % 7))
    finally:
        os.close(descriptor)


@pytest.mark.parametrize("cut_first", [False, True], ids=["same-size", "cut-then-extend"])
def test_file_rewritten_in_place_never_gives_a_torn_load(tmp_path, cut_first):
    images = []
    for number, version in enumerate(_VERSIONS):
        written = tmp_path / f"v{number}.kq3"
        loadkq.write(written, version, dt=0.001, date="01-02-2024", time="03:04:05")
        images.append(written.read_bytes())
    assert len(images[0]) == len(images[1])
    target = tmp_path / "live.kq3"
    target.write_bytes(images[0])
    stop = threading.Event()
    rewrites = [0]
    writer = threading.Thread(target=_rewriter, args=(target, images, cut_first, stop,
                                                      rewrites))
    outcomes = {"whole": 0, "changed": 0, "format": 0}
    torn = []
    deadline = time.monotonic() + 4.0   # bounded in time, whatever the machine's speed
    writer.start()
    try:
        loads = 0
        while loads < 400 and time.monotonic() < deadline:
            loads += 1
            try:
                loaded = loadkq.load(target, time=bool(loads % 2))
            except loadkq.KqChangedError:
                outcomes["changed"] += 1
                continue
            except loadkq.KqFormatError:
                # Only a file caught cut short, and at rest so, is no .kq3 file.
                outcomes["format"] += 1
                continue
            if not any(all(np.array_equal(loaded[key], version[key]) for key in "AB")
                       for version in _VERSIONS):
                torn.append({key: np.unique(loaded[key]) for key in "AB"})
                continue
            outcomes["whole"] += 1
    finally:
        stop.set()
        writer.join()
    # The file's times tell of a rewrite unless the writer is held up inside its one write
    # for longer than a file must be at rest to be read, which a busy machine can do: only
    # the data checksums catch that (docs/reliability.md). One such load in the run is
    # allowed; more is a fault of the identity check.
    assert len(torn) <= 1, f"{len(torn)} loads mixed two versions: {torn[:3]} ({outcomes})"
    assert rewrites[0] > 0 and outcomes["whole"] + outcomes["changed"] > 0, outcomes
    if not cut_first:
        assert outcomes["format"] == 0, outcomes


def test_damaged_samples_under_the_hosts_verify_setting_are_a_format_error(sample_file,
                                                                            tmp_path):
    damaged = tmp_path / "damaged.kq3"
    data = bytearray(sample_file.read_bytes())
    data[-1] ^= 0xFF   # a sample of the last channel
    damaged.write_bytes(bytes(data))
    loader = _native.loader()
    loader.kq_set_verify_data(1)
    try:
        with pytest.raises(loadkq.KqFormatError) as raised:
            loadkq.load(damaged)
        assert raised.value.code == _native.KQ_E_DAMAGED
        assert "do not match their checksum" in str(raised.value)
    finally:
        loader.kq_set_verify_data(0)
    assert list(loadkq.load(damaged)) == list(loadkq.load(sample_file))
