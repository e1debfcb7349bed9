"""A pool of worker processes that survives a killed worker.

Each worker holds at most `depth` tasks at a time, so the parent always knows
which tasks a dead worker took with it: those are handed to a fresh worker
once more (`retries`), then reported as lost. Results come back in task
order; tasks are only sent out while fewer than `window` are waiting to be
handed back, so memory stays flat however long the input is and however slow
one task is.

Workers ignore SIGINT: Ctrl-C reaches the parent, which stops them all. Each
worker's temporary files go into its own folder inside one the parent owns
and removes, so even a worker killed mid-task leaves nothing behind.
"""
from __future__ import annotations

import multiprocessing
import multiprocessing.connection
import os
import shutil
import signal
import tempfile
from collections import deque
from dataclasses import dataclass, field
from typing import Any, Callable, Deque, Dict, Generic, Iterable, Iterator, List, Optional, Sequence, Tuple, TypeVar

Task = TypeVar("Task")
Value = TypeVar("Value")

# How long a worker gets to leave on its own once told to stop.
STOP_SECONDS = 5.0


@dataclass(frozen=True)
class Result(Generic[Task, Value]):
    task: Task
    value: Optional[Value]
    # Why there is no value: the worker's function raised, or its process died.
    error: Optional[str] = None


def start_context(preload: Sequence[str] = ()) -> Any:
    """The forkserver where there is one (workers fork from a process that
    imported `preload` once), else spawn."""
    if "forkserver" in multiprocessing.get_all_start_methods():
        from multiprocessing import forkserver

        context = multiprocessing.get_context("forkserver")
        context.set_forkserver_preload(list(preload))
        forkserver.ensure_running()  # its imports go on while the caller prepares
        return context
    return multiprocessing.get_context("spawn")


def _serve(function: Callable[[Any], Any], connection: Any, temp_dir: str) -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    # A folder of its own inside the parent's: workers making and removing
    # files in one shared folder wait on each other's locks of it (a row then
    # takes nearly twice as long at eight workers).
    temp_dir = tempfile.mkdtemp(dir=temp_dir, prefix="worker-")
    tempfile.tempdir = temp_dir
    os.environ["TMPDIR"] = temp_dir
    while True:
        try:
            message = connection.recv()
        except EOFError:  # the parent is gone
            return
        if message is None:
            return
        number, task = message
        reply: Tuple[int, Any, Optional[str]]
        try:
            reply = (number, function(task), None)
        except Exception as err:  # reported for that task; the worker goes on
            reply = (number, None, "%s: %s" % (type(err).__name__, err))
        try:
            connection.send(reply)
        except Exception as err:  # a value that cannot be pickled
            connection.send((number, None, "%s: %s" % (type(err).__name__, err)))


def death_cause(exit_code: Optional[int]) -> str:
    if exit_code is not None and exit_code < 0:
        try:
            return "killed by %s" % signal.Signals(-exit_code).name
        except ValueError:
            return "killed by signal %d" % -exit_code
    return "exited with status %s" % exit_code


@dataclass
class _Worker:
    process: Any
    connection: Any
    held: Deque[int] = field(default_factory=deque)


