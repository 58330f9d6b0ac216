"""Measurement channels from .kq3 files, through libLoadKq.

    import loadkq
    loadkq.info("run.kq3")                        # counts, names, recording time, dt
    loadkq.load("run.kq3", "Belt Force, Sled Accel X", time=True)
    loadkq.write("new.kq3", {"A": [1.0, 2.0]}, dt=0.001)

Failures reported by the library raise KqError with the library's message; notices (a name
that matches no channel) are issued as LoadKqWarning.
"""

from ._api import STORED_TYPES, Info, info, load, load_index, load_range, write
from ._native import KqError, LoadKqWarning, version

__all__ = ["Info", "KqError", "LoadKqWarning", "STORED_TYPES", "info", "load", "load_index",
           "load_range", "version", "write"]
