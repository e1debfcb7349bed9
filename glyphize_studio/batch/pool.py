"""A pool of worker processes that survives a killed worker: the batch's
policy over the shared workers (workers/process.py).

Each worker holds at most `depth` tasks at a time, sent in lists of up to
`chunk`, so the parent always knows which tasks a dead worker took with it:
the first was running and is handed to a fresh worker once more (`retries`),
then reported as lost; the others were still waiting in its pipe and go out
again as they were. Results come back in task order; tasks are only sent out
while fewer than `window` are waiting to be handed back, so memory stays
flat however long the input is and however slow one task is.

Workers ignore SIGINT: Ctrl-C reaches the parent, which stops them all. Each
worker's temporary files go into its own folder inside one the parent owns
and removes; a folder a batch killed outright left is removed by the next.
"""
from __future__ import annotations

import contextlib
import importlib
import multiprocessing.connection
import os
import re
import select
import shutil
import tempfile
import time
from collections import deque
from dataclasses import dataclass, field
from typing import Any, Callable, Deque, Dict, Generic, Iterable, Iterator, List, Optional, Sequence, Tuple, TypeVar

from ..workers.errors import described
from ..workers.process import READY, Worker, imports_before_fork, start_context

Task = TypeVar("Task")
Value = TypeVar("Value")

# How long a worker gets to leave on its own once told to stop.
STOP_SECONDS = 5.0
# The pool's folder in the system's temporary folder: its owner's process id
# tells the next pool whether the folder is left over.
_PREFIX = "glyphize-batch-"
_FOLDER = re.compile(re.escape(_PREFIX) + r"(\d+)-[a-z0-9_]+")
_DONE = -1  # map's pull: an item that was done already


@dataclass(frozen=True)
class Result(Generic[Task, Value]):
    task: Task
    value: Optional[Value]
    # Why there is no value: the worker's function raised, or its process died.
    error: Optional[str] = None


@dataclass(frozen=True)
class Ready(Generic[Task, Value]):
    """An item of the tasks that is done already: its value is handed back in
    its place among the results, without a worker."""

    task: Task
    value: Value


@dataclass
class _Slot:
    worker: Worker
    held: Deque[int] = field(default_factory=deque)


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:  # another user's
        return True
    return True


def remove_left_over_folders(parent: Optional[str] = None) -> int:
    """Removes the temporary folders of pools whose process is gone."""
    parent = parent or tempfile.gettempdir()
    removed = 0
    with contextlib.suppress(OSError):
        for name in os.listdir(parent):
            found = _FOLDER.fullmatch(name)
            if found and int(found.group(1)) != os.getpid() and not _alive(int(found.group(1))):
                shutil.rmtree(os.path.join(parent, name), ignore_errors=True)
                removed += 1
    return removed


class _Watch:
    """Waits for the workers' replies and deaths: one poll object kept while
    the workers stay the same, where multiprocessing.connection.wait builds
    a selector for every wait (a wait a reply: it showed in the parent's
    time per row)."""

    def __init__(self) -> None:
        self.poll = select.poll() if hasattr(select, "poll") else None  # not on Windows
        self.watched: Dict[int, Tuple[_Slot, bool]] = {}  # descriptor -> (slot, is its death)
        self.workers: Tuple[Worker, ...] = ()

    def ready(self, slots: List[_Slot]) -> List[Tuple[_Slot, bool]]:
        """The slots with something to read, each once, and whether its
        worker has ended."""
        if self.poll is None:
            ready = set(multiprocessing.connection.wait([fd for slot in slots
                                                         for fd in (slot.worker.fileno, slot.worker.sentinel)]))
            return [(slot, slot.worker.sentinel in ready) for slot in slots
                    if slot.worker.fileno in ready or slot.worker.sentinel in ready]
        workers = tuple(slot.worker for slot in slots)
        if workers != self.workers:
            for descriptor in self.watched:
                self.poll.unregister(descriptor)
            self.watched = {}
            for slot in slots:
                self.watched[slot.worker.fileno] = (slot, False)
                self.watched[slot.worker.sentinel] = (slot, True)
            for descriptor in self.watched:
                self.poll.register(descriptor, select.POLLIN)
            self.workers = workers
        found: Dict[int, Tuple[_Slot, bool]] = {}
        for descriptor, _ in self.poll.poll():
            slot, death = self.watched[descriptor]
            found[id(slot)] = (slot, death or found.get(id(slot), (slot, False))[1])
        return list(found.values())


