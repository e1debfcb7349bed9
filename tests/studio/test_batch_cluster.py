"""`glyphize-studio batch --scheduler`: the rows on a real Dask scheduler and
two workers started here over the loopback, against the local batch."""
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from .test_batch import ROWS, all_done_and_a_rerun_draws_nothing, failures, start_batch, wait_for_images, write_rows

pytestmark = pytest.mark.skipif(sys.version_info < (3, 10), reason="Dask needs Python 3.10 or newer")
distributed = pytest.importorskip("distributed", reason="pip install 'glyphize[cluster]'")

START_SECONDS = 60


def _dask(*args, **options):
    return subprocess.Popen([sys.executable, "-m", "distributed.cli.%s" % args[0], *args[1:]],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True, **options)


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The address of a scheduler with two single-threaded workers."""
    folder = tmp_path_factory.mktemp("dask")
    address_file = folder / "scheduler.json"
    processes = [_dask("dask_scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                       "--scheduler-file", str(address_file))]
    try:
        deadline = time.monotonic() + START_SECONDS
        while not address_file.exists():
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.05)
        for _ in range(2):
            processes.append(_dask("dask_worker", "--scheduler-file", str(address_file), "--nthreads", "1",
                                   "--host", "127.0.0.1", "--no-dashboard", "--local-directory", str(folder),
                                   "--preload", "glyphize", "--preload", "glyphize_studio.batch.work"))  # as the README says
        address = json.loads(address_file.read_text())["address"]
        with distributed.Client(address, timeout=START_SECONDS) as client:
            client.wait_for_workers(2, timeout=START_SECONDS)
        yield address
    finally:
        for process in processes:
            with_signal(process, signal.SIGTERM)
        for process in processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                with_signal(process, signal.SIGKILL)
                process.wait()


def with_signal(process, number):
    try:
        os.killpg(process.pid, number)
    except ProcessLookupError:
        pass


def folder_bytes(folder):
    return {name: (folder / name).read_bytes() for name in os.listdir(folder)}


def test_the_cluster_draws_the_same_files_as_the_local_batch_and_a_rerun_draws_nothing(studio, tmp_path,
                                                                                       scheduler):
    rows = write_rows(tmp_path / "rows.csv", [text for text, _ in ROWS])
    local = studio("batch", rows, "--out", str(tmp_path / "local"), "--jobs", "2", "--format", "both",
                   "--size", "48")
    on_cluster = studio("batch", rows, "--out", str(tmp_path / "cluster"), "--scheduler", scheduler,
                        "--format", "both", "--size", "48")
    assert (on_cluster.code, on_cluster.out) == (local.code, local.out.replace("local", "cluster"))
    assert on_cluster.code == 1 and on_cluster.out.startswith("10 rows: 3 drawn")
    assert folder_bytes(tmp_path / "cluster") == folder_bytes(tmp_path / "local")
    assert failures(tmp_path / "cluster") == failures(tmp_path / "local")

    rerun = studio("batch", rows, "--out", str(tmp_path / "cluster"), "--scheduler", scheduler,
                   "--format", "both", "--size", "48")
    assert rerun.out.startswith("10 rows: 0 drawn, 3 already there, 7 failed")


def test_a_worker_killed_mid_run_leaves_no_partial_file_and_every_row_done(tmp_path, scheduler):
    with distributed.Client(scheduler) as client:
        pids = client.run(os.getpid)
        process, out, args, env = start_batch(tmp_path, "--scheduler", scheduler)
        try:
            wait_for_images(out, 3, process)
            os.kill(sorted(pids.values())[0], signal.SIGKILL)
            _, err = process.communicate(timeout=120)
        finally:
            process.kill()
        client.wait_for_workers(2, timeout=START_SECONDS)  # the nanny starts another
    all_done_and_a_rerun_draws_nothing(process, err, out, args, env, tmp_path)


def test_the_cluster_writes_into_s3_what_the_local_batch_writes_and_force_draws_again(studio, tmp_path, scheduler,
                                                                                        s3, monkeypatch):
    # The store's configuration on every machine: the workers' and this one's.
    worker_env = s3.worker_env()
    with distributed.Client(scheduler) as client:
        client.run(lambda: os.environ.update(worker_env))
    for name, value in worker_env.items():
        monkeypatch.setenv(name, value)
    rows = write_rows(tmp_path / "rows.csv", [text for text, _ in ROWS])
    local = studio("batch", rows, "--out", str(tmp_path / "local"), "--jobs", "2")
    url = "s3://%s/cluster" % s3.bucket()
    stored = studio("batch", rows, "--out", url, "--scheduler", scheduler)
    assert (stored.code, stored.out) == (local.code, local.out.replace(str(tmp_path / "local"), url))
    assert stored.err.splitlines()[-1] == "glyphize-studio: error: 7 rows failed: see %s/failures.csv" % url
    # Images, failures.csv and index.html, byte for byte: of the two rows
    # that name Lee_Ann.svg, the later failed and the earlier's image stays.
    assert s3.objects(url) == folder_bytes(tmp_path / "local")

    s3.fs.pipe_file(url + "/tower.svg", b"<svg>old</svg>")
    forced = studio("batch", rows, "--out", url, "--scheduler", scheduler, "--force")
    assert forced.out.startswith("10 rows: 3 drawn, 0 already there, 7 failed")
    assert s3.objects(url) == folder_bytes(tmp_path / "local")

    # A rerun draws nothing; its sheet is the same but for the count.
    rerun = studio("batch", rows, "--out", url, "--scheduler", scheduler)
    assert rerun.out.startswith("10 rows: 0 drawn, 3 already there, 7 failed")
    expected = folder_bytes(tmp_path / "local")
    expected["index.html"] = expected["index.html"].replace(b"10 rows: 3 drawn, 0 already there",
                                                            b"10 rows: 0 drawn, 3 already there")
    assert s3.objects(url) == expected
