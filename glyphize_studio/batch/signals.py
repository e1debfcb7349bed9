"""Holding Ctrl-C (and the SIGTERM of `kill`) back while a file is put in
place, so that an interrupt lands between two files, never inside one: a
temporary file is made and removed, or renamed, as one step."""
import contextlib
import signal
from typing import Iterator

_HELD = {signal.SIGINT, signal.SIGTERM}


@contextlib.contextmanager
def interrupts_held() -> Iterator[None]:
    if not hasattr(signal, "pthread_sigmask"):  # Windows: no signal masks
        yield
        return
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, _HELD)
    try:
        yield
    finally:
        # A signal that came meanwhile is delivered here, and Python raises
        # KeyboardInterrupt at the next instruction: after the file is whole.
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)
