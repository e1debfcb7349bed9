"""`glyphize-studio serve`: the web page and its HTTP interface."""
from __future__ import annotations

import argparse
import sys
from typing import Any

from .arguments import positive


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "serve",
        help="serve the web page to make emblems",
        description="Serve the web page and its HTTP interface (emblem.svg, emblem.png, "
        "api/places, api/resolve). Ctrl-C or SIGTERM stops it.",
    )
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=8000, help="port to listen on; 0 picks a free one (default 8000)")
    parser.add_argument("--workers", type=positive(int), default=None, help="render worker processes (default one per core)")
    parser.add_argument("--queue", type=int, default=None, help="requests that may wait for a free worker before the server answers 503 (default 8 per worker)")
    parser.add_argument("--time-limit", type=positive(float), default=5.0, help="seconds one render may take (default 5)")


def run(args: argparse.Namespace) -> int:
    from glyphize_studio.errors import StudioError
    from glyphize_studio.web import fronts

    try:
        sock = fronts.bound_socket(args.host, args.port)
    except OSError as error:
        raise StudioError("cannot listen on %s port %d: %s" % (args.host, args.port, error.strerror or error), exit_code=1)
    host, port = sock.getsockname()[:2]
    address = "http://%s:%d/" % ("[%s]" % host if ":" in host else host, port)

    def ready() -> None:
        print("glyphize-studio: serving on %s (Ctrl-C to stop)" % address, flush=True)

    try:
        code = fronts.serve(sock, args.workers, args.queue, args.time_limit, ready)
    finally:
        sock.close()
    if code:
        raise StudioError("a server process stopped unexpectedly", exit_code=1)
    print("glyphize-studio: stopped", file=sys.stderr, flush=True)
    return 0
