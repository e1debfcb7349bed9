"""No leaks: each function, on its success path and on each of its error
paths, called 100,000 times, leaves the interpreter's allocated blocks and
the process's resident memory where they were, give or take a small fixed
slack that does not grow with the number of calls.

The drawing package, the ephemeris and the plus-code package are replaced by
stand-ins that do nothing, so that each call is cheap; print is replaced by
a built-in that ignores its argument. Plain pytest makes fewer calls;
GLYPHIZE_TEST_SCALE=1 makes the full 100,000 (see support/scale.py), and
GLYPHIZE_LEAK_SCALE sets the size of these tests alone (the sanitizer run sets
both). Where the interpreter allocates with plain malloc
(PYTHONMALLOC=malloc, as under the sanitizer), its block count is not kept,
and tracemalloc's count of traced bytes takes its place; the resident memory
is not checked under AddressSanitizer, whose quarantine holds freed memory
back. Run with -s to see the figures.
"""
import gc
import os
import sys
import time
import tracemalloc
import types

import pytest

import glyphize
from support.fuzzing import Chameleon
from support.scale import SCALE as TEST_SCALE, scaled

# GLYPHIZE_LEAK_SCALE, where set, shrinks these calls alone: with tracemalloc
# tracing every allocation they are the slowest under the sanitizer.
SCALE = float(os.environ.get("GLYPHIZE_LEAK_SCALE", TEST_SCALE))
CALLS = scaled(100_000, least=500, scale=SCALE)
WARM_UP = min(1_000, CALLS)
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")
COUNTS_BLOCKS = sys.getallocatedblocks() > 0
# Whatever a loop of calls may leave behind once, however many calls it makes:
# caches the host fills on first use, a free list or an arena.
BLOCK_SLACK = 200
BYTE_SLACK = 32 * 1024
RSS_SLACK = 1024 * 1024
PAGE = os.sysconf("SC_PAGE_SIZE")


class Boom(Exception):
    """Raised by a failing stand-in."""


class Element:
    """A drawing object that accepts every call and keeps nothing."""

    __slots__ = ()

    def append(self, element):
        pass

    def M(self, x, y):
        pass

    def l(self, dx, dy):  # noqa: E743 - the drawing package's name
        pass

    def addStop(self, offset, color, opacity):
        pass

    def saveSvg(self, fileName):
        pass


class UnsavedElement(Element):
    __slots__ = ()

    def saveSvg(self, fileName):
        raise Boom("disk full")


class StuckPath(Element):
    __slots__ = ()

    def l(self, dx, dy):  # noqa: E743
        raise Boom("stuck")


ELEMENT = Element()


def make(*args, **kwargs):
    return ELEMENT


def fails(*args, **kwargs):
    raise Boom("refused")


def drawing_package(**changes):
    kinds = ("Drawing", "RadialGradient", "Circle", "Line", "Marker", "Path", "ArcLine")
    return types.SimpleNamespace(**{**{kind: make for kind in kinds}, **changes})


CALC = ((232.27, 0.0, 0.98, 1.01, 0.0, 0.0), 258)
HOUSES = ((64.35,) + (0.0,) * 11, (64.35,) * 8)


def ephemeris(**changes):
    functions = {
        "julday": lambda *args: 2460263.4259,
        "deltat": lambda jd: 0.0008,
        "calc": lambda te, body: CALC,
        "houses_ex": lambda *args: HOUSES,
    }
    return types.SimpleNamespace(**{**functions, **changes})


class Argv:
    def __init__(self, *entries):
        self.argv = ["glyphize", *entries]


class OddText(str):
    """A str subclass: the functions take their paths for texts of other types."""


class ChameleonCode(str):
    """A code whose characters come out as Chameleons."""

    def replace(self, *args):
        return [Chameleon(char) for char in str.replace(self, "+", "")]


# The stand-ins every scenario starts from.
BASE = {
    "svg": drawing_package(),
    "swe": ephemeris(),
    "olc": types.SimpleNamespace(encode=lambda lat, lon, length: "8FVC9G8F+6X"),
    "print": id,
}

