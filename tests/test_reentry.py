"""Calls that come back into the module, without end, end in RecursionError."""
import threading

import pytest

import glyphize

# --- Calls that come back into the module ------------------------------------------


class Recurse(str):
    """A text whose method calls the module again, with itself, without end."""

    def upper(self):
        return glyphize.nameToPlusCode(self)

    def replace(self, *args):
        return glyphize.radialSigil(self, None)


@pytest.mark.parametrize("call", [
    lambda: glyphize.nameToPlusCode(Recurse("Jane")),
    lambda: glyphize.radialSigil(Recurse("8FVC"), None),
    lambda: glyphize.magicSquareSigil(Recurse("8FVC"), None),
], ids=["nameToPlusCode", "radialSigil", "magicSquareSigil"])
def test_endless_reentry_ends_in_recursion_error(call):
    with pytest.raises(RecursionError):
        call()


def test_endless_reentry_through_draw_sigil(monkeypatch):
    monkeypatch.setattr(glyphize, "print", lambda *args: None, raising=False)
    monkeypatch.setattr(glyphize, "astroChart",
                        lambda *args: glyphize.drawSigil(1.0, 2.0, 3.0, "2", "2", "x.svg"))
    with pytest.raises(RecursionError):
        glyphize.drawSigil(1.0, 2.0, 3.0, "2", "2", "x.svg")


def test_reentry_on_a_small_thread_stack(monkeypatch):
    """Deep re-entry on a thread with a small stack still ends in an exception."""
    results = []

    def run():
        try:
            glyphize.nameToPlusCode(Recurse("Jane"))
        except RecursionError as error:
            results.append(error)

    old = threading.stack_size(8 * 1024 * 1024)
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(old)
    assert len(results) == 1
