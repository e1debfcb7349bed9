"""Render worker processes, started with the server.

Each worker imports the drawing code once and then answers one job at a time
over its own pipe. A job that runs past the time limit, or a worker that
dies, costs that worker (it is killed and a new one started), never the
server: the request gets a 5xx with a plain message and every other request
goes on. Requests wait for a free worker in a bounded queue; past it the pool
refuses at once, so the server answers 503 instead of queueing without bound.
"""
from __future__ import annotations

import asyncio
import io
import multiprocessing
import os
import shutil
import signal
import sys
import tempfile
import time
from multiprocessing.connection import Connection
from typing import Any, Callable, Dict, List, Optional, Set, Tuple

Runner = Callable[[Any], Any]
Prepare = Callable[[], None]

# The exit code of the studio's errors that the person's input caused; its
# other errors (a full disk, a missing library) are the server's failures.
BAD_INPUT = 2
# How long a new worker may take to import what it needs and say it is ready.
START_LIMIT = 60.0
# How long a stopping worker gets to leave on its own before it is killed.
STOP_GRACE = 2.0
# How long to wait before starting again a worker that died while starting.
RESTART_PAUSE = 1.0


class PoolBusy(Exception):
    """Every worker is busy and the queue is full: try again shortly."""


class RenderFailed(Exception):
    """A render ended without an image; `status` is the HTTP status to give."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status


class JobError(Exception):
    """The job itself refused its input (raised in the worker, passed on)."""

    def __init__(self, message: str, field: Optional[str], details: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message)
        self.field = field
        self.details: Dict[str, Any] = details or {}


def _worker_main(conn: Connection, runner: Runner, prepare: Optional[Prepare], folder: str) -> None:
    # Ctrl-C reaches the whole process group; the server stops its workers
    # itself, after the requests in flight.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    os.makedirs(folder, exist_ok=True)
    tempfile.tempdir = folder
    # Whatever the drawing code prints stays here: the server's log shows
    # only the server's own lines.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.close(devnull)
    sys.stdout = io.StringIO()
    if prepare is not None:
        prepare()
    conn.send(("ready", os.getpid()))
    while True:
        try:
            job = conn.recv()
        except (EOFError, OSError):
            return
        if job is None:
            return
        sys.stdout = io.StringIO()
        try:
            reply: Tuple[Any, ...] = ("ok", runner(job))
        except Exception as error:  # every failure goes back as a message
            if getattr(error, "exit_code", None) == BAD_INPUT:
                reply = ("refused", str(error), getattr(error, "field", None), getattr(error, "details", {}))
            elif hasattr(error, "exit_code"):
                reply = ("failed", str(error))
            else:
                reply = ("failed", "%s: %s" % (type(error).__name__, error))
        try:
            conn.send(reply)
        except (EOFError, OSError):
            return


class _Worker:
    """One worker process and the server's end of its pipe."""

    def __init__(self, runner: Runner, prepare: Optional[Prepare], folder: str) -> None:
        context = multiprocessing.get_context("spawn")
        self.conn, child = context.Pipe()
        self.folder = folder
        self.process = context.Process(
            target=_worker_main, args=(child, runner, prepare, folder), daemon=True
        )
        self.process.start()
        child.close()

    @property
    def pid(self) -> Optional[int]:
        return self.process.pid

    async def wait_readable(self, timeout: Optional[float]) -> bool:
        """True when the pipe has something (a reply, or the end of it)."""
        if self.conn.poll():
            return True
        loop = asyncio.get_running_loop()
        ready: asyncio.Future[None] = loop.create_future()

        def wake() -> None:
            if not ready.done():
                ready.set_result(None)

        fds = (self.conn.fileno(), self.process.sentinel)
        for fd in fds:
            loop.add_reader(fd, wake)
        try:
            await asyncio.wait_for(ready, timeout)
        except asyncio.TimeoutError:
            return False
        finally:
            for fd in fds:
                loop.remove_reader(fd)
            # uvloop leaves a watched descriptor non-blocking; the pipe is read
            # with blocking calls, which must wait for the rest of a long reply.
            os.set_blocking(self.conn.fileno(), True)
        if self.conn.poll():
            return True
        # Only the sentinel woke us: the process is exiting, and the end of
        # its pipe may show a moment later. Once it is reaped, every one of its
        # descriptors is closed.
        self.process.join(STOP_GRACE)
        return self.conn.poll() or not self.process.is_alive()

    def receive(self) -> Optional[Tuple[Any, ...]]:
        """The reply waiting on the pipe, or None when the worker is gone."""
        try:
            reply: Tuple[Any, ...] = self.conn.recv()
            return reply
        except (EOFError, OSError):
            return None

    def kill(self) -> None:
        if self.process.is_alive():
            self.process.kill()
        self.process.join(STOP_GRACE)
        self.conn.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def ask_to_stop(self) -> None:
        try:
            self.conn.send(None)
        except (EOFError, OSError):
            pass