class _Pace:
    """How long the parent may wait before it looks at the replies: a wake-up
    per reply costs the parent more than the reply itself, and takes that
    time from the workers when every core draws. Half the time the worker
    with the least in hand needs for it, at the rate replies have come so
    far, so that no worker runs out of work; at most ``longest``."""

    def __init__(self) -> None:
        self.since: Optional[float] = None  # when the first reply was taken
        self.counted = 0  # replies since

    def nap(self, replies: int, workers: int, least_in_hand: int, longest: float) -> float:
        if self.since is None:
            if replies:
                self.since, self.counted = time.monotonic(), replies
            return 0.0
        if replies - self.counted < workers:
            return 0.0
        seconds_a_task = (time.monotonic() - self.since) * workers / (replies - self.counted)
        return min(longest, 0.5 * seconds_a_task * least_in_hand)


class WorkerPool(Generic[Task, Value]):
    def __init__(
        self,
        function: Callable[[Task], Value],
        jobs: int,
        *,
        depth: int = 2,
        chunk: int = 1,
        retries: int = 1,
        window: Optional[int] = None,
        preload: Sequence[str] = (),
        lazy: bool = False,
        gather: float = 0.0,
        fork: bool = False,
    ) -> None:
        if jobs < 1:
            raise ValueError("jobs must be at least 1")
        self.function = function
        self.jobs = jobs
        self.chunk = max(1, chunk)
        self.depth = max(depth, self.chunk)
        self.retries = retries
        self.window = window  # default: 4 tasks in hand per worker slot
        # Workers start with the first task that needs one, not on entry: a
        # run whose items are all Ready starts none.
        self.lazy = lazy
        self.gather = gather  # the longest wait, in seconds, to let replies gather (_Pace)
        self.context = start_context(preload, fork=fork)
        # Imported when the first worker starts, so that a run that needs none pays nothing.
        self._imports = imports_before_fork(self.context, preload)
        self.slots: List[_Slot] = []
        self.temp_dir = ""
        self._serial = 0
        self.replies = 0  # replies taken, for the pace of the waits

    @property
    def workers(self) -> List[Worker]:
        return [slot.worker for slot in self.slots]

    # -- life cycle ---------------------------------------------------------
    def __enter__(self) -> "WorkerPool[Task, Value]":
        remove_left_over_folders()
        self.temp_dir = tempfile.mkdtemp(prefix="%s%d-" % (_PREFIX, os.getpid()))
        if not self.lazy:
            self._start_workers()
        return self

    def _start_workers(self) -> None:
        try:
            for _ in range(self.jobs):
                self.slots.append(self._start_worker())
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *exc_info: object) -> None:
        for slot in self.slots:
            slot.worker.ask_to_stop()
        for slot in self.slots:
            slot.worker.close(grace=STOP_SECONDS if exc_info[0] is None else 0)
        self.slots = []
        if self.temp_dir:
            shutil.rmtree(self.temp_dir, ignore_errors=True)
            self.temp_dir = ""

    def pids(self) -> List[int]:
        return [slot.worker.pid for slot in self.slots]

    def _start_worker(self) -> _Slot:
        while self._imports:
            importlib.import_module(self._imports.pop(0))
        self._serial += 1
        return _Slot(Worker(self.context, self.function, os.path.join(self.temp_dir, "worker-%d" % self._serial)))

    # -- running ------------------------------------------------------------
    def map(self, tasks: Iterable[Task]) -> Iterator[Result[Task, Value]]:
        """Runs `function` on every task (a Ready item is done already); yields
        one Result per task, in order."""
        source = iter(tasks)
        window = self.window or 4 * self.depth * self.jobs
        exhausted = False
        sent = 0  # tasks numbered so far
        handed = 0  # next number to yield
        held: Dict[int, Tuple[Task, int]] = {}  # number -> (task, attempts)
        again: Deque[int] = deque()  # numbers to send once more
        done: Dict[int, Result[Task, Value]] = {}
        watch = _Watch()
        pace = _Pace()

        def pull() -> Optional[int]:
            """Takes the next item: its number when it waits for a worker,
            _DONE when it was done already (its result is in ``done``), None
            at the end. One item a call, so that ``window`` holds."""
            nonlocal sent, exhausted
            try:
                task = next(source)
            except StopIteration:
                exhausted = True
                return None
            number, sent = sent, sent + 1
            if isinstance(task, Ready):
                done[number] = Result(task.task, task.value)
                return _DONE
            held[number] = (task, 0)
            return number

        while True:
            while handed in done:
                yield done.pop(handed)
                handed += 1
            if not self.slots and not exhausted:
                # No workers yet: items come one at a time until one needs a worker.
                number = pull()
                if number is None or number == _DONE:
                    continue
                again.append(number)
                self._start_workers()
            # Send work to the workers with room for a whole chunk (a worker
            # with less keeps busy with what it holds), a chunk to each in
            # turn, so that a short run is spread over all: retried tasks first.
            sending = True
            while sending:
                sending = False
                for slot in self.slots:
                    if not again and len(slot.held) + self.chunk > self.depth:
                        continue
                    batch: List[Tuple[int, Any]] = []
                    while len(slot.held) + len(batch) < self.depth and len(batch) < self.chunk:
                        if again:
                            number = again.popleft()
                        elif not exhausted and sent - handed < window:
                            pulled = pull()
                            if pulled is None:
                                break
                            if pulled == _DONE:
                                continue
                            number = pulled
                        else:
                            break
                        batch.append((number, held[number][0]))
                    if batch:
                        slot.held.extend(number for number, _ in batch)
                        slot.worker.send(batch)  # a dead worker is found below by its sentinel
                        sending = True

            if not held and not again:  # nothing with the workers
                if exhausted and not done:
                    return
                continue

            if self.gather:
                nap = pace.nap(self.replies, len(self.slots), min(len(slot.held) for slot in self.slots),
                               self.gather)
                if nap > 0:
                    time.sleep(nap)
            for slot, ended in watch.ready(self.slots):
                if self._collect(slot, held, done) or ended:
                    self._bury(self.slots.index(slot), slot, held, done, again)

    def _collect(self, slot: _Slot, held: Dict[int, Tuple[Task, int]],
                 done: Dict[int, Result[Task, Value]]) -> bool:
        """Takes every whole reply the worker has sent; True when it is gone."""
        replies, ended = slot.worker.read()
        for number, ok, value in replies:
            if number == READY:
                continue
            slot.held.remove(number)
            task, _ = held.pop(number)
            done[number] = Result(task, value, None) if ok else Result(task, None, described(value))
            self.replies += 1
        return ended

    def _bury(self, index: int, slot: _Slot, held: Dict[int, Tuple[Task, int]],
              done: Dict[int, Result[Task, Value]], again: Deque[int]) -> None:
        cause = slot.worker.cause()
        self._collect(slot, held, done)  # the last whole replies before it went
        slot.worker.close()
        # A worker takes its tasks one after the other: only the first was
        # running; the others were still waiting in the pipe.
        for position, number in enumerate(slot.held):
            task, attempts = held[number]
            if position == 0 and attempts >= self.retries:
                del held[number]
                done[number] = Result(task, None, "its worker process was %s" % cause)
            else:
                held[number] = (task, attempts + (position == 0))
                again.append(number)
        self.slots[index] = self._start_worker()
