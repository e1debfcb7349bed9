"""drawSigil with the real drawing package, ephemeris and sigils: the SVG file
it writes. What a failure leaves on disk is in test_files.py."""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import drawSvg
import pytest

import glyphize

SVG_NS = "{http://www.w3.org/2000/svg}"
SQUARE = "8FVC9G8F+6X"
RADIAL = "87G8"
PLACE = (40.7, -74.0, 1700000000.0)
ARC_RADII = [180, 190, 200, 210, 220, 230, 240, 250]


def write(path, square=SQUARE, radial=RADIAL, place=PLACE):
    assert glyphize.drawSigil(*place, square, radial, str(path)) is None
    return path.read_bytes()


def local(tag):
    return tag[len(SVG_NS):] if tag.startswith(SVG_NS) else tag


def referenced_id(value):
    match = re.fullmatch(r"url\(#([^)]+)\)", value or "")
    return match.group(1) if match else None


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    path = tmp_path_factory.mktemp("svg") / "image.svg"
    text = write(path)
    return path, text, ET.fromstring(text)


def drawn(root):
    return [child for child in root if local(child.tag) != "defs"]


def definitions(root):
    return {e.get("id"): e for e in root.iter() if e.get("id") is not None}


def test_the_file_is_a_600_square_centred_on_the_origin(written):
    _, _, root = written
    assert local(root.tag) == "svg"
    assert (root.get("width"), root.get("height")) == ("600", "600")
    x, y, w, h = map(float, root.get("viewBox").split())
    assert (x, y, w, h) == (-300, -300, 600, 600)


def test_drawn_elements_in_document_order(written):
    _, _, root = written
    elements = drawn(root)
    assert [local(e.tag) for e in elements] == ["circle"] * 9 + ["path", "path"]
    disc, arcs, radial, square = elements[0], elements[1:9], elements[9], elements[10]
    ids = definitions(root)

    assert (disc.get("cx"), disc.get("cy"), disc.get("r")) == ("0", "0", "260")
    assert float(disc.get("stroke-width")) == 0
    disc_gradient = ids[referenced_id(disc.get("fill"))]
    assert local(disc_gradient.tag) == "radialGradient"
    assert stops(disc_gradient) == [(0, "#211d05", 1), (1, "black", 1)]

    assert [float(a.get("r")) for a in arcs] == ARC_RADII
    # One gradient object for all eight arcs, so one definition.
    assert len({a.get("stroke") for a in arcs}) == 1
    ring_gradient = ids[referenced_id(arcs[0].get("stroke"))]
    assert local(ring_gradient.tag) == "radialGradient"
    assert ring_gradient is not disc_gradient
    assert stops(ring_gradient) == [(0.5, "#d17b0a", 1), (1, "#453905", 1)]
    for gradient in (disc_gradient, ring_gradient):
        assert [float(gradient.get(k)) for k in ("cx", "cy", "r")] == [0, 0, 260]
    for arc in arcs:
        assert arc.get("fill") == "none" and float(arc.get("stroke-width")) == 7
        assert arc.get("stroke-dasharray")

    assert radial.get("stroke") == "red" and square.get("stroke") == "white"
    # The radial path has one vertex per character, the square path too.
    assert len(re.findall(r"[Ml]", radial.get("d"))) == len(RADIAL)
    assert len(re.findall(r"[Ml]", square.get("d"))) == len(SQUARE.replace("+", ""))
    for path, colour in ((radial, "red"), (square, "white")):
        for end in ("marker-start", "marker-end"):
            marker = ids[referenced_id(path.get(end))]
            assert local(marker.tag) == "marker"
            assert [shape.get("stroke") for shape in marker] == [colour]


def stops(gradient):
    return [
        (float(s.get("offset")), s.get("stop-color"), float(s.get("stop-opacity")))
        for s in gradient
        if local(s.tag) == "stop"
    ]


def test_every_reference_is_defined_once(written):
    _, text, root = written
    ids = [e.get("id") for e in root.iter() if e.get("id") is not None]
    assert len(ids) == len(set(ids))
    references = re.findall(rb"url\(#([^)]*)\)", text)
    assert references
    assert {r.decode() for r in references} <= set(ids)
    # Nothing is defined that nothing uses: two gradients, four markers.
    assert {r.decode() for r in references} == set(ids)
    kinds = sorted(local(definitions(root)[i].tag) for i in ids)
    assert kinds == ["marker"] * 4 + ["radialGradient"] * 2


def test_one_text_drawn_in_both_forms(tmp_path):
    root = ET.fromstring(write(tmp_path / "same.svg", square=RADIAL, radial=RADIAL))
    radial, square = drawn(root)[9:]
    assert (radial.get("stroke"), square.get("stroke")) == ("red", "white")
    assert radial.get("d") != square.get("d")
    assert len(re.findall(r"[Ml]", square.get("d"))) == len(RADIAL)


def test_same_inputs_same_bytes_again_and_in_another_process(written, tmp_path):
    _, text, _ = written
    assert write(tmp_path / "again.svg") == text

    other = tmp_path / "other.svg"
    script = "import sys, glyphize; glyphize.drawSigil(%r, %r, %r, %r, %r, sys.argv[1])" % (
        PLACE + (SQUARE, RADIAL)
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    subprocess.run(
        [sys.executable, "-c", script, str(other)], check=True, env=env, timeout=60,
        stdout=subprocess.DEVNULL,
    )
    assert other.read_bytes() == text


def test_progress_lines_are_printed_before_the_file_exists(monkeypatch, capsys, tmp_path):
    path = tmp_path / "late.svg"
    seen = []
    save = drawSvg.Drawing.saveSvg

    def watching(self, fname, *args, **kwargs):
        seen.append((os.path.exists(fname), capsys.readouterr().out))
        return save(self, fname, *args, **kwargs)

    monkeypatch.setattr(drawSvg.Drawing, "saveSvg", watching)
    glyphize.drawSigil(*PLACE, SQUARE, RADIAL, str(path))
    assert seen == [
        (
            False,
            "('drawing astro chart for', 1700000000.0)\n"
            "('glyphizing', ['8', '7', 'G', '8'])\n"
            "('glyphizing', ['8', 'F', 'V', 'C', '9', 'G', '8', 'F', '6', 'X'])\n",
        )
    ]
    assert capsys.readouterr().out == ""
    assert path.exists()


def test_a_missing_directory_is_the_drawing_packages_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        glyphize.drawSigil(*PLACE, SQUARE, RADIAL, str(tmp_path / "no" / "such.svg"))
