"""Putting the images in place, in the parent, on a few threads.

Each file is renamed into place whole but not synced on its own: a sync per
file costs about a millisecond on a virtual disk whatever the number of
threads, as long as a row takes to draw. The disk is synced once, when the
writer closes or is abandoned. Rows are finished (counted, put on the
contact sheet) in the order they were handed in, and only once all their
files are whole. At most `backlog` rows wait, so memory stays flat.
"""
import os
import signal
from collections import deque
from concurrent.futures import Future, ThreadPoolExecutor
from typing import Callable, Deque, List, Tuple

from ..render import write_atomically


def _no_signals() -> None:
    # Signals go to the main thread alone, which holds them back while it
    # puts a file in place (signals.py).
    if hasattr(signal, "pthread_sigmask"):
        signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())


class FileWriter:
    def __init__(self, folder: str, threads: int = 4, backlog: int = 64) -> None:
        self.folder = folder
        self.backlog = backlog
        self.executor = ThreadPoolExecutor(threads, thread_name_prefix="batch-writer", initializer=_no_signals)
        self.waiting: Deque[Tuple[List["Future[None]"], Callable[[], None]]] = deque()

    def write(self, files: List[Tuple[str, bytes]], then: Callable[[], None]) -> None:
        """Writes ``files`` (name, bytes) in the folder, then calls ``then``
        in this thread: a write failure (a full disk) is raised here."""
        futures = [self.executor.submit(write_atomically, os.path.join(self.folder, name), data, durable=False)
                   for name, data in files]
        self.waiting.append((futures, then))
        self._finish(wait=len(self.waiting) > self.backlog)

    def _finish(self, wait: bool) -> None:
        while self.waiting and (wait or all(f.done() for f in self.waiting[0][0])):
            futures, then = self.waiting.popleft()
            for future in futures:
                future.result()
            then()
            wait = wait and len(self.waiting) > self.backlog

    def close(self) -> None:
        """Waits for every write and finishes every row."""
        while self.waiting:
            self._finish(wait=True)
        self.executor.shutdown()
        _sync()

    def abandon(self) -> None:
        """Drops the writes not begun; the ones under way finish whole."""
        for futures, _ in self.waiting:
            for future in futures:
                future.cancel()
        self.waiting.clear()
        self.executor.shutdown(wait=True)
        _sync()


def _sync() -> None:
    if hasattr(os, "sync"):  # not on Windows, whose renames are not atomic either
        os.sync()
