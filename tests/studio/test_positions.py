"""The ring's eight points: against swetest, against the arcs of the drawn
SVG, and as the summary, the draw command and a person read them."""
import calendar
import math
import random
import re
import time

import pytest

from glyphize_studio.emblem import EmblemRequest, resolve
from glyphize_studio.extension import render_svg
from glyphize_studio.positions import POINTS, Position, chart_positions, drawn_positions
from support.swetest import run_swetest, swetest  # noqa: F401 (a fixture)

TOLERANCE = 1e-6  # degrees; swetest prints 7 decimals

# (UTC moment, fraction of a second, latitude, longitude)
MOMENTS = [
    pytest.param((1990, 5, 17, 12, 30, 0), 0, 48.85341, 2.3488, id="paris-1990"),
    pytest.param((1955, 3, 14, 12, 30, 0), 0, -33.9, 151.2, id="sydney-before-1970"),
    pytest.param((1600, 2, 29, 3, 4, 5), 0, 64.1, -21.9, id="reykjavik-1600-leap-day"),
    pytest.param((2023, 11, 14, 22, 13, 20), 0.75, 40.7, -74.0, id="new-york-fraction"),
    pytest.param((2150, 6, 30, 23, 59, 59), 0, -54.8, -68.3, id="ushuaia-2150"),
    pytest.param((1970, 1, 1, 0, 0, 0), 0, 0.0, 0.0, id="epoch-zero-null-island"),
]


@pytest.mark.parametrize("moment, fraction, lat, lon", MOMENTS)
def test_positions_agree_with_swetest(swetest, tmp_path, moment, fraction, lat, lon):
    epoch = calendar.timegm(moment + (0, 0, 0)) + fraction
    positions = chart_positions(lat, lon, epoch)
    assert [p.point for p in positions] == list(POINTS)
    expected = run_swetest(swetest, time.gmtime(epoch), lat, lon, tmp_path)
    assert [p.longitude for p in positions] == pytest.approx(expected, abs=TOLERANCE, rel=0)


# Drawn arcs: how drawSvg writes ArcLine(0, 0, r, start, end), a circle whose
# dash starts (-end mod 360)° round it, as the dash offset -radians(that) × r.
_FIRST_ARC = re.compile(rb'(<circle cx="0" cy="0" r="180" stroke-dasharray="[^"]*" stroke-dashoffset=")([^"]*)"')


@pytest.mark.parametrize(
    "request_",
    [
        EmblemRequest(place="Paris, FR", when="1990-05-17 14:30", first="Jane", last="Smith"),
        EmblemRequest(lat="-33.87", lon="151.21", when="1955-03-14 23:30", zone="Australia/Sydney"),
        EmblemRequest(lat="64.1", lon="-21.9", when="2150-06-30 23:59:59Z"),
    ],
)
def test_positions_are_the_drawn_arcs(request_):
    emblem = resolve(request_)
    drawn = drawn_positions(render_svg(emblem))
    assert drawn is not None
    for position, arc in zip(emblem.positions, drawn):
        # Compared on the circle: 359.9999999° and 0.0000001° are neighbours.
        assert abs((position.longitude - arc.longitude + 180) % 360 - 180) < 1e-9, position
        assert arc.short() == position.short()


def test_drawn_positions_show_what_the_ephemeris_shows():
    """The batch's captions read the points back from the drawn arcs: over
    many moments and places they say exactly what chart_positions says."""
    pick = random.Random(7)
    read = 0
    for _ in range(200):
        lat, lon = pick.uniform(-60, 60), pick.uniform(-180, 180)
        epoch = pick.uniform(-5_000_000_000, 4_000_000_000)  # 1811 to 2096
        svg = _drawn(lat, lon, epoch)
        drawn = drawn_positions(svg)
        if drawn is not None:
            read += 1
            assert [p.short() for p in drawn] == [p.short() for p in chart_positions(lat, lon, epoch)]
    assert read > 190  # only a point within a hair of a minute's edge is left to the ephemeris


