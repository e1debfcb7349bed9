"""The server processes: one, or several listening at one address.

One server process reads requests and writes answers for about two render
workers before it is the bottleneck, so `--workers N` starts one front
process per two workers, each with its own share of the workers; the kernel
hands each new connection to one of them. With one front it runs in this
process; with more, this process only supervises them: a front that dies is
started again, and on SIGTERM or Ctrl-C each is stopped with SIGTERM. A
front ends when this process does, even by SIGKILL (Linux: the parent-death
signal), so that no server is left holding the port.

uvicorn's own supervisor (`uvicorn.supervisors.Multiprocess`) restarts dead
processes too, but every process gets the same settings (here each front
gets its own share of workers), it says neither when they all serve nor how
one ended, and its processes outlive a killed parent.
"""
from __future__ import annotations

import ctypes
import dataclasses
import errno
import math
import multiprocessing
import os
import queue
import signal
import socket
import sys
import threading
import time
from typing import Any, Callable, Dict, FrozenSet, List, Optional, Tuple

WORKERS_PER_FRONT = 2
BACKLOG = 2048
# Descriptors a front keeps for itself: the workers' pipes, files, the loop.
RESERVED_FDS = 128
# How long a stopped front may take past its grace period before it is killed.
STOP_MARGIN = 5.0
# The least time between two starts of one front, so that a front that keeps
# dying does not keep a core busy starting it.
RESTART_PAUSE = 1.0
PR_SET_PDEATHSIG = 1


@dataclasses.dataclass(frozen=True)
class Settings:
    """What `serve` was asked for; `workers` is the number for one front."""

    workers: int
    queue: Optional[int] = None
    time_limit: float = 5.0
    grace: Optional[float] = None
    head_timeout: float = 10.0
    idle_timeout: float = 5.0
    connections: int = 1000
    hosts: Optional[FrozenSet[str]] = None

    @property
    def grace_period(self) -> float:
        """Seconds the requests in flight get to finish when the server stops."""
        return self.time_limit + 1.0 if self.grace is None else self.grace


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


def _reuseport_socket(host: str, port: int) -> socket.socket:
    sock = _tcp_socket(host)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.bind((host, port))
    except OSError:
        sock.close()
        raise
    return sock


def _port_lock(port: int) -> Optional[socket.socket]:
    """Holds the port for this server while the process lives (Linux).

    A name in the abstract Unix socket namespace: only one process can bind
    it, it needs no file, and the kernel lets it go when the process ends,
    however it ends. Between a plain bind that shows the port free and the
    SO_REUSEPORT bind that keeps it, another server could otherwise join the
    port; with the lock it must take first, it cannot.
    """
    if not sys.platform.startswith("linux"):
        return None
    lock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        lock.bind("\0glyphize-studio-port-%d" % port)
    except OSError:
        lock.close()
        raise OSError(errno.EADDRINUSE, os.strerror(errno.EADDRINUSE)) from None
    return lock


@dataclasses.dataclass
class Listener:
    """The bound socket the server listens on, and the lock on its port."""

    sock: socket.socket
    lock: Optional[socket.socket]

    def close(self) -> None:
        self.sock.close()
        if self.lock is not None:
            self.lock.close()


def bound_socket(host: str, port: int) -> Listener:
    """A TCP socket bound to the address, not yet listening.

    SO_REUSEPORT lets each front process listen on a socket of its own at the
    same address, and the kernel spreads new connections evenly among them.
    A plain bind first shows that no other server holds the port (a port 0
    becomes a free one): another SO_REUSEPORT server would otherwise share
    it silently.
    """
    lock = _port_lock(port) if port else None
    try:
        with _tcp_socket(host) as probe:
            probe.bind((host, port))
            port = probe.getsockname()[1]
            if lock is None:
                lock = _port_lock(port)
        return Listener(_reuseport_socket(host, port), lock)
    except OSError:
        if lock is not None:
            lock.close()
        raise


def _already_stopping(number: int, frame: Any) -> None:
    """SIGTERM once the server has stopped: nothing is left to do."""


