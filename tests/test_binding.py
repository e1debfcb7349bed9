"""Argument binding, traceback entries and module-level name lookup."""
import builtins
import gc
import math
import os
import sys
import time

import pytest

import glyphize
from support.tracebacks import traceback_entries
from conftest import FakeSvg, Recorder
from support.c_call import call_with_keywords

LAT, LON, EPOCH = 40.7, -74.0, 1700000000.0
DEFAULT_COLORS = ["violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo"]
CANVAS = object()  # stands for the test's canvas in the call tables
TESTS = os.path.dirname(os.path.abspath(__file__))  # this file and the support code


@pytest.fixture
def namespace():
    """Lets a test rebind or delete module names; puts back every binding, in order."""
    saved = list(vars(glyphize).items())
    yield vars(glyphize)
    current = vars(glyphize)
    current.clear()
    current.update(saved)


def entries(exc):
    """(name, file name) of the traceback entries made outside the tests."""
    return [(name, file) for file, name in traceback_entries(exc) if not file.startswith(TESTS)]


def traced(*functions):
    return [("glyphize." + f, "glyphize") for f in functions]


def invoke(name, args, keywords, canvas):
    function = getattr(glyphize, name)
    args = [canvas if a is CANVAS else a for a in args]
    keywords = [(k, canvas if v is CANVAS else v) for k, v in keywords]
    if all(isinstance(k, str) for k, _ in keywords):
        return function(*args, **dict(keywords))
    return call_with_keywords(function, args, keywords)


def count(name, word, number, given):
    return "%s() takes %s %d positional arguments (%d given)" % (name, word, number, given)


def multiple(name, keyword):
    return "%s() got multiple values for keyword argument '%s'" % (name, keyword)


def unexpected(name, keyword):
    return "%s() got an unexpected keyword argument '%s'" % (name, keyword)


def not_strings(name):
    return "%s() keywords must be strings" % name


SIX = (LAT, LON, EPOCH, "9X", "2C", "never.svg")

BINDING_ERRORS = [
    # Positional only: too few or too many.
    ("drawSigil", SIX[:5], [], count("drawSigil", "exactly", 6, 5)),
    ("drawSigil", (), [], count("drawSigil", "exactly", 6, 0)),
    ("drawSigil", SIX + (1,), [], count("drawSigil", "exactly", 6, 7)),
    ("radialSigil", ("2C",), [], count("radialSigil", "at least", 2, 1)),
    ("magicSquareSigil", (), [], count("magicSquareSigil", "at least", 2, 0)),
    ("radialSigil", ("2C", CANVAS, "red", 1), [], count("radialSigil", "at most", 3, 4)),
    ("astroChart", (LAT, LON, EPOCH), [], count("astroChart", "at least", 4, 3)),
    ("astroChart", (LAT, LON, EPOCH, CANVAS, DEFAULT_COLORS, 1), [],
     count("astroChart", "at most", 5, 6)),
    # With keywords, a missing required argument reports its own position.
    ("drawSigil", (LAT, LON), [("epoch", EPOCH)], count("drawSigil", "exactly", 6, 3)),
    ("drawSigil", (LAT, LON, EPOCH), [("squareGlyphize", "9X"), ("fileName", "f.svg")],
     count("drawSigil", "exactly", 6, 4)),
    ("drawSigil", (), [("lon", LON)], count("drawSigil", "exactly", 6, 0)),
    ("astroChart", (LAT, LON), [("canvas", CANVAS)], count("astroChart", "at least", 4, 2)),
    ("astroChart", (), [("lat", LAT), ("lon", LON), ("epoch", EPOCH), ("colors", DEFAULT_COLORS)],
     count("astroChart", "at least", 4, 3)),
    ("radialSigil", (), [("canvas", CANVAS), ("color", "red")],
     count("radialSigil", "at least", 2, 0)),
    # ... and a missing argument is reported before any leftover keyword.
    ("drawSigil", (LAT,), [("bogus", 1)], count("drawSigil", "exactly", 6, 1)),
    ("magicSquareSigil", ("2C",), [("plusCode", "9X")],
     count("magicSquareSigil", "at least", 2, 1)),
    # Too many positional arguments count even when keywords are given.
    ("drawSigil", SIX + (1,), [("fileName", "f.svg")], count("drawSigil", "exactly", 6, 7)),
    ("astroChart", (LAT, LON, EPOCH, CANVAS, DEFAULT_COLORS, 1), [("colors", DEFAULT_COLORS)],
     count("astroChart", "at most", 5, 6)),
    # Leftover keywords: multiple values, unexpected names, in the order given.
    ("magicSquareSigil", ("2C", CANVAS), [("plusCode", "9X")],
     multiple("magicSquareSigil", "plusCode")),
    ("magicSquareSigil", ("2C", CANVAS, "white"), [("color", "red")],
     multiple("magicSquareSigil", "color")),
    ("drawSigil", SIX, [("fileName", "f.svg")], multiple("drawSigil", "fileName")),
    ("drawSigil", SIX[:5], [("fileName", "f.svg"), ("lat", LAT)], multiple("drawSigil", "lat")),
    ("radialSigil", ("2C", CANVAS), [("colour", "red")], unexpected("radialSigil", "colour")),
    ("radialSigil", ("2C", CANVAS), [("Color", "red")], unexpected("radialSigil", "Color")),
    ("radialSigil", (), [("plusCode", "2C"), ("canvas", CANVAS), ("colour", "x"), ("color", "y")],
     unexpected("radialSigil", "colour")),
    ("astroChart", (LAT, LON, EPOCH, CANVAS), [("colours", DEFAULT_COLORS)],
     unexpected("astroChart", "colours")),
    ("drawSigil", SIX, [("lat_", LAT)], unexpected("drawSigil", "lat_")),
    ("magicSquareSigil", ("2C", CANVAS), [("bogus", 1), ("plusCode", "9X")],
     unexpected("magicSquareSigil", "bogus")),
    ("magicSquareSigil", ("2C", CANVAS), [("plusCode", "9X"), ("bogus", 1)],
     multiple("magicSquareSigil", "plusCode")),
    # Keyword names that are not texts reach the function through the C API.
    ("drawSigil", SIX, [(1, 2)], not_strings("drawSigil")),
    ("astroChart", (LAT, LON, EPOCH, CANVAS), [(1, 2)], not_strings("astroChart")),
    ("radialSigil", ("2C", CANVAS), [(1, 2), ("bogus", 3)], not_strings("radialSigil")),
    ("radialSigil", ("2C", CANVAS), [("bogus", 3), (1, 2)], unexpected("radialSigil", "bogus")),
    ("magicSquareSigil", ("2C", CANVAS), [(b"color", "red")], not_strings("magicSquareSigil")),
    ("magicSquareSigil", (), [(1, 2)], count("magicSquareSigil", "at least", 2, 0)),
    ("drawSigil", (LAT,), [(1, 2)], count("drawSigil", "exactly", 6, 1)),
]


