"""astroChart against recording stand-ins for the ephemeris, the clock and svg.

The ephemeris stand-in answers with values of the shapes the real package
returns: julday a float, deltat a float in days, calc a pair whose item 0 is a
six-tuple starting with the longitude, houses_ex a pair of 12 cusps and 8
further points.
"""
import ast
import os
import subprocess
import sys
import textwrap
import time
import types

import pytest

import glyphize
from support.tracebacks import traceback_names
from conftest import FakeSvg, FakeSwe

LABEL = "drawing astro chart for"
DEFAULT_COLOURS = ["violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo"]
SWE_TARGETS = ["swe.julday", "swe.deltat"] + ["swe.calc"] * 7 + ["swe.houses_ex"]
ARC_TARGETS = ["svg.ArcLine", "canvas.append"] * 8
MOMENT = 1700000000  # 2023-11-14 22:13:20 UTC


class EphemerisFault(Exception):
    pass


class RecordingCanvas:
    """A canvas whose appends go into the same log as the package calls."""

    def __init__(self, recorder):
        self._recorder = recorder
        self.appended = []

    def append(self, element):
        self._recorder.record("canvas.append", self, (element,), {})
        self.appended.append(element)


@pytest.fixture
def log(fake_swe, fake_svg):
    """The recorder that sees the ephemeris, svg and canvas calls in one order."""
    return fake_svg


@pytest.fixture
def board(log):
    return RecordingCanvas(log)


def fake_clock(monkeypatch, **fields):
    """Binds a time stand-in that offers gmtime only; returns its call log."""
    seen = []

    def gmtime(*args, **kwargs):
        seen.append((args, kwargs))
        return types.SimpleNamespace(**fields)

    monkeypatch.setattr(glyphize, "time", types.SimpleNamespace(gmtime=gmtime))
    return seen


def host_error(action):
    try:
        action()
    except Exception as error:  # the host's own exception, to compare with
        return error
    raise AssertionError("the host raised nothing")


def arc_longitudes():
    return [FakeSwe.ASC] + FakeSwe.BODIES


# --- the printed line ------------------------------------------------------


class ReprOnly(int):
    def __repr__(self):
        return "<repr of epoch>"

    def __str__(self):
        return "<str of epoch>"


@pytest.mark.parametrize(
    "epoch, line",
    [
        (0, "('drawing astro chart for', 0)\n"),
        (1.5, "('drawing astro chart for', 1.5)\n"),
        (120.0, "('drawing astro chart for', 120.0)\n"),
        (ReprOnly(7), "('drawing astro chart for', <repr of epoch>)\n"),
    ],
)
def test_prints_the_tuple_line_once(capsys, fake_swe, canvas, epoch, line):
    glyphize.astroChart(1.0, 2.0, epoch, canvas)
    assert capsys.readouterr().out == line


def test_line_is_printed_before_the_clock_is_read(capsys, monkeypatch, fake_swe, canvas):
    printed_so_far = []

    def gmtime(epoch):
        printed_so_far.append(capsys.readouterr().out)
        return time.gmtime(epoch)

    monkeypatch.setattr(glyphize, "time", types.SimpleNamespace(gmtime=gmtime))
    glyphize.astroChart(1.0, 2.0, 120.0, canvas)
    assert printed_so_far == ["('drawing astro chart for', 120.0)\n"]
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "epoch, break_it, error",
    [
        ("noon", None, TypeError),
        (0, lambda swe, c: swe.answers.update({("julday", None): EphemerisFault()}), EphemerisFault),
        (0, lambda swe, c: swe.answers.update({("houses_ex", None): 5.0}), TypeError),
        (0, lambda swe, c: c.__setitem__("canvas", object()), AttributeError),
    ],
    ids=["epoch-not-a-time", "ephemeris-error", "bad-house-result", "canvas-without-append"],
)
def test_line_is_printed_when_a_later_step_fails(capsys, fake_swe, canvas, epoch, break_it, error):
    where = {"canvas": canvas}
    if break_it is not None:
        break_it(fake_swe, where)
    with pytest.raises(error):
        glyphize.astroChart(1.0, 2.0, epoch, where["canvas"])
    assert capsys.readouterr().out == "('drawing astro chart for', %r)\n" % (epoch,)


# --- time of day -----------------------------------------------------------


