"""`glyphize-studio draw`: one emblem, as SVG or PNG."""
import argparse
import os
import sys
from typing import Any

from ..errors import StudioError
from ..numbers import DEFAULT_PNG_SIZE, png_size

FORMATS = {".svg": "svg", ".png": "png"}


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "draw",
        help="draw one emblem",
        description="Draw the emblem for a place and a moment, with the names of a person or the "
        "place's plus code. --when is the local clock time at the place, in the place's own time "
        "zone with its historical rules (before the zone's first standard time, the place's own "
        "local mean time); an offset or Z in the text makes it absolute; --zone names the zone "
        "instead. A date alone is drawn at local noon. Dates before 1582-10-15 are Julian.",
    )
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--place", metavar="QUERY", help='a town: "Paris, FR", "Paris, Texas"')
    where.add_argument("--at", metavar="LAT,LON", help="decimal degrees, north and east positive "
                       "(a negative latitude as --at=-33.87,151.21)")
    parser.add_argument("--when", metavar='"YYYY-MM-DD HH:MM[:SS]"', help='the local time, also "1990-5-17 2:30 PM", '
                        '"-0043-03-15 12:00" or "0044-03-15 BC 12:00" (default: now)')
    parser.add_argument("--calendar", type=str.lower, choices=("julian", "gregorian"), help="the calendar of the date (default: "
                        "Julian before 1582-10-15, Gregorian from it)")
    parser.add_argument("--zone", metavar="ZONE", help="an IANA time zone, such as Europe/Paris")
    parser.add_argument("--first", metavar="FIRST", help="first name (with --last)")
    parser.add_argument("--last", metavar="LAST", help="last name (with --first)")
    parser.add_argument("-o", "--output", metavar="FILE", help="FILE.svg or FILE.png (default: the "
                        "module's own name, Last_First.svg or <plus code>-<epoch>.svg)")
    parser.add_argument("--size", metavar="PX", help="PNG width and height in pixels (default %d)" % DEFAULT_PNG_SIZE)
    parser.add_argument("-v", "--verbose", action="store_true", help="show the data versions and the module's progress lines")
    parser.add_argument("--explain", action="store_true", help="after the summary line, a table of the "
                        "ring's eight points from the inside out: sign, degree and ecliptic longitude")


def _output(args: argparse.Namespace, default_name: str) -> str:
    path = args.output
    if path is None:
        return default_name
    if path.endswith(os.sep) or os.path.isdir(path):
        return os.path.join(path, default_name)
    return path


def _format(path: str) -> str:
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMATS:
        raise StudioError("cannot write %r: the file name must end in .svg or .png" % path, field="file")
    return FORMATS[extension]


def _request(args: argparse.Namespace) -> Any:
    from ..emblem import EmblemRequest

    lat = lon = None
    if args.at is not None:
        if args.at.count(",") != 1:
            raise StudioError("the coordinates are a latitude and a longitude with a comma between, "
                              "for example \"48.8584,2.2945\"", field="lat")
        lat, lon = args.at.split(",")
    return EmblemRequest(place=args.place, lat=lat, lon=lon, when=args.when, zone=args.zone,
                         first=args.first, last=args.last, calendar=args.calendar)


def run(args: argparse.Namespace) -> int:
    from ..emblem import resolve
    from ..extension import render_svg
    from ..render import svg_to_png, write_atomically

    size = png_size(args.size)
    if args.output is not None and not (args.output.endswith(os.sep) or os.path.isdir(args.output)):
        _format(args.output)  # refuse a bad name before any work
    emblem = resolve(_request(args))
    for note in emblem.name_notes:
        print("glyphize-studio: %s" % note, file=sys.stderr)
    for warning in emblem.warnings:
        print("glyphize-studio: warning: %s" % warning, file=sys.stderr)
    path = _output(args, emblem.file_name)
    kind = _format(path)
    progress = (lambda line: print(line, file=sys.stderr)) if args.verbose else None
    if args.verbose:
        for name, version in emblem.summary()["data"].items():  # type: ignore[union-attr]
            print("glyphize-studio: %s data: %s" % (name, version), file=sys.stderr)
    data = render_svg(emblem, progress=progress)
    if kind == "png":
        data = svg_to_png(data, size)
    write_atomically(path, data)
    print("%s → %s" % (emblem.describe(), path))
    if args.explain:
        from ..positions import positions_table

        print(positions_table(emblem.positions))
    return 0