@pytest.mark.parametrize("name, args, keywords, message", BINDING_ERRORS)
def test_binding_errors_raise_before_any_effect(name, args, keywords, message, fake_svg,
                                                fake_swe, canvas, capsys):
    with pytest.raises(TypeError) as caught:
        invoke(name, args, keywords, canvas)
    assert type(caught.value) is TypeError
    assert str(caught.value) == message
    assert entries(caught.value) == traced(name)
    assert capsys.readouterr().out == ""
    assert fake_svg.calls == []
    assert fake_swe.calls == []
    assert canvas.appended == []


def stroke_of_path(recorder):
    (path,) = recorder.named("svg.Path")
    return path.keyword("stroke")


@pytest.mark.parametrize("name, args, keywords, stroke", [
    ("radialSigil", ("2C", CANVAS), [], "red"),
    ("magicSquareSigil", ("2C", CANVAS), [], "white"),
    ("radialSigil", ("2C",), [("canvas", CANVAS)], "red"),
    ("magicSquareSigil", (), [("canvas", CANVAS), ("plusCode", "2C")], "white"),
    ("radialSigil", (), [("color", "blue"), ("canvas", CANVAS), ("plusCode", "2C")], "blue"),
    ("magicSquareSigil", ("2C", CANVAS, "#d17b0a"), [], "#d17b0a"),
])
def test_sigil_arguments_bind_by_position_and_name(name, args, keywords, stroke, fake_svg,
                                                   canvas, capsys):
    assert invoke(name, args, keywords, canvas) is None
    assert capsys.readouterr().out == "('glyphizing', ['2', 'C'])\n"
    assert stroke_of_path(fake_svg) == stroke
    assert canvas.appended == [fake_svg.named("svg.Path")[0].receiver]


@pytest.mark.parametrize("args, keywords", [
    ((LAT, LON, EPOCH), [("canvas", CANVAS), ("colors", ["c%d" % i for i in range(8)])]),
    ((), [("colors", ["c%d" % i for i in range(8)]), ("canvas", CANVAS), ("epoch", EPOCH),
          ("lon", LON), ("lat", LAT)]),
])
def test_chart_arguments_bind_by_name(args, keywords, fake_svg, fake_swe, canvas, capsys):
    invoke("astroChart", args, keywords, canvas)
    assert capsys.readouterr().out == "%r\n" % (("drawing astro chart for", EPOCH),)
    (houses,) = [a for n, a in fake_swe.calls if n == "houses_ex"]
    assert houses[1:3] == (LAT, LON)
    assert [c.keyword("stroke") for c in fake_svg.named("svg.ArcLine")] == [
        "c%d" % i for i in range(8)]
    assert len(canvas.appended) == 8


