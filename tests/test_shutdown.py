"""Interpreter exit while daemon threads draw.

During shutdown the host ends a daemon thread that wants the GIL back with
pthread_exit, which unwinds its stack through the module. The process must
still exit cleanly, every time: a crash shows as exit 134 ("exception not
rethrown") or a segfault. GLYPHIZE_TEST_SCALE scales the number of runs.
"""
import os
import subprocess
import sys
import textwrap

import pytest

SCALE = float(os.environ.get("GLYPHIZE_TEST_SCALE", "1"))
# The crash showed on every run; 3.8, the host the module is made for, gets
# the most runs.
FULL_RUNS = 20 if sys.version_info[:2] == (3, 8) else 6
RUNS = max(2, int(FULL_RUNS * SCALE))

DRAWING_THREADS = textwrap.dedent(
    """
    import contextlib, io, os, tempfile, threading, time
    import glyphize

    os.chdir(tempfile.mkdtemp())

    def work(k):
        with contextlib.redirect_stdout(io.StringIO()):
            while True:
                try:
                    glyphize.{call}
                except AttributeError:
                    pass

    for k in range(4):
        threading.Thread(target=work, args=(k,), daemon=True).start()
    time.sleep({seconds})
    """
)

# Each call, with the share of the runs it gets.
CALLS = {
    "drawSigil": ('drawSigil(48.8584, 2.2945, 1.7e9, "V75V+9R", "8FW4", "d%d.svg" % k)', 1.0),
    # A call that fails at its first append: the unwind may meet the module
    # while it raises.
    "failing radialSigil": ('radialSigil("8FW4", None)', 0.35),
}


# Runs go a few at a time: each spends most of its time importing.
AT_ONCE = 4


def exit_statuses(call, runs):
    """Runs the threads in fresh processes; each exits at a different point."""
    statuses = []
    for first in range(0, runs, AT_ONCE):
        scripts = [DRAWING_THREADS.format(call=call, seconds=0.2 + 0.03 * (run % 10))
                   for run in range(first, min(runs, first + AT_ONCE))]
        started = [
            subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
            for script in scripts
        ]
        for process in started:
            _, stderr = process.communicate(timeout=60)
            statuses.append((process.returncode, stderr[-2000:]))
    return statuses


@pytest.mark.parametrize("call, share", list(CALLS.values()), ids=list(CALLS))
def test_exit_while_daemon_threads_call_the_module(call, share):
    runs = max(2, int(RUNS * share))
    statuses = exit_statuses(call, runs)
    failed = [(run, status, stderr) for run, (status, stderr) in enumerate(statuses) if status]
    assert not failed, "%d of %d runs failed; first: run %d, exit %d\n%s" % (
        (len(failed), runs) + failed[0])
