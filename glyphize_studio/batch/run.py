"""Running a batch: rows out to the workers, files in from them.

The parent alone writes: images through render.write_atomically as each
row comes back (in row order), the failure report and the contact sheet as
staged files put in place at the end. An interrupted run leaves the images it
finished, whole, and nothing else.
"""
import os
import sys
from dataclasses import dataclass
from typing import Dict, Iterator, Optional

from ..errors import StudioError
from ..render import write_atomically
from .failures import FailureReport
from .naming import chosen_stem
from .pool import Result, WorkerPool
from .progress import Progress
from .rows import Row, RowFile
from .sheet import ContactSheet
from .signals import interrupts_held
from .work import RowResult, RowTask, draw_row

# Imported once by the process the workers are forked from.
PRELOAD = ["glyphize", "glyphize_studio.batch.work"]


@dataclass(frozen=True)
class Options:
    csv_path: str
    folder: str
    jobs: int
    image_format: str
    force: bool
    size: int


@dataclass
class Totals:
    rows: int = 0
    drawn: int = 0
    skipped: int = 0
    failed: int = 0

    def line(self) -> str:
        return "%d rows: %d drawn, %d already there, %d failed" % (self.rows, self.drawn, self.skipped, self.failed)


def prepare_folder(folder: str) -> None:
    """The output folder, made when missing (its parent must exist)."""
    if not os.path.isdir(folder):
        if not os.path.isdir(os.path.dirname(os.path.abspath(folder))):
            raise StudioError("the folder %s does not exist, nor its parent" % folder)
        try:
            os.mkdir(folder)
        except OSError as err:
            raise StudioError("cannot make the folder %s: %s" % (folder, err.strerror or err)) from None
    if not os.access(folder, os.W_OK | os.X_OK):
        raise StudioError("cannot write in the folder %s" % folder)


def _tasks(rows: Iterator[Row], options: Options, early: Dict[int, str]) -> Iterator[RowTask]:
    """A task per row; rows refused before drawing go to ``early``."""
    for row in rows:
        try:
            if row.problem:
                raise StudioError(row.problem)
            file_stem = chosen_stem(row.cells.get("file"))
        except StudioError as err:
            early[row.number] = str(err)
            continue
        yield RowTask(row.number, row.cells, file_stem, options.folder, options.image_format, options.force, options.size)


def run_batch(options: Options) -> Totals:
    rows = RowFile(options.csv_path)
    totals = Totals(rows=rows.count())
    prepare_folder(options.folder)
    if "place" in rows.columns:
        from ..places import search

        search("Paris", 1)  # builds the gazetteer's index once, before the workers share it
    jobs = max(1, min(options.jobs, totals.rows))
    with interrupts_held():
        report = FailureReport(options.folder)
        try:
            sheet = ContactSheet(options.folder, "glyphize batch: %s" % os.path.basename(options.csv_path))
        except BaseException:
            report.discard()
            raise
    written: Dict[str, int] = {}  # file name -> the row that wrote it in this run
    early: Dict[int, str] = {}
    progress = Progress(totals.rows)
    try:
        # Interrupts land while the parent waits for the workers.
        with WorkerPool(draw_row, jobs, preload=PRELOAD) as pool:
            for result in pool.map(_tasks(rows.rows(), options, early)):
                with interrupts_held():
                    for number in sorted(n for n in early if n < result.task.number):
                        _fail(number, early.pop(number), totals, report, progress)
                    _take(result, options.folder, written, totals, report, sheet, progress)
        with interrupts_held():
            for number in sorted(early):
                _fail(number, early.pop(number), totals, report, progress)
            progress.close()
            report.finish()
            summary = totals.line() + (" (see %s)" % os.path.basename(report.path) if totals.failed else "")
            sheet.finish(summary)
    except BaseException:
        with interrupts_held():
            progress.close()
            report.discard()
            sheet.discard()
        raise
    return totals


def _fail(number: int, message: str, totals: Totals, report: FailureReport, progress: "Progress") -> None:
    totals.failed += 1
    report.add(number, message)
    progress.advance(failed=True)


def _take(result: "Result[RowTask, RowResult]", folder: str, written: Dict[str, int], totals: Totals,
          report: FailureReport, sheet: ContactSheet, progress: "Progress") -> None:
    row: Optional[RowResult] = result.value
    number = result.task.number
    if row is None or row.error is not None:
        _fail(number, row.error if row is not None and row.error else str(result.error), totals, report, progress)
        return
    clash = [name for name in row.names if name in written]
    if clash:
        _fail(number, "writes the same file as row %d (%s): give each row its own name in a 'file' column"
              % (written[clash[0]], clash[0]), totals, report, progress)
        return
    for name in row.names:
        written[name] = number
    for name, data in row.drawn:
        write_atomically(os.path.join(folder, name), data)
    if row.drawn:
        totals.drawn += 1
    else:
        totals.skipped += 1
    sheet.add(number, row.names, row.caption, row.warnings)
    progress.advance(failed=False)
