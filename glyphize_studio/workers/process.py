"""One worker process and the parent's ends of its two pipes.

A worker runs `serve`: it ignores Ctrl-C (its parent stops it), keeps its
temporary files in a folder of its own, sends nothing to the terminal, runs
`prepare` once, says it is ready, then answers job after job. Jobs go down
one pipe in lists (a chunk in one message), replies come up the other one
reply per job, as (number, ok, value or exception).

The parent reads replies from a non-blocking descriptor as they arrive
(`read`), so that one thread or one event loop watches many workers, a time
limit covers a whole reply, and a reply cut short by the worker's death is
never taken for a whole one. `close` ends the process, closes each pipe once
and removes the folder; it may be called any number of times.
"""
from __future__ import annotations

import contextlib
import io
import os
import pickle
import shutil
import signal
import struct
import sys
import tempfile
import threading
import weakref
from typing import Any, Callable, List, Optional, Sequence, Tuple

from .errors import portable

# The number of the message a worker sends once it is ready.
READY = -1
# How long a worker gets to leave on its own once told to stop.
STOP_GRACE = 2.0
_READ_SIZE = 1 << 16
_SHORT = struct.Struct("!i")  # multiprocessing's frame: a length, then the pickle
_LONG = struct.Struct("!Q")  # after a length of -1, for more than 2 GiB

Reply = Tuple[int, bool, Any]


# The parent's ends of every worker's pipes made in this process. A worker
# forked from it closes its copies at once: else each would keep its own and
# the earlier workers' job pipes open, and none would see the parent go.
_parent_ends: "weakref.WeakSet[Any]" = weakref.WeakSet()


def _close_parent_ends() -> None:
    for end in list(_parent_ends):
        with contextlib.suppress(OSError):
            end.close()
    _parent_ends.clear()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_close_parent_ends)


def start_context(preload: Sequence[str] = (), *, fork: bool = False) -> Any:
    """How the workers start:
    - ``fork`` on Linux, for a caller that starts them from its only thread:
      forked from the caller itself, which imports `preload` first
      (`imports_before_fork`); the cheapest start, with no second interpreter;
    - else the forkserver where there is one: forked from a process that
      imported `preload` once, and this module, which they run;
    - else spawn."""
    import multiprocessing

    if fork and sys.platform.startswith("linux"):
        return multiprocessing.get_context("fork")
    if preload and "forkserver" in multiprocessing.get_all_start_methods():
        from multiprocessing import forkserver

        context = multiprocessing.get_context("forkserver")
        context.set_forkserver_preload(list(dict.fromkeys([*preload, __name__])))
        forkserver.ensure_running()  # its imports go on while the caller prepares
        return context
    return multiprocessing.get_context("spawn")


def imports_before_fork(context: Any, preload: Sequence[str]) -> List[str]:
    """The modules the caller must import before it forks its first worker."""
    return list(preload) if context.get_start_method() == "fork" else []


def serve(function: Callable[[Any], Any], jobs: Any, replies: Any, folder: str,
          prepare: Optional[Callable[[], None]]) -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    # A worker forked from its parent inherits the parent's handler and
    # blocked signals; it is stopped as any process is.
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    if hasattr(signal, "pthread_sigmask"):
        signal.pthread_sigmask(signal.SIG_SETMASK, ())
    tempfile.tempdir = folder
    os.environ["TMPDIR"] = folder
    # Whatever the drawing code prints stays here.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.close(devnull)
    sys.stdout = io.StringIO()
    if prepare is not None:
        prepare()
    replies.send((READY, True, os.getpid()))
    while True:
        try:
            message = jobs.recv()
        except (EOFError, OSError):  # the parent is gone
            return
        if message is None:
            return
        for number, task in message:
            sys.stdout = io.StringIO()
            reply: Reply
            try:
                reply = (number, True, function(task))
            except Exception as error:  # reported for that job; the worker goes on
                reply = (number, False, portable(error))
            try:
                replies.send(reply)
            except (EOFError, OSError):
                return
            except Exception as error:  # a value that cannot be pickled
                replies.send((number, False, portable(error)))


