"""What a worker process does with one row: resolve it, name its files, draw
what is missing straight into new files of the output folder (newfile.py),
and link each into place once whole; the parent gets back only the row's
names, caption and warnings.

A new file is linked into place without replacing anything, so that of two
rows of one run that write the same name (which the parent refuses for the
later one) neither silently replaces the other. A file that must replace
another (--force, a file cut short, or one another row of this run made)
is left under its temporary name for the parent, which renames it in row
order. The same function runs in the local pool and as a Dask task.

For a store named by an fsspec URL (task.store), the images are drawn on
this machine's disk and written to the store as whole objects (store.py).
"""
import dataclasses
import os
import tempfile
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Dict, List, Optional, Tuple

from ..emblem import Emblem, EmblemRequest, resolve
from ..errors import StudioError
from ..extension import draw_svg_file
from ..positions import drawn_positions, short_positions
from ..render import svg_to_png, write_error
from .naming import check_length, file_names, is_whole, stem
from .newfile import NewFile, discard_all
from .rows import REQUEST_COLUMNS

# The row's cells in the order of EmblemRequest's fields (REQUEST_COLUMNS,
# in another order), given as they stand: a row's request made with no
# keywords to match.
_REQUEST_FIELDS = tuple(f.name for f in dataclasses.fields(EmblemRequest))
assert sorted(_REQUEST_FIELDS) == sorted(REQUEST_COLUMNS)

if TYPE_CHECKING:
    from .store import WorkerStore


# RowTask and RowResult are not frozen: the parent makes one or both for
# every row, and a frozen dataclass takes twice as long to make.
@dataclass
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
    fresh: bool = False  # the folder held no image when the batch started: none is looked for


@dataclass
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

    def __reduce__(self) -> Tuple[type, tuple]:
        # Pickled as its fields in order: the parent reads one a row, and a
        # dataclass's own pickle takes it twice as long to read.
        return RowResult, tuple(getattr(self, name) for name in _RESULT_FIELDS)


_RESULT_FIELDS = tuple(f.name for f in dataclasses.fields(RowResult))


def draw_row(task: RowTask) -> RowResult:
    files: List[NewFile] = []  # removed if the row fails
    try:
        request = EmblemRequest(*map(task.cells.get, _REQUEST_FIELDS))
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
            missing = _to_draw(task, names)
        placed: List[str] = []
        pending: List[Tuple[str, str]] = []
        positions = None
        if missing:
            svg = _draw(emblem, _drawing(task), sorted(set(missing), key=names.index), files)
            positions = drawn_positions(svg)
            for new in files:
                left = _place(task, new)
                if left is None:
                    placed.append(new.name)
                else:
                    pending.append((new.name, left))
        caption = emblem.describe()
        if emblem.first_name is not None:
            caption = "%s %s, %s" % (emblem.first_name, emblem.last_name, caption)
        caption = "%s; %s" % (caption, short_positions(positions or emblem.positions))
        files.clear()
        return RowResult(task.number, names, placed, pending, caption, list(emblem.warnings))
    except StudioError as err:
        if err.exit_code != 2:
            return RowResult(task.number, fatal=str(err))
        return RowResult(task.number, error=str(err))
    finally:
        discard_all(files)


def _drawing(task: RowTask) -> RowTask:
    """Where the row's images are drawn: beside their place in the folder,
    or on this machine's disk for a store."""
    return task if task.store is None else dataclasses.replace(task, folder=tempfile.gettempdir())


def _place(task: RowTask, new: NewFile) -> Optional[str]:
    """Puts a drawn image in place; None when it is there, else the
    temporary file or object the parent moves in row order."""
    if task.store is None:
        return new.place()
    data = new.read()
    new.discard()
    return task.store.put(new.name, data, task.force)


def _to_draw(task: RowTask, names: List[str]) -> List[str]:
    """The row's files not there yet, not whole, or all with --force; and
    whole files that another row of this run made: this row draws its own
    too, and the parent decides which stays. One look-up a file, and none
    in a folder that was empty: look-ups wait while other workers link
    files into the same folder."""
    if task.fresh:
        return list(names)
    found = []
    for name in names:
        path = os.path.join(task.folder, name)
        try:
            changed = os.stat(path).st_ctime_ns
        except OSError:
            found.append(name)
            continue
        if task.force or changed >= task.started_ns > 0 or not is_whole(path):
            found.append(name)
    return found


def _draw(emblem: Emblem, task: RowTask, names: List[str], files: List[NewFile]) -> bytes:
    """Each of ``names`` drawn into a new file of the output folder (added
    to ``files``, not yet in place); gives the SVG drawn."""
    svg_name = names[0][: -len(".png")] + ".svg" if names[0].endswith(".png") else names[0]
    drawing = NewFile(task.folder, svg_name)
    files.append(drawing)
    try:
        draw_svg_file(emblem, drawing.path)
        svg = drawing.read()
    except OSError as err:
        raise write_error(err, os.path.join(task.folder, svg_name)) from err
    if not names[0].endswith(".svg"):
        files.remove(drawing)
        drawing.discard()
    for name in names:
        if name.endswith(".png"):
            image = NewFile(task.folder, name)
            files.append(image)
            image.write(svg_to_png(svg, task.size))
    return svg