def _join_all(workers: List[_Worker]) -> None:
    deadline = time.monotonic() + STOP_GRACE
    for worker in workers:
        worker.process.join(max(0.0, deadline - time.monotonic()))
        worker.kill()


class RenderPool:
    """`workers` processes, at most `queue_size` requests waiting for one."""

    def __init__(
        self,
        runner: Runner,
        prepare: Optional[Prepare] = None,
        workers: Optional[int] = None,
        queue_size: Optional[int] = None,
        time_limit: float = 5.0,
    ) -> None:
        self.runner = runner
        self.prepare = prepare
        self.size = workers or os.cpu_count() or 1
        self.queue_size = self.size * 8 if queue_size is None else queue_size
        self.time_limit = time_limit
        self.folder = ""
        # Made in start(), on the loop that serves (Python 3.8 binds a queue
        # to a loop when it is made).
        self._idle: "asyncio.Queue[_Worker]" = None  # type: ignore[assignment]
        self._all: Set[_Worker] = set()
        self._starting: Set["asyncio.Task[None]"] = set()
        self._waiting = 0
        self._serial = 0
        self._closed = False

    def pids(self) -> List[int]:
        return [w.pid for w in self._all if w.pid is not None]

    async def start(self) -> None:
        self.folder = tempfile.mkdtemp(prefix="glyphize-studio-")
        self._idle = asyncio.Queue()
        await asyncio.gather(*(self._add_worker() for _ in range(self.size)))

    async def _add_worker(self) -> None:
        self._serial += 1
        worker = _Worker(self.runner, self.prepare, os.path.join(self.folder, "w%d" % self._serial))
        self._all.add(worker)
        if await worker.wait_readable(START_LIMIT):
            hello = worker.receive()
            if hello is not None and hello[0] == "ready" and not self._closed:
                self._idle.put_nowait(worker)
                return
        self._all.discard(worker)
        worker.kill()
        if not self._closed:
            raise RuntimeError("a render worker could not start")

    async def _add_worker_quietly(self) -> None:
        # A replacement that dies while it starts is tried again, a moment
        # later, so that the pool never shrinks for good.
        while not self._closed:
            try:
                await self._add_worker()
                return
            except RuntimeError as error:
                print("glyphize-studio: %s; trying again" % error, file=sys.stderr)
                await asyncio.sleep(RESTART_PAUSE)

    def _replace(self, worker: _Worker) -> None:
        self._all.discard(worker)
        worker.kill()
        if not self._closed:
            task = asyncio.ensure_future(self._add_worker_quietly())
            self._starting.add(task)
            task.add_done_callback(self._starting.discard)

    async def run(self, job: Any) -> Any:
        """The job's result; raises PoolBusy, RenderFailed or JobError."""
        if self._closed:
            raise RenderFailed(503, "the server is stopping")
        if self._idle.empty() and self._waiting >= self.queue_size:
            raise PoolBusy()
        self._waiting += 1
        try:
            worker = await self._idle.get()
        finally:
            self._waiting -= 1
        try:
            reply = await self._exchange(worker, job)
        except BaseException:
            # Cancelled half-way: the worker's state is unknown.
            self._replace(worker)
            raise
        if reply is None:
            self._replace(worker)
            raise RenderFailed(500, "the render worker stopped during this render; please try again")
        if reply == "late":
            self._replace(worker)
            raise RenderFailed(
                504, "the render took longer than %g s and was stopped" % self.time_limit
            )
        self._idle.put_nowait(worker)
        if reply[0] == "ok":
            return reply[1]
        if reply[0] == "refused":
            raise JobError(reply[1], reply[2], reply[3])
        raise RenderFailed(500, "the render failed: %s" % reply[1])

    async def _exchange(self, worker: _Worker, job: Any) -> Any:
        try:
            worker.conn.send(job)
        except (EOFError, OSError):
            return None
        if not await worker.wait_readable(self.time_limit):
            return "late"
        return worker.receive()

    async def close(self) -> None:
        self._closed = True
        for task in list(self._starting):
            task.cancel()
        workers = list(self._all)
        self._all.clear()
        for worker in workers:
            worker.ask_to_stop()
        await asyncio.get_running_loop().run_in_executor(None, _join_all, workers)
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
