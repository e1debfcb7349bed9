"""Jobs for the render pool's tests, importable by its worker processes."""
import os
import sys
import tempfile
import time


class Refused(Exception):
    """Stands for the studio's own error: it carries a field and an exit code."""

    exit_code = 2

    def __init__(self, message, field):
        super().__init__(message)
        self.field = field


def _chatty(value):
    print("progress: drawing", value)
    sys.stdout.flush()
    os.write(1, b"raw progress\n")
    return ("%s:%d" % (value, os.getpid())).encode()


def _leave_file(name):
    folder = tempfile.mkdtemp()
    with open(os.path.join(folder, name), "w") as out:
        out.write("partial")
    return folder.encode()


def _die(_):
    os._exit(3)


class Broken(Refused):
    """The studio's error for a failure of the server's own (a full disk)."""

    exit_code = 1


def _refuse(message):
    raise Refused(message, "when")


def _break(message):
    raise Broken(message, None)


def _fail(message):
    raise ValueError(message)


def _sleep(seconds):
    time.sleep(seconds)
    return b"slept"


JOBS = {
    "echo": _chatty,
    "file": _leave_file,
    "die": _die,
    "refuse": _refuse,
    "break": _break,
    "fail": _fail,
    "sleep": _sleep,
    "big": lambda size: b"x" * size,
    "pid": lambda _: str(os.getpid()).encode(),
}


def run(job):
    kind, value = job
    return JOBS[kind](value)


# A worker's start that fails once: the first worker to find the flag file
# removes it and dies before it says it is ready.
DIE_ONCE_FLAG = "GLYPHIZE_TEST_DIE_ONCE"


def prepare_dying_once():
    flag = os.environ.get(DIE_ONCE_FLAG)
    if flag and os.path.exists(flag):
        os.remove(flag)
        os._exit(4)


class Detailed(Exception):
    """Stands for a refusal with extra data for the answer, as the studio's
    error carries it; pickled whole."""

    exit_code = 2

    def __init__(self, message, field, details):
        super().__init__(message, field, details)
        self.field = field
        self.details = details

    def __str__(self):
        return self.args[0]


def _refuse_with_details(readings):
    raise Detailed("that time happens twice", "when", {"readings": readings})


def cut_replies_with(signal_number):
    """From now on this worker sends half of any long reply, then signals
    itself: a worker killed or stopped mid-reply."""
    import multiprocessing.connection as connection

    send = connection.Connection._send

    def half_then_signal(self, buf, write=os.write):
        if len(buf) > 100_000:
            send(self, buf[: len(buf) // 2])
            os.kill(os.getpid(), signal_number)
        send(self, buf)

    connection.Connection._send = half_then_signal


def _stall_mid_reply(size):
    """Returns `size` bytes, and stops its own process (SIGSTOP) once part of
    them is written to the pipe."""
    import signal

    cut_replies_with(signal.SIGSTOP)
    return b"x" * size


JOBS.update({"details": _refuse_with_details, "stall": _stall_mid_reply})