class WorkerPool(Generic[Task, Value]):
    def __init__(
        self,
        function: Callable[[Task], Value],
        jobs: int,
        *,
        depth: int = 2,
        retries: int = 1,
        window: Optional[int] = None,
        preload: Sequence[str] = (),
    ) -> None:
        if jobs < 1:
            raise ValueError("jobs must be at least 1")
        self.function = function
        self.jobs = jobs
        self.depth = depth
        self.retries = retries
        self.window = window  # default: 4 tasks in hand per worker slot
        self.context = start_context(preload)
        self.workers: List[_Worker] = []
        self.temp_dir = ""

    # -- life cycle ---------------------------------------------------------
    def __enter__(self) -> "WorkerPool[Task, Value]":
        self.temp_dir = tempfile.mkdtemp(prefix="glyphize-batch-")
        try:
            for _ in range(self.jobs):
                self.workers.append(self._start_worker())
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc_info: object) -> None:
        for worker in self.workers:
            try:
                worker.connection.send(None)
            except OSError:
                pass
        for worker in self.workers:
            worker.process.join(STOP_SECONDS if exc_info[0] is None else 0)
            if worker.process.is_alive():
                worker.process.terminate()
                worker.process.join(STOP_SECONDS)
            if worker.process.is_alive():
                worker.process.kill()
                worker.process.join()
            worker.connection.close()
        self.workers = []
        if self.temp_dir:
            shutil.rmtree(self.temp_dir, ignore_errors=True)
            self.temp_dir = ""

    def pids(self) -> List[int]:
        return [w.process.pid for w in self.workers]

    def _start_worker(self) -> _Worker:
        ours, theirs = self.context.Pipe()
        process = self.context.Process(
            target=_serve, args=(self.function, theirs, self.temp_dir), daemon=True
        )
        process.start()
        theirs.close()
        return _Worker(process, ours)

    # -- running ------------------------------------------------------------
    def map(self, tasks: Iterable[Task]) -> Iterator[Result[Task, Value]]:
        """Runs `function` on every task; yields one Result per task, in order."""
        source = iter(tasks)
        window = self.window or 4 * self.depth * len(self.workers)
        exhausted = False
        sent = 0  # tasks numbered so far
        handed = 0  # next number to yield
        held: Dict[int, Tuple[Task, int]] = {}  # number -> (task, attempts)
        again: Deque[int] = deque()  # numbers to send once more
        done: Dict[int, Result[Task, Value]] = {}

        while True:
            while handed in done:
                yield done.pop(handed)
                handed += 1
            # Send work to every worker with room: retried tasks first.
            for worker in self.workers:
                while len(worker.held) < self.depth:
                    if again:
                        number = again.popleft()
                    elif not exhausted and sent - handed < window:
                        try:
                            task = next(source)
                        except StopIteration:
                            exhausted = True
                            break
                        number, sent = sent, sent + 1
                        held[number] = (task, 0)
                    else:
                        break
                    worker.held.append(number)
                    try:
                        worker.connection.send((number, held[number][0]))
                    except OSError:
                        break  # it died: found below by its sentinel

            if exhausted and not held and not again:
                return

            ready = multiprocessing.connection.wait(
                [w.connection for w in self.workers] + [w.process.sentinel for w in self.workers]
            )
            for index, worker in enumerate(list(self.workers)):
                if worker.connection in ready or worker.process.sentinel in ready:
                    self._collect(worker, held, done)
                if worker.process.sentinel in ready:
                    self._bury(index, worker, held, done, again)

    def _collect(self, worker: _Worker, held: Dict[int, Tuple[Task, int]],
                 done: Dict[int, Result[Task, Value]]) -> None:
        """Takes every reply the worker has sent."""
        try:
            while worker.connection.poll():
                number, value, error = worker.connection.recv()
                worker.held.remove(number)
                task, _ = held.pop(number)
                done[number] = Result(task, value, error)
        except (EOFError, OSError):
            pass  # died: its sentinel is ready too, or will be next round

    def _bury(self, index: int, worker: _Worker, held: Dict[int, Tuple[Task, int]],
              done: Dict[int, Result[Task, Value]], again: Deque[int]) -> None:
        worker.process.join()
        cause = death_cause(worker.process.exitcode)
        worker.connection.close()
        # A worker takes its tasks one after the other: only the first was
        # running; the others were still waiting in the pipe.
        for position, number in enumerate(worker.held):
            task, attempts = held[number]
            if position == 0 and attempts >= self.retries:
                del held[number]
                done[number] = Result(task, None, "its worker process was %s" % cause)
            else:
                held[number] = (task, attempts + (position == 0))
                again.append(number)
        self.workers[index] = self._start_worker()
