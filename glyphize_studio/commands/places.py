"""`glyphize-studio places QUERY [--limit N]`: towns matching a name."""
import argparse
from typing import Any

from ..numbers import whole_number
from .arguments import checked

# More towns than anyone reads in a list; the search asks the index for four times as many.
MAX_LIMIT = 10_000


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "places",
        help="list the towns that match a name",
        description="The towns whose names match or start with QUERY, best first, one a line: name, "
        "region, country code, latitude, longitude, time zone, label (separated by tabs). The label "
        "finds that town again.",
    )
    parser.add_argument("query", metavar="QUERY", nargs="?", help='a town, in any script, with its region or country if you like: "Paris", '
                        '"Paris, Texas", "Boston, MA, USA", "Berlin, Deutschland", "東京"')
    parser.add_argument("--limit", type=checked(whole_number, what="the limit", low=1, high=MAX_LIMIT), default=10,
                        metavar="N", help="at most N towns (default 10)")
    parser.add_argument("--rebuild-index", action="store_true", help="build the gazetteer's index afresh first")


def run(args: argparse.Namespace) -> int:
    from .. import places
    from ..errors import StudioError

    if args.rebuild_index:
        print("index rebuilt at %s" % places.rebuild_index())
        if args.query is None:
            return 0
    if args.query is None or not args.query.strip():
        raise StudioError("give a town to look for, for example: glyphize-studio places \"Paris, FR\"", field="place")
    found = places.search(args.query, limit=args.limit)
    if not found:
        places.find_one(args.query)  # raises, with suggestions
    for place in found:
        print("\t".join((place.name, place.region, place.country, "%.5f" % place.latitude,
                         "%.5f" % place.longitude, place.timezone, place.label())))
    return 0
