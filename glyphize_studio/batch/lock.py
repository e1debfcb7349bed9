"""One batch per output folder at a time.

The batch holds an exclusive lock on the folder itself (flock on its
descriptor), so no lock file is left behind and a batch killed outright
releases it with its last descriptor. On a disk that has no locks (some
network file systems) the batch goes on without one. A second batch into the same folder
would sweep away the first one's temporary files and replace its contact
sheet: it is refused at once instead.
"""
import contextlib
import errno
import os
from typing import Iterator, Set

from ..errors import StudioError


# The descriptors that hold a lock. A worker forked from the batch closes its
# copies at once: the lock is the batch's own, and goes with it.
_held: Set[int] = set()


def _forked() -> None:
    for handle in _held:
        with contextlib.suppress(OSError):
            os.close(handle)
    _held.clear()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forked)


@contextlib.contextmanager
def folder_locked(folder: str) -> Iterator[None]:
    try:
        import fcntl
    except ImportError:  # Windows: no flock
        yield
        return
    handle = os.open(folder, os.O_RDONLY)
    _held.add(handle)
    try:
        try:
            fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as err:
            if err.errno not in (errno.EWOULDBLOCK, errno.EAGAIN, errno.EACCES):
                # A disk without locks (some network file systems): the
                # batch goes on unguarded, as it would anywhere else.
                yield
                return
            raise StudioError("another batch is writing in the folder %s: wait for it to end, or write "
                              "in another folder" % folder) from None
        yield
    finally:
        if handle in _held:  # else a forked process closed its copy at the fork
            _held.discard(handle)
            os.close(handle)
