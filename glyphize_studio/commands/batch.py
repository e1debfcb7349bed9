"""`glyphize-studio batch`: one image per row of a CSV file."""
import argparse
import os
import signal
import sys
import threading
from typing import Any

from ..numbers import DEFAULT_PNG_SIZE, png_size, whole_number
from ..workers.cores import usable_cpus

FORMATS = ("svg", "png", "both")


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "batch",
        help="draw one emblem per row of a CSV file",
        description="Draw one emblem per row of FILE.csv into DIR. Columns: place, or lat and lon; "
        "when (the local time, as for draw); optional zone, calendar (julian or gregorian), first, last, "
        "and file (the name to write, default the module's own). Files already in DIR are kept unless --force, so running the same "
        "command again finishes a stopped batch. Failed rows are listed in DIR/failures.csv; "
        "DIR/index.html shows every image.",
    )
    parser.add_argument("csv", metavar="FILE.csv", help="the rows to draw; the first line names the columns")
    parser.add_argument("--out", metavar="DIR", required=True,
                        help="the folder to write in (made if missing), or an fsspec URL such as s3://bucket/prefix "
                        "(needs Python 3.10+ and glyphize[remote], and the store's filesystem package)")
    parser.add_argument("--jobs", metavar="N", help="worker processes (default: one per core, %d here)" % usable_cpus())
    parser.add_argument("--format", choices=FORMATS, default="svg", help="the files of each row (default svg)")
    parser.add_argument("--size", metavar="PX", help="PNG width and height in pixels (default %d)" % DEFAULT_PNG_SIZE)
    parser.add_argument("--force", action="store_true", help="draw again the files already there")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run the rows on the Dask cluster of this scheduler (tcp://HOST:PORT; DIR must be a "
                        "folder every worker reaches at the same path), or on a local one of N workers (local:N); "
                        "needs Python 3.10+ and glyphize[cluster]")


def _stop_on_sigterm() -> None:
    """A `kill` of the batch ends it as Ctrl-C does, leaving no partial file."""
    def interrupt(signum: int, frame: Any) -> None:
        raise KeyboardInterrupt

    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGTERM, interrupt)


def run(args: argparse.Namespace) -> int:
    from ..batch.run import Options, run_batch

    engine = None
    if args.scheduler is not None:
        from ..batch import cluster

        cluster.check_available()
        engine = cluster.engine(args.scheduler)

    options = Options(
        csv_path=args.csv,
        folder=args.out,
        jobs=usable_cpus() if args.jobs is None else whole_number(args.jobs, "--jobs", 1, 1024),
        image_format=args.format,
        force=args.force,
        size=png_size(args.size),
    )
    previous = signal.getsignal(signal.SIGTERM)
    _stop_on_sigterm()
    try:
        totals = run_batch(options, engine)
    except KeyboardInterrupt:
        print("glyphize-studio: interrupted: the images written are whole; run the same command "
              "again to draw the rest", file=sys.stderr)
        return 130
    finally:
        if threading.current_thread() is threading.main_thread():
            signal.signal(signal.SIGTERM, previous)
    print("%s → %s" % (totals.line(), os.path.join(args.out, "index.html")))
    if totals.failed:
        print("glyphize-studio: error: %d row%s failed: see %s" % (
            totals.failed, "" if totals.failed == 1 else "s", os.path.join(args.out, "failures.csv")),
            file=sys.stderr)
        return 1
    return 0
