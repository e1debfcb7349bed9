"""Render worker processes, started with the server.

Each worker imports the drawing code once and then answers one job at a time
(workers/process.py). A job that runs past the time limit, a worker that
stalls while it sends its reply, or one that dies, costs that worker (it is
killed and a new one started), never the server: the request gets a 5xx with
a plain message and every other request goes on. Replies are read by the
event loop as they arrive, so one slow reply holds up nothing else, and the
limit covers the whole reply. A worker that dies while idle is seen at once
(the loop watches every worker's exit) and replaced before a request reaches
it. Requests wait for a free worker in a bounded queue; past it the pool
refuses at once, so the server answers 503 instead of queueing without bound.
"""
from __future__ import annotations

import asyncio
import os
import shutil
import sys
import tempfile
import time
from collections import deque
from typing import Any, Callable, Deque, Dict, List, Optional, Set

from glyphize_studio.workers.cores import usable_cpus
from glyphize_studio.workers.errors import described
from glyphize_studio.workers.process import READY, STOP_GRACE, Reply, Worker, start_context

Runner = Callable[[Any], Any]
Prepare = Callable[[], None]

# The exit code of the studio's errors that the person's input caused; its
# other errors (a full disk, a missing library) are the server's failures.
BAD_INPUT = 2
# How long a new worker may take to import what it needs and say it is ready.
START_LIMIT = 60.0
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
    """The job itself refused its input (raised in the worker, passed on):
    its message, the field it concerns and any details for the answer."""

    def __init__(self, message: str, field: Optional[str], details: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message)
        self.field = field
        self.details: Dict[str, Any] = dict(details or {})


def _failure(error: BaseException) -> Exception:
    """What the caller gets for an exception the job raised in the worker."""
    exit_code = getattr(error, "exit_code", None)
    if exit_code == BAD_INPUT:
        return JobError(str(error), getattr(error, "field", None), getattr(error, "details", None))
    if exit_code is not None:
        return RenderFailed(500, "the render failed: %s" % error)
    return RenderFailed(500, "the render failed: %s" % described(error))