ag, ms, rs, nm, ds, mn = (glyphize.astroChart, glyphize.magicSquareSigil, glyphize.radialSigil,
                          glyphize.nameToPlusCode, glyphize.drawSigil, glyphize.main)
CODE = "8FVC9G8F+6X"
MISSING = object()

# (function, path, call, exception it ends in or None, namespace changes)
SCENARIOS = [
    ("astroChart", "success", lambda: ag(40.7, -74.0, 1.7e9, ELEMENT), None, {}),
    ("astroChart", "default colours", lambda: ag(40.7, -74.0, 1.7e9, canvas=ELEMENT), None, {}),
    ("astroChart", "binding error", lambda: ag(1.0, 2.0, 3.0, ELEMENT, colours=[]), TypeError, {}),
    ("astroChart", "missing swe", lambda: ag(40.7, -74.0, 1.7e9, ELEMENT), NameError,
     {"swe": MISSING}),
    ("astroChart", "ephemeris error", lambda: ag(40.7, -74.0, 1.7e9, ELEMENT), Boom,
     {"swe": ephemeris(houses_ex=fails)}),
    ("astroChart", "bad epoch", lambda: ag(40.7, -74.0, "noon", ELEMENT), TypeError, {}),
    ("astroChart", "short colours", lambda: ag(40.7, -74.0, 1.7e9, ELEMENT, ["red"] * 5),
     IndexError, {}),
    ("astroChart", "failing drawing call", lambda: ag(40.7, -74.0, 1.7e9, ELEMENT), Boom,
     {"svg": drawing_package(ArcLine=fails)}),

    ("magicSquareSigil", "success", lambda: ms(CODE, ELEMENT), None, {}),
    ("magicSquareSigil", "odd characters", lambda: ms(ChameleonCode("8F+6X"), ELEMENT), None, {}),
    ("magicSquareSigil", "bad character", lambda: ms("8F+a", ELEMENT), KeyError, {}),
    ("magicSquareSigil", "missing svg", lambda: ms(CODE, ELEMENT), NameError, {"svg": MISSING}),
    ("magicSquareSigil", "binding error", lambda: ms(CODE, ELEMENT, plusCode=CODE), TypeError, {}),
    ("magicSquareSigil", "failing drawing call", lambda: ms(CODE, ELEMENT), Boom,
     {"svg": drawing_package(Path=fails)}),
    ("magicSquareSigil", "no replace", lambda: ms(None, ELEMENT), AttributeError, {}),

    ("radialSigil", "success", lambda: rs(CODE, ELEMENT), None, {}),
    ("radialSigil", "odd characters", lambda: rs(ChameleonCode("8F+6X"), ELEMENT), None, {}),
    ("radialSigil", "bad character", lambda: rs("8F+a", ELEMENT), ValueError, {}),
    ("radialSigil", "missing math", lambda: rs(CODE, ELEMENT), NameError, {"math": MISSING}),
    ("radialSigil", "binding error", lambda: rs(CODE, ELEMENT, "red", "blue"), TypeError, {}),
    ("radialSigil", "failing drawing call", lambda: rs(CODE, ELEMENT), Boom,
     {"svg": drawing_package(Path=lambda *args, **kwargs: StuckPath())}),
    ("radialSigil", "no canvas", lambda: rs("8F+6X", None), AttributeError, {}),

    ("nameToPlusCode", "success", lambda: nm("Zoe Baldwin-Straße"), None, {}),
    ("nameToPlusCode", "str subclass", lambda: nm(OddText("Zoe Baldwin")), None, {}),
    ("nameToPlusCode", "no upper", lambda: nm(None), AttributeError, {}),
    ("nameToPlusCode", "binding error", lambda: nm("Zoe", "Baldwin"), TypeError, {}),

    ("drawSigil", "success", lambda: ds(40.7, -74.0, 1.7e9, "9G8F+6X", "8FVC", "x.svg"), None, {}),
    ("drawSigil", "binding error", lambda: ds(40.7, -74.0, epoch=1.7e9), TypeError, {}),
    ("drawSigil", "missing svg", lambda: ds(40.7, -74.0, 1.7e9, "9G8F+6X", "8FVC", "x.svg"),
     NameError, {"svg": MISSING}),
    ("drawSigil", "bad character", lambda: ds(40.7, -74.0, 1.7e9, "9a", "8FVC", "x.svg"),
     KeyError, {}),
    ("drawSigil", "failing chart", lambda: ds(40.7, -74.0, 1.7e9, "9G8F+6X", "8FVC", "x.svg"),
     Boom, {"astroChart": fails}),
    ("drawSigil", "failing save", lambda: ds(40.7, -74.0, 1.7e9, "9G8F+6X", "8FVC", "x.svg"),
     Boom, {"svg": drawing_package(Drawing=lambda *args, **kwargs: UnsavedElement())}),

    ("main", "coordinate mode", mn, None,
     {"sys": Argv("40.7", "-74.0", "1700000000"), "drawSigil": make}),
    ("main", "current-time mode", mn, None, {"sys": Argv("40.7", "-74.0"), "drawSigil": make}),
    ("main", "name mode", mn, None,
     {"sys": Argv("40.7", "-74.0", "1700000000", "Jane", "Doe"), "drawSigil": make}),
    ("main", "help", mn, None, {"sys": Argv("40.7")}),
    ("main", "bad latitude", mn, ValueError,
     {"sys": Argv("abc", "-74.0", "1700000000"), "drawSigil": make}),
    ("main", "missing olc", mn, NameError,
     {"sys": Argv("40.7", "-74.0", "1700000000"), "olc": MISSING, "drawSigil": make}),
    ("main", "binding error", lambda: mn(1), TypeError, {}),
    ("main", "failing drawing", mn, Boom,
     {"sys": Argv("40.7", "-74.0", "1700000000", "Jane", "Doe"), "drawSigil": fails}),
]


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * PAGE


