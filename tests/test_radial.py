"""radialSigil against recording fakes: vertices, the math calls behind them
and the errors. The preamble, markers and stroke it shares with
magicSquareSigil are tested over both drawers in test_magic_square.py."""
import math
import types

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import glyphize
from support.tracebacks import traceback_entries
from conftest import FakeCanvas, FakeSvg, Recorder

ALPHABET = "23456789CFGHJMPQRVWX"
EXAMPLE = "8FVC9G8F+6X"

EXAMPLE_PATH = [
    ("Path.M", (54.4489, 134.3887)),
    ("Path.l", (-28.6386, -256.6950)),
    ("Path.l", (-57.3695, 22.1613)),
    ("Path.l", (105.6067, 58.4081)),
    ("Path.l", (-12.6886, 63.1862)),
    ("Path.l", (-88.2897, -57.5013)),
    ("Path.l", (36.3184, 59.2223)),
    ("Path.l", (-8.3553, -28.0627)),
    ("Path.l", (13.4763, 1.0849)),
    ("Path.l", (17.2523, -10.8975)),
]


def the_path(recorder):
    (made,) = recorder.named("svg.Path")
    return made.receiver


def commands(recorder):
    path = the_path(recorder)
    return [c for c in recorder.calls if c.receiver is path and c.target.startswith("Path.")]


def assert_commands(recorder, expected, abs_tolerance=5e-5):
    given_commands = commands(recorder)
    assert [c.target for c in given_commands] == [target for target, _ in expected]
    for call, (_, args) in zip(given_commands, expected):
        assert call.kinds == [float, float]
        assert not call.kwargs
        assert list(call.args) == pytest.approx(list(args), abs=abs_tolerance)


def vertices(recorder):
    """The absolute vertices that the move-to and the line-tos reach."""
    points = []
    for call in commands(recorder):
        if call.target == "Path.M":
            points.append(call.args)
        else:
            x, y = points[-1]
            points.append((x + call.args[0], y + call.args[1]))
    return points


def index_error(character):
    """What the host's list lookup raises for `character`."""
    with pytest.raises(ValueError) as host:
        list(ALPHABET).index(character)
    return host.value


def test_worked_example(fake_svg, canvas, capsys):
    glyphize.radialSigil(EXAMPLE, canvas)
    assert_commands(fake_svg, EXAMPLE_PATH)
    assert canvas.appended == [the_path(fake_svg)]
    assert capsys.readouterr().out == (
        "('glyphizing', ['8', 'F', 'V', 'C', '9', 'G', '8', 'F', '6', 'X'])\n"
    )


@pytest.mark.parametrize(
    "code, expected",
    [
        ("2", [("Path.M", (145.0, 0.0))]),
        ("23", [("Path.M", (145.0, 0.0)), ("Path.l", (-62.4604, -93.8734))]),
        ("22", [("Path.M", (145.0, 0.0)), ("Path.l", (-20.0, 0.0))]),
        ("+2+2+", [("Path.M", (145.0, 0.0)), ("Path.l", (-20.0, 0.0))]),
        ("8F+VC9G8F6X", EXAMPLE_PATH),
        ("++8FVC9G8F6X++", EXAMPLE_PATH),
    ],
)
def test_short_codes(code, expected, fake_svg, canvas):
    glyphize.radialSigil(code, canvas)
    assert_commands(fake_svg, expected)


@pytest.mark.parametrize("code", ["2" * 14, "3333333333QQQQ", "XGC25" * 3])
def test_radius_keeps_falling_past_the_tenth_character(code, fake_svg, canvas):
    glyphize.radialSigil(code, canvas)
    radii = [145, 125, 105, 85, 65, 45, 25, 5, -15, -35, -55, -75, -95, -115, -135, -155, -175, -195]
    expected = [
        (radius * math.cos(18 * ALPHABET.index(ch)), radius * math.sin(18 * ALPHABET.index(ch)))
        for radius, ch in zip(radii, code)
    ]
    assert len(code) <= len(radii)
    points = vertices(fake_svg)
    assert len(points) == len(code)
    for point, want in zip(points, expected):
        assert point == pytest.approx(want, abs=1e-9)


