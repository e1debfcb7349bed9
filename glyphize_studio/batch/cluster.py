"""Running a batch's rows on a Dask cluster (`batch --scheduler ADDRESS`).

The rows go out in chunks (rows_per_task), one Dask task per chunk, each a plain call of
work.draw_row per row: the same function as in the local pool, so the same
rows give the same files. Every worker writes into the output folder itself,
which all of them must reach (a shared folder, mounted at the same path on
every machine). A worker lost mid-run costs its tasks a rerun elsewhere
(Dask reschedules the tasks of a lost worker); a row's file is put in place
whole or not at all, so a rerun is harmless. Results come back to this
process in row order, which writes failures.csv and index.html as the local
batch does.

`local:N` starts a cluster of N single-threaded worker processes on this
machine, listening on the loopback only.
"""
from __future__ import annotations

import contextlib
import logging
import math
import sys
from collections import deque
from typing import Any, Deque, Iterable, Iterator, List, Optional, Tuple

from ..errors import StudioError
from ..workers.errors import described
from . import PRELOAD
from .pool import Ready, Result
from .store import Shipment, receive
from .work import RowResult, RowTask, draw_row

# Tasks are sized so that the scheduler, which handles a few hundred to a few
# thousand tasks a second (600 measured here, benchmarks/README.md), is asked
# for no more than TASK_RATE of them a second (half that) by the whole cluster, a row of
# SVG taking about ROW_SECONDS; and, where that allows, so that each worker
# thread gets about four tasks, of at most BALANCED_ROWS rows, so that a lost
# worker costs little.
TASK_RATE = 300.0
ROW_SECONDS = 0.001
BALANCED_ROWS = 100
# Tasks handed to the scheduler ahead of the one being read, per worker thread.
AHEAD_PER_THREAD = 4
# A Dask worker samples its tasks' stacks every 10 ms for its profile, time
# taken from rows that are Python from end to end: off for the workers of a
# local cluster; for others, see the README.
WORKER_CONFIG = {"distributed.worker.profile.enabled": False}


def draw_chunk(tasks: List[RowTask], listing: Optional[Shipment] = None) -> List[RowResult]:
    """draw_row over a chunk; a row that raises fails alone, worded as the
    local pool words it, instead of failing its whole task. ``listing``: the
    files found in a store (store.py), scattered once to every worker."""
    receive(listing)
    results = []
    for task in tasks:
        try:
            results.append(draw_row(task))
        except Exception as err:  # reported for that row; the chunk goes on
            results.append(RowResult(task.number, error=described(err)))
    return results


def _dask() -> Any:
    if sys.version_info < (3, 10):
        raise StudioError("--scheduler needs Python 3.10 or newer (Dask does); this is Python %d.%d"
                          % sys.version_info[:2])
    try:
        import distributed
    except ImportError:
        raise StudioError("--scheduler needs Dask: pip install 'glyphize[cluster]'") from None
    return distributed


def check_available() -> None:
    """Refuses --scheduler at once where Dask cannot run."""
    _dask()


def rows_per_task(rows: int, threads: int) -> int:
    """Rows in one task: enough that the cluster asks the scheduler for at
    most TASK_RATE tasks a second, else about four tasks per thread."""
    fewest = math.ceil(threads / (TASK_RATE * ROW_SECONDS))
    return max(1, fewest, min(BALANCED_ROWS, rows // max(1, 4 * threads)))


@contextlib.contextmanager
def connected(address: str) -> Iterator[Any]:
    """A Dask client of the scheduler at ``address``, or of a local cluster
    for "local:N"."""
    distributed = _dask()
    logging.getLogger("distributed").setLevel(logging.ERROR)
    import dask

    with contextlib.ExitStack() as stack:
        if address.startswith("local:"):
            stack.enter_context(dask.config.set(WORKER_CONFIG))
            try:
                workers = int(address[len("local:"):])
            except ValueError:
                workers = 0
            if not 1 <= workers <= 1024:
                raise StudioError("--scheduler %r: local: takes a number of workers from 1 to 1024, "
                                  "for example local:4" % address)
            # Each worker imports the drawing code as it starts, alongside its
            # other start-up steps, rather than at its first task.
            cluster = stack.enter_context(distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address=None, silence_logs=logging.ERROR, preload=PRELOAD))
            address = cluster.scheduler_address
        try:
            client = stack.enter_context(distributed.Client(address, timeout="30s"))
        except OSError as err:
            raise StudioError("cannot reach the Dask scheduler at %s: %s" % (address, err)) from None
        yield client


def engine(address: str) -> Any:
    """run_batch's engine: given the jobs and the rows, the client as context
    and the map over it."""
    stack = contextlib.ExitStack()

    class _Session:
        def __enter__(self) -> None:
            self.client = stack.enter_context(connected(address))

        def __exit__(self, *exc_info: object) -> None:
            stack.__exit__(*exc_info)

    session = _Session()

    def start(jobs: int, rows: int) -> Tuple[_Session, Any]:
        def run(tasks: Iterable[RowTask]) -> Iterator["Result[RowTask, RowResult]"]:
            client = session.client
            threads = max(1, sum(client.nthreads().values()))
            yield from _in_order(client, tasks, rows_per_task(rows, threads), AHEAD_PER_THREAD * threads)

        return session, run

    return start


class _Done:
    """Stands for the future of a row done already (pool.Ready)."""

    def __init__(self, value: RowResult) -> None:
        self.value = value

    def result(self) -> List[RowResult]:
        return [self.value]

    def cancel(self) -> None:
        pass


def _chunks(tasks: Iterable[Any], size: int) -> Iterator[Any]:
    """Lists of up to ``size`` tasks, and each Ready item alone, in order."""
    chunk: List[RowTask] = []
    for task in tasks:
        if isinstance(task, Ready):
            if chunk:
                yield chunk
                chunk = []
            yield task
            continue
        chunk.append(task)
        if len(chunk) == size:
            yield chunk
            chunk = []
    if chunk:
        yield chunk


def _in_order(client: Any, tasks: Iterable[Any], size: int, ahead: int) -> Iterator["Result[RowTask, RowResult]"]:
    submitted: Deque[Tuple[List[RowTask], Any]] = deque()
    listing: Any = None  # the store's listing, scattered with the first chunk

    def take() -> Iterator["Result[RowTask, RowResult]"]:
        chunk, future = submitted.popleft()
        try:
            values = future.result()
        except Exception as err:  # every try of the task failed (its workers were lost each time)
            for task in chunk:
                yield Result(task, None, "its Dask task failed: %s: %s" % (type(err).__name__, err))
            return
        for task, value in zip(chunk, values):
            yield Result(task, value)

    try:
        for chunk in _chunks(tasks, size):
            if isinstance(chunk, Ready):
                submitted.append(([chunk.task], _Done(chunk.value)))
            else:
                if listing is None and chunk[0].store is not None:
                    listing = client.scatter(chunk[0].store.shipment(), broadcast=True)
                submitted.append((chunk, client.submit(draw_chunk, chunk, listing, pure=False)))
            while len(submitted) >= ahead or (submitted and isinstance(submitted[0][1], _Done)):
                yield from take()
        while submitted:
            yield from take()
    finally:
        for _, future in submitted:
            future.cancel()