def allocated():
    if COUNTS_BLOCKS:
        return sys.getallocatedblocks()
    return tracemalloc.get_traced_memory()[0]


@pytest.fixture
def quiet_namespace(monkeypatch):
    for name, value in BASE.items():
        monkeypatch.setattr(glyphize, name, value, raising=False)
    return monkeypatch


@pytest.mark.parametrize(
    "function, path, call, raises, changes", SCENARIOS,
    ids=["%s: %s" % (scenario[0], scenario[1]) for scenario in SCENARIOS])
def test_calls_leave_memory_flat(quiet_namespace, function, path, call, raises, changes):
    for name, value in changes.items():
        if value is MISSING:
            quiet_namespace.delattr(glyphize, name)
        else:
            quiet_namespace.setattr(glyphize, name, value, raising=False)

    # The path is the one named: the call ends as it should.
    if raises is None:
        call()
    else:
        with pytest.raises(raises):
            call()

    caught = raises or ()

    def once():
        try:
            call()
        except caught:
            pass

    tracing = not COUNTS_BLOCKS
    if tracing:
        tracemalloc.start()
    try:
        for _ in range(WARM_UP):
            once()
        gc.collect()
        blocks_before, rss_before = allocated(), resident()
        started = time.perf_counter()
        for _ in range(CALLS):
            once()
        elapsed = time.perf_counter() - started
        gc.collect()
        blocks_after, rss_after = allocated(), resident()
    finally:
        if tracing:
            tracemalloc.stop()

    grown = blocks_after - blocks_before
    rss_grown = rss_after - rss_before
    unit = "blocks" if COUNTS_BLOCKS else "traced bytes"
    print("\nleaks %-40s %6d calls in %5.2fs: %s %+d, rss %+d KiB"
          % (function + ": " + path, CALLS, elapsed, unit, grown, rss_grown // 1024))
    assert grown <= (BLOCK_SLACK if COUNTS_BLOCKS else BYTE_SLACK), (
        "%d %s more after %d calls" % (grown, unit, CALLS))
    if not UNDER_ASAN:
        assert rss_grown <= RSS_SLACK, "resident memory grew by %d bytes" % rss_grown