def death_cause(exit_code: Optional[int]) -> str:
    if exit_code is not None and exit_code < 0:
        try:
            return "killed by %s" % signal.Signals(-exit_code).name
        except ValueError:
            return "killed by signal %d" % -exit_code
    return "exited with status %s" % exit_code


class Worker:
    def __init__(self, context: Any, function: Callable[[Any], Any], folder: str,
                 prepare: Optional[Callable[[], None]] = None) -> None:
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        jobs_end, self._jobs = context.Pipe(duplex=False)
        self._replies, replies_end = context.Pipe(duplex=False)
        _parent_ends.update((self._jobs, self._replies))
        self.process = context.Process(target=serve, args=(function, jobs_end, replies_end, folder, prepare),
                                       daemon=True)
        try:
            self.process.start()
        except BaseException:
            self._jobs.close()
            self._replies.close()
            shutil.rmtree(folder, ignore_errors=True)
            raise
        finally:
            jobs_end.close()
            replies_end.close()
        self.fileno = self._replies.fileno()
        os.set_blocking(self.fileno, False)
        self.sentinel: int = self.process.sentinel
        self.pid: int = self.process.pid
        self._buffer = bytearray()
        self._closed = False
        self._closing = threading.Lock()  # the event loop and a stopping thread may both close

    def send(self, jobs: List[Tuple[int, Any]]) -> bool:
        """Sends a list of (number, job); False when the worker is gone."""
        try:
            self._jobs.send(jobs)
            return True
        except (EOFError, OSError, ValueError):  # ValueError: the pipe is closed
            return False

    def read(self) -> Tuple[List[Reply], bool]:
        """The whole replies that have arrived, and whether the pipe has ended."""
        ended = False
        while not self._closed:
            wanted = max(_READ_SIZE, self._missing())
            try:
                chunk = os.read(self.fileno, wanted)
            except BlockingIOError:
                break
            except OSError:
                ended = True
                break
            if not chunk:
                ended = True
                break
            self._buffer += chunk
            if len(chunk) < wanted:  # the pipe is empty for now: no second call to learn it
                break
        return self._replies_in_buffer(), ended or self._closed

    def _missing(self) -> int:
        """Bytes still to come of the reply being read, as far as known."""
        size, start = self._frame()
        return 0 if size is None else start + size - len(self._buffer)

    def _frame(self) -> Tuple[Optional[int], int]:
        buffer = self._buffer
        if len(buffer) < _SHORT.size:
            return None, 0
        (size,) = _SHORT.unpack_from(buffer)
        if size >= 0:
            return size, _SHORT.size
        if len(buffer) < _SHORT.size + _LONG.size:
            return None, 0
        return _LONG.unpack_from(buffer, _SHORT.size)[0], _SHORT.size + _LONG.size

    def _replies_in_buffer(self) -> List[Reply]:
        replies = []
        while True:
            size, start = self._frame()
            if size is None or len(self._buffer) < start + size:
                return replies
            with memoryview(self._buffer) as whole, whole[start:start + size] as reply:
                replies.append(pickle.loads(reply))
            del self._buffer[:start + size]

    def ask_to_stop(self) -> None:
        self.send(None)  # type: ignore[arg-type]

    def exited(self) -> bool:
        return not self.process.is_alive()

    def cause(self) -> str:
        self.process.join(STOP_GRACE)
        return death_cause(self.process.exitcode)

    def close(self, grace: float = 0.0) -> None:
        """Ends the process (after `grace` seconds to leave on its own), then
        closes both pipes and removes the folder; once only."""
        with self._closing:
            if self._closed:
                return
            self._closed = True
        self.process.join(grace)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()
        self._jobs.close()
        self._replies.close()
        shutil.rmtree(self.folder, ignore_errors=True)
