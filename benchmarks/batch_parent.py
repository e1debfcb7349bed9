"""The batch's parent process alone: its own cost per row, the rows' drawing
taken out.

A batch's parent reads the rows, hands them out, and takes each row's
outcome in row order (the names it refuses, the failure report, the contact
sheet). With every core drawing, whatever it spends per row comes out of
the drawing's share, so it must stay far below a drawing (about 1 ms).
Here the engine hands back each row's outcome at once, as a worker would
report it, so that what is timed is the parent's share only; then a rerun
over files that are all there (the real code path: no worker is started).

    python benchmarks/batch_parent.py            # 20,000 rows, median of 5
    python benchmarks/batch_parent.py --rows 100000 --repeats 3
"""
import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Iterable, Iterator, List, Tuple

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from studio_batch import make_rows  # noqa: E402

from glyphize_studio.batch.naming import file_names  # noqa: E402
from glyphize_studio.batch.pool import Ready, Result  # noqa: E402
from glyphize_studio.batch.run import Options, run_batch  # noqa: E402
from glyphize_studio.batch.work import RowResult, RowTask  # noqa: E402

CAPTION = ("12.34560, -45.67890, 1955-03-04 12:34 UTC, 1955-03-04 12:34 UTC, Unix time -468502560; Asc 11°40′ "
           "Vir, Sun 26°20′ Tau, Moon 1°00′ Ari, Merc 2°00′ Ari, Ven 3°00′ Ari, Mars 4°00′ Ari, Jup 5°00′ Ari, "
           "Sat 6°00′ Ari")


def instant_engine(jobs: int, rows: int) -> Tuple[object, object]:
    """Every row drawn at once: its outcome as a worker reports it."""
    import contextlib

    def run(tasks: Iterable["RowTask | Ready[RowTask, RowResult]"]) -> Iterator[Result[RowTask, RowResult]]:
        for task in tasks:
            if isinstance(task, Ready):
                yield Result(task.task, task.value)
                continue
            names = file_names(task.file_stem or "x", task.image_format)
            yield Result(task, RowResult(task.number, names, list(names), [], CAPTION, []))

    return contextlib.nullcontext(), run


def cpu() -> float:
    return time.process_time()


def per_row(rows: int, seconds: float) -> float:
    return seconds / rows * 1e6


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=20_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="batch-parent-bench-") as folder:
        work = Path(folder)
        csv_path = make_rows(work / "rows.csv", args.rows)
        drawn: List[float] = []
        for n in range(args.repeats):
            out = work / ("out-%d" % n)
            started = cpu()
            run_batch(Options(str(csv_path), str(out), 1, "svg", False, 1200), engine=instant_engine)
            drawn.append(cpu() - started)
        # A rerun needs the files: one real batch draws them.
        out = work / "real"
        run_batch(Options(str(csv_path), str(out), os.cpu_count() or 1, "svg", False, 1200))
        rerun: List[float] = []
        for _ in range(args.repeats):
            started = time.perf_counter()
            run_batch(Options(str(csv_path), str(out), 1, "svg", False, 1200))
            rerun.append(time.perf_counter() - started)
    print("parent, %d rows, median of %d, this process's CPU time:" % (args.rows, args.repeats))
    print("  rows drawn elsewhere: %.1f µs a row" % per_row(args.rows, statistics.median(drawn)))
    took = statistics.median(rerun)
    print("  rerun over files all there: %.1f µs a row (wall), %.0f rows/s" % (per_row(args.rows, took),
                                                                             args.rows / took))


if __name__ == "__main__":
    main()
