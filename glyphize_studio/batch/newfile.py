"""A worker's new image file in the output folder, written whole before it
gets its name.

Where the disk allows it (Linux's O_TMPFILE: ext4, xfs, btrfs, tmpfs), the
file is made without a name and linked into place once written: one change
to the folder per file, where a named temporary file costs three (make,
link, remove). Workers that share a folder wait on each other for every
such change, so this is what lets the batch keep pace with the cores; and
a worker killed mid-file leaves nothing behind. Elsewhere (network disks,
other systems) the file is written under a temporary name beside its place,
which the folder's sweep (staged.py) knows.
"""
import errno
import itertools
import os
from typing import Dict, List, Optional

from ..render import temporary_prefix, write_error

_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"
_SERIAL = itertools.count()
# Errors that say a disk or system cannot make or link a file without a name.
_UNSUPPORTED = {errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL, errno.ENOENT, errno.EXDEV, errno.EPERM,
                errno.ENOTSUP}
# What read asks for at once: more than a whole drawing.
_READ_AT_ONCE = 1 << 16
# Folders found not to take files without a name.
_NAMED_ONLY: Dict[str, bool] = {}


def _base36(number: int, width: int) -> str:
    digits = ""
    for _ in range(width):
        number, digit = divmod(number, 36)
        digits = _DIGITS[digit] + digits
    return digits


def temporary_name(path: str) -> str:
    """A temporary name beside ``path`` that no other live worker uses: this
    process's id and a count, in the eight characters the folder's sweep
    knows (staged.py). The batch's lock keeps other batches out."""
    tag = _base36(os.getpid(), 5) + _base36(next(_SERIAL), 3)
    return os.path.join(os.path.dirname(path), temporary_prefix(os.path.basename(path)) + tag + ".part")


class _Unlinkable(Exception):
    """The open file cannot be given a name here."""


class NewFile:
    """The file ``name`` of ``folder``, to be written at ``path`` and then
    put in place with ``place``; ``discard`` undoes whatever is left."""

    def __init__(self, folder: str, name: str) -> None:
        self.folder, self.name = folder, name
        self.handle: Optional[int] = None
        self.temporary: Optional[str] = None
        if hasattr(os, "O_TMPFILE") and not _NAMED_ONLY.get(folder):
            try:
                self.handle = os.open(folder, os.O_TMPFILE | os.O_RDWR, 0o666)
            except OSError as err:
                if err.errno not in _UNSUPPORTED:
                    raise write_error(err, os.path.join(folder, name)) from err
                _NAMED_ONLY[folder] = True
        if self.handle is None:
            self.temporary = temporary_name(os.path.join(folder, name))

    @property
    def path(self) -> str:
        """Where to write it: the open file itself, or its temporary name."""
        return "/proc/self/fd/%d" % self.handle if self.handle is not None else str(self.temporary)

    def read(self) -> bytes:
        if self.handle is not None:
            # One call for a drawing, which is a few kilobytes: a read of a
            # file on disk ends short only at its end. A larger file (a PNG)
            # is read again whole, by its size.
            data = os.pread(self.handle, _READ_AT_ONCE, 0)
            if len(data) == _READ_AT_ONCE:
                data = os.pread(self.handle, os.fstat(self.handle).st_size, 0)
            return data
        with open(str(self.temporary), "rb") as stream:
            return stream.read()

    def write(self, data: bytes) -> None:
        try:
            with open(self.path, "wb") as stream:
                stream.write(data)
        except OSError as err:
            raise write_error(err, os.path.join(self.folder, self.name)) from err

    def place(self) -> Optional[str]:
        """Puts the file in place unless a file is there already; then it is
        left under a temporary name, which is returned for the parent to
        rename (in row order). None when it is in place."""
        final = os.path.join(self.folder, self.name)
        if self.handle is not None:
            try:
                try:
                    self._link_open(self.name)
                    left: Optional[str] = None
                except FileExistsError:
                    left = temporary_name(final)
                    self._link_open(os.path.basename(left))
            except _Unlinkable:
                self._rename_to_temporary()
            else:
                self.close()
                self.temporary = left
                return left
        assert self.temporary is not None
        try:
            os.link(self.temporary, final)
        except FileExistsError:
            return self.temporary
        except OSError as err:
            if err.errno in (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP, errno.EXDEV):
                return self.temporary  # a disk without hard links: the parent renames it
            raise write_error(err, final) from err
        os.unlink(self.temporary)
        self.temporary = None
        return None

    def _link_open(self, name: str) -> None:
        """Gives the open file ``name`` in the folder: a link through /proc,
        which os.link makes with linkat, following the link to the file
        itself, only when given a descriptor. The source path is absolute,
        so linkat ignores the descriptor given for it (the file's own): no
        folder descriptor is opened for the link, nor one kept that another
        thread of the same worker could close."""
        try:
            os.link(self.path, os.path.join(self.folder, name), src_dir_fd=self.handle, follow_symlinks=True)
        except FileExistsError:
            raise
        except OSError as err:
            if err.errno not in _UNSUPPORTED:
                raise write_error(err, os.path.join(self.folder, name)) from err
            raise _Unlinkable() from err

    def _rename_to_temporary(self) -> None:
        """No /proc, or a disk that links no open file: this file, and every
        later one in the folder, gets a temporary name instead."""
        _NAMED_ONLY[self.folder] = True
        data = self.read()
        self.close()
        self.temporary = temporary_name(os.path.join(self.folder, self.name))
        self.write(data)

    def close(self) -> None:
        if self.handle is not None:
            os.close(self.handle)
            self.handle = None

    def discard(self) -> None:
        """Removes what is left of a file not put in place (a row that failed)."""
        self.close()
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None


def discard_all(files: List[NewFile]) -> None:
    for new in files:
        new.discard()
