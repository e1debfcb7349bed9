"""Deep re-entry through a canvas, and the builtins the module loads with.

Both run in a fresh interpreter: a C stack overflow must fail the test, not
end the test run, and the builtins are chosen once, at loading.
"""
import subprocess
import sys
import textwrap

import pytest


def run_python(script):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
        timeout=120)


REENTRY = """
    import contextlib, io, sys
    import glyphize

    class Canvas:
        # Every element appended draws the whole sigil again.
        def append(self, element):
            glyphize.{drawer}("8FW4", self)

    for limit in {limits}:
        sys.setrecursionlimit(limit)
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                glyphize.{drawer}("8FW4", Canvas())
        except RecursionError as error:
            tb = error.__traceback__
            names = set()
            while tb is not None:
                names.add(tb.tb_frame.f_code.co_name)
                tb = tb.tb_next
            print(limit, "RecursionError", "glyphize.{drawer}" in names, flush=True)
"""

# 10000 overflowed the C stack of 3.11 before the module counted its own
# entries against the limit; 100000 is more than any host's stack carries,
# so there the module's own check of the stack must stop it. One process
# runs all limits; a crash at one fails the test all the same.
LIMITS = [1000, 10000, 100000]


@pytest.mark.parametrize("drawer", ["radialSigil", "magicSquareSigil"])
def test_deep_reentry_raises_recursion_error(drawer):
    result = run_python(REENTRY.format(limits=LIMITS, drawer=drawer))
    assert result.returncode == 0, (result.stdout, result.stderr[-2000:])
    assert result.stdout.splitlines() == ["%d RecursionError True" % n for n in LIMITS]


REPLACED_BUILTINS = """
    import sys, types
    import drawSvg, swisseph, openlocationcode.openlocationcode
    real = sys.modules["builtins"]
    sys.modules["builtins"] = types.ModuleType("builtins")  # no print, no dictionary of builtins
    try:
        import glyphize
    finally:
        sys.modules["builtins"] = real

    class Canvas:
        def append(self, element):
            pass

    glyphize.radialSigil("8FW4", Canvas())  # prints through the host's print
"""


def test_loading_takes_the_builtins_from_the_host_not_from_sys_modules():
    result = run_python(REPLACED_BUILTINS)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.splitlines() == ["('glyphizing', ['8', 'F', 'W', '4'])"]
