"""What a worker process does with one row: resolve it, name its files, draw
what is missing straight into temporary files in the output folder, and put
each in place with a rename; the parent gets back only the row's names,
caption and warnings.

A new file is linked into place without replacing anything, so that of two
rows of one run that write the same name (which the parent refuses for the
later one) neither silently replaces the other. A file that must replace
another (--force, a file cut short, or one another row of this run made)
is left under its temporary name for the parent, which renames it in row
order. The same function runs in the local pool and as a Dask task.

For a store named by an fsspec URL (task.store), the images are drawn on
this machine's disk and written to the store as whole objects (store.py).
"""
import contextlib
import dataclasses
import errno
import itertools
import os
import tempfile
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Dict, List, Optional, Tuple

from ..emblem import Emblem, EmblemRequest, resolve
from ..errors import StudioError
from ..extension import draw_svg_file
from ..positions import short_positions
from ..render import svg_to_png, temporary_prefix, write_error
from .naming import check_length, file_names, stem, to_write
from .rows import REQUEST_COLUMNS

if TYPE_CHECKING:
    from .store import WorkerStore


@dataclass(frozen=True)
class RowTask:
    number: int
    cells: Dict[str, Optional[str]]
    file_stem: Optional[str]  # the row's own file name, checked, without extension
    folder: str
    image_format: str
    force: bool
    size: int
    started_ns: int = 0  # when the batch started: a file changed since is this run's
    store: "Optional[WorkerStore]" = None  # where to write, for an fsspec URL (store.py); else the folder


@dataclass(frozen=True)
class RowResult:
    number: int
    names: List[str] = field(default_factory=list)  # every file of the row
    placed: List[str] = field(default_factory=list)  # drawn and put in place
    pending: List[Tuple[str, str]] = field(default_factory=list)  # (name, temporary) for the parent to rename
    caption: str = ""
    warnings: List[str] = field(default_factory=list)
    error: Optional[str] = None  # the row failed
    fatal: Optional[str] = None  # the batch cannot go on (a full disk)
    sheet_entry: Optional[str] = None  # the contact sheet's entry as the run before wrote it

    @property
    def drawn(self) -> bool:
        return bool(self.placed or self.pending)


def draw_row(task: RowTask) -> RowResult:
    made: List[str] = []  # temporary files, removed if the row fails
    try:
        request = EmblemRequest(**{name: task.cells.get(name) for name in REQUEST_COLUMNS})
        if request.when is None:
            # Each row is drawn at its own moment, so that a rerun names and
            # draws the same files.
            raise StudioError("the row has no time in its 'when' column", field="when")
        emblem = resolve(request)
        names = file_names(task.file_stem or stem(emblem.file_name), task.image_format)
        for name in names:
            check_length(name)
        if task.store is not None:  # drawn on this machine's disk, written whole to the store
            missing = task.store.to_write(names, task.force)
        else:
            missing = to_write(task.folder, names, task.force) + _made_by_this_run(task, names)
        placed: List[str] = []
        pending: List[Tuple[str, str]] = []
        if missing:
            drawn = _draw(emblem, _drawing(task), sorted(set(missing), key=names.index), made)
            for name, temporary in drawn:
                left = _place(task, name, temporary, made)
                if left is None:
                    placed.append(name)
                else:
                    pending.append((name, left))
        caption = emblem.describe()
        if emblem.first_name is not None:
            caption = "%s %s, %s" % (emblem.first_name, emblem.last_name, caption)
        caption = "%s; %s" % (caption, short_positions(emblem.positions))
        made.clear()
        return RowResult(task.number, names, placed, pending, caption, list(emblem.warnings))
    except StudioError as err:
        if err.exit_code != 2:
            return RowResult(task.number, fatal=str(err))
        return RowResult(task.number, error=str(err))
    finally:
        for temporary in made:
            with contextlib.suppress(OSError):
                os.unlink(temporary)


def _drawing(task: RowTask) -> RowTask:
    """Where the row's images are drawn: beside their place in the folder,
    or on this machine's disk for a store."""
    return task if task.store is None else dataclasses.replace(task, folder=tempfile.gettempdir())


def _place(task: RowTask, name: str, temporary: str, made: List[str]) -> Optional[str]:
    """Puts a drawn image in place; None when it is there, else the
    temporary file or object the parent moves in row order."""
    if task.store is None:
        return None if _link_new(temporary, os.path.join(task.folder, name)) else temporary
    with open(temporary, "rb") as stream:
        data = stream.read()
    os.unlink(temporary)
    made.remove(temporary)
    return task.store.put(name, data, task.force)


def _made_by_this_run(task: RowTask, names: List[str]) -> List[str]:
    """Whole files that another row of this run made: this row draws its own
    too, and the parent decides which stays."""
    found = []
    for name in names:
        try:
            if os.stat(os.path.join(task.folder, name)).st_ctime_ns >= task.started_ns > 0:
                found.append(name)
        except OSError:
            pass
    return found


def _draw(emblem: Emblem, task: RowTask, names: List[str], made: List[str]) -> List[Tuple[str, str]]:
    """Each of ``names`` drawn into a temporary file beside its place."""
    svg_name = names[0][: -len(".png")] + ".svg" if names[0].endswith(".png") else names[0]
    svg_path = _temporary(os.path.join(task.folder, svg_name), made)
    try:
        draw_svg_file(emblem, svg_path)
    except OSError as err:
        raise write_error(err, os.path.join(task.folder, svg_name)) from err
    drawn = []
    for name in names:
        if name.endswith(".svg"):
            drawn.append((name, svg_path))
            continue
        with open(svg_path, "rb") as stream:
            png = svg_to_png(stream.read(), task.size)
        path = _temporary(os.path.join(task.folder, name), made)
        write_image(path, png)
        drawn.append((name, path))
    if not any(name.endswith(".svg") for name in names):
        os.unlink(svg_path)
        made.remove(svg_path)
    return drawn


_DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"
_SERIAL = itertools.count()


def _base36(number: int, width: int) -> str:
    digits = ""
    for _ in range(width):
        number, digit = divmod(number, 36)
        digits = _DIGITS[digit] + digits
    return digits


def _temporary(path: str, made: List[str]) -> str:
    """A temporary name beside ``path`` that no other live worker uses: this
    process's id and a count, in the eight characters the folder's sweep
    knows (staged.py). Made by the drawing itself, which saves mkstemp's
    tries and a chmod per file; the batch's lock keeps other batches out."""
    tag = _base36(os.getpid(), 5) + _base36(next(_SERIAL), 3)
    temporary = os.path.join(os.path.dirname(path), temporary_prefix(os.path.basename(path)) + tag + ".part")
    made.append(temporary)
    return temporary


def write_image(path: str, data: bytes) -> None:
    try:
        with open(path, "wb") as stream:
            stream.write(data)
    except OSError as err:
        raise write_error(err, path) from err


def _link_new(temporary: str, path: str) -> bool:
    """Puts the file in place unless a file is there already; then False."""
    try:
        os.link(temporary, path)
    except FileExistsError:
        return False
    except OSError as err:
        if err.errno in (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP, errno.EXDEV):
            return False  # a disk without hard links: the parent renames it
        raise write_error(err, path) from err
    os.unlink(temporary)
    return True
