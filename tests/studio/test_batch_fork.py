"""Workers forked from the batch itself: what they must not share with it."""
import sys

import pytest

from glyphize_studio import zones
from glyphize_studio.batch.lock import folder_locked
from glyphize_studio.batch.pool import WorkerPool
from glyphize_studio.places import index

# This process may hold threads that earlier tests left (Dask's, a server's):
# Python 3.12+ warns of a fork then, which the batch itself never makes.
FORK_WITH_THREADS = "ignore:This process .* is multi-threaded:DeprecationWarning"
pytestmark = [pytest.mark.skipif(not sys.platform.startswith("linux"), reason="workers fork on Linux only"),
              pytest.mark.filterwarnings(FORK_WITH_THREADS)]


def opened_of_the_parent(_):
    """Whether the worker still has the parent's zone finder (files it seeks
    in) and gazetteer connection."""
    return zones._finder is not None, index._connection is not None


def nothing(n):
    return n


def test_a_forked_worker_opens_its_own_zone_finder_and_gazetteer(monkeypatch):
    monkeypatch.setattr(zones, "_finder", object())  # as after the parent looked up a zone
    monkeypatch.setattr(index, "_connection", object())
    with WorkerPool(opened_of_the_parent, 1, fork=True) as pool:
        [result] = pool.map([0])
    assert result.value == (False, False)
    assert pool.context.get_start_method() == "fork"


def test_the_folder_lock_stays_with_the_batch_not_its_workers(tmp_path):
    folder = str(tmp_path)
    with WorkerPool(nothing, 1, lazy=True, fork=True) as pool:
        with folder_locked(folder):
            assert [r.value for r in pool.map([7])] == [7]  # its worker forked under the lock
        assert len(pool.pids()) == 1
        with folder_locked(folder):  # taken again while that worker lives: it holds no copy
            pass


def test_each_forked_worker_sees_its_parent_go():
    # When the batch dies outright, its end of each job pipe closes; a worker
    # that kept a copy of its own, or of an earlier worker's, would wait for
    # ever. Here the parent's ends are closed with the parent still alive.
    with WorkerPool(nothing, 2, fork=True) as pool:
        assert sorted(r.value for r in pool.map(range(4))) == [0, 1, 2, 3]
        for worker in pool.workers:
            worker._jobs.close()
        for worker in pool.workers:
            worker.process.join(10)
            assert worker.process.exitcode == 0
