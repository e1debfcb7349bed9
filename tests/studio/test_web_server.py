"""A started server over loopback: hung and killed workers, the full queue,
stopping (SIGTERM under load too), the port held while the server lives."""
import os
import signal
import subprocess
import sys
import threading
import time

import httpx
import pytest

from glyphize_studio.web import fronts

from .web_server import Server, running

QUERY = {"place": "Paris, FR", "when": "1990-05-17 14:30", "first": "Grace", "last": "Hopper"}
TIME_LIMIT = 2.0


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    started = Server("--workers", "1", "--queue", "1", "--time-limit", str(TIME_LIMIT))
    yield started
    started.kill()


@pytest.fixture
def worker(server):
    """The one worker, ready (it has answered); a stopped one is let go again afterwards."""
    (pid,) = server.wait_for_workers(1)
    assert get(server).status_code == 200
    yield pid
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


def get(server, path="/emblem.svg", params=QUERY, timeout=30.0):
    return httpx.get(server.url.rstrip("/") + path, params=params, timeout=timeout)


class InBackground(threading.Thread):
    def __init__(self, server):
        super().__init__(daemon=True)
        self.server = server
        self.response = None
        self.start()

    def run(self):
        self.response = get(self.server)

    def result(self):
        self.join(30)
        return self.response


def test_a_render_past_the_time_limit_is_a_504_and_the_worker_is_replaced(server, worker):
    good = get(server).content
    os.kill(worker, signal.SIGSTOP)
    started = time.monotonic()
    late = get(server)
    assert late.status_code == 504
    assert "longer than %g s" % TIME_LIMIT in late.json()["error"]
    assert TIME_LIMIT <= time.monotonic() - started < TIME_LIMIT + 3
    again = get(server)
    assert again.status_code == 200 and again.content == good
    assert server.wait_for_workers(1) != [worker]


def test_a_worker_killed_during_a_render_is_a_500_and_the_next_request_succeeds(server, worker):
    os.kill(worker, signal.SIGSTOP)
    pending = InBackground(server)
    time.sleep(0.3)
    os.kill(worker, signal.SIGKILL)
    failed = pending.result()
    assert failed.status_code == 500
    assert "worker stopped" in failed.json()["error"]
    assert get(server).status_code == 200


def test_a_full_queue_is_a_503_with_retry_after_and_the_queued_requests_finish(server, worker):
    os.kill(worker, signal.SIGSTOP)
    running = InBackground(server)
    time.sleep(0.2)
    queued = InBackground(server)
    time.sleep(0.2)
    refused = get(server, timeout=TIME_LIMIT / 2)
    assert refused.status_code == 503
    assert refused.headers["retry-after"] == "1"
    assert "busy" in refused.json()["error"]
    os.kill(worker, signal.SIGCONT)
    assert running.result().status_code == 200
    assert queued.result().status_code == 200


# Three workers are served by two front processes.
@pytest.mark.parametrize("how, workers", [(signal.SIGTERM, 2), (signal.SIGINT, 2), (signal.SIGINT, 3)])
def test_stopping_leaves_no_process_and_no_file_and_no_progress_lines(tmp_path, how, workers):
    started = Server("--workers", str(workers), temporary=tmp_path)
    try:
        workers = started.wait_for_workers(workers)
        fronts = started.fronts()
        assert get(started).status_code == 200
        assert get(started, "/emblem.png", dict(QUERY, size="32")).status_code == 200
        assert list(tmp_path.iterdir()), "the server keeps its files in its own folder"
        code, out, err = started.stop(how)
    finally:
        started.kill()
    assert code == 0
    assert list(tmp_path.iterdir()) == []
    for pid in workers + fronts:
        assert not os.path.exists("/proc/%d" % pid)
    # The module's progress lines stay in the workers.
    assert out.splitlines() == [started.first_line.strip()]
    assert err.splitlines() == ["glyphize-studio: stopped"]


def test_answers_on_a_kept_alive_connection_are_not_held_back(server):
    # With Nagle's algorithm on, each answer after the first waits for the
    # client's delayed acknowledgement: 40 ms on Linux.
    with httpx.Client(base_url=server.url) as client:
        times = []
        for _ in range(9):
            started = time.monotonic()
            assert client.get("/static/style.css").status_code == 200
            times.append(time.monotonic() - started)
    assert sorted(times)[4] < 0.035, times


def test_a_second_server_on_the_same_port_is_refused(server):
    port = server.url.rstrip("/").rsplit(":", 1)[1]
    second = subprocess.run(
        [sys.executable, "-m", "glyphize_studio", "serve", "--port", port, "--workers", "2"],
        capture_output=True, text=True, timeout=60,
    )
    assert second.returncode == 1
    assert second.stderr == "glyphize-studio: error: cannot listen on 127.0.0.1 port %s: Address already in use\n" % port


def test_the_port_stays_reserved_while_its_server_lives():
    first = fronts.bound_socket("127.0.0.1", 0)
    port = first.sock.getsockname()[1]
    try:
        # The moment between a second server's free-port check and its own
        # bind: the port is free, but the lock still says whose it is.
        first.sock.close()
        with pytest.raises(OSError, match="Address already in use"):
            fronts.bound_socket("127.0.0.1", port)
    finally:
        first.close()
    fronts.bound_socket("127.0.0.1", port).close()


def test_sigterm_under_load_answers_200_or_503_with_the_headers_and_leaves_nothing(tmp_path):
    started = Server("--workers", "1", "--time-limit", "5", "--grace", "0.5", temporary=tmp_path)
    answers, failures = [], []
    stopping = threading.Event()

    def client(number):
        with httpx.Client(base_url=started.url, timeout=15) as session:
            for serial in range(10_000):
                query = dict(QUERY, when="19%02d-05-17 14:30" % ((number * 7 + serial) % 100))
                try:
                    answers.append(session.get("/emblem.svg", params=query))
                except httpx.TransportError as error:
                    if not stopping.is_set():
                        failures.append(error)
                    return

    try:
        workers = started.wait_for_workers(1)
        # Fewer than the queue holds: every 503 is one of stopping.
        clients = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(4)]
        for thread in clients:
            thread.start()
        time.sleep(0.5)
        # The stalled worker keeps its request, and the queue, past the grace period.
        os.kill(workers[0], signal.SIGSTOP)
        time.sleep(0.3)
        stopping.set()
        before = time.monotonic()
        code, out, err = started.stop(signal.SIGTERM, limit=20)
        took = time.monotonic() - before
        for thread in clients:
            thread.join(10)
    finally:
        started.kill()
    assert failures == []
    assert code == 0 and err == "glyphize-studio: stopped\n", err
    assert took < 5
    assert {a.status_code for a in answers} == {200, 503}
    for answer in answers:
        assert "default-src 'self'" in answer.headers["content-security-policy"]
        assert answer.headers["x-content-type-options"] == "nosniff"
    assert all("stopping" in a.json()["error"] for a in answers if a.status_code == 503)
    assert list(tmp_path.iterdir()) == []
    assert running(workers) == []
