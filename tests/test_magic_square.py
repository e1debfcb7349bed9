"""magicSquareSigil against recording fakes, and the preamble, markers and
stroke that it shares with radialSigil (tested here over both drawers)."""
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import glyphize
from support.tracebacks import traceback_entries
from conftest import FakeCanvas, FakeSvg, Recorder

ALPHABET = "23456789CFGHJMPQRVWX"

# The grid point of every character.
GRID = {
    "R": (-103, 112), "V": (-35, 112), "W": (35, 112), "X": (103, 112),
    "J": (-103, 56), "M": (-35, 56), "P": (35, 56), "Q": (103, 56),
    "C": (-103, 0), "F": (-35, 0), "G": (35, 0), "H": (103, 0),
    "6": (-103, -56), "7": (-35, -56), "8": (35, -56), "9": (103, -56),
    "2": (-103, -112), "3": (-35, -112), "4": (35, -112), "5": (103, -112),
}

EXAMPLE = "8FVC9G8F+6X"
EXAMPLE_LINE = "('glyphizing', ['8', 'F', 'V', 'C', '9', 'G', '8', 'F', '6', 'X'])\n"
EXAMPLE_PATH = [
    ("Path.M", (35, -56)),
    ("Path.l", (-70, 56)),
    ("Path.l", (0, 112)),
    ("Path.l", (-68, -112)),
    ("Path.l", (206, -56)),
    ("Path.l", (-68, 56)),
    ("Path.l", (0, -56)),
    ("Path.l", (-70, 56)),
    ("Path.l", (-68, -56)),
    ("Path.l", (206, 168)),
]

STROKE_TARGETS = [
    "svg.Marker",
    "svg.Line",
    "Marker.append",
    "svg.Marker",
    "svg.Circle",
    "Marker.append",
    "svg.Path",
]

DRAWERS = [
    pytest.param("magicSquareSigil", "white", id="magicSquare"),
    pytest.param("radialSigil", "red", id="radial"),
]


def exact(value):
    """A value as calls are compared: numbers and texts by kind and repr (so
    -0.0 differs from 0.0 and 5 from 5.0), everything else by identity."""
    if type(value) in (int, float, str):
        return (type(value), repr(value))
    return ("identity", id(value))


def assert_call(call, target, args, kwargs=()):
    assert call.target == target
    assert [exact(a) for a in call.args] == [exact(a) for a in args]
    assert [(n, exact(v)) for n, v in call.kwargs] == [(n, exact(v)) for n, v in kwargs]


def check_stroke(calls, color):
    """Checks the calls that build the two markers and the path; returns the
    path, its start marker and its end marker."""
    assert [c.target for c in calls[: len(STROKE_TARGETS)]] == STROKE_TARGETS
    dash, bar, dash_append, dot, ring, dot_append, stroke = calls[: len(STROKE_TARGETS)]
    marker_options = [("scale", 5), ("orient", "auto")]
    assert_call(dash, "svg.Marker", (-0.5, -0.5, 0.5, 0.5), marker_options)
    assert_call(bar, "svg.Line", (-0.0, -0.5, 0.0, 0.5), [("stroke_width", 0.2), ("stroke", color)])
    assert math.copysign(1.0, bar.args[0]) == -1.0
    assert math.copysign(1.0, bar.args[2]) == 1.0
    assert_call(dash_append, "Marker.append", (bar.receiver,))
    assert dash_append.receiver is dash.receiver
    assert_call(dot, "svg.Marker", (-0.8, -0.5, 0.5, 0.5), marker_options)
    assert_call(
        ring,
        "svg.Circle",
        (-0.3, 0.0, 0.3),
        [("stroke_width", 0.2), ("stroke", color), ("fill", "none")],
    )
    assert_call(dot_append, "Marker.append", (ring.receiver,))
    assert dot_append.receiver is dot.receiver
    assert_call(
        stroke,
        "svg.Path",
        (),
        [
            ("stroke_width", 7),
            ("stroke", color),
            ("fill", "none"),
            ("marker_start", dot.receiver),
            ("marker_end", dash.receiver),
        ],
    )
    return stroke.receiver, dot.receiver, dash.receiver