@pytest.mark.parametrize(
    "epoch, date, hms",
    [
        (0, (1970, 1, 1), (0, 0, 0)),
        (45000, (1970, 1, 1), (12, 30, 0)),
        (45000.9, (1970, 1, 1), (12, 30, 0)),  # the fraction never reaches julday
        (-1, (1969, 12, 31), (23, 59, 59)),
        (MOMENT, (2023, 11, 14), (22, 13, 20)),
        (951825599, (2000, 2, 29), (11, 59, 59)),
    ],
)
def test_julday_gets_the_utc_date_and_decimal_hours(log, board, epoch, date, hms):
    glyphize.astroChart(1.0, 2.0, epoch, board)
    (julday,) = log.named("swe.julday")
    hour, minute, second = hms
    assert julday.args == date + (hour + minute / 60 + second / 3600, 1)
    assert julday.kinds == [int, int, int, float, int]
    assert julday.kwargs == []


def test_midnight_and_half_past_twelve_in_hours(log, board):
    glyphize.astroChart(1.0, 2.0, 86400 * 3, board)
    glyphize.astroChart(1.0, 2.0, 86400 * 3 + 45000, board)
    hours = [call.args[3] for call in log.named("swe.julday")]
    assert hours == [0.0, 12.5]
    assert [type(h) for h in hours] == [float, float]


@pytest.mark.parametrize("hms", [(1, 1, 3), (7, 13, 29), (23, 59, 59)])
def test_hours_are_summed_left_to_right(monkeypatch, log, board, hms):
    hour, minute, second = hms
    left = (hour + minute / 60) + second / 3600
    # Each row is one where another grouping of the sum gives another float.
    others = {hour + (minute / 60 + second / 3600), (hour * 3600 + minute * 60 + second) / 3600}
    assert left not in others
    epoch = object()
    seen = fake_clock(
        monkeypatch, tm_year=2001, tm_mon=2, tm_mday=3, tm_hour=hour, tm_min=minute, tm_sec=second
    )
    glyphize.astroChart(1.0, 2.0, epoch, board)
    assert len(seen) == 1 and seen[0][1] == {}
    assert len(seen[0][0]) == 1 and seen[0][0][0] is epoch
    (julday,) = log.named("swe.julday")
    assert julday.args == (2001, 2, 3, left, 1)
    assert type(julday.args[3]) is float


ZONE_SCRIPT = textwrap.dedent(
    """
    import sys, time, glyphize

    log = []

    class Swe:
        def julday(self, *a):
            log.append(("julday", a)); return 2460000.5
        def deltat(self, *a):
            log.append(("deltat", a)); return 0.0008
        def calc(self, *a):
            log.append(("calc", a)); return ((10.0 * a[1], 0.0), 2)
        def houses_ex(self, *a):
            log.append(("houses_ex", a)); return ((123.25,) * 12, (0.0,) * 8)

    class Svg:
        def ArcLine(self, *a, **k):
            log.append(("ArcLine", a, sorted(k.items()))); return len(log)

    class Canvas:
        def append(self, e):
            log.append(("append", e))

    glyphize.swe = Swe()
    glyphize.svg = Svg()
    for epoch in (1700000000, -315619200, 45000.9, 951825599):
        glyphize.astroChart(40.7, -74.0, epoch, Canvas())
    print(repr(log))
    print(repr(time.localtime(1700000000)[:6]))
    """
)


def test_the_machines_time_zone_never_matters(tmp_path):
    """Loads the module under three time zones; the recorded calls agree."""
    script = tmp_path / "zones.py"
    script.write_text(ZONE_SCRIPT)
    here = os.path.dirname(glyphize.__file__)
    outputs = {}
    for zone in ["UTC0", "<+1345>-13:45", "<-11>11"]:
        env = dict(os.environ, TZ=zone)
        env["PYTHONPATH"] = os.pathsep.join(p for p in [here, env.get("PYTHONPATH")] if p)
        done = subprocess.run(
            [sys.executable, "-W", "ignore", str(script)],
            env=env,
            cwd=str(tmp_path),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            universal_newlines=True,
            timeout=120,
        )
        assert done.returncode == 0, done.stderr
        calls, local = done.stdout.splitlines()[-2:]
        outputs[zone] = (calls, local)
    # The zones did take effect for local time...
    assert len({local for _, local in outputs.values()}) == 3
    # ... and never for the chart.
    assert len({calls for calls, _ in outputs.values()}) == 1
    julday_args = [
        args for name, args, *rest in ast.literal_eval(outputs["UTC0"][0]) if name == "julday"
    ]
    expected = []
    for epoch in (1700000000, -315619200, 45000.9, 951825599):
        t = time.gmtime(epoch)
        expected.append(
            (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour + t.tm_min / 60 + t.tm_sec / 3600, 1)
        )
    assert julday_args == expected