def test_draw_sigil_binds_all_six_by_name(fake_svg, fake_swe, capsys):
    glyphize.drawSigil(fileName="out.svg", radialGlyphize="2C", squareGlyphize="9X",
                       epoch=EPOCH, lon=LON, lat=LAT)
    lines = capsys.readouterr().out.splitlines()
    assert lines == [repr(("drawing astro chart for", EPOCH)),
                     "('glyphizing', ['2', 'C'])",
                     "('glyphizing', ['9', 'X'])"]
    (houses,) = [a for n, a in fake_swe.calls if n == "houses_ex"]
    assert houses[1:3] == (LAT, LON)
    (save,) = fake_svg.named("Drawing.saveSvg")
    assert save.args == ("out.svg",)


# The two functions without keywords keep the host's own checks; these
# builtins of the same calling conventions show what the host says.
def host_message(reference, call):
    with pytest.raises(TypeError) as caught:
        call(reference)
    return str(caught.value)


@pytest.mark.parametrize("name, reference, call", [
    ("nameToPlusCode", math.sqrt, lambda f: f()),
    ("nameToPlusCode", math.sqrt, lambda f: f("Jane", "Doe")),
    ("nameToPlusCode", math.sqrt, lambda f: f(name="Jane")),
    ("nameToPlusCode", math.sqrt, lambda f: f("Jane", name="Jane")),
    ("main", time.time, lambda f: f(1)),
    ("main", time.time, lambda f: f(1, 2)),
    ("main", time.time, lambda f: f(argv=[])),
])
def test_fixed_arity_functions_keep_host_checks(name, reference, call, capsys):
    expected = host_message(reference, call)
    expected = expected.replace("%s.%s" % (reference.__module__, reference.__name__),
                                "glyphize." + name)
    expected = expected.replace(reference.__name__ + "()", name + "()")
    assert name in expected
    with pytest.raises(TypeError) as caught:
        call(getattr(glyphize, name))
    assert str(caught.value) == expected
    assert entries(caught.value) == []
    assert capsys.readouterr().out == ""


@pytest.fixture
def argv(monkeypatch):
    def set_argv(*entries_):
        monkeypatch.setattr(sys, "argv", ["glyphize", *entries_])
    return set_argv


def failing_swe(monkeypatch):
    """Makes the bound recording ephemeris refuse its first calc call."""
    glyphize.swe.answers[("calc", 0)] = ValueError("fake swe refuses calc")


@pytest.mark.parametrize("failure, expected", [
    (lambda canvas, argv, mp: glyphize.nameToPlusCode(5), traced("nameToPlusCode")),
    (lambda canvas, argv, mp: glyphize.radialSigil("2c", canvas), traced("radialSigil")),
    (lambda canvas, argv, mp: glyphize.magicSquareSigil("21", canvas), traced("magicSquareSigil")),
    (lambda canvas, argv, mp: (failing_swe(mp), glyphize.astroChart(LAT, LON, EPOCH, canvas)),
     traced("astroChart")),
    (lambda canvas, argv, mp: glyphize.drawSigil(LAT, LON, EPOCH, "9X", "2c", "never.svg"),
     traced("drawSigil", "radialSigil")),
    (lambda canvas, argv, mp: (argv("abc", "0", "120"), glyphize.main()), traced("main")),
    (lambda canvas, argv, mp: (failing_swe(mp), argv("40.7", "-74.0", "120"), glyphize.main()),
     traced("main", "drawSigil", "astroChart")),
], ids=["nameToPlusCode", "radialSigil", "magicSquareSigil", "astroChart", "drawSigil", "main",
        "nested"])
def test_every_exception_leaving_a_function_is_traced(failure, expected, fake_svg, fake_swe,
                                                      monkeypatch, canvas, argv):
    with pytest.raises(Exception) as caught:
        failure(canvas, argv, monkeypatch)
    assert entries(caught.value) == expected
    assert fake_svg.named("Drawing.saveSvg") == []


def test_rebinding_a_module_name_takes_effect_at_the_next_call(monkeypatch, canvas, capsys):
    first, second = Recorder(), Recorder()
    monkeypatch.setattr(glyphize, "svg", FakeSvg(first))
    glyphize.radialSigil("2C", canvas)
    monkeypatch.setattr(glyphize, "svg", FakeSvg(second))
    glyphize.radialSigil("9X", canvas)
    assert first.named("svg.Path") and second.named("svg.Path")
    assert len(first.calls) == len(second.calls)
    assert [c.receiver for c in first.named("svg.Path") + second.named("svg.Path")] == \
        canvas.appended


