"""Both sigils drawn into a real drawSvg drawing, saved, and read back from
the SVG file. drawSvg's y axis points up, so every y is negated on output."""
import re
import xml.etree.ElementTree as ET

import drawSvg
import pytest

import glyphize

SVG = "{http://www.w3.org/2000/svg}"
EXAMPLE = "8FVC9G8F+6X"

# The worked examples, in the drawing's own coordinates (y up).
SQUARE_PATH = [
    ("M", 35, -56),
    ("l", -70, 56),
    ("l", 0, 112),
    ("l", -68, -112),
    ("l", 206, -56),
    ("l", -68, 56),
    ("l", 0, -56),
    ("l", -70, 56),
    ("l", -68, -56),
    ("l", 206, 168),
]
RADIAL_PATH = [
    ("M", 54.4489, 134.3887),
    ("l", -28.6386, -256.6950),
    ("l", -57.3695, 22.1613),
    ("l", 105.6067, 58.4081),
    ("l", -12.6886, 63.1862),
    ("l", -88.2897, -57.5013),
    ("l", 36.3184, 59.2223),
    ("l", -8.3553, -28.0627),
    ("l", 13.4763, 1.0849),
    ("l", 17.2523, -10.8975),
]

COMMAND = re.compile(r"([A-Za-z])\s*([-+0-9.eE]+)[ ,]([-+0-9.eE]+)")


def commands(d):
    """The commands of a path's d attribute as (letter, x text, y text)."""
    found = COMMAND.findall(d)
    assert " ".join(letter + x + "," + y for letter, x, y in found) == " ".join(d.split())
    return found


@pytest.fixture
def draw(tmp_path):
    """Draws sigils into one real drawing, saves it and returns the parsed root."""

    def run(*sigils):
        drawing = drawSvg.Drawing(600, 600, origin="center")
        for call in sigils:
            call(drawing)
        target = tmp_path / "sigil.svg"
        drawing.saveSvg(str(target))
        return ET.parse(str(target)).getroot()

    return run


def drawn_paths(root):
    return [child for child in root if child.tag == SVG + "path"]


def marker_by_reference(root, reference):
    match = re.fullmatch(r"url\(#(.+)\)", reference)
    assert match, reference
    (defs,) = root.findall(SVG + "defs")
    found = [m for m in defs.findall(SVG + "marker") if m.get("id") == match.group(1)]
    assert len(found) == 1
    return found[0]


def numbers(text):
    return [float(v) for v in text.split()]


def check_markers(root, path, stroke):
    """The path's start marker holds the open ring and its end marker the
    cross-bar, both in `stroke`; returns the two marker elements."""
    start = marker_by_reference(root, path.get("marker-start"))
    end = marker_by_reference(root, path.get("marker-end"))
    assert start is not end

    assert numbers(start.get("viewBox")) == pytest.approx([-0.8, -0.5, 1.3, 1.0])
    assert start.get("orient") == "auto"
    (ring,) = list(start)
    assert ring.tag == SVG + "circle"
    assert [float(ring.get(a)) for a in ("cx", "cy", "r")] == pytest.approx([-0.3, 0.0, 0.3])
    assert (ring.get("stroke-width"), ring.get("stroke"), ring.get("fill")) == ("0.2", stroke, "none")

    assert numbers(end.get("viewBox")) == pytest.approx([-0.5, -0.5, 1.0, 1.0])
    assert end.get("orient") == "auto"
    (bar,) = list(end)
    assert (bar.get("stroke-width"), bar.get("stroke")) == ("0.2", stroke)
    # A line across the path through the marker's origin: (-0.0, -0.5) to (0.0, 0.5).
    assert [(letter, float(x), -float(y)) for letter, x, y in commands(bar.get("d"))] == [
        ("M", -0.0, -0.5),
        ("L", 0.0, 0.5),
    ]
    return start, end


def check_stroke(path, stroke):
    assert (path.get("stroke-width"), path.get("stroke"), path.get("fill")) == ("7", stroke, "none")


def test_magic_square_example_in_the_file(draw):
    root = draw(lambda d: glyphize.magicSquareSigil(EXAMPLE, d))
    (path,) = drawn_paths(root)
    # Integers stay integers in the file: 35, not 35.0.
    assert commands(path.get("d")) == [(letter, str(x), str(-y)) for letter, x, y in SQUARE_PATH]
    check_stroke(path, "white")
    check_markers(root, path, "white")


def test_radial_example_in_the_file(draw):
    root = draw(lambda d: glyphize.radialSigil(EXAMPLE, d))
    (path,) = drawn_paths(root)
    found = commands(path.get("d"))
    assert [letter for letter, _, _ in found] == [letter for letter, _, _ in RADIAL_PATH]
    for (_, x, y), (_, want_x, want_y) in zip(found, RADIAL_PATH):
        assert (float(x), -float(y)) == pytest.approx((want_x, want_y), abs=5e-5)
    check_stroke(path, "red")
    check_markers(root, path, "red")


def test_both_sigils_keep_their_own_markers_and_colours(draw):
    root = draw(
        lambda d: glyphize.radialSigil("87G8", d),
        lambda d: glyphize.magicSquareSigil("P222+22", d),
        lambda d: glyphize.magicSquareSigil("X", d, "#d17b0a"),
    )
    # Only the paths are drawn; the markers exist only as definitions.
    assert [child.tag for child in root] == [SVG + "defs"] + [SVG + "path"] * 3
    radial, square, single = drawn_paths(root)
    markers = []
    for path, stroke in [(radial, "red"), (square, "white"), (single, "#d17b0a")]:
        check_stroke(path, stroke)
        markers += check_markers(root, path, stroke)
    assert len({id(m) for m in markers}) == 6
    assert len(root.find(SVG + "defs").findall(SVG + "marker")) == 6
    assert commands(square.get("d")) == [("M", "35", "-56"), ("l", "-138", "168")] + [("l", "0", "0")] * 4
    assert commands(single.get("d")) == [("M", "103", "-112")]


@pytest.mark.parametrize("name, stroke", [("magicSquareSigil", "white"), ("radialSigil", "red")])
@pytest.mark.parametrize("code", ["", "++"])
def test_empty_code_writes_a_path_without_commands_but_with_markers(draw, name, stroke, code):
    root = draw(lambda d: getattr(glyphize, name)(code, d))
    (path,) = drawn_paths(root)
    assert path.get("d", "").strip() == ""
    check_stroke(path, stroke)
    check_markers(root, path, stroke)


@pytest.mark.parametrize("name", ["magicSquareSigil", "radialSigil"])
def test_gradient_colour_is_defined_and_referenced(draw, name):
    def sigil(d):
        gradient = drawSvg.RadialGradient(0, 0, 260)
        gradient.addStop(0.5, "#d17b0a", 1)
        gradient.addStop(1, "#453905", 1)
        getattr(glyphize, name)("8F", d, gradient)

    root = draw(sigil)
    (path,) = drawn_paths(root)
    reference = path.get("stroke")
    match = re.fullmatch(r"url\(#(.+)\)", reference)
    assert match, reference
    gradients = [g for g in root.find(SVG + "defs").findall(SVG + "radialGradient") if g.get("id") == match.group(1)]
    assert len(gradients) == 1
    assert [stop.get("offset") for stop in gradients[0].findall(SVG + "stop")] == ["0.5", "1"]
    check_stroke(path, reference)
    check_markers(root, path, reference)