def test_equal_eighth_and_ninth_characters_cross_the_centre(fake_svg, canvas):
    glyphize.radialSigil("2345678" + "VV", canvas)
    eighth, ninth = vertices(fake_svg)[7:]
    direction = (math.cos(18 * 17), math.sin(18 * 17))
    assert eighth == pytest.approx((5 * direction[0], 5 * direction[1]), abs=1e-9)
    assert ninth == pytest.approx((-15 * direction[0], -15 * direction[1]), abs=1e-9)


@settings(max_examples=60, deadline=None)
@given(st.text(alphabet=ALPHABET + "+", max_size=30))
def test_each_vertex_lies_in_the_direction_of_its_character(code):
    recorder = Recorder()
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(glyphize, "svg", FakeSvg(recorder))
        glyphize.radialSigil(code, FakeCanvas())
    characters = code.replace("+", "")
    targets = [c.target for c in commands(recorder)]
    assert targets == (["Path.M"] + ["Path.l"] * (len(characters) - 1))[: len(characters)]
    for c, (point, character) in enumerate(zip(vertices(recorder), characters)):
        angle = 18 * ALPHABET.index(character)
        radius = 145 - 20 * c
        assert point == pytest.approx((radius * math.cos(angle), radius * math.sin(angle)), abs=1e-9)


def recording_math(log, cos=math.cos, sin=math.sin):
    """A module standing in for math: logs each call as (name, argument)."""
    fake = types.ModuleType("math")

    def logged(name, function):
        def call(angle):
            log.append((name, angle))
            return function(angle)

        return call

    fake.cos = logged("cos", cos)
    fake.sin = logged("sin", sin)
    return fake


def test_math_is_called_once_each_per_character_with_an_integer_angle(fake_svg, canvas, monkeypatch):
    log = []
    monkeypatch.setattr(glyphize, "math", recording_math(log, cos=lambda a: 0.5, sin=lambda a: 0.25))
    glyphize.radialSigil("8F+V", canvas)
    assert log == [("cos", 108), ("sin", 108), ("cos", 162), ("sin", 162), ("cos", 306), ("sin", 306)]
    assert all(type(angle) is int for _, angle in log)
    # The vertices are radius × what math returned.
    assert_commands(
        fake_svg,
        [("Path.M", (72.5, 36.25)), ("Path.l", (-10.0, -5.0)), ("Path.l", (-10.0, -5.0))],
        abs_tolerance=0,
    )


def test_math_is_looked_up_at_each_use(fake_svg, canvas, monkeypatch):
    first, second = [], []
    later = recording_math(second)

    def cos_then_rebind(angle):
        glyphize.math = later
        return math.cos(angle)

    monkeypatch.setattr(glyphize, "math", recording_math(first, cos=cos_then_rebind))
    glyphize.radialSigil("8F", canvas)
    assert first == [("cos", 108)]
    assert second == [("sin", 108), ("cos", 162), ("sin", 162)]


class MathFault(Exception):
    pass


def test_math_errors_propagate_unchanged(fake_svg, canvas, monkeypatch):
    fault = MathFault()

    def failing_sin(angle):
        raise fault

    monkeypatch.setattr(glyphize, "math", recording_math([], sin=failing_sin))
    with pytest.raises(MathFault) as excinfo:
        glyphize.radialSigil("8F", canvas)
    assert excinfo.value is fault
    assert commands(fake_svg) == []
    assert canvas.appended == []


def test_missing_math_is_a_name_error(fake_svg, canvas, capsys, monkeypatch):
    monkeypatch.delattr(glyphize, "math")
    with pytest.raises(NameError) as excinfo:
        glyphize.radialSigil("8F", canvas)
    assert str(excinfo.value) == "name 'math' is not defined"
    assert capsys.readouterr().out == "('glyphizing', ['8', 'F'])\n"
    assert canvas.appended == []


@pytest.mark.parametrize(
    "character",
    ["0", "1", "A", "O", "f", "x", " ", "\u00e9", "\u00c4", "\uff18"],
    ids=["zero", "one", "upper-A", "vowel-O", "lower-f", "lower-x", "blank", "e-acute", "A-umlaut", "fullwidth-8"],
)
def test_character_outside_the_alphabet_raises_the_hosts_index_error(character, fake_svg, canvas, capsys):
    code = "8" + character + "F"
    expected = index_error(code[1])
    with pytest.raises(ValueError) as excinfo:
        glyphize.radialSigil(code, canvas)
    assert type(excinfo.value) is ValueError
    assert excinfo.value.args == expected.args
    assert ("glyphize", "glyphize.radialSigil") in traceback_entries(excinfo.value)
    assert capsys.readouterr().out == repr(("glyphizing", list(code))) + "\n"
    assert [c.target for c in commands(fake_svg)] == ["Path.M"]
    assert canvas.appended == []


