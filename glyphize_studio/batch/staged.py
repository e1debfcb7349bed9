"""A text file written bit by bit beside its final place, then put there in
one rename: readers see the old file or the whole new one, never a part.

For the failure report and the contact sheet, which grow row by row; the
images are made by the workers, where the disk cannot make them without a
name, under temporary names of the same kind (newfile.py).
"""
import contextlib
import os
import re
from typing import Any, Optional, TextIO

from ..render import make_temporary


# The temporary files of this module, of the workers and of
# render.write_atomically: ".NAME.(eight random characters from tempfile).part",
# a long NAME cut short before its extension (render.temporary_prefix).
_TEMPORARY = re.compile(r"\.(.+\.(svg|png)|index\.html|failures\.csv)\.[a-z0-9_]{8}\.part")


def sweep(folder: str) -> int:
    """Removes the temporary files a batch killed outright (SIGKILL, a power
    cut) or a killed worker left in ``folder``; returns how many. Only for
    the batch that holds the folder's lock (lock.py): the files of a batch
    still running are not left over."""
    removed = 0
    for name in os.listdir(folder):
        if name.startswith(".") and _TEMPORARY.fullmatch(name):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join(folder, name))
                removed += 1
    return removed


class StagedFile:
    def __init__(self, path: str) -> None:
        self.path = path
        handle, self.temporary = make_temporary(path)
        self.stream: Optional[TextIO] = os.fdopen(handle, "w", encoding="utf-8", newline="")

    def write(self, text: str) -> None:
        assert self.stream is not None
        self.stream.write(text)

    def commit(self) -> None:
        assert self.stream is not None
        stream, self.stream = self.stream, None
        try:
            with stream:
                stream.flush()
                os.fsync(stream.fileno())
            os.chmod(self.temporary, 0o666 & ~_umask())
            os.replace(self.temporary, self.path)
        except BaseException:
            self._remove()
            raise

    def discard(self) -> None:
        if self.stream is not None:
            stream, self.stream = self.stream, None
            with contextlib.suppress(OSError):
                stream.close()
        self._remove()

    def _remove(self) -> None:
        with contextlib.suppress(OSError):
            os.unlink(self.temporary)

    def __enter__(self) -> "StagedFile":
        return self

    def __exit__(self, kind: Any, *rest: Any) -> None:
        """Commits on success; anything else leaves the old file as it was."""
        if kind is None:
            self.commit()
        else:
            self.discard()


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask
