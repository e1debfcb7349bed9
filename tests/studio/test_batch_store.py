"""`glyphize-studio batch --out URL`: a batch in the local pool into a real
S3 server over the loopback (store_support), killed outright and run again;
the addresses refused before anything is written. Failures, --force and the
local batch's bytes, through Dask: test_batch_cluster.py."""
import contextlib
import os
import re
import signal
import subprocess
import sys
import time

import pytest

from .test_batch import ROWS, write_rows

ROW_COUNT = 24


def test_a_batch_killed_mid_run_leaves_whole_objects_and_a_rerun_draws_only_the_rest(tmp_path, s3):
    rows = [",%.2f,%.2f,2000-01-01 12:00,UTC,,,img%03d" % (n * 0.5 - 30, n, n) for n in range(ROW_COUNT)]
    args = [write_rows(tmp_path / "rows.csv", rows), "--out", "s3://%s/out" % s3.bucket(), "--jobs", "2",
            "--format", "png", "--size", "32"]
    prefix = args[2][len("s3://"):]
    process = subprocess.Popen(s3.command(args), cwd=str(tmp_path), env=s3.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while len(s3.fs.find(prefix)) < 3:
            assert time.monotonic() < deadline and process.poll() is None, "the batch wrote no 3 images"
            time.sleep(0.01)
        os.kill(process.pid, signal.SIGKILL)
        process.wait()
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)  # its workers too, wherever their writes are
    before = s3.fs.find(prefix, detail=True)
    assert 3 <= len(before) < ROW_COUNT
    for name, data in s3.objects(prefix).items():  # every object whole, no temporary one
        assert name.startswith("img") and data.startswith(b"\x89PNG") and data.endswith(b"IEND\xaeB`\x82"), name

    rerun = s3.batch(args, tmp_path)
    assert rerun.returncode == 0, rerun.stderr
    counts = re.match(r"(\d+) rows: (\d+) drawn, (\d+) already there, 0 failed", rerun.stdout)
    assert counts, rerun.stdout
    total, drawn, there = (int(number) for number in counts.groups())
    assert total == drawn + there == ROW_COUNT
    assert there >= len(before)
    after = s3.fs.find(prefix, detail=True)
    assert sorted(after) == sorted(["%s/img%03d.png" % (prefix, n) for n in range(ROW_COUNT)] + [prefix + "/index.html"])
    assert all(after[path]["ETag"] == info["ETag"] for path, info in before.items())  # none drawn again


@pytest.mark.parametrize("url, message", [
    ("s3://reader:hunter2@bucket/out", "s3://***@bucket/out holds a password: give the store's credentials in its "
     "own configuration"),
    ("nowhere://bucket/out", "nowhere://bucket/out: Protocol not known: nowhere"),
])
def test_an_address_that_cannot_be_a_store_is_one_line_exit_2_and_writes_nothing(studio, tmp_path, url, message):
    if url.startswith("nowhere"):
        pytest.importorskip("fsspec", reason="pip install 'glyphize[remote]' (Python 3.10+)")
    rows = write_rows(tmp_path / "rows.csv", [text for text, _ in ROWS[:2]])
    result = studio("batch", rows, "--out", url)
    assert result.code == 2
    assert result.err.startswith("glyphize-studio: error: %s" % message) and result.err.count("\n") == 1
    assert "hunter2" not in result.err + result.out
    assert os.listdir(tmp_path) == ["rows.csv"]


def test_without_fsspec_an_address_says_what_to_install(studio, tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "fsspec", None)
    monkeypatch.setitem(sys.modules, "fsspec.core", None)
    result = studio("batch", write_rows(tmp_path / "rows.csv", [ROWS[0][0]]), "--out", "s3://bucket/out")
    wanted = ("an fsspec address needs fsspec: pip install 'glyphize[remote]'" if sys.version_info >= (3, 10)
              else "an fsspec address needs Python 3.10 or newer (fsspec does); this is Python %d.%d"
              % sys.version_info[:2])
    assert (result.code, result.err) == (2, "glyphize-studio: error: %s\n" % wanted)


def test_a_missing_bucket_is_one_line_and_none_is_made(studio, tmp_path, s3, monkeypatch):
    for name, value in s3.worker_env().items():
        monkeypatch.setenv(name, value)
    result = studio("batch", write_rows(tmp_path / "rows.csv", [ROWS[0][0]]), "--out", "s3://no-such-bucket/out")
    assert (result.code, result.err) == (2, "glyphize-studio: error: s3://no-such-bucket/out: the bucket "
                                         "no-such-bucket does not exist\n")
    assert not s3.fs.exists("no-such-bucket")


def test_a_file_address_is_the_folder_it_names(studio, tmp_path):
    rows = write_rows(tmp_path / "rows.csv", [ROWS[1][0]])
    result = studio("batch", rows, "--out", (tmp_path / "out").as_uri(), "--jobs", "1")
    assert result.code == 0, result.err
    assert sorted(os.listdir(tmp_path / "out")) == ["index.html", "tower.svg"]


def test_on_a_filesystem_that_is_no_object_store_an_image_is_moved_into_place_and_leftovers_swept():
    pytest.importorskip("fsspec", reason="pip install 'glyphize[remote]' (Python 3.10+)")
    from glyphize_studio.batch.store import UrlStore

    url = "memory://glyphize-%d/out" % os.getpid()
    store = UrlStore(url)
    assert not store.object_store
    with store.opened():
        temporary = store.worker_store.put("a.svg", b"<svg/>", force=False)
        # Written beside its place, never streamed into it; the parent moves it in row order.
        assert temporary.startswith("/glyphize-%d/out/.a.svg." % os.getpid()) and temporary.endswith(".part")
        assert not store.fs.exists(store.root + "/a.svg")
        store.writer().place([("a.svg", temporary)])
        left = store.worker_store.put("b.svg", b"<svg/>", force=False)  # as if the run were killed here
    assert store.fs.cat_file(store.root + "/a.svg") == b"<svg/>"
    rerun = UrlStore(url)
    with rerun.opened():
        assert rerun.to_write(["a.svg", "b.svg"], force=False) == ["b.svg"]
    assert store.fs.ls(store.root, detail=False) == [store.root + "/a.svg"] and not store.fs.exists(left)
