"""PNG conversion and the writing of files (the drawing itself: extension.py)."""
import contextlib
import errno
import os
import re
import stat
import tempfile
from typing import Tuple

from .errors import StudioError

# A sigil of one character is a path of one point, "M x,y", with its markers.
_ONE_POINT_PATH = re.compile(rb'<path d="M[^" a-zA-Z]*"[^>]*marker-start="url\(#([^)]+)\)" marker-end="url\(#([^)]+)\)"')


def _fixed_marker_angles(svg: bytes) -> bytes:
    """``svg`` with orient="0" on the markers of one-point paths.

    A point has no direction, so for such a marker orient="auto" means an
    angle of 0, as librsvg and browsers draw it; CairoSVG instead fails there
    (it rotates by None). The rewrite changes no pixel.
    """
    for start, end in _ONE_POINT_PATH.findall(svg):
        for marker in (start, end):
            svg = svg.replace(b'orient="auto" id="%s"' % marker, b'orient="0" id="%s"' % marker)
    return svg


def svg_to_png(svg: bytes, size: int) -> bytes:
    """A ``size`` by ``size`` pixel PNG of ``svg``, rendered by CairoSVG."""
    try:
        import cairosvg
    except (ImportError, OSError) as err:  # OSError: the cairo library is missing
        raise StudioError(
            "PNG output needs CairoSVG and the cairo library (Debian: libcairo2): %s" % err, exit_code=1
        ) from err
    return cairosvg.svg2png(bytestring=_fixed_marker_angles(svg), output_width=size, output_height=size)


def _reason(err: OSError) -> str:
    return err.strerror or str(err)


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


_FILE_MODE = 0o666 & ~_umask()
# Longest file name most file systems take, in bytes; and what a temporary
# name adds to the name it stands for: "." before, ".XXXXXXXX.part" after.
NAME_BYTES = 255
_TEMPORARY_EXTRA = len(".") + len(".XXXXXXXX.part")


def temporary_prefix(name: str) -> str:
    """The start of a temporary name for the file ``name``: "." and the name,
    its stem cut short (at a whole character) when the temporary name would
    pass NAME_BYTES, so that a name that fits has a temporary one that fits."""
    room = NAME_BYTES - _TEMPORARY_EXTRA
    if len(name.encode("utf-8", "surrogateescape")) > room:
        stem, extension = os.path.splitext(name)
        keep = room - len(extension.encode("utf-8", "surrogateescape"))
        stem = stem.encode("utf-8", "surrogateescape")[:max(keep, 1)].decode("utf-8", "ignore")
        name = stem + extension
    return "." + name + "."


def make_temporary(path: str) -> Tuple[int, str]:
    """An open descriptor and the name of a new temporary file beside ``path``
    (see temporary_prefix); a StudioError when it cannot be made."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise StudioError("the folder %s does not exist" % folder, field="file")
    try:
        return tempfile.mkstemp(dir=folder, prefix=temporary_prefix(os.path.basename(path)), suffix=".part")
    except OSError as err:
        raise write_error(err, path) from err


def _check_replaceable(path: str) -> None:
    """Refuses to replace a file its owner could not write (a read-only one)."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return  # not there yet (or not to be seen): the write tells
    if stat.S_ISREG(mode) and (not os.access(path, os.W_OK) or not mode & 0o222):
        raise StudioError("cannot replace %s: the file is read-only" % path, field="file")


def write_atomically(path: str, data: bytes, *, durable: bool = True) -> None:
    """Writes ``data`` to ``path`` whole or not at all.

    The bytes go to a temporary file in the same folder, which then replaces
    ``path`` in one rename; on any failure the temporary file is removed and
    an existing file at ``path`` is left as it was, as is a read-only one.
    ``durable`` syncs the file to the disk before the rename; a caller writing
    many files may instead sync once for all of them (os.sync), at the price
    that a power cut can leave a renamed file short.
    """
    _check_replaceable(path)
    handle, temporary = make_temporary(path)
    try:
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
            if durable:
                stream.flush()
                os.fsync(stream.fileno())
        os.chmod(temporary, _FILE_MODE)
        os.replace(temporary, path)
    except BaseException as err:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        if isinstance(err, OSError):
            raise write_error(err, path) from err
        raise


def write_error(err: OSError, path: str) -> StudioError:
    """The one-line error for a failed write of ``path``: the input's fault
    (field "file", exit 2) or the machine's (exit 1)."""
    if err.errno in (errno.ENOSPC, errno.EDQUOT):
        return StudioError("no space left on the disk to write %s" % path, exit_code=1)
    if err.errno in (errno.EACCES, errno.EPERM, errno.EROFS):
        return StudioError("cannot write %s: %s" % (path, _reason(err)), field="file")
    if err.errno == errno.EISDIR:
        return StudioError("cannot write %s: it is a folder" % path, field="file")
    if err.errno == errno.ENAMETOOLONG:
        return StudioError("cannot write %s: the name is too long for this disk" % path, field="file")
    return StudioError("cannot write %s: %s" % (path, _reason(err)), exit_code=1)
