"""Calls that come back into the module, without end, end in RecursionError.

They run in a fresh interpreter, one script for all cases: a host that
cannot recover from the overflow must fail these tests with its message, not
end the whole test run, and what earlier tests left for the garbage
collector cannot run its finalisers at the bottom of the stack.
"""
import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent(
    """
    import sys, threading
    import glyphize

    class Recurse(str):
        # A text whose method calls the module again, with itself, without end.
        def upper(self):
            return glyphize.nameToPlusCode(self)

        def replace(self, *args):
            return glyphize.radialSigil(self, None)

    def draw_sigil_through_its_chart():
        glyphize.print = lambda *args: None
        glyphize.astroChart = lambda *args: glyphize.drawSigil(1.0, 2.0, 3.0, "2", "2", "x.svg")
        try:
            glyphize.drawSigil(1.0, 2.0, 3.0, "2", "2", "x.svg")
        finally:
            del glyphize.print
            glyphize.astroChart = chart

    def on_a_thread_of_8_mib():
        errors = []

        def run():
            try:
                glyphize.nameToPlusCode(Recurse("Jane"))
            except BaseException as error:
                errors.append(error)

        old = threading.stack_size(8 * 1024 * 1024)
        try:
            worker = threading.Thread(target=run)
            worker.start()
            worker.join()
        finally:
            threading.stack_size(old)
        raise errors[0]

    chart = glyphize.astroChart
    CASES = {
        "nameToPlusCode": lambda: glyphize.nameToPlusCode(Recurse("Jane")),
        "radialSigil": lambda: glyphize.radialSigil(Recurse("8FVC"), None),
        "magicSquareSigil": lambda: glyphize.magicSquareSigil(Recurse("8FVC"), None),
        "drawSigil": draw_sigil_through_its_chart,
        "thread": on_a_thread_of_8_mib,
    }
    for name in sys.argv[1:]:
        try:
            CASES[name]()
            outcome = "returned"
        except BaseException as error:
            outcome = type(error).__name__
        print(name, outcome, flush=True)
    """
)

CASES = ["nameToPlusCode", "radialSigil", "magicSquareSigil", "drawSigil", "thread"]


@pytest.fixture(scope="module")
def outcomes(tmp_path_factory):
    result = subprocess.run(
        [sys.executable, "-X", "faulthandler", "-c", SCRIPT] + CASES,
        capture_output=True, text=True, timeout=120, cwd=str(tmp_path_factory.mktemp("reentry")))
    assert result.returncode == 0, result.stderr[-3000:]
    return dict(line.split() for line in result.stdout.splitlines())


@pytest.mark.parametrize("case", CASES)
def test_endless_reentry_ends_in_recursion_error(outcomes, case):
    assert outcomes[case] == "RecursionError"
