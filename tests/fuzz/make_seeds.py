#!/usr/bin/env python3
"""Writes the committed seed inputs of the fuzz targets: small sound .kq3 files for the
targets that read files (corpus/files) and a few tables and lists for the name target
(corpus/names). Run it again only to change the seeds; the outputs are committed."""
import os
import struct
import sys

MAGIC = b"\x89KQ3\r\n\x1a\n"
TYPES = {"float64": (1, "d"), "float32": (2, "f"), "int32": (3, "i"), "int16": (4, "h")}


def crc32c(data, crc=0):
    """CRC-32C (Castagnoli), continuing from the CRC of the bytes before data."""
    crc ^= 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def kq3_file(channels, trigger=1, checksums=False):
    """channels: (name, unit, dt, type, raws, scale, offset); samples follow the table. With
    checksums the header flag is set and every checksum written (docs/format.md)."""
    header = MAGIC + struct.pack("<II12s12siiQII", 1, 128, b"06-12-2006", b"14:05:09",
                                 len(channels), trigger, 64, 1 if checksums else 0, 0)
    table, data = b"", b""
    position = 64 + 128 * len(channels)
    for name, unit, dt, kind, raws, scale, offset in channels:
        code, fmt = TYPES[kind]
        samples = struct.pack("<%d%s" % (len(raws), fmt), *raws)
        entry = struct.pack("<48s16sdqIIddQ16x", name, unit, dt, len(raws), code,
                            crc32c(samples) if checksums else 0, scale, offset,
                            position + len(data))
        if checksums:
            entry = entry[:112] + struct.pack("<I", crc32c(entry)) + entry[116:]
        table += entry
        data += samples
    if checksums:
        header = header[:60] + struct.pack("<I", crc32c(table, crc32c(header)))
    return header + table + data


FILES = {
    "no_channels.kq3": kq3_file([]),
    "one_empty_channel.kq3": kq3_file([(b"Empty", b"V", 0.5, "float64", [], 1.0, 0.0)]),
    "two_channels.kq3": kq3_file([
        (b"Alpha", b"g", 0.001, "float64", [0.0, 1.5, -2.25], 1.0, 0.0),
        (b"Beta", b"mm", 0.001, "int16", [-32767, 0, 32767], 0.01, 1.0)], trigger=2),
    "every_type.kq3": kq3_file([
        (b"Sled Accel X", b"g", 0.0001, "float64", [1.0, float("nan"), float("inf")], 1.0, 0.0),
        (b"Seat Angle", b"deg", 0.001, "float32", [0.5, 0.25], 1.0, 0.0),
        (b"StrainGauge_01", b"ustrain", 0.0005, "int32", [-5, 7, 2147483647], 0.001, 2.0),
        (b"Belt Force", b"kN", 0.0001, "int16", [1, 2, 3, 4], 0.5, -1.0)], trigger=101),
    "awkward_names.kq3": kq3_file([
        (b"A", b"", 1.0, "float64", [1.0], 1.0, 0.0),
        (b"A", b"", 2.0, "float64", [2.0, 3.0], 1.0, 0.0),
        (b" B ", b"", 3.0, "float32", [4.0], 1.0, 0.0),
        (b"C,D", b"", 4.0, "int16", [5], 1.0, 0.0),
        (b"", b"", 5.0, "float64", [6.0], 1.0, 0.0)], trigger=-3),
    "checksums.kq3": kq3_file([
        (b"Sled Accel X", b"g", 0.0001, "float64", [1.0, -0.5, 2.0], 1.0, 0.0),
        (b"Seat Angle", b"deg", 0.001, "float32", [0.5, 0.25], 1.0, 0.0),
        (b"StrainGauge_01", b"ustrain", 0.0005, "int32", [-5, 7, 2147483647], 0.001, 2.0),
        (b"Belt Force", b"kN", 0.0001, "int16", [1, 2, 3, 4], 0.5, -1.0)], checksums=True),
}

# Name target: locale byte, channel count, range bounds, names ended by zero bytes, the list.
NAMES = {
    "plain.bin": b"\x00\x03\x00\x02" + b"A\0B\0C\0" + b"C , A,A,,nope",
    "utf8.bin": b"\x01\x02\xff\x01" + "Temp \u00b0C\0Druck\0".encode() + " Druck,\u00b0C,".encode(),
    "spaces.bin": b"\x00\x02\x05\x03" + b" A\0A \0" + b"\t A \r\n, A ,A",
}


def main(root):
    for folder, inputs in (("files", FILES), ("names", NAMES)):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, content in inputs.items():
            with open(os.path.join(root, folder, name), "wb") as out:
                out.write(content)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
