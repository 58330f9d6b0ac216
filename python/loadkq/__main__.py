"""The loadkq command: `loadkq info FILE...` and `loadkq plot FILE -o OUT.png`."""

import argparse
import sys
import warnings
from collections.abc import Sequence
from typing import Optional

from . import __version__
from ._errors import KqError, LoadKqWarning


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="loadkq", description="Channels of .kq3 files.")
    parser.add_argument("--version", action="version", version=f"loadkq {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    info = commands.add_parser("info", help="describe files: header and channel table",
                               description="Prints the header and the channel table of "
                                           "each file.")
    info.add_argument("files", metavar="FILE", nargs="+", help=".kq3 file to describe")
    plot = commands.add_parser("plot", help="draw channels over time into an image",
                               description="Draws channels over time, one axis per unit.")
    plot.add_argument("file", metavar="FILE", help=".kq3 file to read")
    plot.add_argument("-c", "--channels", metavar="LIST",
                      help="comma-separated channel names, in the order to draw (default: all)")
    plot.add_argument("-o", "--output", metavar="OUT", required=True,
                      help="image to write; the format follows the extension (.png, .svg, .pdf)")
    plot.add_argument("--dpi", type=int, default=120, help="resolution (default: 120)")
    plot.add_argument("--missing", choices=("raise", "warn"), default="raise",
                      help="a name that matches no channel: fail (raise, the default) or "
                           "leave it out with a notice (warn)")
    return parser


def _describe(path: str) -> str:
    from . import _api

    described = _api.info(path)
    when = (described.recorded.isoformat(sep=" ") if described.recorded
            else "no valid recording time")
    count = described.channel_count
    lines = [f"{path}: {count} channel{'s' if count != 1 else ''}, recorded {when}, "
             f"trigger at sample {described.trigger_point}"]
    rows = [("#", "name", "unit", "dt [s]", "points", "type")]
    rows += [(str(index), channel.name, channel.unit, f"{channel.dt:g}", str(channel.points),
              channel.stored_type) for index, channel in enumerate(described.channels)]
    widths = [max(len(row[column]) for row in rows) for column in range(len(rows[0]))]
    for row in rows if count else []:
        cells = [row[0].rjust(widths[0])] + [cell.ljust(width) for cell, width in
                                             zip(row[1:-1], widths[1:-1])] + [row[-1]]
        lines.append("  " + "  ".join(cells))
    return "\n".join(lines)


def _run(arguments: argparse.Namespace) -> int:
    """Runs the command; returns its exit status. Notices go to standard error."""
    prefix = f"loadkq {arguments.command}"
    if arguments.command == "info":
        status = 0
        for number, path in enumerate(arguments.files):
            try:
                text = _describe(path)
            except (KqError, OSError) as error:
                print(f"{prefix}: {error}", file=sys.stderr)
                status = 1
                continue
            print(("\n" if number else "") + text)
        return status

    from . import plot

    try:
        count = plot.plot_file(arguments.file, arguments.output, arguments.channels,
                               dpi=arguments.dpi, missing=arguments.missing)
    except (KqError, OSError, KeyError, ValueError, ImportError) as error:
        print(f"{prefix}: {error}", file=sys.stderr)
        return 1
    print(f"{arguments.output}: {count} channel{'s' if count != 1 else ''}")
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = _parser().parse_args(argv)
    with warnings.catch_warnings(record=True) as notices:
        warnings.simplefilter("always", LoadKqWarning)
        status = _run(arguments)
    for notice in notices:
        print(f"loadkq {arguments.command}: {notice.message}", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
