"""Running a batch: rows out to the workers, names and captions back.

The workers draw and put their images in place (work.py); the parent takes
the rows' outcomes in row order: it refuses a row that would write another
row's file, renames the files that replace others, and writes the failure
report and the contact sheet as staged files put in place at the end. An
interrupted run leaves the images it finished, whole, and nothing else. The
rows run in the local pool or, given an engine, anywhere else (a Dask
cluster: cluster.py) through the same function, into a folder or a store
that an fsspec URL names (store.py).
"""
import dataclasses
import os
import threading
from dataclasses import dataclass
from typing import Callable, Dict, Iterable, Iterator, Optional, Tuple

from ..errors import StudioError
from . import PRELOAD
from .failures import FailureReport
from .naming import IMAGE_EXTENSIONS, chosen_stem, file_names
from .pool import Ready, Result, WorkerPool
from .progress import Progress
from .rows import Row, RowFile
from .sheet import ContactSheet, PreviousSheet
from .signals import interrupts_held
from .store import Store, Writer, open_store
from .targets import is_folder, preload
from .work import RowResult, RowTask, draw_row
from .written import WrittenNames

# Rows sent to a worker in one message, and the rows it holds at most: with
# every core drawing, the parent waits its turn for a core too, and a worker
# that holds a few dozen rows does not run dry meanwhile (at 15 jobs, 16 rows
# left each worker waiting for work an eighth of the time, 64 a twentieth).
CHUNK = 8
DEPTH = 8 * CHUNK
# The longest the parent lets the workers' replies gather before it takes
# them, in seconds (pool.py's _Pace): a row takes a millisecond or more.
GATHER = 0.004

# Runs draw_row over tasks, giving one Result per task in task order.
Engine = Callable[[Iterable["RowTask | Ready[RowTask, RowResult]"]], Iterator["Result[RowTask, RowResult]"]]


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


def _holds_images(folder: str) -> bool:
    with os.scandir(folder) as entries:
        return any(entry.name.lower().endswith(IMAGE_EXTENSIONS) for entry in entries)


def _tasks(rows: Iterator[Row], options: Options, early: Dict[int, str], started_ns: int,
           previous: PreviousSheet, store: Store) -> Iterator["RowTask | Ready[RowTask, RowResult]"]:
    """A task per row; rows refused before drawing go to ``early``. A row
    named in its 'file' column whose files are all there, and which the
    last whole run's contact sheet shows, is done without a worker."""
    fresh = store.worker_store is None and not _holds_images(options.folder)  # a folder, and no image in it
    for row in rows:
        try:
            if row.problem:
                raise StudioError(row.problem)
            file_stem = chosen_stem(row.cells.get("file"))
        except StudioError as err:
            early[row.number] = str(err)
            continue
        task = RowTask(row.number, row.cells, file_stem, options.folder, options.image_format, options.force,
                       options.size, started_ns, store.worker_store, fresh)
        if file_stem is not None and not options.force:
            names = file_names(file_stem, options.image_format)
            # The sheet first: it costs no look-up on the disk, which the
            # workers keep busy writing into the same folder.
            entry = previous.entry(row.number, names)
            if entry is not None and not store.to_write(names, False, previous.settled_ns):
                yield Ready(task, RowResult(row.number, names, sheet_entry=entry))
                continue
        yield task


def run_batch(options: Options, engine: Optional[Callable[[int, int], Tuple[object, Engine]]] = None) -> Totals:
    """Runs the batch; ``engine(jobs, rows)`` gives a context manager and its
    map function (default: the local pool of worker processes)."""
    if engine is None:
        # The command runs in one thread, so its workers can fork from it (on
        # Linux). A caller with threads of its own, whose locks a forked child
        # could inherit held, gets the fork server, and so does a store, whose
        # clients cannot be used across a fork.
        fork = is_folder(options.folder) and threading.active_count() == 1
        pool = WorkerPool(draw_row, options.jobs, preload=PRELOAD + preload(options.folder), chunk=CHUNK,
                          depth=DEPTH, lazy=True, gather=GATHER, fork=fork)

        def engine(jobs: int, rows: int) -> Tuple[object, Engine]:
            pool.jobs = jobs
            return pool, pool.map

    store = open_store(options.folder)
    options = dataclasses.replace(options, folder=store.folder)  # a file:// address's own folder
    rows = RowFile(options.csv_path)
    totals = Totals(rows=rows.count())
    with store.opened():
        if "place" in rows.columns:
            from ..places import search

            search("Paris", 1)  # builds the gazetteer's index once, before the workers share it
        return _run_locked(options, rows, totals, engine(max(1, min(options.jobs, totals.rows)), totals.rows), store)


def _run_locked(options: Options, rows: RowFile, totals: Totals, engine: Tuple[object, Engine], store: Store) -> Totals:
    context, run_rows = engine
    previous = PreviousSheet(store.staging)  # read before the new one replaces it
    with interrupts_held():
        report = FailureReport(store.staging)
        try:
            sheet = ContactSheet(store.staging, "glyphize batch: %s" % os.path.basename(options.csv_path))
        except BaseException:
            report.discard()
            raise
    # The disk's own clock: a file changed since is one this run made.
    started_ns = os.stat(report.staged.temporary).st_ctime_ns
    early: Dict[int, str] = {}
    progress = Progress(totals.rows)
    writer = store.writer()
    board = _Board(totals, report, sheet, progress, writer, WrittenNames())
    try:
        # Interrupts are held only while files are renamed or removed
        # (_Board.take): the staged failure report and contact sheet are
        # dropped whole on an interrupt.
        with context:  # type: ignore[attr-defined]
            for result in run_rows(_tasks(rows.rows(), options, early, started_ns, previous, store)):
                if early:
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
            store.publish()
    except BaseException:
        with interrupts_held():
            writer.abandon()
            progress.close()
            report.discard()
            sheet.discard()
        raise
    finally:
        board.written.close()
        previous.close()
    return totals


@dataclass
class _Board:
    """Where the rows' outcomes go, in row order."""

    totals: Totals
    report: FailureReport
    sheet: ContactSheet
    progress: Progress
    writer: Writer
    written: WrittenNames

    def fail(self, number: int, message: str) -> None:
        self.totals.failed += 1
        self.report.add(number, message)
        self.progress.advance(failed=True)

    def take(self, result: "Result[RowTask, RowResult]") -> None:
        row: Optional[RowResult] = result.value
        number = result.task.number
        if row is None:
            self.fail(number, str(result.error))
            return
        if row.fatal is not None:
            with interrupts_held():
                self.writer.remove(row.pending, [], [])
            raise StudioError(row.fatal, exit_code=1)
        if row.error is not None:
            self.fail(number, row.error)
            return
        clash = self.written.claim(number, row.names)
        if clash:
            with interrupts_held():
                self.writer.remove(row.pending, row.placed, [name for _, name in clash])
            self.fail(number, "writes the same file as row %d (%s): give each row its own name in a 'file' "
                      "column" % clash[0])
            return
        if row.pending:
            with interrupts_held():
                self.writer.place(row.pending)
        if row.drawn:
            self.totals.drawn += 1
        else:
            self.totals.skipped += 1
        if row.sheet_entry is not None:
            self.sheet.add_entry(row.sheet_entry)
        else:
            self.sheet.add(number, row.names, row.caption, row.warnings)
        self.progress.advance(failed=False)
