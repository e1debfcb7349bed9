"""The render pool: parallel workers, time limit, dead workers, the bounded queue."""
import asyncio
import os
import signal

import pytest

from . import pool_jobs
from glyphize_studio.web.pool import JobError, PoolBusy, RenderFailed, RenderPool


def in_pool(scenario, loop_runner=asyncio.run, **options):
    """Runs `scenario(pool)` on a started pool, then closes it; returns both."""

    async def main():
        pool = RenderPool(pool_jobs.run, None, **options)
        await pool.start()
        try:
            return await scenario(pool), pool
        finally:
            await pool.close()

    return loop_runner(main())


def test_jobs_spread_over_the_workers_and_their_output_stays_there(capfd):
    async def scenario(pool):
        replies = await asyncio.gather(*(pool.run(("echo", n)) for n in range(12)))
        return replies, pool.pids()

    (replies, pids), _ = in_pool(scenario, workers=3)
    values = [reply.decode().split(":") for reply in replies]
    assert [int(v) for v, _ in values] == list(range(12))
    assert {int(pid) for _, pid in values} <= set(pids)
    assert len({pid for _, pid in values}) > 1, "every job went to one worker"
    out, err = capfd.readouterr()
    assert "progress" not in out + err


@pytest.mark.parametrize(
    "job, status, words",
    [
        (("sleep", 30), 504, "longer than 0.5 s"),
        (("die", None), 500, "worker stopped"),
        (("fail", "boom"), 500, "ValueError: boom"),
        (("break", "no space left"), 500, "failed: no space left"),
    ],
)
def test_a_failed_render_is_a_5xx_and_the_next_one_succeeds(job, status, words):
    async def scenario(pool):
        before = set(pool.pids())
        with pytest.raises(RenderFailed) as failure:
            await pool.run(job)
        after_reply = await pool.run(("pid", None))
        return failure.value, before, int(after_reply)

    # Only the hanging job may meet the time limit, however loaded the machine.
    limit = 0.5 if job[0] == "sleep" else 30
    (failure, before, pid_after), pool = in_pool(scenario, workers=1, time_limit=limit)
    assert failure.status == status
    assert words in str(failure)
    killed = job[0] in ("sleep", "die")
    if not killed:
        assert "Broken" not in str(failure)
    assert (pid_after not in before) is killed


def test_a_replacement_that_dies_while_starting_is_started_again(tmp_path, monkeypatch):
    flag = tmp_path / "die-once"
    monkeypatch.setenv(pool_jobs.DIE_ONCE_FLAG, str(flag))

    async def main():
        pool = RenderPool(pool_jobs.run, pool_jobs.prepare_dying_once, workers=1, time_limit=30)
        await pool.start()
        try:
            flag.write_text("")  # the next worker to start dies before it is ready
            with pytest.raises(RenderFailed):
                await pool.run(("die", None))
            return await asyncio.wait_for(pool.run(("pid", None)), 30)
        finally:
            await pool.close()

    assert int(asyncio.run(main())) > 0
    assert not flag.exists(), "no replacement met the flag"


def uvloop_run(coroutine):
    uvloop = pytest.importorskip("uvloop", reason="pip install uvloop")
    loop = uvloop.new_event_loop()
    try:
        return loop.run_until_complete(coroutine)
    finally:
        loop.close()


# The server runs on uvloop, which leaves the pipes it watches non-blocking.
@pytest.mark.parametrize("runner", [asyncio.run, uvloop_run], ids=["asyncio", "uvloop"])
def test_a_long_reply_arrives_whole(runner):
    size = 8 << 20  # far more than a pipe holds at once

    async def scenario(pool):
        return [len(await pool.run(("big", size))) for _ in range(3)]

    lengths, _ = in_pool(scenario, loop_runner=runner, workers=1, time_limit=30)
    assert lengths == [size] * 3


def test_refused_input_comes_back_with_its_message_and_field():
    async def scenario(pool):
        with pytest.raises(JobError) as refused:
            await pool.run(("refuse", "no such time"))
        return refused.value, await pool.run(("pid", None))

    (refused, _), _ = in_pool(scenario, workers=1)
    assert (str(refused), refused.field) == ("no such time", "when")


def test_a_full_queue_is_refused_at_once_and_the_waiting_jobs_still_run():
    async def scenario(pool):
        running = asyncio.ensure_future(pool.run(("sleep", 0.6)))
        await asyncio.sleep(0.1)
        waiting = asyncio.ensure_future(pool.run(("pid", None)))
        await asyncio.sleep(0.05)
        with pytest.raises(PoolBusy):
            await asyncio.wait_for(pool.run(("pid", None)), 0.2)
        return await running, await waiting

    (slept, pid), _ = in_pool(scenario, workers=1, queue_size=1)
    assert slept == b"slept" and int(pid) > 0