def test_functions_reach_each_other_through_the_namespace(namespace, argv, fake_svg):
    seen = []
    namespace["drawSigil"] = lambda *args, **kwargs: seen.append((args, kwargs))
    namespace["olc"] = type("Olc", (), {"encode": staticmethod(lambda *a: "87G8P222+22")})
    argv("40.7", "-74.0", "120")
    glyphize.main()
    assert seen == [((40.7, -74.0, 120.0, "P222+22", "87G8", "87G8P222+22-120.0.svg"), {})]


CHART_CALL = lambda c: glyphize.astroChart(LAT, LON, EPOCH, c)  # noqa: E731
RADIAL_CALL = lambda c: glyphize.radialSigil("2C", c)  # noqa: E731
COMPOSE_CALL = lambda c: glyphize.drawSigil(LAT, LON, EPOCH, "9X", "2C", "never.svg")  # noqa: E731
MAIN_CALL = lambda c: glyphize.main()  # noqa: E731
PLACE = ("40.7", "-74.0", "120")


# Each call uses the deleted name at some point of its run; the NameError
# leaves through the function that looked the name up.
@pytest.mark.parametrize("name, call, arguments, user", [
    ("svg", RADIAL_CALL, PLACE, "radialSigil"),
    ("math", RADIAL_CALL, PLACE, "radialSigil"),
    ("time", CHART_CALL, PLACE, "astroChart"),
    ("swe", CHART_CALL, PLACE, "astroChart"),
    ("sys", MAIN_CALL, PLACE, "main"),
    ("olc", MAIN_CALL, PLACE, "main"),
    ("nameToPlusCode", MAIN_CALL, PLACE + ("Jane", "Doe"), "main"),
    ("drawSigil", MAIN_CALL, PLACE, "main"),
    ("astroChart", COMPOSE_CALL, PLACE, "drawSigil"),
    ("radialSigil", COMPOSE_CALL, PLACE, "drawSigil"),
    ("magicSquareSigil", COMPOSE_CALL, PLACE, "drawSigil"),
])
def test_a_deleted_module_name_raises_name_error(name, call, arguments, user, namespace, fake_svg,
                                                 fake_swe, argv, canvas):
    argv(*arguments)
    del namespace[name]
    with pytest.raises(NameError) as caught:
        call(canvas)
    assert type(caught.value) is NameError
    assert str(caught.value) == "name '%s' is not defined" % name
    assert entries(caught.value) == traced(user)
    assert fake_svg.named("Drawing.saveSvg") == []


def test_a_name_missing_from_the_module_is_found_among_builtins(namespace, monkeypatch, canvas,
                                                                capsys):
    in_builtins, in_module = Recorder(), Recorder()
    monkeypatch.setattr(builtins, "svg", FakeSvg(in_builtins), raising=False)
    namespace["svg"] = FakeSvg(in_module)
    glyphize.radialSigil("2C", canvas)
    assert in_module.named("svg.Path") and in_builtins.calls == []
    del namespace["svg"]
    glyphize.radialSigil("2C", canvas)
    assert len(in_builtins.calls) == len(in_module.calls)
    printed = []
    monkeypatch.setattr(builtins, "print", lambda *args: printed.append(args))
    glyphize.radialSigil("9X", canvas)
    assert printed == [(("glyphizing", ["9", "X"]),)]
    assert capsys.readouterr().out == "('glyphizing', ['2', 'C'])\n" * 2


def chart_strokes(recorder, canvas):
    before = len(recorder.named("svg.ArcLine"))
    glyphize.astroChart(LAT, LON, EPOCH, canvas)
    return [c.keyword("stroke") for c in recorder.named("svg.ArcLine")[before:]]


def test_default_colours_are_one_list_shared_by_every_call(fake_svg, fake_swe, canvas, capsys):
    first = chart_strokes(fake_svg, canvas)
    assert first == DEFAULT_COLORS
    # The list the strokes came from, found through what refers to them.
    holders = [r for r in gc.get_referrers(first[0])
               if type(r) is list and r == DEFAULT_COLORS
               and r is not DEFAULT_COLORS and r is not first]
    assert len(holders) == 1
    shared = holders[0]
    second = chart_strokes(fake_svg, canvas)
    assert all(a is b for a, b in zip(first, second))
    try:
        shared[0] = "chartreuse"
        assert chart_strokes(fake_svg, canvas) == ["chartreuse"] + DEFAULT_COLORS[1:]
        glyphize.astroChart(LAT, LON, EPOCH, canvas, ["c%d" % i for i in range(8)])
        assert shared == ["chartreuse"] + DEFAULT_COLORS[1:]
    finally:
        shared[0] = first[0]
    assert chart_strokes(fake_svg, canvas) == DEFAULT_COLORS