@pytest.mark.parametrize(
    "svg_edit",
    [
        pytest.param(lambda svg: _FIRST_ARC.sub(lambda m: m.group(1) + repr(-math.radians(350.0) * 180).encode() + b'"', svg),
                     id="a-point-at-30-degrees-exactly"),
        pytest.param(lambda svg: svg.replace(b'r="250"', b'r="260"', 1), id="an-arc-missing"),
        pytest.param(lambda svg: b"<svg></svg>", id="no-arcs"),
        pytest.param(lambda svg: svg[: svg.index(b'r="220"')], id="the-ring-cut-short"),
        pytest.param(lambda svg: svg.replace(b'<circle cx="0" cy="0" r="200"', b'<circle cx="0" cy="0" r="205" stroke-dasharray="1 2" stroke-dashoffset="3" />'
                                                                 b'<circle cx="0" cy="0" r="200"', 1),
                     id="another-arc-between-two-arcs"),
    ],
)
def test_drawn_positions_refuse_what_they_cannot_be_sure_of(svg_edit):
    svg = _drawn(48.85, 2.35, 642_947_400)
    assert drawn_positions(svg) is not None
    assert drawn_positions(svg_edit(svg)) is None


@pytest.mark.parametrize(
    "svg_edit",
    [
        pytest.param(lambda svg: svg.replace(b'<circle cx="0" cy="0" r="200"', b'<g /><circle cx="0" cy="0" r="200"', 1),
                     id="another-element-between-two-arcs"),
        pytest.param(lambda svg: svg.replace(b'r="190"', b'r="0190"', 1), id="a-radius-with-a-leading-zero"),
        pytest.param(lambda svg: svg.replace(b'stroke="url(#d1)"', b'stroke="url(#d1)" class="a<b"', 1),
                     id="an-attribute-after-the-dash"),
    ],
)
def test_drawn_positions_read_arcs_written_otherwise_as_arcs(svg_edit):
    """The ring as drawSvg writes it is matched in one go; arcs written in
    any other way that their own pattern still finds in order are read all
    the same."""
    svg = _drawn(48.85, 2.35, 642_947_400)
    assert drawn_positions(svg_edit(svg)) == drawn_positions(svg) is not None


def _drawn(lat: float, lon: float, epoch: float) -> bytes:
    from glyphize_studio.emblem import Emblem

    emblem = Emblem(latitude=lat, longitude=lon, epoch=epoch, square_text="2345", radial_text="6789",
                    plus_code="", file_name="", place=None, local_time="", zone="UTC", utc_offset="+00:00",
                    utc_time="")
    return render_svg(emblem)


@pytest.mark.parametrize(
    "longitude, sign, degree",
    [
        (0.0, "Aries", "0°00′"),
        (56.4, "Taurus", "26°24′"),
        (29.9999999, "Aries", "29°59′"),  # cut, never shown as 30°00′
        (30.0, "Taurus", "0°00′"),
        (275.5, "Capricorn", "5°30′"),
        (359.9999999, "Pisces", "29°59′"),
    ],
)
def test_sign_and_degree(longitude, sign, degree):
    position = Position("Sun", longitude)
    assert (position.sign, position.degree) == (sign, degree)
    assert position.describe() == "Sun %s %s" % (degree, sign)


def test_the_summary_lists_the_points_in_ring_order():
    emblem = resolve(EmblemRequest(place="Paris, FR", when="1990-05-17 14:30"))
    summary = emblem.summary()
    assert summary["house_system"] == "Placidus"
    assert [p["point"] for p in summary["positions"]] == list(POINTS)
    sun = summary["positions"][1]
    assert sun == {"point": "Sun", "longitude": emblem.positions[1].longitude, "sign": "Taurus", "degree": "26°20′"}


def test_draw_explain_prints_the_table_after_the_summary_line(studio):
    outcome = studio("draw", "--place", "Paris, FR", "--when", "1990-05-17 14:30", "--explain")
    assert outcome.code == 0, outcome.err
    summary, *table = outcome.out.splitlines()
    assert summary.endswith(".svg")
    assert [row.split()[0] for row in table] == list(POINTS)
    assert table[0].split()[1:] == ["11°40′", "Virgo", "161.671030°", "Placidus"]
    assert table[1].split()[1:] == ["26°20′", "Taurus", "56.343941°"]


def test_draw_without_explain_prints_the_summary_line_alone(studio):
    outcome = studio("draw", "--place", "Paris, FR", "--when", "1990-05-17 14:30")
    assert outcome.code == 0, outcome.err
    assert len(outcome.out.splitlines()) == 1
