"""Putting the images in place, in the parent.

Each file is renamed into place whole but not synced on its own: a sync per
file costs about a millisecond on a virtual disk, as long as a row takes to
draw, and would make the parent the batch's bottleneck. The disk is synced
once, when the writer closes or is abandoned, after the last whole file.

Without the per-file sync a write is a few system calls, so it is done right
here, in the thread that reads the workers' results: writer threads were
slower, as they fought that thread for the interpreter lock.
"""
import os
from typing import Callable, List, Tuple

from ..render import write_atomically


class FileWriter:
    def __init__(self, folder: str) -> None:
        self.folder = folder

    def write(self, files: List[Tuple[str, bytes]], then: Callable[[], None]) -> None:
        """Writes ``files`` (name, bytes) in the folder, then calls ``then``;
        a write failure (a full disk) is raised here."""
        for name, data in files:
            write_atomically(os.path.join(self.folder, name), data, durable=False)
        then()

    def close(self) -> None:
        """Makes every file written so far durable."""
        _sync()

    def abandon(self) -> None:
        """The same on an interrupt: the files already in place are whole."""
        _sync()


def _sync() -> None:
    if hasattr(os, "sync"):  # not on Windows
        os.sync()
