"""drawSigil against recording fakes: what it asks of the drawing package and
of the three module functions it calls, in which order, and how it fails."""
import sys

import pytest

import glyphize
from support.tracebacks import traceback_names
from conftest import FakeSvg, Recorder

SQUARE = "8FVC9G8F+6X"
RADIAL = "87G8"

DRAWING_CALLS = [
    "svg.Drawing",
    "svg.RadialGradient",
    "RadialGradient.addStop",
    "RadialGradient.addStop",
    "svg.RadialGradient",
    "RadialGradient.addStop",
    "RadialGradient.addStop",
    "svg.Circle",
    "Drawing.append",
]
CALLEES = ["astroChart", "radialSigil", "magicSquareSigil"]
ALL_CALLS = DRAWING_CALLS + CALLEES + ["Drawing.saveSvg"]


class Boom(Exception):
    pass


class RecordingStdout:
    """sys.stdout that logs each printed line as a call, so that output takes
    its place among the drawing calls."""

    def __init__(self, recorder):
        self.recorder = recorder
        self.pending = ""

    def write(self, text):
        self.pending += text
        while "\n" in self.pending:
            line, self.pending = self.pending.split("\n", 1)
            self.recorder.record("print", None, (line,), {})
        return len(text)

    def flush(self):
        pass


def recording_function(recorder, name):
    def function(*args, **kwargs):
        recorder.record(name, None, args, kwargs)

    return function


@pytest.fixture
def stand_ins(monkeypatch, fake_svg):
    """The three module functions drawSigil calls, replaced by recorders."""
    for name in CALLEES:
        monkeypatch.setattr(glyphize, name, recording_function(fake_svg, name))
    return fake_svg


def test_calls_in_order_with_their_arguments(stand_ins):
    lat, lon, epoch, square, radial, file_name = (object() for _ in range(6))

    assert glyphize.drawSigil(lat, lon, epoch, square, radial, file_name) is None

    calls = stand_ins.calls
    assert stand_ins.targets() == ALL_CALLS
    drawing_call, disc_gradient_call, _, _, rusty_call, _, _, circle_call = calls[:8]
    d = drawing_call.receiver
    gradient = disc_gradient_call.receiver
    rusty = rusty_call.receiver
    disc = circle_call.receiver

    assert (drawing_call.args, drawing_call.kinds) == ((600, 600), [int, int])
    assert drawing_call.kwargs == [("origin", "center")]

    for made in (disc_gradient_call, rusty_call):
        assert (made.args, made.kinds, made.kwargs) == ((0, 0, 260), [int, int, int], [])
    assert gradient is not rusty
    stops = [(c.receiver, c.args, c.kinds, c.kwargs) for c in stand_ins.named("RadialGradient.addStop")]
    assert stops == [
        (gradient, (0, "#211d05", 1), [int, str, int], []),
        (gradient, (1, "black", 1), [int, str, int], []),
        (rusty, (0.5, "#d17b0a", 1), [float, str, int], []),
        (rusty, (1, "#453905", 1), [int, str, int], []),
    ]

    assert (circle_call.args, circle_call.kinds) == ((0, 0, 260), [int, int, int])
    assert circle_call.keyword_names == ["fill", "stroke_width"]
    assert circle_call.keyword("fill") is gradient
    assert type(circle_call.keyword("stroke_width")) is int
    assert circle_call.keyword("stroke_width") == 0
    append = calls[8]
    assert append.receiver is d and len(append.args) == 1 and append.args[0] is disc

    chart, radial_call, square_call, save = calls[9:]
    assert chart.kwargs == radial_call.kwargs == square_call.kwargs == save.kwargs == []
    assert len(chart.args) == 5
    assert all(a is b for a, b in zip(chart.args, (lat, lon, epoch, d)))
    colors = chart.args[4]
    assert type(colors) is list and len(colors) == 8
    assert all(entry is rusty for entry in colors)
    assert len(radial_call.args) == 2
    assert radial_call.args[0] is radial and radial_call.args[1] is d
    assert len(square_call.args) == 2
    assert square_call.args[0] is square and square_call.args[1] is d
    assert save.receiver is d and len(save.args) == 1 and save.args[0] is file_name


def test_every_call_builds_its_own_drawing_and_colour_list(stand_ins):
    glyphize.drawSigil(1, 2, 3, SQUARE, RADIAL, "a.svg")
    glyphize.drawSigil(1, 2, 3, SQUARE, RADIAL, "a.svg")
    drawings = [c.receiver for c in stand_ins.named("svg.Drawing")]
    gradients = [c.receiver for c in stand_ins.named("svg.RadialGradient")]
    colour_lists = [c.args[4] for c in stand_ins.named("astroChart")]
    assert len(drawings) == 2 and drawings[0] is not drawings[1]
    assert len(set(map(id, gradients))) == 4
    assert colour_lists[0] is not colour_lists[1]
    assert colour_lists[1][0] is gradients[3]


@pytest.mark.parametrize(
    "arguments, keywords",
    [
        ((), dict(lat=1, lon=2, epoch=3, squareGlyphize=SQUARE, radialGlyphize=RADIAL,
                  fileName="k.svg")),
        ((), dict(fileName="k.svg", radialGlyphize=RADIAL, squareGlyphize=SQUARE, epoch=3,
                  lon=2, lat=1)),
        ((1, 2, 3), dict(radialGlyphize=RADIAL, fileName="k.svg", squareGlyphize=SQUARE)),
        ((1, 2, 3, SQUARE, RADIAL), dict(fileName="k.svg")),
    ],
)
def test_keywords_bind_by_name(stand_ins, arguments, keywords):
    glyphize.drawSigil(*arguments, **keywords)
    chart, radial_call, square_call = (
        stand_ins.named(name)[0] for name in CALLEES
    )
    assert chart.args[:3] == (1, 2, 3)
    assert radial_call.args[0] == RADIAL
    assert square_call.args[0] == SQUARE
    assert stand_ins.named("Drawing.saveSvg")[0].args == ("k.svg",)


