"""Command line: python3 -m loadkq plot FILE [--channels LIST] -o OUT.png"""

import argparse
import sys
import warnings

from ._native import KqError, LoadKqWarning


def _parser():
    parser = argparse.ArgumentParser(prog="python3 -m loadkq",
                                     description="Channels of .kq3 files.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    plot = commands.add_parser("plot", help="draw channels over time into an image",
                               description="Draws channels over time, one axis per unit.")
    plot.add_argument("file", metavar="FILE", help=".kq3 file to read")
    plot.add_argument("-c", "--channels", metavar="LIST",
                      help="comma-separated channel names, in the order to draw (default: all)")
    plot.add_argument("-o", "--output", metavar="OUT", required=True,
                      help="image to write; the format follows the extension (.png, .svg, .pdf)")
    plot.add_argument("--dpi", type=int, default=120, help="resolution (default: 120)")
    return parser


def main(argv=None):
    arguments = _parser().parse_args(argv)
    from . import plot

    with warnings.catch_warnings(record=True) as notices:
        warnings.simplefilter("always", LoadKqWarning)
        try:
            count = plot.plot_file(arguments.file, arguments.output, arguments.channels,
                                   dpi=arguments.dpi)
        except (KqError, OSError, ValueError) as error:
            failure = error
        else:
            failure = None
    for notice in notices:
        print(f"loadkq plot: {notice.message}", file=sys.stderr)
    if failure is not None:
        print(f"loadkq plot: {failure}", file=sys.stderr)
        return 1
    print(f"{arguments.output}: {count} channel{'s' if count != 1 else ''}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
