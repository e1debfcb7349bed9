"""The ring's eight points: against swetest, against the arcs of the drawn
SVG, and as the summary, the draw command and a person read them."""
import calendar
import math
import re
import time

import pytest

from glyphize_studio.emblem import EmblemRequest, resolve
from glyphize_studio.extension import render_svg
from glyphize_studio.positions import POINTS, Position, chart_positions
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


def arc_longitudes(svg: bytes):
    """The longitudes that turned the chart's arcs, read back from the SVG.

    drawSvg writes ArcLine(0, 0, r, start, end) as a circle whose dash
    starts (-end mod 360)° round it, as the dash offset -radians(that) × r;
    astroChart's end angle is the longitude less 20°.
    """
    arcs = re.findall(rb'<circle cx="0" cy="0" r="(\d+)" stroke-dasharray="[^"]*" stroke-dashoffset="([^"]*)"', svg)
    assert [int(r) for r, _ in arcs] == list(range(180, 251, 10))
    return [(20 - math.degrees(-float(offset) / int(r))) % 360 for r, offset in arcs]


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
    drawn = arc_longitudes(render_svg(emblem))
    for position, arc in zip(emblem.positions, drawn):
        # Compared on the circle: 359.9999999° and 0.0000001° are neighbours.
        assert abs((position.longitude - arc + 180) % 360 - 180) < TOLERANCE, position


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