def path_calls(recorder, path):
    """The commands given to `path`, as (target, args) with args by kind."""
    return [(c.target, [exact(a) for a in c.args]) for c in commands_of(recorder, path)]


def commands_of(recorder, path):
    return [c for c in recorder.calls if c.receiver is path and c.target.startswith("Path.")]


def as_exact(commands):
    return [(target, [exact(a) for a in args]) for target, args in commands]


# The preamble, the markers and the stroke, shared by both drawers.


@pytest.mark.parametrize("name, default", DRAWERS)
@pytest.mark.parametrize(
    "code, line",
    [
        (EXAMPLE, EXAMPLE_LINE),
        ("+8F+VC9G8F6X++", EXAMPLE_LINE),
        ("8F", "('glyphizing', ['8', 'F'])\n"),
        ("", "('glyphizing', [])\n"),
        ("+++", "('glyphizing', [])\n"),
    ],
)
def test_prints_one_tuple_line_without_plus_signs(name, default, code, line, fake_svg, canvas, capsys):
    getattr(glyphize, name)(code, canvas)
    assert capsys.readouterr() == (line, "")


@pytest.mark.parametrize("name, default", DRAWERS)
def test_builds_markers_then_path_then_appends_it_once(name, default, fake_svg, canvas):
    assert getattr(glyphize, name)(EXAMPLE, canvas) is None
    path, start, end = check_stroke(fake_svg.calls, default)
    commands = fake_svg.calls[len(STROKE_TARGETS):]
    assert [c.target for c in commands] == ["Path.M"] + ["Path.l"] * 9
    assert all(c.receiver is path and not c.kwargs for c in commands)
    assert canvas.appended == [path]
    # Markers reach the drawing only through the path.
    assert start is not end and start not in canvas.appended and end not in canvas.appended


class Gradient:
    """Stands in for a gradient object given as the colour."""


@pytest.mark.parametrize("name, default", DRAWERS)
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda f, code, canvas, color: f(code, canvas, color), id="positional"),
        pytest.param(lambda f, code, canvas, color: f(code, canvas, color=color), id="keyword"),
        pytest.param(
            lambda f, code, canvas, color: f(color=color, canvas=canvas, plusCode=code),
            id="all-keywords",
        ),
    ],
)
@pytest.mark.parametrize("color", ["#d17b0a", Gradient()], ids=["text", "object"])
def test_given_colour_strokes_line_circle_and_path(name, default, call, color, fake_svg, canvas):
    call(getattr(glyphize, name), "8F", canvas, color)
    path, _, _ = check_stroke(fake_svg.calls, color)
    assert canvas.appended == [path]


@pytest.mark.parametrize("name, default", DRAWERS)
@pytest.mark.parametrize("code", ["", "+", "++++"])
def test_code_without_characters_still_appends_its_stroke(name, default, code, fake_svg, canvas, capsys):
    getattr(glyphize, name)(code, canvas)
    assert capsys.readouterr().out == "('glyphizing', [])\n"
    path, _, _ = check_stroke(fake_svg.calls, default)
    assert len(fake_svg.calls) == len(STROKE_TARGETS)
    assert canvas.appended == [path]


@pytest.mark.parametrize("name, default", DRAWERS)
def test_two_calls_on_one_canvas_give_two_independent_paths(name, default, fake_svg, canvas):
    drawer = getattr(glyphize, name)
    drawer("8F", canvas)
    split = len(fake_svg.calls)
    drawer("8F", canvas, "blue")
    first = check_stroke(fake_svg.calls[:split], default)
    second = check_stroke(fake_svg.calls[split:], "blue")
    assert canvas.appended == [first[0], second[0]]
    assert len({id(o) for o in first + second}) == 6
    for marker in first[1:] + second[1:]:
        assert len(marker.calls("append")) == 1