class _Watched:
    """A worker as the pool's event loop watches it."""

    def __init__(self, worker: Worker) -> None:
        self.worker = worker
        self.reply: "Optional[asyncio.Future[Optional[Reply]]]" = None  # awaited now
        self.dead = False
        self.watched = False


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
        self.size = workers or usable_cpus()
        self.queue_size = self.size * 8 if queue_size is None else queue_size
        self.time_limit = time_limit
        self.folder = ""
        self._context = start_context()
        self._loop: Optional[asyncio.AbstractEventLoop] = None
        self._all: Set[_Watched] = set()
        self._idle: Deque[_Watched] = deque()
        self._waiters: "Deque[asyncio.Future[_Watched]]" = deque()
        self._starting: Set["asyncio.Task[None]"] = set()
        self._waiting = 0
        self._serial = 0
        self._closed = False

    def pids(self) -> List[int]:
        return [w.worker.pid for w in self._all]

    async def start(self) -> None:
        self.folder = tempfile.mkdtemp(prefix="glyphize-studio-")
        self._loop = asyncio.get_running_loop()
        await asyncio.gather(*(self._add_worker() for _ in range(self.size)))

    # -- watching the workers ----------------------------------------------
    def _spawn(self) -> _Watched:
        assert self._loop is not None
        self._serial += 1
        watched = _Watched(Worker(self._context, self.runner, os.path.join(self.folder, "w%d" % self._serial),
                                  self.prepare))
        self._all.add(watched)
        self._loop.add_reader(watched.worker.fileno, self._on_readable, watched)
        self._loop.add_reader(watched.worker.sentinel, self._on_exit, watched)
        watched.watched = True
        return watched

    def _unwatch(self, watched: _Watched) -> None:
        if watched.watched and self._loop is not None:
            watched.watched = False
            self._loop.remove_reader(watched.worker.fileno)
            self._loop.remove_reader(watched.worker.sentinel)

    def _take(self, watched: _Watched) -> bool:
        """Hands over a reply that arrived; True when the pipe has ended."""
        replies, ended = watched.worker.read()
        if replies and watched.reply is not None and not watched.reply.done():
            watched.reply.set_result(replies[0])
        return ended

    def _on_readable(self, watched: _Watched) -> None:
        if self._take(watched):
            self._on_exit(watched)

    def _on_exit(self, watched: _Watched) -> None:
        self._take(watched)  # a whole reply sent before it went is still in the pipe
        watched.dead = True
        self._unwatch(watched)
        if watched.reply is not None and not watched.reply.done():
            watched.reply.set_result(None)
        elif watched in self._idle:
            self._idle.remove(watched)
            self._replace(watched)

    async def _await_reply(self, watched: _Watched, limit: float) -> "Optional[Reply] | str":
        """The worker's next reply; None when it died, "late" past `limit`."""
        assert self._loop is not None
        if watched.dead:
            return None
        watched.reply = self._loop.create_future()
        try:
            return await asyncio.wait_for(watched.reply, limit)
        except asyncio.TimeoutError:
            return "late"
        finally:
            watched.reply = None

    # -- starting and replacing --------------------------------------------
    async def _add_worker(self) -> None:
        watched = self._spawn()
        try:
            hello = await self._await_reply(watched, START_LIMIT)
        except BaseException:
            self._discard(watched)
            raise
        if isinstance(hello, tuple) and hello[0] == READY and not watched.dead and not self._closed:
            self._release(watched)
            return
        self._discard(watched)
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

    def _discard(self, watched: _Watched) -> None:
        self._unwatch(watched)
        self._all.discard(watched)
        watched.worker.close()

    def _replace(self, watched: _Watched) -> None:
        self._discard(watched)
        if not self._closed:
            task = asyncio.ensure_future(self._add_worker_quietly())
            self._starting.add(task)
            task.add_done_callback(self._starting.discard)

    # -- handing workers out -----------------------------------------------
    def _release(self, watched: _Watched) -> None:
        if watched.dead or self._closed:
            self._replace(watched)
            return
        while self._waiters:
            waiter = self._waiters.popleft()
            if not waiter.done():
                waiter.set_result(watched)
                return
        self._idle.append(watched)

    async def _acquire(self) -> _Watched:
        assert self._loop is not None
        while True:
            if self._idle:
                watched = self._idle.popleft()
            else:
                waiter: "asyncio.Future[_Watched]" = self._loop.create_future()
                self._waiters.append(waiter)
                self._waiting += 1
                try:
                    watched = await waiter
                except BaseException:
                    if waiter.done() and not waiter.cancelled():
                        self._release(waiter.result())
                    raise
                finally:
                    self._waiting -= 1
            if not watched.dead and watched.worker.exited():
                # Died a moment ago: its exit has not reached the loop yet.
                self._on_exit(watched)
                self._replace(watched)
            if not watched.dead:
                return watched

    async def run(self, job: Any) -> Any:
        """The job's result; raises PoolBusy, RenderFailed or JobError."""
        if self._closed:
            raise RenderFailed(503, "the server is stopping")
        if not self._idle and self._waiting >= self.queue_size:
            raise PoolBusy()
        watched = await self._acquire()
        try:
            reply = await self._exchange(watched, job)
        except BaseException:
            # Cancelled half-way: the worker's state is unknown.
            self._replace(watched)
            raise
        if reply is None:
            self._replace(watched)
            if self._closed:
                raise RenderFailed(503, "the server is stopping")
            raise RenderFailed(500, "the render worker stopped during this render; please try again")
        if reply == "late":
            self._replace(watched)
            raise RenderFailed(504, "the render took longer than %g s and was stopped" % self.time_limit)
        self._release(watched)
        _, ok, value = reply
        if ok:
            return value
        raise _failure(value)

    async def _exchange(self, watched: _Watched, job: Any) -> "Optional[Reply] | str":
        if not watched.worker.send([(0, job)]):
            return None
        return await self._await_reply(watched, self.time_limit)

    async def close(self) -> None:
        """Stops every worker, closes each pipe once and removes the folder;
        safe while replacements are starting."""
        self._closed = True
        starting = list(self._starting)
        for task in starting:
            task.cancel()
        await asyncio.gather(*starting, return_exceptions=True)
        for waiter in self._waiters:
            if not waiter.done():
                waiter.cancel()
        watched_all = list(self._all)
        self._all.clear()
        self._idle.clear()
        for watched in watched_all:
            self._unwatch(watched)
            if watched.reply is not None and not watched.reply.done():
                watched.reply.set_result(None)
            watched.worker.ask_to_stop()
        await asyncio.get_running_loop().run_in_executor(None, _close_all, [w.worker for w in watched_all])
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)


def _close_all(workers: List[Worker]) -> None:
    deadline = time.monotonic() + STOP_GRACE
    for worker in workers:
        worker.close(grace=max(0.0, deadline - time.monotonic()))