COUNT = "drawSigil() takes exactly 6 positional arguments (%d given)"


@pytest.mark.parametrize(
    "arguments, keywords, message",
    [
        ((1, 2, 3, SQUARE, RADIAL), {}, COUNT % 5),
        ((1, 2, 3, SQUARE, RADIAL, "x.svg", 7), {}, COUNT % 7),
        ((), {}, COUNT % 0),
        # With keywords, the count names the first missing argument's position.
        ((1, 2), dict(epoch=3), COUNT % 3),
        ((1, 2, 3, SQUARE, RADIAL, "x.svg", 7), dict(lat=1), COUNT % 7),
        (
            (1, 2, 3, SQUARE, RADIAL),
            dict(fileName="x.svg", filename="x.svg"),
            "drawSigil() got an unexpected keyword argument 'filename'",
        ),
        (
            (1, 2, 3, SQUARE, RADIAL),
            dict(fileName="x.svg", lat=1),
            "drawSigil() got multiple values for keyword argument 'lat'",
        ),
    ],
)
def test_binding_errors_come_before_anything_is_drawn_or_printed(
    stand_ins, capsys, arguments, keywords, message
):
    with pytest.raises(TypeError) as caught:
        glyphize.drawSigil(*arguments, **keywords)
    assert str(caught.value) == message
    assert stand_ins.calls == []
    assert capsys.readouterr().out == ""
    assert "glyphize.drawSigil" in traceback_names(caught.value)


class FailingRecorder(Recorder):
    """Raises `error` at the `nth` call of `target`, once it is recorded."""

    def __init__(self, target, nth, error):
        super().__init__()
        self.target, self.nth, self.error = target, nth, error

    def record(self, target, receiver, args, kwargs):
        call = super().record(target, receiver, args, kwargs)
        if target == self.target and len(self.named(target)) == self.nth:
            raise self.error
        return call


STEPS = [
    ("svg.Drawing", 1),
    ("svg.RadialGradient", 1),
    ("RadialGradient.addStop", 1),
    ("RadialGradient.addStop", 2),
    ("svg.RadialGradient", 2),
    ("RadialGradient.addStop", 3),
    ("RadialGradient.addStop", 4),
    ("svg.Circle", 1),
    ("Drawing.append", 1),
    ("astroChart", 1),
    ("radialSigil", 1),
    ("magicSquareSigil", 1),
    ("Drawing.saveSvg", 1),
]


@pytest.mark.parametrize("target, nth", STEPS)
def test_a_failing_step_ends_the_call_and_propagates_unchanged(monkeypatch, target, nth):
    error = Boom(target)
    recorder = FailingRecorder(target, nth, error)
    monkeypatch.setattr(glyphize, "svg", FakeSvg(recorder))
    for name in CALLEES:
        monkeypatch.setattr(glyphize, name, recording_function(recorder, name))

    with pytest.raises(Boom) as caught:
        glyphize.drawSigil(1, 2, 3, SQUARE, RADIAL, "never.svg")

    assert caught.value is error
    assert "glyphize.drawSigil" in traceback_names(error)
    # Nothing runs after the failing call; in particular nothing is saved
    # unless the save itself was the failing step.
    assert recorder.targets() == ALL_CALLS[: STEPS.index((target, nth)) + 1]


@pytest.mark.parametrize("name", ["svg", "astroChart", "radialSigil", "magicSquareSigil"])
def test_a_missing_module_name_is_a_name_error_at_its_step(stand_ins, monkeypatch, name):
    monkeypatch.delattr(glyphize, name)
    with pytest.raises(NameError) as caught:
        glyphize.drawSigil(1, 2, 3, SQUARE, RADIAL, "never.svg")
    assert str(caught.value) == "name '%s' is not defined" % name
    assert "Drawing.saveSvg" not in stand_ins.targets()
    called = [t for t in stand_ins.targets() if t in CALLEES]
    assert called == (CALLEES[: CALLEES.index(name)] if name in CALLEES else [])


def test_progress_lines_in_order_and_before_the_write(monkeypatch, fake_svg):
    """The real chart and sigil functions print; the fake drawing records."""
    monkeypatch.setattr(sys, "stdout", RecordingStdout(fake_svg))
    glyphize.drawSigil(40.7, -74.0, 1700000000.0, SQUARE, RADIAL, "p.svg")
    events = [c for c in fake_svg.calls if c.target in ("print", "Drawing.saveSvg")]
    assert [(c.target, c.args) for c in events] == [
        ("print", ("('drawing astro chart for', 1700000000.0)",)),
        ("print", ("('glyphizing', ['8', '7', 'G', '8'])",)),
        ("print", ("('glyphizing', ['8', 'F', 'V', 'C', '9', 'G', '8', 'F', '6', 'X'])",)),
        ("Drawing.saveSvg", ("p.svg",)),
    ]
    # The disc lies under the chart: it is appended before the chart prints.
    targets = fake_svg.targets()
    assert targets.index("Drawing.append") < targets.index("print")
    # Each printed line precedes the drawing its function does.
    first_arc = targets.index("svg.ArcLine")
    lines = [i for i, t in enumerate(targets) if t == "print"]
    assert lines[0] < first_arc < lines[1]
    assert targets.count("svg.ArcLine") == 8
    arcs = fake_svg.named("svg.ArcLine")
    rusty = fake_svg.named("svg.RadialGradient")[1].receiver
    assert all(arc.keyword("stroke") is rusty for arc in arcs)