def test_lower_case_code_fails_at_its_second_character(fake_svg, canvas, capsys):
    expected = index_error("f")
    with pytest.raises(ValueError) as excinfo:
        glyphize.radialSigil("8fvc9g8f+6x", canvas)
    assert excinfo.value.args == expected.args
    assert capsys.readouterr().out == (
        "('glyphizing', ['8', 'f', 'v', 'c', '9', 'g', '8', 'f', '6', 'x'])\n"
    )
    assert_commands(fake_svg, EXAMPLE_PATH[:1])
    assert canvas.appended == []


class ListOf(str):
    """A text whose replace hands back a list of its own."""

    def __new__(cls, items):
        made = super().__new__(cls, "")
        made.items = items
        return made

    def replace(self, old, new, *rest):
        return self.items


class Posing(str):
    """A one-character text that compares equal to another character and logs
    every comparison it is asked for."""

    def __new__(cls, text, posing_as, log):
        made = super().__new__(cls, text)
        made.posing_as = posing_as
        made.log = log
        return made

    def __eq__(self, other):
        self.log.append(("eq", str(self), other))
        return other == self.posing_as

    def __ne__(self, other):
        return not self == other

    __hash__ = str.__hash__


def test_equal_character_of_a_str_subclass_is_looked_up_once(fake_svg, canvas, capsys, monkeypatch):
    log = []
    monkeypatch.setattr(glyphize, "math", recording_math(log))
    code = ListOf([Posing("a", "F", log), Posing("b", "8", log)])
    glyphize.radialSigil(code, canvas)
    assert capsys.readouterr().out == "('glyphizing', ['a', 'b'])\n"

    # What one lookup of each costs on this host, done with a real list.
    expected = []
    list(ALPHABET).index(Posing("a", "F", expected))
    expected += [("cos", 162), ("sin", 162)]
    list(ALPHABET).index(Posing("b", "8", expected))
    expected += [("cos", 108), ("sin", 108)]
    assert log == expected
    (first, second) = vertices(fake_svg)
    assert first == pytest.approx((145 * math.cos(162), 145 * math.sin(162)), abs=1e-9)
    assert second == pytest.approx((125 * math.cos(108), 125 * math.sin(108)), abs=1e-9)


def test_plain_str_subclass_character_is_found(fake_svg, canvas):
    class Char(str):
        pass

    glyphize.radialSigil(ListOf([Char(ch) for ch in "8FVC9G8F6X"]), canvas)
    assert_commands(fake_svg, EXAMPLE_PATH)


class Offset(float):
    """A float whose subtraction is logged."""

    log = None

    def __rmul__(self, radius):
        return Offset(radius * float(self))

    def __sub__(self, other):
        Offset.log.append("subtract")
        return float(self) - float(other)


class LookupLoggingSvg(FakeSvg):
    """Its paths log each lookup of their l method."""

    def __init__(self, recorder, log):
        super().__init__(recorder)
        self._log = log

    def __getattr__(self, name):
        construct = super().__getattr__(name)
        if name != "Path":
            return construct
        log = self._log

        class LoggingPath:
            def __init__(self, made):
                self.made = made

            def __getattr__(self, attribute):
                if attribute == "l":
                    log.append("lookup l")
                return getattr(self.made, attribute)

        return lambda *args, **kwargs: LoggingPath(construct(*args, **kwargs))


def test_line_to_is_looked_up_before_its_offsets_are_computed(recorder, canvas, monkeypatch):
    # As in `p.l(x - originX, y - originY)`.
    log = []
    monkeypatch.setattr(Offset, "log", log)
    monkeypatch.setattr(glyphize, "svg", LookupLoggingSvg(recorder, log))
    monkeypatch.setattr(
        glyphize, "math", recording_math([], cos=lambda a: Offset(math.cos(a)), sin=lambda a: Offset(math.sin(a)))
    )
    glyphize.radialSigil("8FV", canvas)
    assert log == ["lookup l", "subtract", "subtract"] * 2
