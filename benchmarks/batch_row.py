"""What one row costs a batch worker, against the plain pool's drawing of it.

In one process pinned to one core, rows of studio_batch.py's kind go three
ways, in turn, round after round:
- plain: glyphize.drawSigil straight into a file by its name, with the
  module's inputs resolved beforehand: what plain_pool.py does per row;
- safe file: the same drawing into an unnamed new file of the folder
  (newfile.py), read back and linked into place, as a worker does it so
  that no reader ever sees a part;
- whole row: work.draw_row, as a worker runs it: the row resolved, its
  names made, the safe file, the positions read from the drawing, the
  caption.

Reported: microseconds per row (median of the rounds), and plain / safe file
and plain / whole row: the most a batch's SVG throughput can reach against
the plain pool before the parent's and the pipes' share.

    python benchmarks/batch_row.py                 # 2,000 rows a way, 5 rounds
    python benchmarks/batch_row.py --rows 500 --rounds 3
"""
import argparse
import contextlib
import io
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, List

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import glyphize  # noqa: E402

from studio_batch import make_rows  # noqa: E402

from glyphize_studio.batch.newfile import NewFile  # noqa: E402
from glyphize_studio.batch.rows import REQUEST_COLUMNS, RowFile  # noqa: E402
from glyphize_studio.batch.work import RowTask, draw_row  # noqa: E402
from glyphize_studio.emblem import EmblemRequest, resolve  # noqa: E402
from glyphize_studio.extension import draw_svg_file  # noqa: E402


WARM = 50


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=2000, help="rows each way, each round")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, help="the core to pin to (default: the last one allowed)")
    args = parser.parse_args()
    core = sorted(os.sched_getaffinity(0))[-1] if args.core is None else args.core
    os.sched_setaffinity(0, {core})

    work = Path(tempfile.mkdtemp(prefix="batch-row-"))
    rows = list(RowFile(str(make_rows(work / "rows.csv", args.rows * args.rounds * 3 + WARM))).rows())
    emblems = [resolve(EmblemRequest(**{name: row.cells.get(name) for name in REQUEST_COLUMNS})) for row in rows]
    out = str(work / "out")
    os.mkdir(out)

    def plain(n: int) -> None:
        emblem = emblems[n]
        with contextlib.redirect_stdout(io.StringIO()):
            glyphize.drawSigil(emblem.latitude, emblem.longitude, emblem.epoch, emblem.square_text,
                               emblem.radial_text, os.path.join(out, "plain%06d.svg" % n))

    def safe_file(n: int) -> None:
        new = NewFile(out, "safe%06d.svg" % n)
        draw_svg_file(emblems[n], new.path)
        new.read()
        assert new.place() is None
        new.close()

    def whole_row(n: int) -> None:
        row = rows[n]
        result = draw_row(RowTask(row.number, row.cells, "row%06d" % n, out, "svg", False, 0, fresh=True))
        assert result.placed and result.error is None, result

    ways: Dict[str, Callable[[int], None]] = {"plain": plain, "safe file": safe_file, "whole row": whole_row}
    for n in range(WARM):  # imports, caches, the disk's first files; rows of their own
        for way in ways.values():
            way(len(rows) - 1 - n)
    timings: Dict[str, List[float]] = {name: [] for name in ways}
    n = 0
    for _ in range(args.rounds):
        for name, way in ways.items():
            started = time.perf_counter()
            for _ in range(args.rows):
                way(n)
                n += 1
            timings[name].append((time.perf_counter() - started) / args.rows * 1e6)
    median = {name: statistics.median(values) for name, values in timings.items()}
    print("one row in one process on core %d, %d rows a way, median of %d rounds, load average %.1f"
          % (core, args.rows, args.rounds, os.getloadavg()[0]))
    for name, value in median.items():
        print("%-10s %8.0f us a row (rounds: %s)" % (name, value, ", ".join("%.0f" % v for v in timings[name])))
    print("plain / safe file %.2f, plain / whole row %.2f" % (median["plain"] / median["safe file"],
                                                              median["plain"] / median["whole row"]))


if __name__ == "__main__":
    main()