@pytest.mark.parametrize("name, default", DRAWERS)
def test_code_without_replace_fails_before_printing(name, default, fake_svg, canvas, capsys):
    with pytest.raises(AttributeError) as host:
        None.replace
    with pytest.raises(AttributeError) as excinfo:
        getattr(glyphize, name)(None, canvas)
    assert str(excinfo.value) == str(host.value)
    assert ("glyphize", "glyphize." + name) in traceback_entries(excinfo.value)
    assert capsys.readouterr() == ("", "")
    assert fake_svg.calls == [] and canvas.appended == []


class Replaceable:
    """Not a text at all: only its replace method is used."""

    def __init__(self, result):
        self.result = result
        self.calls = []

    def replace(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.result


def drawn_commands(name, code, canvas, monkeypatch):
    """What drawing `code` with a fresh fake gives: the path's commands."""
    recorder = Recorder()
    monkeypatch.setattr(glyphize, "svg", FakeSvg(recorder))
    getattr(glyphize, name)(code, canvas)
    return [(c.target, [exact(a) for a in c.args]) for c in recorder.calls[len(STROKE_TARGETS):]]


@pytest.mark.parametrize("name, default", DRAWERS)
def test_only_replace_of_the_code_is_used(name, default, canvas, capsys, monkeypatch):
    code = Replaceable("8FV")
    assert drawn_commands(name, code, canvas, monkeypatch) == drawn_commands(name, "8FV", canvas, monkeypatch)
    assert code.calls == [(("+", ""), {})]
    assert [exact(a) for a in code.calls[0][0]] == [exact("+"), exact("")]
    assert capsys.readouterr().out == "('glyphizing', ['8', 'F', 'V'])\n" * 2


class TextWithReplace(str):
    def __new__(cls, text, result):
        made = super().__new__(cls, text)
        made.result = result
        return made

    def replace(self, old, new, *rest):
        return self.result


def index_error(character):
    """What the host's list lookup raises for `character`."""
    with pytest.raises(ValueError) as host:
        list(ALPHABET).index(character)
    return host.value


LOOKUP_ERRORS = {
    "magicSquareSigil": lambda ch: KeyError(ch),
    "radialSigil": index_error,
}


@pytest.mark.parametrize("name, default", DRAWERS)
@pytest.mark.parametrize(
    "result, line, bad",
    [
        (b"8F", "('glyphizing', [56, 70])\n", 56),
        (["8F"], "('glyphizing', ['8F'])\n", "8F"),
        # A list is taken as it is: its "+" is not removed.
        (["8", "+"], "('glyphizing', ['8', '+'])\n", "+"),
    ],
    ids=["bytes", "list-of-pairs", "list-with-plus"],
)
def test_replace_giving_bytes_or_a_list_is_listed_as_it_is(
    name, default, result, line, bad, fake_svg, canvas, capsys
):
    expected = LOOKUP_ERRORS[name](bad)
    with pytest.raises(type(expected)) as excinfo:
        getattr(glyphize, name)(TextWithReplace("8F", result), canvas)
    assert type(excinfo.value) is type(expected)
    assert excinfo.value.args == expected.args
    assert capsys.readouterr().out == line
    assert canvas.appended == []


@pytest.mark.parametrize("name, default", DRAWERS)
def test_replace_giving_a_list_of_characters_draws_them(name, default, canvas, capsys, monkeypatch):
    listed = drawn_commands(name, TextWithReplace("2", ["8", "F", "V"]), canvas, monkeypatch)
    assert listed == drawn_commands(name, "8FV", canvas, monkeypatch)
    assert capsys.readouterr().out == "('glyphizing', ['8', 'F', 'V'])\n" * 2


class MarkerlessSvg(FakeSvg):
    """Its markers have no append method."""

    def __getattr__(self, name):
        construct = super().__getattr__(name)
        if name != "Marker":
            return construct

        def marker(*args, **kwargs):
            construct(*args, **kwargs)
            return object()

        return marker


@pytest.mark.parametrize("name, default", DRAWERS)
def test_marker_append_is_looked_up_before_its_shape_is_built(name, default, canvas, recorder, monkeypatch):
    # As in `dash.append(svg.Line(...))`: the method first, then its argument.
    monkeypatch.setattr(glyphize, "svg", MarkerlessSvg(recorder))
    with pytest.raises(AttributeError, match="append"):
        getattr(glyphize, name)("8F", canvas)
    assert recorder.targets() == ["svg.Marker"]
    assert canvas.appended == []


@pytest.mark.parametrize("name, default", DRAWERS)
def test_svg_is_looked_up_at_each_use(name, default, canvas, monkeypatch):
    later = Recorder()
    earlier = Recorder()

    class Rebinding(FakeSvg):
        def __getattr__(self, attribute):
            glyphize.svg = FakeSvg(later)
            return super().__getattr__(attribute)

    monkeypatch.setattr(glyphize, "svg", Rebinding(earlier))
    getattr(glyphize, name)("8F", canvas)
    made = [[t for t in r.targets() if t.startswith("svg.")] for r in (earlier, later)]
    assert made == [["svg.Marker"], ["svg.Line", "svg.Marker", "svg.Circle", "svg.Path"]]


@pytest.mark.parametrize("name, default", DRAWERS)
def test_missing_svg_is_a_name_error_after_the_line(name, default, canvas, capsys, monkeypatch):
    monkeypatch.delattr(glyphize, "svg")
    with pytest.raises(NameError) as excinfo:
        getattr(glyphize, name)("8F", canvas)
    assert str(excinfo.value) == "name 'svg' is not defined"
    assert capsys.readouterr().out == "('glyphizing', ['8', 'F'])\n"
    assert canvas.appended == []


# The magic square itself.


def test_worked_example_call_by_call(fake_svg, canvas, capsys):
    glyphize.magicSquareSigil(EXAMPLE, canvas)
    path, _, _ = check_stroke(fake_svg.calls, "white")
    assert path_calls(fake_svg, path) == as_exact(EXAMPLE_PATH)
    assert capsys.readouterr().out == EXAMPLE_LINE


@pytest.mark.parametrize("character, point", sorted(GRID.items()))
def test_one_character_is_one_move_to_its_grid_point(character, point, fake_svg, canvas):
    glyphize.magicSquareSigil(character, canvas)
    path, _, _ = check_stroke(fake_svg.calls, "white")
    assert path_calls(fake_svg, path) == as_exact([("Path.M", point)])


@pytest.mark.parametrize(
    "code, commands",
    [
        ("88", [("Path.M", (35, -56)), ("Path.l", (0, 0))]),
        ("X2X", [("Path.M", (103, 112)), ("Path.l", (-206, -224)), ("Path.l", (206, 224))]),
        ("+8+8+", [("Path.M", (35, -56)), ("Path.l", (0, 0))]),
    ],
)
def test_repeated_character_draws_a_zero_segment(code, commands, fake_svg, canvas):
    glyphize.magicSquareSigil(code, canvas)
    path, _, _ = check_stroke(fake_svg.calls, "white")
    assert path_calls(fake_svg, path) == as_exact(commands)


@pytest.mark.parametrize(
    "code", ["+8FVC9G8F6X", "8FVC9G8F6X+", "8F+VC+9G8F6X", "++8FVC9G8F+6X++", "8FVC9G8F6X"]
)
def test_plus_signs_anywhere_change_nothing(code, fake_svg, canvas, capsys):
    glyphize.magicSquareSigil(code, canvas)
    path, _, _ = check_stroke(fake_svg.calls, "white")
    assert path_calls(fake_svg, path) == as_exact(EXAMPLE_PATH)
    assert capsys.readouterr().out == EXAMPLE_LINE


@pytest.mark.parametrize(
    "character",
    ["0", "1", "A", "f", "x", " ", "\u00e9", "\u00c4", "\uff18"],
    ids=["zero", "one", "upper-A", "lower-f", "lower-x", "blank", "e-acute", "A-umlaut", "fullwidth-8"],
)
def test_character_outside_the_grid_is_a_key_error_after_the_line(character, fake_svg, canvas, capsys):
    with pytest.raises(KeyError) as excinfo:
        glyphize.magicSquareSigil("8" + character + "F", canvas)
    assert type(excinfo.value) is KeyError
    assert excinfo.value.args == (character,)
    assert ("glyphize", "glyphize.magicSquareSigil") in traceback_entries(excinfo.value)
    assert capsys.readouterr().out == repr(("glyphizing", ["8", character, "F"])) + "\n"
    path, _, _ = check_stroke(fake_svg.calls, "white")
    assert path_calls(fake_svg, path) == as_exact([("Path.M", (35, -56))])
    assert canvas.appended == []


@settings(max_examples=60, deadline=None)
@given(st.text(alphabet=ALPHABET + "+", max_size=30))
def test_every_vertex_is_the_grid_point_of_its_character(code):
    recorder = Recorder()
    canvas = FakeCanvas()
    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(glyphize, "svg", FakeSvg(recorder))
        glyphize.magicSquareSigil(code, canvas)
    path, _, _ = check_stroke(recorder.calls, "white")
    commands = commands_of(recorder, path)
    characters = code.replace("+", "")
    assert [c.target for c in commands] == (["Path.M"] + ["Path.l"] * (len(characters) - 1))[: len(characters)]
    x = y = 0
    for command, character in zip(commands, characters):
        assert all(type(a) is int for a in command.args)
        if command.target == "Path.M":
            x, y = command.args
        else:
            x, y = x + command.args[0], y + command.args[1]
        assert (x, y) == GRID[character]


class Posing(str):
    """A one-character text that hashes and compares as another character;
    every hash of it is recorded, so each grid lookup shows in the trace."""

    def __new__(cls, text, posing_as, recorder):
        made = super().__new__(cls, text)
        made.posing_as = posing_as
        made.recorder = recorder
        return made

    def __hash__(self):
        self.recorder.record("character.hash", self, (str(self),), {})
        return hash(self.posing_as)

    def __eq__(self, other):
        return other == self.posing_as

    def __ne__(self, other):
        return not self == other


def test_equal_character_of_a_str_subclass_is_looked_up_for_each_coordinate(fake_svg, canvas, capsys):
    characters = [Posing("a", "8", fake_svg), Posing("b", "F", fake_svg), Posing("c", "F", fake_svg)]
    code = TextWithReplace("abc", characters)
    glyphize.magicSquareSigil(code, canvas)
    assert capsys.readouterr().out == "('glyphizing', ['a', 'b', 'c'])\n"
    path, _, _ = check_stroke(fake_svg.calls, "white")
    trace = [(c.target, c.args) for c in fake_svg.calls[len(STROKE_TARGETS):]]
    # Each access to a point is its own lookup: x, then y, before the move;
    # x and y for the offset, then x and y again for the new origin.
    assert trace == (
        [("character.hash", ("a",))] * 2
        + [("Path.M", (35, -56))]
        + [("character.hash", ("b",))] * 2
        + [("Path.l", (-70, 56))]
        + [("character.hash", ("b",))] * 2
        + [("character.hash", ("c",))] * 2
        + [("Path.l", (0, 0))]
        + [("character.hash", ("c",))] * 2
    )
    assert canvas.appended == [path]


def test_plain_str_subclass_character_finds_its_point(fake_svg, canvas):
    class Char(str):
        pass

    glyphize.magicSquareSigil(TextWithReplace("", [Char("8"), Char("F")]), canvas)
    path, _, _ = check_stroke(fake_svg.calls, "white")
    assert path_calls(fake_svg, path) == as_exact(EXAMPLE_PATH[:2])
