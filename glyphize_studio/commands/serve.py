"""`glyphize-studio serve`: the web page and its HTTP interface."""
from __future__ import annotations

import argparse
import sys
from typing import Any

from ..errors import StudioError
from ..numbers import decimal_number, whole_number
from .arguments import checked

MAX_SECONDS = 3600.0
MAX_WORKERS = 1024
MAX_CONNECTIONS = 100_000

SECONDS = checked(decimal_number, what="the time", low=0.0, high=MAX_SECONDS, unit="seconds")


def add_parser(subparsers: Any) -> None:
    parser = subparsers.add_parser(
        "serve",
        help="serve the web page to make emblems",
        description="Serve the web page and its HTTP interface (emblem.svg, emblem.png, "
        "api/places, api/resolve). Ctrl-C or SIGTERM stops it.",
    )
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=checked(whole_number, what="the port", low=0, high=65535), default=8000,
                        help="port to listen on, 1 to 65535; 0 picks a free one (default 8000)")
    parser.add_argument("--allowed-host", action="append", default=[], metavar="NAME",
                        help="a host name the page may be reached by besides the address listened on (repeatable; "
                        "requests naming any other host are refused; \"*\" allows any)")
    parser.add_argument("--workers", type=checked(whole_number, what="the number of workers", low=1, high=MAX_WORKERS),
                        default=None, help="render worker processes (default one per core this process may use)")
    parser.add_argument("--queue", type=checked(whole_number, what="the queue", low=0, high=MAX_CONNECTIONS), default=None,
                        help="requests that may wait for a free worker before the server answers 503 (default 8 per worker)")
    parser.add_argument("--time-limit", type=SECONDS, default=5.0, help="seconds one render may take (default 5, at most 3600)")
    parser.add_argument("--grace", type=SECONDS, default=None,
                        help="seconds the requests in flight get to finish when the server stops; the rest are answered 503 (default the time limit and 1)")
    parser.add_argument("--header-timeout", type=SECONDS, default=10.0,
                        help="seconds a request's line and headers may take to arrive (default 10)")
    parser.add_argument("--idle-timeout", type=SECONDS, default=5.0,
                        help="seconds a kept-alive connection may wait for its next request (default 5)")
    parser.add_argument("--connections", default=1000,
                        type=checked(whole_number, what="the number of connections", low=1, high=MAX_CONNECTIONS),
                        help="open connections each server process holds; past them it answers 503 (default 1000)")


def run(args: argparse.Namespace) -> int:
    from glyphize_studio.web import fronts
    from glyphize_studio.web.security import allowed_hosts
    from glyphize_studio.workers.cores import usable_cpus

    try:
        listener = fronts.bound_socket(args.host, args.port)
    except OSError as error:
        raise StudioError("cannot listen on %s port %d: %s" % (args.host, args.port, error.strerror or error), exit_code=1)
    host, port = listener.sock.getsockname()[:2]
    address = "http://%s:%d/" % ("[%s]" % host if ":" in host else host, port)
    settings = fronts.Settings(
        workers=args.workers or usable_cpus(),
        queue=args.queue,
        time_limit=args.time_limit,
        grace=args.grace,
        head_timeout=args.header_timeout,
        idle_timeout=args.idle_timeout,
        connections=args.connections,
        hosts=None if "*" in args.allowed_host else allowed_hosts(args.host, args.allowed_host),
    )

    def ready() -> None:
        print("glyphize-studio: serving on %s (Ctrl-C to stop)" % address, flush=True)

    try:
        code = fronts.serve(listener, settings, ready)
    finally:
        listener.close()
    if code:
        raise StudioError("a server process stopped unexpectedly or did not stop cleanly", exit_code=1)
    print("glyphize-studio: stopped", file=sys.stderr, flush=True)
    return 0
