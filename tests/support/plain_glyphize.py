"""The six functions of glyphize as plain Python statements.

This is the one plain-Python rendition of the module: the fuzz tests compare
the module with it call for call, the benchmark times it, and the C++ points
at its statements where it follows their order. Every statement is written
in the order a plain reading of it evaluates, and every module-level name
(sys, time, math, swe, svg, olc, print, the six functions and the helpers
below) is looked up at the moment of use in the namespace the functions are
made in, as the module looks names up in its own: see `functions_in`.

What the module adds to the statements is here too: the command line refuses
a place the plus-code package cannot encode in bounded time. The module's own
argument binding (its messages, and keyword names that are not texts) is not
modelled here; the fuzz tests bind calls as the module does and then call
these functions by position.
"""
# The module-level names the functions use (sys, time, math, swe, svg, olc)
# are not imported here: they are whatever the namespace holds.
import builtins
import types
from typing import Any, Callable, Dict, MutableMapping

_defaultColors = ["violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo"]


def astroChart(lat, lon, epoch, canvas, colors=_defaultColors):
    print(("drawing astro chart for", epoch))
    planets = [0, 1, 2, 3, 4, 5, 6]
    tmp = time.gmtime(epoch)
    hours = tmp.tm_hour + tmp.tm_min / 60 + tmp.tm_sec / 3600
    jd = swe.julday(tmp.tm_year, tmp.tm_mon, tmp.tm_mday, hours, 1)
    te = jd + swe.deltat(jd)
    for i in range(len(planets)):
        planets[i] = swe.calc(te, i)
    for i in range(len(planets)):
        planets[i] = planets[i][0][0]
    cusps = swe.houses_ex(jd, lat, lon, b"P", 0)
    planets.insert(0, cusps[0][0])
    for i in range(len(planets)):
        circleColor = colors[i]
        degree = planets[i]
        startArc = degree + 90
        endArc = degree - 110 + 90
        radius = 180 + i * 10
        canvas.append(svg.ArcLine(0, 0, radius, startArc, endArc,
                                  stroke=circleColor, stroke_width=7, fill="none"))


def _sigilStroke(color):
    """The path both sigils draw, with a dot marker at its start and a dash at its end."""
    dash = svg.Marker(-0.5, -0.5, 0.5, 0.5, scale=5, orient="auto")
    dash.append(svg.Line(-0.0, -0.5, 0.0, 0.5, stroke_width=0.2, stroke=color))
    dot = svg.Marker(-0.8, -0.5, 0.5, 0.5, scale=5, orient="auto")
    dot.append(svg.Circle(-0.3, 0.0, 0.3, stroke_width=0.2, stroke=color, fill="none"))
    return svg.Path(stroke_width=7, stroke=color, fill="none", marker_start=dot, marker_end=dash)


def magicSquareSigil(plusCode, canvas, color="white"):
    codeList = list(plusCode.replace("+", ""))
    print(("glyphizing", codeList))
    length = len(codeList)
    grid = {
        "R": [-103, 112], "V": [-35, 112], "W": [35, 112], "X": [103, 112],
        "J": [-103, 56], "M": [-35, 56], "P": [35, 56], "Q": [103, 56],
        "C": [-103, 0], "F": [-35, 0], "G": [35, 0], "H": [103, 0],
        "6": [-103, -56], "7": [-35, -56], "8": [35, -56], "9": [103, -56],
        "2": [-103, -112], "3": [-35, -112], "4": [35, -112], "5": [103, -112],
    }
    p = _sigilStroke(color)
    for c in range(length):
        if c == 0:
            originX = grid[codeList[c]][0]
            originY = grid[codeList[c]][1]
            p.M(originX, originY)
        else:
            x = grid[codeList[c]][0] - originX
            y = grid[codeList[c]][1] - originY
            p.l(x, y)
            originX = grid[codeList[c]][0]
            originY = grid[codeList[c]][1]
    canvas.append(p)


def radialSigil(plusCode, canvas, color="red"):
    codeList = list(plusCode.replace("+", ""))
    print(("glyphizing", codeList))
    length = len(codeList)
    decoder = ["2", "3", "4", "5", "6", "7", "8", "9", "C", "F",
               "G", "H", "J", "M", "P", "Q", "R", "V", "W", "X"]
    p = _sigilStroke(color)
    for c in range(length):
        index = decoder.index(codeList[c])
        radius = 145 - c * 20
        angle = 18 * index
        x = radius * math.cos(angle)
        y = radius * math.sin(angle)
        if c == 0:
            p.M(x, y)
        else:
            p.l(x - originX, y - originY)
        originX = x
        originY = y
    canvas.append(p)


def nameToPlusCode(name):
    vowels = ["A", "E", "I", "O", "U"]
    translate = {"B": "2", "D": "3", "K": "4", "L": "5", "N": "6",
                 "S": "7", "T": "8", "Z": "9", "Y": "J"}
    newName = name.upper().replace(" ", "")
    for x in newName:
        if x in vowels:
            newName = newName.replace(x, "")
        if x in translate.keys():
            newName = newName.replace(x, translate[x])
    return newName


