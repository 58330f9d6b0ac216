"""Measurement channels from .kq3 files, through libLoadKq.

    import loadkq
    loadkq.info("run.kq3")                        # counts, names, recording time, per-channel dt
    loadkq.load("run.kq3", "Belt Force, Sled Accel X", time=True)
    loadkq.write("new.kq3", {"A": [1.0, 2.0]}, dt=0.001)
    loadkq.to_dataframe("run.kq3")                # pandas; to_xarray for xarray

Failures reported by the libraries raise KqError with the library's message (a file that
cannot be opened is also an OSError, a missing one a FileNotFoundError); bad arguments raise
ValueError; notices (a name that matches no channel) are issued as LoadKqWarning.
"""

__version__ = "0.1.0"

from ._api import (STORED_TYPES, Channel, Info, check, info, load, load_index, load_range,
                   time_axis, time_channel, write)
from ._errors import (Defect, KqError, KqFileNotFoundError, KqFormatError,
                      KqIsADirectoryError, KqKeyError, KqOpenError, KqPermissionError, KqValueError,
                      LoadKqWarning)
from ._frames import to_dataframe, to_dataframes, to_xarray
from ._handle import Channels, File, OpenChannel, open
from ._stream import StreamChannel, Writer
from ._kernels import derivative, kernel, smooth
from ._native import set_log, version

__all__ = ["Channel", "Channels", "Defect", "File", "OpenChannel", "StreamChannel", "Writer",
           "open", "Info", "KqError", "KqFileNotFoundError", "KqFormatError",
           "KqIsADirectoryError", "KqKeyError", "KqOpenError", "KqPermissionError", "KqValueError",
           "LoadKqWarning",
           "STORED_TYPES", "__version__", "check", "derivative", "info", "kernel", "load",
           "load_index", "load_range", "set_log", "smooth", "time_axis", "time_channel",
           "to_dataframe", "to_dataframes", "to_xarray", "version", "write"]
