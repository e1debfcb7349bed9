"""astroChart with the real Swiss Ephemeris package, checked against swetest.

swetest is the command-line front end of the same ephemeris library. Without
data files both it and the Python package fall back to the same built-in
analytical ephemeris, so the longitudes they give agree to the 7 decimals
swetest prints.
"""
import calendar
import re
import time

import drawSvg
import pytest
import swisseph

import glyphize
from support.swetest import run_swetest, swetest  # noqa: F401 (a fixture)

# For the comparison with swetest; swetest prints 7 decimals.
TOLERANCE = 1e-6


def chart_longitudes(recorder):
    arcs = recorder.named("svg.ArcLine")
    assert [arc.args[2] for arc in arcs] == list(range(180, 251, 10))
    return [arc.args[3] - 90 for arc in arcs]


# (UTC moment as year, month, day, hour, minute, second), fraction of a
# second added to the epoch, latitude, longitude
MOMENTS = [
    pytest.param((2000, 1, 1, 0, 0, 0), 0, 51.4779, -0.0015, id="utc-midnight-greenwich"),
    pytest.param((1970, 1, 1, 0, 0, 0), 0, 0.0, 0.0, id="epoch-zero-null-island"),
    pytest.param((1955, 3, 14, 12, 30, 0), 0, -33.9, 151.2, id="before-1970-sydney"),
    pytest.param((1500, 6, 3, 7, 8, 9), 0, 64.1, -21.9, id="before-1582-reykjavik"),
    pytest.param((2150, 6, 30, 23, 59, 59), 0, -34.6, -58.4, id="after-2100-buenos-aires"),
    pytest.param((2400, 2, 29, 18, 45, 1), 0, 19.4, -99.1, id="leap-day-2400-mexico"),
    pytest.param((2023, 11, 14, 22, 13, 20), 0.75, 40.7, -74.0, id="fraction-new-york"),
    pytest.param((2099, 12, 31, 12, 0, 0), 0, -60.0, -45.0, id="far-south-west"),
]


@pytest.mark.parametrize("moment, fraction, lat, lon", MOMENTS)
def test_longitudes_agree_with_swetest(swetest, fake_svg, canvas, tmp_path, moment, fraction, lat, lon):
    epoch = calendar.timegm(moment + (0, 0, 0)) + fraction
    utc = time.gmtime(epoch)
    assert utc[:6] == moment  # the case table names the moment it means
    glyphize.astroChart(lat, lon, epoch, canvas)
    drawn = chart_longitudes(fake_svg)
    expected = run_swetest(swetest, utc, lat, lon, tmp_path)
    assert drawn == pytest.approx(expected, abs=TOLERANCE, rel=0)


def test_swetest_reads_the_moment_as_the_chart_does(swetest, tmp_path):
    # A date on either side of the calendar reform: without "greg" swetest
    # would read 1 January 1500 as a Julian date, ten days off.
    moment = time.gmtime(calendar.timegm((1500, 1, 1, 0, 0, 0, 0, 0, 0)))
    jd = swisseph.julday(1500, 1, 1, 0.0, 1)
    sun = swisseph.calc(jd + swisseph.deltat(jd), 0)[0][0]
    assert run_swetest(swetest, moment, 10.0, 10.0, tmp_path)[1] == pytest.approx(sun, abs=TOLERANCE)


class RecordingEphemeris:
    """Hands every call on to swisseph and logs what came back or was raised."""

    def __init__(self):
        self.log = []

    def __getattr__(self, name):
        real = getattr(swisseph, name)

        def call(*args, **kwargs):
            try:
                result = real(*args, **kwargs)
            except Exception as error:
                self.log.append((name, args, error))
                raise
            self.log.append((name, args, result))
            return result

        return call


def obliquity(epoch):
    """The true obliquity of the ecliptic at the moment, in degrees."""
    t = time.gmtime(epoch)
    jd = swisseph.julday(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour + t.tm_min / 60 + t.tm_sec / 3600, 1)
    return swisseph.calc(jd + swisseph.deltat(jd), swisseph.ECL_NUT)[0][0]


@pytest.mark.parametrize(
    "lat, epoch",
    [
        (70.0, 1700000000),
        (-70.0, 1700000000),
        (78.2, -315619200),
        (89.99, 1700000000),
        (90.0, 1700000000),
        (-91.0, 1700000000),
    ],
)
def test_placidus_inside_the_polar_circles_raises(capsys, monkeypatch, fake_svg, canvas, lat, epoch):
    """Placidus cusps do not exist where some ecliptic degrees never rise.

    Within the polar circles (|lat| at or above 90 degrees less the obliquity
    of the ecliptic, about 66.56 degrees in this century) swisseph.houses_ex
    raises swisseph.Error, and astroChart lets it through unchanged: its
    line is printed and the bodies are computed, but no arc is drawn.
    """
    swe = RecordingEphemeris()
    monkeypatch.setattr(glyphize, "swe", swe)
    with pytest.raises(swisseph.Error) as excinfo:
        glyphize.astroChart(lat, -20.0, epoch, canvas)
    name, args, outcome = swe.log[-1]
    assert name == "houses_ex" and args[1:] == (lat, -20.0, b"P", 0)
    assert excinfo.value is outcome
    assert [entry[0] for entry in swe.log] == ["julday", "deltat"] + ["calc"] * 7 + ["houses_ex"]
    assert capsys.readouterr().out == "('drawing astro chart for', %d)\n" % epoch
    assert fake_svg.calls == [] and canvas.appended == []


@pytest.mark.parametrize(
    "moment",
    [(1000, 1, 1, 0, 0, 0), (1700, 7, 1, 6, 0, 0), (2023, 11, 14, 22, 13, 20), (2500, 3, 1, 12, 0, 0)],
)
@pytest.mark.parametrize("hemisphere", [1, -1])
def test_the_polar_limit_moves_with_the_obliquity(fake_svg, canvas, moment, hemisphere):
    """The latitude where Placidus stops working is not fixed: it is 90 degrees
    less the obliquity of the date, so a place near 66.5 degrees gets a chart
    in some centuries and an error in others."""
    epoch = calendar.timegm(moment + (0, 0, 0))
    limit = 90 - obliquity(epoch)
    glyphize.astroChart(hemisphere * (limit - 0.01), 10.0, epoch, canvas)
    assert len(canvas.appended) == 8
    with pytest.raises(swisseph.Error):
        glyphize.astroChart(hemisphere * (limit + 0.01), 10.0, epoch, canvas)
    assert len(canvas.appended) == 8


def test_the_real_drawing_takes_the_eight_arcs():
    drawing = drawSvg.Drawing(600, 600, origin="center")
    rusty = drawSvg.RadialGradient(0, 0, 260)
    rusty.addStop(0, "#d17b0a", 1)
    glyphize.astroChart(40.7, -74.0, 1700000000, drawing, [rusty] * 8)
    glyphize.astroChart(40.7, -74.0, 1700000000, drawing)
    text = drawing.asSvg()
    circles = re.findall(r"<circle [^>]*/>", text)
    assert len(circles) == 16
    radii = [int(re.search(r' r="(\d+)"', c).group(1)) for c in circles]
    assert radii == list(range(180, 251, 10)) * 2
    assert all('cx="0" cy="0"' in c and 'stroke-width="7"' in c and 'fill="none"' in c for c in circles)
    strokes = [re.search(r' stroke="([^"]*)"', c).group(1) for c in circles]
    assert len(set(strokes[:8])) == 1 and strokes[0].startswith("url(#")
    assert strokes[8:] == ["violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo"]
    assert text.count("<radialGradient") == 1
