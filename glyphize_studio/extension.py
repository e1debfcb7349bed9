"""Every call into the extension module glyphize, and nothing else.

The extension (and with it drawSvg and numpy) is imported at first use, so
that commands which draw nothing start fast. Writing files and PNG
conversion live in render.py.
"""
import contextlib
import io
import os
import tempfile
import threading
from typing import TYPE_CHECKING, Callable, Optional

from .errors import StudioError

if TYPE_CHECKING:
    from .emblem import Emblem

# drawSigil prints its progress lines on sys.stdout, which is process-wide:
# one drawing at a time, so that lines of two threads never mix.
_DRAWING = threading.Lock()
# Where the batch's drawings print their lines, emptied after each (under
# _DRAWING): one sink for every row rather than one made per row.
_DROPPED = io.StringIO()


def preload() -> None:
    """Imports the extension (and drawSvg, numpy) now rather than at the
    first drawing: for worker processes, which pay it once at start."""
    import glyphize  # noqa: F401


def transliterate(name: str) -> str:
    """The module's own name-to-plus-code rule."""
    import glyphize

    return glyphize.nameToPlusCode(name)


def render_svg(emblem: "Emblem", progress: Optional[Callable[[str], None]] = None) -> bytes:
    """The SVG that glyphize.drawSigil writes for ``emblem``, as bytes.

    The module's progress lines are captured and handed to ``progress`` one
    by one (without their newline), or dropped.
    """
    import glyphize

    captured = io.StringIO()
    try:
        with tempfile.TemporaryDirectory(prefix="glyphize-studio-") as folder:
            path = os.path.join(folder, "emblem.svg")
            with _DRAWING, contextlib.redirect_stdout(captured):
                glyphize.drawSigil(
                    emblem.latitude, emblem.longitude, emblem.epoch,
                    emblem.square_text, emblem.radial_text, path,
                )
            with open(path, "rb") as drawn:
                data = drawn.read()
    except OSError as err:
        raise StudioError("could not draw in a temporary folder: %s" % (err.strerror or str(err)),
                           exit_code=1) from err
    finally:
        if progress is not None:
            for line in captured.getvalue().splitlines():
                progress(line)
    return data


def draw_svg_file(emblem: "Emblem", path: str) -> None:
    """Draws ``emblem`` as glyphize.drawSigil writes it, straight into the
    file at ``path`` (render_svg's bytes, without its temporary folder): for
    the batch's workers, which draw into temporary files of their own."""
    import glyphize

    with _DRAWING, contextlib.redirect_stdout(_DROPPED):
        try:
            glyphize.drawSigil(emblem.latitude, emblem.longitude, emblem.epoch,
                               emblem.square_text, emblem.radial_text, path)
        finally:
            _DROPPED.seek(0)
            _DROPPED.truncate()
