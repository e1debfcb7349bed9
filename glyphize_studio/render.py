"""PNG conversion and the writing of files (the drawing itself: extension.py)."""
import contextlib
import errno
import os
import re
import tempfile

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


def write_atomically(path: str, data: bytes, *, durable: bool = True) -> None:
    """Writes ``data`` to ``path`` whole or not at all.

    The bytes go to a temporary file in the same folder, which then replaces
    ``path`` in one rename; on any failure the temporary file is removed and
    an existing file at ``path`` is left as it was. ``durable`` syncs the file
    to the disk before the rename; a caller writing many files may instead
    sync once for all of them (os.sync), at the price that a power cut can
    leave a renamed file short.
    """
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise StudioError("the folder %s does not exist" % folder, field="file")
    try:
        handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".", suffix=".part")
    except OSError as err:
        raise _write_error(err, path) from err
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
            raise _write_error(err, path) from err
        raise


def _write_error(err: OSError, path: str) -> StudioError:
    if err.errno in (errno.ENOSPC, errno.EDQUOT):
        return StudioError("no space left on the disk to write %s" % path, exit_code=1)
    if err.errno in (errno.EACCES, errno.EPERM, errno.EROFS):
        return StudioError("cannot write %s: %s" % (path, _reason(err)), field="file")
    if err.errno == errno.EISDIR:
        return StudioError("cannot write %s: it is a folder" % path, field="file")
    return StudioError("cannot write %s: %s" % (path, _reason(err)), exit_code=1)