def _open_files_for(connections: int) -> int:
    """The connections this process can hold, raising its descriptor limit if need be."""
    try:
        import resource
    except ImportError:
        return connections
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = connections + RESERVED_FDS
    if soft != resource.RLIM_INFINITY and soft < wanted:
        soft = wanted if hard == resource.RLIM_INFINITY else min(wanted, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    return connections if soft == resource.RLIM_INFINITY else max(1, min(connections, soft - RESERVED_FDS))


def serve_here(sock: socket.socket, settings: Settings, on_ready: Callable[[], None]) -> int:
    """Serves on `sock` in this process until SIGTERM or Ctrl-C; 1 when it failed."""
    import uvicorn

    from .app import create_app
    from .protocol import bounded
    from .security import MAX_HEAD_BYTES

    app = create_app(settings.workers, settings.queue, settings.time_limit, on_ready=on_ready, hosts=settings.hosts)
    grace = settings.grace_period

    class Server(uvicorn.Server):
        async def shutdown(self, sockets: Optional[List[socket.socket]] = None) -> None:
            app.draining.stop(grace)
            await super().shutdown(sockets)

    config = uvicorn.Config(
        app,
        # h11, not httptools: httptools has no bound on a request's head and
        # parses an endless header line in time growing with its square.
        http=bounded(settings.head_timeout, _open_files_for(settings.connections)),
        h11_max_incomplete_event_size=MAX_HEAD_BYTES,
        timeout_keep_alive=settings.idle_timeout,  # type: ignore[arg-type]
        log_level="error",
        access_log=False,
        lifespan="on",
        # Past the app's own grace period, which answers the rest 503 itself.
        timeout_graceful_shutdown=int(math.ceil(grace)) + 3,
    )
    server = Server(config)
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
    return 0 if server.started and not app.failures else 1


def _end_with(parent: int) -> bool:
    """Asks for SIGTERM when the parent process ends; False when it already has."""
    if sys.platform.startswith("linux"):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    return os.getppid() == parent


def _front_main(parent: int, address: Tuple[str, int], settings: Settings, ready: "multiprocessing.Queue[int]") -> None:
    # Ctrl-C in a terminal reaches the whole process group: keep the fronts
    # out of it, so each is stopped once, by the supervisor's SIGTERM (a
    # second signal would make uvicorn skip the pool's clean-up).
    os.setpgrp()
    if not _end_with(parent):
        return
    with _reuseport_socket(*address) as sock:
        code = serve_here(sock, settings, on_ready=lambda: ready.put(os.getpid()))
    sys.exit(code)


class Fronts:
    """The front processes, one per share of the workers, kept running."""

    def __init__(self, address: Tuple[str, int], settings: Settings, parts: List[int]) -> None:
        self.context = multiprocessing.get_context("spawn")
        self.ready: "multiprocessing.Queue[int]" = self.context.Queue()
        self.address = address
        queue_share = None if settings.queue is None else max(1, settings.queue // len(parts))
        self.settings = [dataclasses.replace(settings, workers=part, queue=queue_share) for part in parts]
        self.processes: List[Any] = [None] * len(parts)
        self.started: List[float] = [0.0] * len(parts)
        self.serving: Dict[int, bool] = {}

    def start(self, slot: int) -> None:
        process = self.context.Process(
            target=_front_main, args=(os.getpid(), self.address, self.settings[slot], self.ready)
        )
        process.start()
        self.processes[slot] = process
        self.started[slot] = time.monotonic()
        self.serving[process.pid or 0] = False

    def note_ready(self, timeout: float) -> None:
        try:
            self.serving[self.ready.get(timeout=timeout)] = True
        except queue.Empty:
            pass

    def all_serving(self) -> bool:
        return all(self.serving.get(p.pid) for p in self.processes)

    def replace_dead(self) -> bool:
        """Starts a front again for each that died; False when one died before it served."""
        for slot, process in enumerate(self.processes):
            if not process.is_alive() and time.monotonic() - self.started[slot] >= RESTART_PAUSE:
                if not self.serving.pop(process.pid, False):
                    return False
                print("glyphize-studio: a server process ended (exit code %s); starting another"
                      % process.exitcode, file=sys.stderr, flush=True)
                self.start(slot)
        return True

    def stop(self, limit: float) -> bool:
        """Stops every front; True when each ended cleanly."""
        for process in self.processes:
            if process is not None and process.is_alive():
                process.terminate()
        clean = True
        deadline = time.monotonic() + limit
        for process in self.processes:
            if process is None:
                continue
            process.join(max(0.0, deadline - time.monotonic()))
            if process.is_alive():
                process.kill()
                process.join()
            clean = clean and process.exitcode == 0
        return clean


def serve(listener: Listener, settings: Settings, on_ready: Callable[[], None]) -> int:
    """Serves until SIGTERM or Ctrl-C; 1 when a front process failed."""
    parts = shares(settings.workers)
    sock = listener.sock
    if len(parts) == 1:
        return serve_here(sock, settings, on_ready)
    fronts = Fronts(sock.getsockname()[:2], settings, parts)
    stop = threading.Event()
    previous = {number: signal.signal(number, lambda *_: stop.set()) for number in (signal.SIGTERM, signal.SIGINT)}
    failed = False
    try:
        for slot in range(len(parts)):
            fronts.start(slot)
        announced = False
        while not stop.is_set():
            fronts.note_ready(0.2)
            if not fronts.replace_dead():
                failed = True
                break
            if not announced and fronts.all_serving():
                announced = True
                on_ready()
    finally:
        clean = fronts.stop(settings.grace_period + STOP_MARGIN)
        for number, handler in previous.items():
            signal.signal(number, handler)
    return 1 if failed or not clean else 0