# --- the ephemeris calls ---------------------------------------------------


def test_ephemeris_and_drawing_calls_in_order(log, board):
    lat, lon = object(), object()  # handed on untouched
    glyphize.astroChart(lat, lon, MOMENT, board)
    assert log.targets() == SWE_TARGETS + ARC_TARGETS
    jd, te = FakeSwe.JD, FakeSwe.JD + FakeSwe.DELTA
    (deltat,) = log.named("swe.deltat")
    assert deltat.args == (jd,)
    calcs = log.named("swe.calc")
    assert [c.args for c in calcs] == [(te, i) for i in range(7)]
    assert all(c.kinds == [float, int] for c in calcs)
    (houses,) = log.named("swe.houses_ex")
    assert houses.args == (jd, lat, lon, b"P", 0)
    assert houses.args[1] is lat and houses.args[2] is lon
    assert houses.kinds[3] is bytes and houses.kinds[4] is int
    assert all(c.kwargs == [] for c in log.calls if c.target.startswith("swe."))


@pytest.mark.parametrize(
    "failing",
    [("julday", None), ("deltat", None), ("calc", 0), ("calc", 4), ("calc", 6), ("houses_ex", None)],
)
def test_an_ephemeris_error_propagates_unchanged(fake_swe, log, board, failing):
    fault = EphemerisFault("no ephemeris here")
    fake_swe.answers[failing] = fault
    with pytest.raises(EphemerisFault) as excinfo:
        glyphize.astroChart(1.0, 2.0, MOMENT, board)
    assert excinfo.value is fault
    assert "glyphize.astroChart" in traceback_names(excinfo.value)
    name, body = failing
    stop = SWE_TARGETS.index("swe." + name) + (body or 0)
    assert log.targets() == SWE_TARGETS[: stop + 1]
    assert board.appended == []


@pytest.mark.parametrize("result", [232.5, None, (), ((),), (7, 8), [[]], "", {}])
@pytest.mark.parametrize("where", [("calc", 3), ("houses_ex", None)])
def test_a_result_without_the_nested_shape(fake_swe, log, board, where, result):
    expected = host_error(lambda: result[0][0])
    fake_swe.answers[where] = result
    with pytest.raises(type(expected)) as excinfo:
        glyphize.astroChart(1.0, 2.0, MOMENT, board)
    assert str(excinfo.value) == str(expected)
    assert "glyphize.astroChart" in traceback_names(excinfo.value)
    # All seven bodies are computed before any longitude is read from them,
    # and the houses come after the bodies' longitudes.
    upto = SWE_TARGETS if where[0] == "houses_ex" else SWE_TARGETS[:-1]
    assert log.targets() == upto
    assert board.appended == []


# --- the arcs --------------------------------------------------------------


def test_eight_arcs_turned_by_the_longitudes(log, board):
    colours = [object() for _ in range(8)]
    glyphize.astroChart(1.0, 2.0, MOMENT, board, colours)
    arcs = log.named("svg.ArcLine")
    assert len(arcs) == 8
    # Some of the fake's longitudes tell (x - 110) + 90 apart from x - 20.
    assert any((x - 110) + 90 != x - 20 for x in arc_longitudes())
    assert board.appended == [arc.receiver for arc in arcs]
    for i, (arc, degree) in enumerate(zip(arcs, arc_longitudes())):
        assert arc.args == (0, 0, 180 + 10 * i, degree + 90, (degree - 110) + 90)
        assert arc.kinds == [int, int, int, float, float]
        assert arc.keyword_names == ["stroke", "stroke_width", "fill"]
        assert arc.kwargs[0][1] is colours[i]
        assert arc.kwargs[1:] == [("stroke_width", 7), ("fill", "none")]
        assert type(arc.kwargs[1][1]) is int


@pytest.mark.parametrize("degree, start, end", [(0.0, 90.0, -20.0), (350.0, 440.0, 330.0)])
def test_angles_are_not_wrapped(fake_swe, log, board, degree, start, end):
    fake_swe.answers[("houses_ex", None)] = ((degree,) * 12, (0.0,) * 8)
    glyphize.astroChart(1.0, 2.0, MOMENT, board)
    cusp_arc = log.named("svg.ArcLine")[0]
    assert cusp_arc.args[2:] == (180, start, end)


