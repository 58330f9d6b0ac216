"""Stored integer and float32 samples load as exactly numpy's raw.astype(float64) * scale +
offset (float32: raw.astype(float64)), bit for bit, for every int16 value and extreme int32
values; large loads land in arrays from loadkq._arrays."""

import struct

import numpy as np
import pytest

import loadkq
from loadkq import _arrays

PAIRS = [(1.0, 0.0), (0.1, -0.3), (1.0 / 3.0, 1.0 / 7.0), (500.0 / 32767.0, 0.0),
         (-2.5e-7, 1e6), (123456.789, -9876543.21), (7.450580596923828e-09, 0.1)]
TYPES = {"float32": (2, np.float32), "int32": (3, np.int32), "int16": (4, np.int16)}


def hand_made_file(path, channels):
    """channels: (name, type name, raw array, scale, offset); the bytes as the format says."""
    table_offset = 64
    data_offset = table_offset + 128 * len(channels)
    header = bytearray(64)
    header[0:8] = b"\x89KQ3\r\n\x1a\n"
    struct.pack_into("<II", header, 8, 1, 128)
    header[16:26] = b"01-02-2003"
    header[28:36] = b"04:05:06"
    struct.pack_into("<iiQ", header, 40, len(channels), 1, table_offset)
    table = bytearray()
    data = bytearray()
    for name, type_name, raw, scale, offset in channels:
        entry = bytearray(128)
        entry[0:len(name)] = name.encode()
        struct.pack_into("<dqII", entry, 64, 0.5, raw.size, TYPES[type_name][0], 0)
        struct.pack_into("<ddQ", entry, 88, scale, offset, data_offset + len(data))
        table += entry
        data += raw.astype(np.dtype(TYPES[type_name][1]).newbyteorder("<")).tobytes()
    path.write_bytes(bytes(header + table + data))


def same_bits(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and np.array_equal(
        a.view(np.uint64), b.view(np.uint64))


def test_every_int16_value_equals_the_numpy_formula(tmp_path):
    raw = np.arange(-32768, 32768, dtype=np.int16)
    channels = [(f"I{i}", "int16", raw, s, o) for i, (s, o) in enumerate(PAIRS)]
    path = tmp_path / "int16.kq3"
    hand_made_file(path, channels)
    loaded = loadkq.load(path)
    for name, _, values, scale, offset in channels:
        assert same_bits(loaded[name], values.astype(np.float64) * scale + offset), name


def test_extreme_int32_values_equal_the_numpy_formula(tmp_path):
    rng = np.random.default_rng(11)
    raw = np.concatenate([
        np.array([-2**31, -2**31 + 1, 2**31 - 1, 2**31 - 2, 0, 1, -1, 2**24 + 1], np.int64),
        rng.integers(-2**31, 2**31, 5000)]).astype(np.int32)
    channels = [(f"J{i}", "int32", raw, s, o) for i, (s, o) in enumerate(PAIRS)]
    path = tmp_path / "int32.kq3"
    hand_made_file(path, channels)
    loaded = loadkq.load(path)
    for name, _, values, scale, offset in channels:
        assert same_bits(loaded[name], values.astype(np.float64) * scale + offset), name


def test_float32_widens_like_astype(tmp_path):
    bits = np.random.default_rng(5).integers(0, 2**32, 4099, dtype=np.uint64).astype(np.uint32)
    raw = bits.view(np.float32)
    raw = raw[~np.isnan(raw)]
    path = tmp_path / "float32.kq3"
    hand_made_file(path, [("F", "float32", raw, 1.0, 0.0)])
    assert same_bits(loadkq.load(path)["F"], raw.astype(np.float64))


@pytest.mark.parametrize("count", [0, 1, 1000, (8 << 20) // 8 + 3])
def test_fresh_arrays_are_writable_and_exact(count):
    array = _arrays.empty_float64(count)
    assert array.dtype == np.float64 and array.shape == (count,)
    assert array.flags.writeable and array.flags.c_contiguous
    array[:] = 1.5
    assert np.all(array == 1.5)


def test_large_loads_land_whole(tmp_path):
    samples = np.arange(3 << 20, dtype=np.float64) * 0.25
    path = tmp_path / "large.kq3"
    loadkq.write(path, {"Big": samples, "Small": samples[:10]})
    loaded = loadkq.load(path)
    assert np.array_equal(loaded["Big"], samples)
    assert np.array_equal(loaded["Small"], samples[:10])
