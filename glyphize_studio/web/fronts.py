"""The server processes: one, or several listening at one address.

One server process reads requests and writes answers for about two render
workers before it is the bottleneck, so `--workers N` starts one front
process per two workers, each with its own share of the workers; the kernel
hands each new connection to one of them. With one front it runs in this
process; with more, this process only starts them, waits, and on SIGTERM or
Ctrl-C stops them one by one with SIGTERM.
"""
from __future__ import annotations

import math
import multiprocessing
import os
import signal
import socket
import threading
from typing import Any, Callable, List, Optional, Tuple

WORKERS_PER_FRONT = 2
BACKLOG = 2048


def shares(workers: int) -> List[int]:
    """How many workers each front process gets."""
    fronts = max(1, math.ceil(workers / WORKERS_PER_FRONT))
    return [workers // fronts + (1 if i < workers % fronts else 0) for i in range(fronts)]


def _tcp_socket(host: str) -> socket.socket:
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    # IPPROTO_TCP named, not 0: asyncio turns Nagle's algorithm off only on
    # sockets that say they are TCP, and with it on every answer on a kept-alive
    # connection waits 40 ms for the client's delayed acknowledgement.
    sock = socket.socket(family, socket.SOCK_STREAM, socket.IPPROTO_TCP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    return sock


def bound_socket(host: str, port: int, first: bool = True) -> socket.socket:
    """A TCP socket bound to the address, not yet listening.

    SO_REUSEPORT lets each front process listen on a socket of its own at the
    same address, and the kernel spreads new connections evenly among them.
    The `first` one keeps the port for them (a port 0 becomes a free one),
    after a plain bind has shown that no other server holds it: another
    SO_REUSEPORT server would otherwise share the port silently.
    """
    if first:
        with _tcp_socket(host) as probe:
            probe.bind((host, port))
            port = probe.getsockname()[1]
    sock = _tcp_socket(host)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.bind((host, port))
    except OSError:
        sock.close()
        raise
    return sock


def _already_stopping(number: int, frame: Any) -> None:
    """SIGTERM once the server has stopped: nothing is left to do."""


def serve_here(sock: socket.socket, workers: Optional[int], queue: Optional[int], time_limit: float,
               on_ready: Callable[[], None]) -> None:
    import uvicorn

    from .app import create_app

    config = uvicorn.Config(
        create_app(workers, queue, time_limit, on_ready=on_ready),
        log_level="warning",
        access_log=False,
        lifespan="on",
        timeout_graceful_shutdown=int(time_limit) + 2,
    )
    server = uvicorn.Server(config)
    sock.listen(BACKLOG)
    # uvicorn stops on SIGTERM and Ctrl-C by itself, then raises the signal
    # again for whoever handled it before: here, nobody needs to.
    previous = signal.signal(signal.SIGTERM, _already_stopping)
    try:
        server.run(sockets=[sock])
    except KeyboardInterrupt:
        pass
    finally:
        signal.signal(signal.SIGTERM, previous)


def _front_main(address: Tuple[str, int], workers: int, queue: Optional[int], time_limit: float,
                ready: "multiprocessing.Queue[int]") -> None:
    # Ctrl-C in a terminal reaches the whole process group: keep the fronts
    # out of it, so each is stopped once, by the supervisor's SIGTERM (a
    # second signal would make uvicorn skip the pool's clean-up).
    os.setpgrp()
    with bound_socket(*address, first=False) as sock:
        serve_here(sock, workers, queue, time_limit, on_ready=lambda: ready.put(os.getpid()))


def serve(sock: socket.socket, workers: Optional[int], queue: Optional[int], time_limit: float,
          on_ready: Callable[[], None]) -> int:
    """Serves until SIGTERM or Ctrl-C; 1 when a front process failed."""
    parts = shares(workers or os.cpu_count() or 1)
    if len(parts) == 1:
        serve_here(sock, parts[0], queue, time_limit, on_ready)
        return 0
    context = multiprocessing.get_context("spawn")
    ready: "multiprocessing.Queue[int]" = context.Queue()
    fronts = [
        context.Process(target=_front_main, args=(sock.getsockname()[:2], part, None if queue is None else max(1, queue // len(parts)), time_limit, ready))
        for part in parts
    ]
    stop = threading.Event()
    previous = {number: signal.signal(number, lambda *_: stop.set()) for number in (signal.SIGTERM, signal.SIGINT)}
    try:
        for front in fronts:
            front.start()
        started = 0
        while started < len(fronts) and not stop.is_set():
            try:
                ready.get(timeout=0.2)
                started += 1
            except Exception:  # queue.Empty: check that every front still lives
                if not all(front.is_alive() for front in fronts):
                    break
        if started == len(fronts):
            on_ready()
        while not stop.wait(0.2) and all(front.is_alive() for front in fronts):
            pass
        failed = not stop.is_set()
    finally:
        for front in fronts:
            if front.is_alive():
                front.terminate()
        for front in fronts:
            front.join()
        for number, handler in previous.items():
            signal.signal(number, handler)
    return 1 if failed else 0