@pytest.mark.parametrize("by_keyword", [False, True])
def test_default_colours_when_colors_is_omitted(log, board, by_keyword):
    if by_keyword:
        glyphize.astroChart(lat=1.0, lon=2.0, epoch=MOMENT, canvas=board)
    else:
        glyphize.astroChart(1.0, 2.0, MOMENT, board)
    strokes = [arc.keyword("stroke") for arc in log.named("svg.ArcLine")]
    assert strokes == DEFAULT_COLOURS
    # A second call sees the same list: the first did not change it.
    glyphize.astroChart(1.0, 2.0, MOMENT, board)
    assert [arc.keyword("stroke") for arc in log.named("svg.ArcLine")] == DEFAULT_COLOURS * 2


@pytest.mark.parametrize(
    "colours",
    [["c%d" % i for i in range(3)], tuple("c%d" % i for i in range(5)), [], ["only"]],
    ids=["list-of-3", "tuple-of-5", "empty", "one"],
)
def test_a_short_colour_list_raises_after_the_earlier_arcs(log, board, colours):
    expected = host_error(lambda: colours[len(colours)])
    with pytest.raises(IndexError) as excinfo:
        glyphize.astroChart(1.0, 2.0, MOMENT, board, colours)
    assert str(excinfo.value) == str(expected)
    assert "glyphize.astroChart" in traceback_names(excinfo.value)
    kept = [element.kwargs[0][1] for element in board.appended]
    assert kept == list(colours)
    assert log.targets() == SWE_TARGETS + ARC_TARGETS[: 2 * len(colours)]


def test_entries_beyond_the_eighth_are_ignored(log, board):
    colours = ["c%d" % i for i in range(8)] + [object(), object()]
    glyphize.astroChart(1.0, 2.0, MOMENT, board, colors=colours)
    assert [arc.keyword("stroke") for arc in log.named("svg.ArcLine")] == colours[:8]


def test_a_canvas_without_append_fails_after_the_astronomy(log):
    lonely = object()
    expected = host_error(lambda: lonely.append)
    with pytest.raises(AttributeError) as excinfo:
        glyphize.astroChart(1.0, 2.0, MOMENT, lonely)
    assert str(excinfo.value) == str(expected)
    assert "glyphize.astroChart" in traceback_names(excinfo.value)
    targets = log.targets()
    assert targets[: len(SWE_TARGETS)] == SWE_TARGETS
    # At the first arc: the arc may have been made, but no second one.
    assert targets[len(SWE_TARGETS):] in ([], ["svg.ArcLine"])


class BreaksAtThirdArc(FakeSvg):
    def __init__(self, recorder, fault):
        super().__init__(recorder)
        self._fault = fault

    def __getattr__(self, name):
        construct = super().__getattr__(name)
        if name != "ArcLine":
            return construct

        def arc_line(*args, **kwargs):
            made = construct(*args, **kwargs)
            if len(self._recorder.named("svg.ArcLine")) == 3:
                raise self._fault
            return made

        return arc_line


def test_a_drawing_error_propagates_unchanged(monkeypatch, log, board):
    fault = ValueError("arc refused")
    monkeypatch.setattr(glyphize, "svg", BreaksAtThirdArc(log, fault))
    with pytest.raises(ValueError) as excinfo:
        glyphize.astroChart(1.0, 2.0, MOMENT, board)
    assert excinfo.value is fault
    assert "glyphize.astroChart" in traceback_names(excinfo.value)
    assert len(board.appended) == 2
    assert log.targets() == SWE_TARGETS + ARC_TARGETS[:4] + ["svg.ArcLine"]


@pytest.mark.parametrize("name", ["time", "swe", "svg"])
def test_a_missing_module_name(capsys, monkeypatch, log, board, name):
    monkeypatch.delattr(glyphize, name)
    with pytest.raises(NameError) as excinfo:
        glyphize.astroChart(1.0, 2.0, MOMENT, board)
    assert str(excinfo.value) == "name '%s' is not defined" % name
    assert capsys.readouterr().out == "('drawing astro chart for', %d)\n" % MOMENT
    assert log.targets() == (SWE_TARGETS if name == "svg" else [])
    assert board.appended == []
