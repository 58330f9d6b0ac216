"""convert: the kq3 tool's `kq3 convert`, run as a subprocess.

The conversions live in one place, the tool; the package runs it rather than keeping a second
copy of every format's mapping. The tool is looked for beside the package's libraries (an
installed tree puts it in the bin folder next to their lib folder), then named by KQ3_TOOL,
then on PATH.
"""

import os
import shutil
import subprocess
from collections.abc import Sequence
from typing import Optional, Union

from . import _native
from ._errors import KqError, KqValueError, open_error

PathLike = Union[str, "os.PathLike[str]"]

# The tool's exit status for arguments that make no sense (1 is a file that cannot be used).
_EXIT_USAGE = 2

_TOOL_NAME = "kq3"


def _beside_libraries() -> list[str]:
    """Where an installed or built tree keeps kq3 relative to the libraries' folder."""
    dirs = list(_native._installed_dirs())
    try:
        _native.loader()
    except OSError:
        pass
    if _native._loader_path is not None and os.sep in _native._loader_path:
        dirs.insert(0, os.path.dirname(os.path.abspath(_native._loader_path)))
    candidates = []
    for directory in dirs:
        candidates.append(os.path.join(directory, _TOOL_NAME))
        candidates.append(os.path.normpath(os.path.join(directory, os.pardir, "bin", _TOOL_NAME)))
        # A multiarch folder such as /usr/lib/x86_64-linux-gnu.
        if os.path.basename(os.path.dirname(directory)) == "lib":
            candidates.append(os.path.normpath(
                os.path.join(directory, os.pardir, os.pardir, "bin", _TOOL_NAME)))
    return candidates


def _is_tool(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)


def tool_path() -> str:
    """The kq3 tool that convert runs; OSError saying how to get it when there is none."""
    for candidate in _beside_libraries():
        if _is_tool(candidate):
            return candidate
    named = os.environ.get("KQ3_TOOL")
    if named:
        if _is_tool(named):
            return named
        raise OSError(f"KQ3_TOOL={named}: not an executable file; set KQ3_TOOL to the kq3 "
                      "tool built with the libraries (bin/kq3 of the build or install tree)")
    found = shutil.which(_TOOL_NAME)
    if found:
        return found
    raise OSError("the kq3 tool was not found (not beside libLoadKq, KQ3_TOOL unset, not on "
                  "PATH); it is built and installed with the libraries (cmake --install), or "
                  "set KQ3_TOOL to its path")


def _list(value: Union[str, Sequence[str]]) -> str:
    return value if isinstance(value, str) else ",".join(value)


def _options(from_format: Optional[str], to_format: Optional[str],
             channels: Union[str, Sequence[str], None], names: Union[str, Sequence[str], None],
             raw_counts: bool, sample_format: Optional[str], keep_stored: bool,
             dt: Optional[float], mat_version: Union[str, float, None], time: bool,
             split_rates: bool) -> list[str]:
    arguments: list[str] = []
    for option, text in (("--from", from_format), ("--to", to_format),
                         ("--sample-format", sample_format)):
        if text is not None:
            arguments += [option, text]
    for option, listed in (("--channels", channels), ("--names", names)):
        if listed is not None:
            arguments += [option, _list(listed)]
    if dt is not None:
        arguments += ["--dt", repr(float(dt))]
    if mat_version is not None:
        arguments += ["--mat-version", str(mat_version)]
    for option, flag in (("--raw-counts", raw_counts), ("--keep-stored", keep_stored),
                         ("--time", time), ("--split-rates", split_rates)):
        if flag:
            arguments.append(option)
    return arguments


def _failure(status: int, stderr: str, source: str, destination: str) -> Exception:
    lines = [line[len("kq3: "):] if line.startswith("kq3: ") else line
             for line in stderr.splitlines() if line.strip()]
    message = lines[-1] if lines else f"kq3 convert failed (exit status {status})"
    if status == _EXIT_USAGE:
        return KqValueError(message, lines)
    # A file that cannot be opened or created is an OSError, as it is for the rest of the
    # package; the tool has said which.
    for path, checked in ((source, source),
                          (destination, os.path.dirname(os.path.abspath(destination)))):
        try:
            os.stat(checked)
        except OSError as error:
            return open_error(message, error.errno or 0, path, lines)
    return KqError(message, lines)


def convert(source: PathLike, destination: PathLike, *, from_format: Optional[str] = None,
            to_format: Optional[str] = None, channels: Union[str, Sequence[str], None] = None,
            names: Union[str, Sequence[str], None] = None, raw_counts: bool = False,
            sample_format: Optional[str] = None, keep_stored: bool = False,
            dt: Optional[float] = None, mat_version: Union[str, float, None] = None,
            time: bool = False, split_rates: bool = False) -> list[str]:
    """Converts source to destination with `kq3 convert`; one side is a .kq3 file, the other
    WAV/FLAC/AIFF (and the rest libsndfile writes), EDF/BDF, HDF5 or .mat.

    Formats come from the extensions unless from_format/to_format name them ("wav", "edf",
    "hdf5", "mat", "kq3", ...). The keywords are the tool's options:
      channels      convert only these channels of source, in this order (a list or "a,b")
      names         names for a sound file's channels (default ch1, ch2, ...)
      raw_counts    sound in: PCM counts as the values (scale 1)
      sample_format sound out: "float" (default), "double", "pcm16", "pcm24" or "pcm32"
      keep_stored   HDF5 out: datasets of the stored type, scale and offset as attributes
      dt            HDF5/.mat in: the sample interval of datasets that carry none
      mat_version   .mat out: "5" (default) or "7.3"
      time          .mat out: a time vector for each channel
      split_rates   sound out: one file per sample interval, DESTINATION_RATEHz.EXT
    docs/convert.md gives each format's mapping: what is exact, what is rounded, what is left
    out. Returns the tool's notes (what was changed, rounded or left out), one a line.

    The destination appears only when it is complete. A source that cannot be opened raises
    an OSError (FileNotFoundError when missing); a damaged one KqError with the tool's line,
    which names the file; options that make no sense KqValueError. No kq3 tool: OSError.
    """
    source_text = os.fspath(source)
    destination_text = os.fspath(destination)
    command = [tool_path(), "convert"]
    command += _options(from_format, to_format, channels, names, raw_counts, sample_format,
                        keep_stored, dt, mat_version, time, split_rates)
    # "--" so that a path starting with "-" is a path, not an option.
    command += ["--", source_text, destination_text]
    finished = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace", check=False)
    if finished.returncode != 0:
        raise _failure(finished.returncode, finished.stderr, source_text, destination_text)
    return [line for line in finished.stdout.splitlines() if line.strip()]
