"""Shared studio fixtures: one gazetteer index per test session, the command
run in-process or as a real process."""
import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import List

import pytest

from glyphize_studio import cli
from glyphize_studio.places import index


@pytest.fixture(scope="session", autouse=True)
def gazetteer_cache(tmp_path_factory):
    """Builds the gazetteer's index once, in a folder of this session, or in
    $GLYPHIZE_TEST_CACHE, which runs on several Pythons may share (the index
    is the same file for all)."""
    shared = os.environ.get("GLYPHIZE_TEST_CACHE")
    folder = Path(shared) if shared else tmp_path_factory.mktemp("studio-cache")
    previous = os.environ.get("GLYPHIZE_STUDIO_CACHE")
    os.environ["GLYPHIZE_STUDIO_CACHE"] = str(folder)
    # Built here, so that no test's output shows the line that says so.
    index.rows("SELECT 1")
    yield folder
    if previous is None:
        del os.environ["GLYPHIZE_STUDIO_CACHE"]
    else:
        os.environ["GLYPHIZE_STUDIO_CACHE"] = previous


@pytest.fixture(scope="session")
def s3():
    """A real S3 server on the loopback for the whole session (store_support)."""
    if sys.version_info < (3, 10):
        pytest.skip("the S3 server and client (moto, s3fs) need Python 3.10 or newer")
    for module in ("moto.server", "s3fs"):
        pytest.importorskip(module, reason="pip install 'moto[s3]' flask flask-cors s3fs, or glyphize[test]")
    from .store_support import start_s3

    server, store = start_s3()
    yield store
    server.stop()


@dataclass
class Outcome:
    code: int
    out: str
    err: str


@pytest.fixture
def studio(capsys, tmp_path, monkeypatch):
    """Runs `glyphize-studio ARGS...` in-process, in an empty folder."""
    monkeypatch.chdir(tmp_path)

    def run(*argv: str) -> Outcome:
        code = cli.main(list(argv))
        captured = capsys.readouterr()
        return Outcome(code, captured.out, captured.err)

    return run


def run_command(args: List[str], cwd: Path) -> subprocess.CompletedProcess:
    """The console script as a person starts it, in its own process."""
    return subprocess.run(
        [sys.executable, "-m", "glyphize_studio", *args],
        cwd=str(cwd), capture_output=True, text=True, timeout=120,
    )
