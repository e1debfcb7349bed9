"""Calls that come back into the module, without end, end in RecursionError.

They run in a fresh interpreter, one script for all cases: a host that
cannot recover from the overflow must fail these tests with its message, not
end the whole test run, and what earlier tests left for the garbage
collector cannot run its finalisers at the bottom of the stack. The same
holds after a RecursionError met at the limit was swallowed, as a gc
callback may do: one interpreter per function runs every case of that.
"""
import subprocess
import sys
import textwrap

import pytest

from support.scale import scaled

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


AFTER_A_SWALLOWED_ERROR = textwrap.dedent(
    """
    import gc, sys
    import glyphize

    name, thresholds = sys.argv[1], int(sys.argv[2])
    swallowed = 0

    def swallow(phase, info):
        # A gc callback that swallows the RecursionError it meets at the limit.
        global swallowed
        try:
            abs(0)
        except RecursionError:
            swallowed += 1

    def ignore(unraisable):
        # The collector's report of a callback that met the limit as it started.
        global swallowed
        if unraisable.exc_type is RecursionError:
            swallowed += 1

    CALLS = {
        "nameToPlusCode": lambda text: glyphize.nameToPlusCode(text),
        "radialSigil": lambda text: glyphize.radialSigil(text, None),
        "magicSquareSigil": lambda text: glyphize.magicSquareSigil(text, None),
        "drawSigil": lambda text: glyphize.drawSigil(1.0, 2.0, 3.0, text, text, "x.svg"),
    }
    call = CALLS[name]
    glyphize.print = lambda *args: None
    sys.unraisablehook = ignore

    class Recurse(str):
        # A text whose methods call the function again, with itself, without end.
        def upper(self):
            return call(self)

        def replace(self, *args):
            return call(self)

    def outermost_entry(traceback):
        while not traceback.tb_frame.f_code.co_name.startswith("glyphize."):
            traceback = traceback.tb_next
        return traceback.tb_frame.f_code.co_name

    # Collections land at every point of the recursion: for each threshold,
    # every gen0 count the call can start with (threshold 1 alone holds every
    # case of a bare gc.set_threshold(1)).
    outcomes = set()
    for threshold in range(1, thresholds + 1):
        for start in range(threshold + 1):
            held, padding = [], range(start)
            gc.disable()
            gc.set_threshold(threshold)
            gc.collect()
            for _ in padding:  # one tracked allocation each: the count is now start
                held.append([])
            gc.callbacks.append(swallow)
            gc.enable()
            try:
                call(Recurse("8FVC"))
                outcomes.add("returned")
            except RecursionError as error:
                outcomes.add("%s, %s" % (error, outermost_entry(error.__traceback__)))
            finally:
                gc.callbacks.remove(swallow)
                gc.set_threshold(700)
    for outcome in sorted(outcomes):
        print(outcome)
    print("swallowed", swallowed)
    """
)

REENTERING = ["nameToPlusCode", "radialSigil", "magicSquareSigil", "drawSigil"]
# At 6, collections come less often than once a level of nameToPlusCode or
# of a sigil, which allocate 3 and 4 objects a level on 3.8.
THRESHOLDS = scaled(6, least=2)


@pytest.fixture(scope="module")
def after_a_swallowed_error(tmp_path_factory):
    """Each function's outcomes, from interpreters that run side by side."""
    runs = {
        name: subprocess.Popen(
            [sys.executable, "-X", "faulthandler", "-c", AFTER_A_SWALLOWED_ERROR, name,
             str(THRESHOLDS)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            cwd=str(tmp_path_factory.mktemp(name)))
        for name in REENTERING
    }
    results = {}
    for name, run in runs.items():
        try:
            stdout, stderr = run.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            run.kill()
            stdout, stderr = run.communicate()
        results[name] = (run.returncode, stdout.splitlines(), stderr)
    return results


@pytest.mark.parametrize("name", REENTERING)
def test_endless_reentry_after_a_swallowed_recursion_error(after_a_swallowed_error, name):
    # Before 3.9 the host stops checking after a RecursionError until the depth
    # falls well below the limit, and aborts at the limit + 50, unless the
    # module refuses at the limit itself.
    returncode, lines, stderr = after_a_swallowed_error[name]
    assert returncode == 0, stderr[-3000:]
    *outcomes, swallowed = lines
    assert outcomes and all(
        outcome.startswith("maximum recursion depth exceeded")
        and outcome.endswith(", glyphize." + name) for outcome in outcomes), outcomes
    if sys.version_info < (3, 12):
        # The state the abort needs was reached. From 3.12 a builtin called
        # from Python code, as in the callback, no longer counts against the
        # limit, so the callback may never meet it.
        assert int(swallowed.split()[1]) > 0, lines
