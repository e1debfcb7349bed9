"""The parent's part in putting the images in place.

The workers draw each image into a temporary file in the output folder and
link it into place themselves when no file is there. What is left to the
parent, in row order: renaming the files that replace another (--force, a
file cut short), and removing what a refused row drew.

No file is synced on its own: a sync per file costs about a millisecond on
a virtual disk, as long as a row takes to draw. The folder's filesystem is
synced once, when the writer closes or is abandoned, after the last whole
file.
"""
import contextlib
import os
from typing import Iterable, List, Tuple

from ..render import write_error


class FileWriter:
    def __init__(self, folder: str) -> None:
        self.folder = folder

    def place(self, pending: List[Tuple[str, str]]) -> None:
        """Renames each (name, temporary) into place; a failure (a full disk)
        is raised here, as a StudioError."""
        for name, temporary in pending:
            path = os.path.join(self.folder, name)
            try:
                os.replace(temporary, path)
            except OSError as err:
                with contextlib.suppress(OSError):
                    os.unlink(temporary)
                raise write_error(err, path) from err

    def remove(self, pending: List[Tuple[str, str]], placed: Iterable[str], kept: Iterable[str]) -> None:
        """Removes what a refused row drew: its temporary files, and the files
        it put in place that are not the same file as one of ``kept`` (on a
        disk that ignores case, "Lee.svg" is the same file as "lee.svg")."""
        for _, temporary in pending:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
        kept_paths = [os.path.join(self.folder, name) for name in kept]
        for name in placed:
            path = os.path.join(self.folder, name)
            with contextlib.suppress(OSError):
                if not any(_same(path, other) for other in kept_paths):
                    os.unlink(path)

    def close(self) -> None:
        """Makes every file written so far durable."""
        sync_folder(self.folder)

    def abandon(self) -> None:
        """The same on an interrupt: the files already in place are whole."""
        sync_folder(self.folder)


def _same(path: str, other: str) -> bool:
    try:
        return os.path.samefile(path, other)
    except OSError:
        return False


def sync_folder(folder: str) -> None:
    """Writes to the disk what is written in ``folder``: the filesystem that
    holds it (Linux's syncfs), where the system can, rather than every
    mounted one, a slow network disk among them (os.sync)."""
    if not _sync_filesystem(folder) and hasattr(os, "sync"):  # no os.sync on Windows
        os.sync()


def _sync_filesystem(folder: str) -> bool:
    import ctypes

    try:
        syncfs = ctypes.CDLL(None, use_errno=True).syncfs
    except (AttributeError, OSError, TypeError):  # not Linux, or a C library without it
        return False
    try:
        handle = os.open(folder, os.O_RDONLY)
    except OSError:
        return False
    try:
        return syncfs(handle) == 0
    finally:
        os.close(handle)