def drawSigil(lat, lon, epoch, squareGlyphize, radialGlyphize, fileName):
    d = svg.Drawing(600, 600, origin="center")
    gradient = svg.RadialGradient(0, 0, 260)
    gradient.addStop(0, "#211d05", 1)
    gradient.addStop(1, "black", 1)
    rusty = svg.RadialGradient(0, 0, 260)
    rusty.addStop(0.5, "#d17b0a", 1)
    rusty.addStop(1, "#453905", 1)
    c = svg.Circle(0, 0, 260, fill=gradient, stroke_width=0)
    d.append(c)
    astroChart(lat, lon, epoch, d, [rusty] * 8)
    radialSigil(radialGlyphize, d)
    magicSquareSigil(squareGlyphize, d)
    d.saveSvg(fileName)


def _checkPlace(lat, lon):
    """Refuses what the plus-code package cannot encode in bounded time: a NaN
    latitude (taken for the South Pole), an infinite or huge longitude (brought
    into range 360 degrees at a time). Only built-ins: `math` may be anything."""
    if not abs(lat) < float("inf"):
        raise ValueError("latitude must be a finite number of degrees, not %r" % (lat,))
    if not abs(lon) < float("inf"):
        raise ValueError("longitude must be a finite number of degrees, not %r" % (lon,))
    if abs(lon) > 1e6:
        raise ValueError("longitude must lie between -%r and %r degrees, not %r"
                         % (1e6, 1e6, lon))


def _drawPlace(lat, lon, epoch):
    _checkPlace(lat, lon)
    plusCode = olc.encode(lat, lon, 10)
    squareGlyphize = plusCode[4:]
    radialGlyphize = plusCode[0:4]
    fileName = "%s-%s.svg" % (plusCode, epoch)
    drawSigil(lat, lon, epoch, squareGlyphize, radialGlyphize, fileName)


def _printHelp():
    print("--------------------------------------------")
    print("Please provide arguments: <decimal latitude> <decimal longitude> "
          "(<epoch timestamp> <first name> <last name>)")
    print("--------------------------------------------")
    print("If you only provide latitude and longitude, the timestamp is calculated "
          "automatically for this moment.")
    print("If you provice first- and last name of a person, please provide their "
          "birth-location coordinates and birth-time as geospatial arguments")
    print("--------------------------------------------")


def main():
    argNo = len(sys.argv)
    if argNo == 6:
        lat = float(sys.argv[1])
        lon = float(sys.argv[2])
        epoch = float(sys.argv[3])
        squareGlyphize = nameToPlusCode(sys.argv[4])
        radialGlyphize = nameToPlusCode(sys.argv[5])
        fileName = "%s_%s.svg" % (sys.argv[5], sys.argv[4])
        drawSigil(lat, lon, epoch, squareGlyphize, radialGlyphize, fileName)
    if argNo == 4:
        lat = float(sys.argv[1])
        lon = float(sys.argv[2])
        epoch = float(sys.argv[3])
        _drawPlace(lat, lon, epoch)
    if argNo == 3:
        lat = float(sys.argv[1])
        lon = float(sys.argv[2])
        epoch = time.time()
        _drawPlace(lat, lon, epoch)
        return
    _printHelp()


FUNCTIONS = ("astroChart", "magicSquareSigil", "radialSigil", "nameToPlusCode", "drawSigil",
             "main")
HELPERS = ("_sigilStroke", "_checkPlace", "_drawPlace", "_printHelp")
DEFAULT_COLORS = _defaultColors


def functions_in(namespace: MutableMapping[str, Any]) -> Dict[str, Callable[..., Any]]:
    """The six functions, made anew to look every name up in `namespace`.

    The helpers are bound into `namespace` (and the host's built-ins, where it
    has none, so that a name it lacks falls back to them as the module's do);
    the six functions are returned, for the caller to bind or not.
    """
    namespace.setdefault("__builtins__", builtins)
    own = globals()

    def made(name: str) -> Callable[..., Any]:
        f = own[name]
        return types.FunctionType(f.__code__, namespace, f.__name__, f.__defaults__,
                                  f.__closure__)

    for name in HELPERS:
        namespace[name] = made(name)
    return {name: made(name) for name in FUNCTIONS}


def module_with(bindings: Dict[str, Any], name: str = "plain_glyphize") -> types.ModuleType:
    """A module holding `bindings` and the six functions, which look names up in it."""
    module = types.ModuleType(name)
    namespace = vars(module)
    namespace.update(bindings)
    namespace.update(functions_in(namespace))
    return module


def real_module() -> types.ModuleType:
    """The model bound to the packages the module itself imports."""
    import math
    import sys
    import time

    import drawSvg
    import swisseph
    from openlocationcode import openlocationcode

    return module_with({"sys": sys, "time": time, "math": math, "swe": swisseph,
                        "svg": drawSvg, "olc": openlocationcode})
