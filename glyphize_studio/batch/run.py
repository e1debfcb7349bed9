"""Running a batch: rows out to the workers, files in from them.

The parent alone writes: images through render.write_atomically as each
row comes back (in row order), the failure report and the contact sheet as
staged files put in place at the end. An interrupted run leaves the images it
finished, whole, and nothing else.
"""
import os
from dataclasses import dataclass
from typing import Dict, Iterator, Optional

from ..errors import StudioError
from .failures import FailureReport
from .naming import chosen_stem
from .pool import Result, WorkerPool
from .progress import Progress
from .rows import Row, RowFile
from .sheet import ContactSheet
from .signals import interrupts_held
from .staged import sweep
from .work import RowResult, RowTask, draw_row
from .writer import FileWriter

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
    # Made first, so that the workers' imports go on while the rows are read.
    pool = WorkerPool(draw_row, options.jobs, preload=PRELOAD)
    rows = RowFile(options.csv_path)
    totals = Totals(rows=rows.count())
    prepare_folder(options.folder)
    sweep(options.folder)
    if "place" in rows.columns:
        from ..places import search

        search("Paris", 1)  # builds the gazetteer's index once, before the workers share it
    pool.jobs = max(1, min(options.jobs, totals.rows))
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
    writer = FileWriter(options.folder)
    board = _Board(totals, report, sheet, progress, writer, written)
    try:
        # Interrupts land while the parent waits for the workers.
        with pool:
            for result in pool.map(_tasks(rows.rows(), options, early)):
                with interrupts_held():
                    for number in sorted(n for n in early if n < result.task.number):
                        board.fail(number, early.pop(number))
                    board.take(result)
        with interrupts_held():
            for number in sorted(early):
                board.fail(number, early.pop(number))
            writer.close()
            progress.close()
            report.finish()
            summary = totals.line() + (" (see %s)" % os.path.basename(report.path) if totals.failed else "")
            sheet.finish(summary)
    except BaseException:
        with interrupts_held():
            writer.abandon()
            progress.close()
            report.discard()
            sheet.discard()
        raise
    return totals


@dataclass
class _Board:
    """Where the rows' outcomes go, in row order."""

    totals: Totals
    report: FailureReport
    sheet: ContactSheet
    progress: Progress
    writer: FileWriter
    written: Dict[str, int]

    def fail(self, number: int, message: str) -> None:
        self.totals.failed += 1
        self.report.add(number, message)
        self.progress.advance(failed=True)

    def take(self, result: "Result[RowTask, RowResult]") -> None:
        row: Optional[RowResult] = result.value
        number = result.task.number
        if row is None or row.error is not None:
            self.fail(number, row.error if row is not None and row.error else str(result.error))
            return
        clash = [name for name in row.names if name in self.written]
        if clash:
            self.fail(number, "writes the same file as row %d (%s): give each row its own name in a 'file' "
                      "column" % (self.written[clash[0]], clash[0]))
            return
        for name in row.names:
            self.written[name] = number

        def done() -> None:
            if row.drawn:
                self.totals.drawn += 1
            else:
                self.totals.skipped += 1
            self.sheet.add(number, row.names, row.caption, row.warnings)
            self.progress.advance(failed=False)

        self.writer.write(row.drawn, done)
