"""Measurement channels from .kq3 files, through libLoadKq.

    import loadkq
    loadkq.info("run.kq3")                        # counts, names, recording time, per-channel dt
    loadkq.load("run.kq3", "Belt Force, Sled Accel X", time=True)
    loadkq.write("new.kq3", {"A": [1.0, 2.0]}, dt=0.001)
    loadkq.to_dataframe("run.kq3")                # pandas; to_xarray for xarray
    with loadkq.open("run.kq3") as f:             # one handle: slices, time windows, chunks
        f.channels["Belt Force"][1000:2000]
    with loadkq.Writer("new.kq3", [loadkq.StreamChannel("A", dt=0.001)]) as w:
        w.append("A", [1.0, 2.0])                 # the file appears when the block ends
    loadkq.check("run.kq3")                       # [] for a sound file, else its defect
    loadkq.convert("run.kq3", "run.h5")           # kq3 convert: WAV, FLAC, EDF, BDF, HDF5, .mat

Failures reported by the libraries raise KqError with the library's message (a file that
cannot be opened or written is also an OSError, a missing one a FileNotFoundError); bad
arguments raise ValueError; a requested name that matches no channel raises KeyError with
its close matches (missing="warn" issues the library's notice as a LoadKqWarning instead).
A file that changes while it is read is read once more; if it changes again the call raises
KqChangedError, never a format error; the library running out of memory raises MemoryError.
xr.open_dataset(path, engine="loadkq") opens a file lazily (loadkq.xarray_backend).
"""

__version__ = "0.1.0"

from ._api import (STORED_TYPES, Channel, Info, check, info, load, load_index, load_range,
                   time_axis, time_channel, write)
from ._convert import convert
from ._errors import (Defect, KqChangedError, KqError, KqFileNotFoundError, KqFormatError,
                      KqIsADirectoryError, KqKeyError, KqOpenError, KqPermissionError, KqValueError,
                      LoadKqWarning)
from ._frames import to_dataframe, to_dataframes, to_xarray
from ._handle import Channels, File, OpenChannel, open
from ._stream import StreamChannel, Writer
from ._kernels import derivative, kernel, smooth
from ._native import set_log, version

# loadkq.open is left out: `from loadkq import *` would hide the built-in open.
__all__ = ["Channel", "Channels", "Defect", "File", "OpenChannel", "StreamChannel", "Writer",
           "Info", "KqChangedError", "KqError", "KqFileNotFoundError", "KqFormatError",
           "KqIsADirectoryError", "KqKeyError", "KqOpenError", "KqPermissionError", "KqValueError",
           "LoadKqWarning",
           "STORED_TYPES", "__version__", "check", "convert", "derivative", "info", "kernel", "load",
           "load_index", "load_range", "set_log", "smooth", "time_axis", "time_channel",
           "to_dataframe", "to_dataframes", "to_xarray", "version", "write"]
