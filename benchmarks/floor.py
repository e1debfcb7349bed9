"""The floor of each function: the drawSvg, swisseph and openlocationcode
calls it makes, issued straight from Python with arguments computed in
advance, so that timing them gives what the packages alone cost.

Each factory computes every argument once (the ephemeris results it needs,
the angles, the path offsets, the file name) and returns a function that only
makes the calls. With host=True the function also makes the host calls that
the rules require besides the packages, with precomputed objects: the
progress and help lines printed, time.gmtime and math.cos / math.sin.

The package names are module globals looked up at each call, like in the
code measured against this, so that stand-ins can be bound here.
"""
import math
import time

import swisseph as swe
import drawSvg as svg
from openlocationcode import openlocationcode as olc

DEFAULT_COLORS = ("violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo")

_GRID_COLUMNS = (-103, -35, 35, 103)
ALPHABET = "23456789CFGHJMPQRVWX"

HELP_LINES = (
    "--------------------------------------------",
    "Please provide arguments: <decimal latitude> <decimal longitude> (<epoch timestamp> "
    "<first name> <last name>)",
    "--------------------------------------------",
    "If you only provide latitude and longitude, the timestamp is calculated automatically "
    "for this moment.",
    "If you provice first- and last name of a person, please provide their birth-location "
    "coordinates and birth-time as geospatial arguments",
    "--------------------------------------------",
)


def _chartArguments(lat, lon, epoch):
    tmp = time.gmtime(epoch)
    hours = tmp.tm_hour + tmp.tm_min / 60 + tmp.tm_sec / 3600
    day = (tmp.tm_year, tmp.tm_mon, tmp.tm_mday, hours)
    jd = swe.julday(*day, 1)
    te = jd + swe.deltat(jd)
    degrees = [swe.houses_ex(jd, lat, lon, b"P", 0)[0][0]]
    degrees += [swe.calc(te, body)[0][0] for body in range(7)]
    arcs = tuple((180 + i * 10, degree + 90, degree - 110 + 90) for i, degree in enumerate(degrees))
    return day, jd, te, arcs


def astroChart(lat, lon, epoch, host=False):
    """Returns run(canvas, colors) for astroChart(lat, lon, epoch, canvas, colors)."""
    (year, month, mday, hours), jd, te, arcs = _chartArguments(lat, lon, epoch)
    line = ("drawing astro chart for", epoch)

    def run(canvas, colors):
        if host:
            print(line)
            time.gmtime(epoch)
        swe.julday(year, month, mday, hours, 1)
        swe.deltat(jd)
        for body in range(7):
            swe.calc(te, body)
        swe.houses_ex(jd, lat, lon, b"P", 0)
        for (radius, startArc, endArc), color in zip(arcs, colors):
            canvas.append(svg.ArcLine(0, 0, radius, startArc, endArc,
                                      stroke=color, stroke_width=7, fill="none"))

    return run


def _codeList(plusCode):
    return list(plusCode.replace("+", ""))


def _magicSquarePoints(codeList):
    return [(_GRID_COLUMNS[ALPHABET.index(ch) % 4], -112 + 56 * (ALPHABET.index(ch) // 4))
            for ch in codeList]


def _radialPoints(codeList):
    points = []
    for c, ch in enumerate(codeList):
        angle = 18 * ALPHABET.index(ch)
        radius = 145 - 20 * c
        points.append((radius * math.cos(angle), radius * math.sin(angle)))
    return points


def _offsets(points):
    return [(x - px, y - py) for (px, py), (x, y) in zip(points, points[1:])]


def _sigil(plusCode, color, points, host, trig):
    codeList = _codeList(plusCode)
    line = ("glyphizing", codeList)
    first = points[0] if points else None
    steps = _offsets(points)
    angles = [18 * ALPHABET.index(ch) for ch in codeList] if trig else []

    def run(canvas):
        if host:
            print(line)
            for angle in angles:
                math.cos(angle)
                math.sin(angle)
        dash = svg.Marker(-0.5, -0.5, 0.5, 0.5, scale=5, orient="auto")
        dash.append(svg.Line(-0.0, -0.5, 0.0, 0.5, stroke_width=0.2, stroke=color))
        dot = svg.Marker(-0.8, -0.5, 0.5, 0.5, scale=5, orient="auto")
        dot.append(svg.Circle(-0.3, 0.0, 0.3, stroke_width=0.2, stroke=color, fill="none"))
        p = svg.Path(stroke_width=7, stroke=color, fill="none", marker_start=dot, marker_end=dash)
        if first is not None:
            p.M(*first)
        for dx, dy in steps:
            p.l(dx, dy)
        canvas.append(p)

    return run


def magicSquareSigil(plusCode, color="white", host=False):
    """Returns run(canvas) for magicSquareSigil(plusCode, canvas, color)."""
    return _sigil(plusCode, color, _magicSquarePoints(_codeList(plusCode)), host, trig=False)


def radialSigil(plusCode, color="red", host=False):
    """Returns run(canvas) for radialSigil(plusCode, canvas, color)."""
    return _sigil(plusCode, color, _radialPoints(_codeList(plusCode)), host, trig=True)


def drawSigil(lat, lon, epoch, squareGlyphize, radialGlyphize, fileName, host=False):
    """Returns run() for drawSigil with these six arguments."""
    chart = astroChart(lat, lon, epoch, host)
    radial = radialSigil(radialGlyphize, host=host)
    square = magicSquareSigil(squareGlyphize, host=host)

    def run():
        d = svg.Drawing(600, 600, origin="center")
        gradient = svg.RadialGradient(0, 0, 260)
        gradient.addStop(0, "#211d05", 1)
        gradient.addStop(1, "black", 1)
        rusty = svg.RadialGradient(0, 0, 260)
        rusty.addStop(0.5, "#d17b0a", 1)
        rusty.addStop(1, "#453905", 1)
        d.append(svg.Circle(0, 0, 260, fill=gradient, stroke_width=0))
        chart(d, (rusty,) * 8)
        radial(d)
        square(d)
        d.saveSvg(fileName)

    return run


def main(lat, lon, epoch, host=False):
    """Returns run() for main() with sys.argv = [name, lat, lon, epoch]: the
    command line's coordinate mode. The file goes to the current directory."""
    plusCode = olc.encode(lat, lon, 10)
    image = drawSigil(lat, lon, epoch, plusCode[4:], plusCode[:4],
                      "%s-%s.svg" % (plusCode, epoch), host)

    def run():
        olc.encode(lat, lon, 10)
        image()
        if host:
            for text in HELP_LINES:
                print(text)

    return run
