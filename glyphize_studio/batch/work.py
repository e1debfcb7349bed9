"""What a worker process does with one row: resolve it, name its files,
draw what is missing. Files are written by the parent alone."""
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

from ..emblem import EmblemRequest, resolve
from ..errors import StudioError
from ..extension import render_svg
from ..positions import short_positions
from ..render import svg_to_png
from .naming import file_names, stem, to_write
from .rows import REQUEST_COLUMNS


@dataclass(frozen=True)
class RowTask:
    number: int
    cells: Dict[str, Optional[str]]
    file_stem: Optional[str]  # the row's own file name, checked, without extension
    folder: str
    image_format: str
    force: bool
    size: int


@dataclass(frozen=True)
class RowResult:
    number: int
    names: List[str] = field(default_factory=list)  # every file of the row
    drawn: List[Tuple[str, bytes]] = field(default_factory=list)  # the ones to write
    caption: str = ""
    warnings: List[str] = field(default_factory=list)
    error: Optional[str] = None


def draw_row(task: RowTask) -> RowResult:
    try:
        request = EmblemRequest(**{name: task.cells.get(name) for name in REQUEST_COLUMNS})
        if request.when is None:
            # Each row is drawn at its own moment, so that a rerun names and
            # draws the same files.
            raise StudioError("the row has no time in its 'when' column", field="when")
        emblem = resolve(request)
        names = file_names(task.file_stem or stem(emblem.file_name), task.image_format)
        missing = to_write(task.folder, names, task.force)
        drawn: List[Tuple[str, bytes]] = []
        if missing:
            svg = render_svg(emblem)
            drawn = [(name, svg_to_png(svg, task.size) if name.endswith(".png") else svg) for name in missing]
        caption = emblem.describe()
        if emblem.first_name is not None:
            caption = "%s %s, %s" % (emblem.first_name, emblem.last_name, caption)
        caption = "%s; %s" % (caption, short_positions(emblem.positions))
        return RowResult(task.number, names, drawn, caption, list(emblem.warnings))
    except StudioError as err:
        return RowResult(task.number, error=str(err))

