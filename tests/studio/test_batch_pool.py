"""The worker pool: results in order, a raising task, a killed worker, a caller that stops early."""
import os
import signal
import tempfile
import time
from pathlib import Path

import pytest

from glyphize_studio.batch.pool import Ready, WorkerPool

from . import pool_jobs
from .test_batch_fork import FORK_WITH_THREADS

# The workers import this module by name: the functions they run live here.


def square(n):
    return n * n


def fail_on_three(n):
    if n == 3:
        raise ValueError("three is bad")
    return n


def die_once(task):
    """Kills its own process on task 2, the first time only (the mark file says it did)."""
    n, mark = task
    if n == 2 and not os.path.exists(mark):
        Path(mark).touch()
        os.kill(os.getpid(), signal.SIGKILL)
    return n


def die_while_sending(task):
    """Returns an image-sized value for task 2 and, the first time, dies with
    half of it written to the parent: a kill that lands mid-reply."""
    n, mark = task
    if n == 2 and not os.path.exists(mark):
        Path(mark).touch()
        pool_jobs.cut_replies_with(signal.SIGKILL)
    return b"x" * 1_000_000 if n == 2 else n


def die_always(n):
    if n == 2:
        os.kill(os.getpid(), signal.SIGKILL)
    return n


def leave_temp_file(n):
    """A task that leaves a temporary file, then is killed."""
    fd, _ = tempfile.mkstemp()
    os.close(fd)
    if n == 1:
        os.kill(os.getpid(), signal.SIGKILL)
    return tempfile.gettempdir()


def slow(n):
    time.sleep(0.05)
    return n


def own_pid(n):
    time.sleep(0.01)
    return os.getpid()


@pytest.mark.parametrize("jobs", [1, 3])
def test_results_come_back_in_task_order(jobs):
    with WorkerPool(square, jobs, window=4) as pool:
        results = list(pool.map(range(40)))
    assert [r.task for r in results] == list(range(40))
    assert [r.value for r in results] == [n * n for n in range(40)]
    assert all(r.error is None for r in results)


@pytest.mark.parametrize("gather", [0.0, 0.004])
def test_a_short_run_is_spread_over_every_worker_a_chunk_each(gather):
    # Fewer tasks than the workers could hold: a chunk to each in turn, not
    # all to the first; replies left to gather or not, every one comes back.
    with WorkerPool(own_pid, 4, chunk=2, depth=8, gather=gather) as pool:
        results = list(pool.map(range(8)))
        assert sorted(set(r.value for r in results)) == sorted(pool.pids())
    assert [r.task for r in results] == list(range(8))


def test_a_lazy_pool_starts_workers_only_for_a_task_that_needs_one():
    done = [Ready(n, n * n) for n in range(5)]
    with WorkerPool(square, 2, lazy=True) as pool:
        assert [r.value for r in pool.map(done)] == [n * n for n in range(5)]
        assert pool.pids() == []  # a rerun with every row done starts no worker
        mixed = done[:2] + [2, 3] + done[4:]
        assert [r.value for r in pool.map(mixed)] == [n * n for n in range(5)]
        assert len(pool.pids()) == 2


def test_a_raising_task_is_reported_and_the_rest_go_on():
    with WorkerPool(fail_on_three, 2) as pool:
        results = list(pool.map(range(6)))
    assert [r.value for r in results] == [0, 1, 2, None, 4, 5]
    assert results[3].error == "ValueError: three is bad"


# chunk 4: tasks go out four to a message; only the one running when the
# worker died is charged a retry, the rest of its list go out again as they were.
# fork: workers forked from this process, as the batch's are, or spawned.
@pytest.mark.filterwarnings(FORK_WITH_THREADS)
@pytest.mark.parametrize("fork", [False, True])
@pytest.mark.parametrize("chunk", [1, 4])
def test_a_killed_worker_is_replaced_and_its_task_retried(tmp_path, chunk, fork):
    mark = str(tmp_path / "died")
    with WorkerPool(die_once, 2, chunk=chunk, depth=2 * chunk, fork=fork) as pool:
        before = set(pool.pids())
        results = list(pool.map([(n, mark) for n in range(8)]))
        after = set(pool.pids())
    assert os.path.exists(mark)
    assert [r.value for r in results] == list(range(8))
    assert len(before - after) == 1  # one worker died and was replaced


def test_a_worker_killed_mid_reply_stops_no_other(tmp_path):
    # Each worker has a pipe of its own: the cut reply ends only that pipe.
    # (Through a pipe shared by all workers, as in pools that hand out tasks
    # from one queue, it would leave the pipe's lock held and the pool hung.)
    mark = str(tmp_path / "died")
    started = time.monotonic()
    with WorkerPool(die_while_sending, 2) as pool:
        results = list(pool.map([(n, mark) for n in range(12)]))
    assert os.path.exists(mark)
    assert [r.value for r in results] == [0, 1, b"x" * 1_000_000] + list(range(3, 12))
    assert time.monotonic() - started < 20


@pytest.mark.parametrize("chunk", [1, 4])
def test_a_task_that_kills_every_worker_is_lost_after_one_retry(chunk):
    with WorkerPool(die_always, 2, retries=1, chunk=chunk, depth=2 * chunk) as pool:
        results = list(pool.map(range(6)))
    assert [r.value for r in results] == [0, 1, None, 3, 4, 5]
    assert results[2].error == "its worker process was killed by SIGKILL"


def test_temporary_files_of_a_killed_worker_are_removed():
    with WorkerPool(leave_temp_file, 1, retries=0) as pool:
        results = list(pool.map(range(3)))
        temp_dir = pool.temp_dir
    assert results[1].error is not None
    # Each worker had a folder of its own (the killed one and its successor),
    # all inside the pool's, which is gone.
    used = {r.value for r in results if r.value}
    assert len(used) == 2 and {os.path.dirname(folder) for folder in used} == {temp_dir}
    assert not os.path.exists(temp_dir)


def test_workers_stop_when_the_parent_stops_reading():
    with WorkerPool(slow, 2) as pool:
        processes = [w.process for w in pool.workers]
        for result in pool.map(range(1000)):
            if result.task == 3:
                break  # as when KeyboardInterrupt ends the loop
    assert not any(p.is_alive() for p in processes)


def test_a_worker_that_cannot_start_leaves_no_pipe_open_nor_its_folder(tmp_path, monkeypatch):
    import multiprocessing

    from glyphize_studio.workers.process import Worker

    context = multiprocessing.get_context("spawn")

    def refuse(self):
        raise OSError(11, "Resource temporarily unavailable")

    monkeypatch.setattr(context.Process, "start", refuse)
    before = len(os.listdir("/proc/self/fd"))
    with pytest.raises(OSError):
        Worker(context, square, str(tmp_path / "w"))
    assert len(os.listdir("/proc/self/fd")) == before
    assert not (tmp_path / "w").exists()
