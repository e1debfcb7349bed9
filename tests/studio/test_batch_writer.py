"""The end of a batch: what it writes is made durable."""
import ctypes
import os
import sys

import pytest

from glyphize_studio.batch import writer


def _no_sync():
    raise AssertionError("every filesystem was synced")


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="syncfs is Linux's")
def test_the_folders_own_filesystem_is_synced_not_every_one(tmp_path, monkeypatch):
    monkeypatch.setattr(os, "sync", _no_sync)
    writer.sync_folder(str(tmp_path))


def test_without_syncfs_every_filesystem_is_synced(tmp_path, monkeypatch):
    synced = []

    def no_library(*args, **kwargs):
        raise OSError("no C library")

    monkeypatch.setattr(ctypes, "CDLL", no_library)
    monkeypatch.setattr(os, "sync", lambda: synced.append(True), raising=False)
    writer.sync_folder(str(tmp_path))
    assert synced == [True]