def test_closing_stops_the_workers_and_removes_every_temporary_file():
    async def scenario(pool):
        left = (await pool.run(("file", "draft.svg"))).decode()
        with pytest.raises(RenderFailed):
            await pool.run(("die", None))
        return left, pool.pids(), pool.folder

    (left, pids, folder), _ = in_pool(scenario, workers=2)
    assert left.startswith(folder + os.sep)
    assert not os.path.exists(folder)
    for pid in pids:
        assert not os.path.exists("/proc/%d" % pid)


def test_refused_input_keeps_its_details():
    readings = [{"when": "2021-10-31 02:30+02:00"}, {"when": "2021-10-31 02:30+01:00"}]

    async def scenario(pool):
        with pytest.raises(JobError) as refused:
            await pool.run(("details", readings))
        return refused.value

    refused, _ = in_pool(scenario, workers=1)
    assert (str(refused), refused.field, refused.details) == ("that time happens twice", "when",
                                                              {"readings": readings})


async def _replaced(pool, pid, seconds=5.0):
    """Waits until `pid` has left the pool and a worker took its place."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + seconds
    while pid in pool.pids() or len(pool.pids()) < pool.size:
        assert loop.time() < deadline, "the dead worker is still in the pool"
        await asyncio.sleep(0.01)
    return loop.time() - (deadline - seconds)


def test_a_worker_killed_while_idle_is_replaced_before_any_request_reaches_it():
    async def scenario(pool):
        await pool.run(("pid", None))
        victim = pool.pids()[0]
        os.kill(victim, signal.SIGKILL)
        took = await _replaced(pool, victim)
        replies = await asyncio.gather(*(pool.run(("pid", None)) for _ in range(40)))
        return victim, took, {int(reply) for reply in replies}, pool.pids()

    (victim, took, served_by, pids), _ = in_pool(scenario, workers=2, queue_size=64, time_limit=30)
    assert victim not in served_by and victim not in pids and len(pids) == 2
    assert took < 3  # the start of its replacement; the death itself is seen at once


def test_a_worker_killed_while_rendering_fails_that_request_alone():
    async def scenario(pool):
        slow = asyncio.ensure_future(pool.run(("sleep", 30)))
        await asyncio.sleep(0.2)
        busy = set(pool.pids())
        others = [asyncio.ensure_future(pool.run(("echo", n))) for n in range(20)]
        served = await asyncio.gather(*others[:5])
        busy -= {int(reply.decode().split(":")[1]) for reply in served}
        (victim,) = busy
        os.kill(victim, signal.SIGKILL)
        with pytest.raises(RenderFailed) as failure:
            await slow
        return failure.value.status, await asyncio.gather(*others[5:])

    (status, rest), _ = in_pool(scenario, workers=2, queue_size=64, time_limit=60)
    assert status == 500
    assert [int(reply.decode().split(":")[0]) for reply in rest] == list(range(5, 20))


def test_a_worker_stalled_mid_reply_is_answered_504_within_the_limit_and_others_go_on():
    limit = 1.0

    async def scenario(pool):
        loop = asyncio.get_running_loop()
        started = loop.time()
        stalled = asyncio.ensure_future(pool.run(("stall", 8 << 20)))
        served = []
        while not stalled.done():
            served.append(await pool.run(("pid", None)))
        with pytest.raises(RenderFailed) as failure:
            await stalled
        return failure.value, loop.time() - started, len(served), await pool.run(("pid", None))

    (failure, took, served, after), pool = in_pool(scenario, workers=2, time_limit=limit)
    assert failure.status == 504
    assert limit <= took < limit + 2
    assert served > 10  # the other worker answered all the while
    assert int(after) > 0


@pytest.mark.parametrize("pause", [0, 0.05])
def test_closing_while_a_replacement_starts_leaves_no_process_and_no_folder(pause):
    async def scenario(pool):
        with pytest.raises(RenderFailed):
            await pool.run(("die", None))
        await asyncio.sleep(pause)  # the replacement is being started, or its process is up
        return pool.pids(), pool.folder

    (pids, folder), _ = in_pool(scenario, workers=2)
    assert len(pids) >= 1
    assert not os.path.exists(folder)
    for pid in pids:
        assert not os.path.exists("/proc/%d" % pid)
