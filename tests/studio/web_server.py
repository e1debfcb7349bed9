"""A real `glyphize-studio serve` in its own process, for the tests and the benchmark."""
import contextlib
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Iterable, List, Optional

ADDRESS = re.compile(r"serving on (http://\S+/)")


class Server:
    """Starts the server on a free loopback port and waits until it serves."""

    def __init__(self, *options: str, temporary: Optional[Path] = None, start_limit: float = 60.0,
                 command: Optional[List[str]] = None) -> None:
        env = dict(os.environ)
        if temporary is not None:
            env["TMPDIR"] = str(temporary)
        self.process = subprocess.Popen(
            (command or [sys.executable, "-m", "glyphize_studio", "serve"]) + ["--port", "0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
            start_new_session=True,
        )
        assert self.process.stdout is not None
        self.first_line = self.process.stdout.readline()
        match = ADDRESS.search(self.first_line)
        if match is None:
            self.process.kill()
            raise RuntimeError("the server did not start: %r %s" % (self.first_line, self.process.stderr.read()))
        self.url = match.group(1)

    @property
    def pid(self) -> int:
        return self.process.pid

    @staticmethod
    def _children(pid: int) -> List[int]:
        children: List[int] = []
        with contextlib.suppress(OSError):
            for task in Path("/proc/%d/task" % pid).iterdir():
                children += [int(c) for c in (task / "children").read_text().split()]
        return children

    def descendants(self) -> List[int]:
        """Every process the server started, and theirs."""
        found: List[int] = []
        todo = [self.pid]
        while todo:
            children = self._children(todo.pop())
            found += children
            todo += children
        return found

    def _spawned(self, pid: int) -> List[int]:
        """Children of `pid` started by multiprocessing's spawn."""
        children = self._children(pid)
        found = []
        for child in children:
            with contextlib.suppress(OSError):
                if b"spawn_main" in Path("/proc/%d/cmdline" % child).read_bytes():
                    found.append(child)
        return found

    def fronts(self) -> List[int]:
        """The processes that serve: this one, or the fronts it started."""
        return [p for p in self._spawned(self.pid) if self._spawned(p)] or [self.pid]

    def workers(self) -> List[int]:
        """The render workers' process ids."""
        return [w for front in self.fronts() for w in self._spawned(front) if front != w and not self._spawned(w)]

    def wait_for_workers(self, count: int, limit: float = 30.0) -> List[int]:
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            pids = self.workers()
            if len(pids) == count:
                return pids
            time.sleep(0.05)
        raise AssertionError("expected %d workers, found %r" % (count, self.workers()))

    def rss_kib(self) -> int:
        """Resident memory of the serving processes (not the workers)."""
        total = 0
        for pid in set([self.pid] + self.fronts()):
            with contextlib.suppress(OSError):
                for line in Path("/proc/%d/status" % pid).read_text().splitlines():
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        return total

    def stop(self, how: int = signal.SIGTERM, limit: float = 30.0) -> "tuple[int, str, str]":
        """Sends `how` (to the whole group for SIGINT, as Ctrl-C does)."""
        if how == signal.SIGINT:
            os.killpg(self.pid, how)
        else:
            self.process.send_signal(how)
        out, err = self.process.communicate(timeout=limit)
        return self.process.returncode, self.first_line + out, err

    @property
    def port(self) -> int:
        return int(self.url.rstrip("/").rsplit(":", 1)[1])

    def kill(self) -> None:
        if self.process.poll() is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.process.communicate()


def running(pids: Iterable[int]) -> List[int]:
    """Those of `pids` still running (a zombie has ended, whoever reaps it)."""
    alive = []
    for pid in pids:
        with contextlib.suppress(OSError):
            if Path("/proc/%d/stat" % pid).read_text().rpartition(")")[2].split()[0] != "Z":
                alive.append(pid)
    return alive
