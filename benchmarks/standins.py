"""Stand-ins for the three packages, to be bound as `svg`, `swe` and `olc`.

`noop_packages()` gives classes whose constructors and methods take the same
arguments as the real ones (the package's own signatures, catch-all keywords
included) and do nothing, and an ephemeris that returns constants of the real
result shapes: with them bound, what is left of a call's time is the caller's
own glue and the cost of calling Python code at all. `lean_packages()` does
the same with plain functions that cost less to call.

`Recording()` holds stand-ins that log every call in a form that compares
equal for equal calls, so that the benchmark can check that all its variants
make the same calls before it times them.
"""
import itertools
import types

CODE = "8FW4V75V+9R"

_CALC = tuple(((40.0 * body + 3.25, 0.5, 1.0, 0.01, 0.0, 0.0), 258) for body in range(7))
_HOUSES = (tuple(30.0 * cusp + 7.5 for cusp in range(12)), (7.5, 277.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0))


def noop_packages():
    class Drawing:
        __slots__ = ()

        def __init__(self, width, height, origin=(0, 0), idPrefix="d", displayInline=True,
                     **svgArgs):
            pass

        def append(self, element, *, z=None):
            pass

        def saveSvg(self, fname, encoding="utf-8"):
            pass

    class RadialGradient:
        __slots__ = ()

        def __init__(self, cx, cy, r, gradientUnits="userSpaceOnUse", fy=None, **kwargs):
            pass

        def addStop(self, offset, color, opacity=None, **kwargs):
            pass

    class Circle:
        __slots__ = ()

        def __init__(self, cx, cy, r, **kwargs):
            pass

    class ArcLine:
        __slots__ = ()

        def __init__(self, cx, cy, r, startDeg, endDeg, **kwargs):
            pass

    class Line:
        __slots__ = ()

        def __init__(self, sx, sy, ex, ey, **kwargs):
            pass

    class Marker:
        __slots__ = ()

        def __init__(self, minx, miny, maxx, maxy, scale=1, orient="auto", **kwargs):
            pass

        def append(self, element, *, z=None):
            pass

    class Path:
        __slots__ = ()

        def __init__(self, d="", **kwargs):
            pass

        def M(self, x, y):
            return self

        def l(self, dx, dy):  # noqa: E741 (the package's own name)
            return self

    svg = types.ModuleType("svg")
    for kind in (Drawing, RadialGradient, Circle, ArcLine, Line, Marker, Path):
        setattr(svg, kind.__name__, kind)

    swe = types.ModuleType("swe")

    def julday(year, month, day, hour=12.0, cal=1):
        return 2460263.4259259

    def deltat(tjdut):
        return 0.0008

    def calc(tjdet, planet, flags=2 | 256):
        return _CALC[planet]

    def houses_ex(tjdut, lat, lon, hsys=b"P", flags=0):
        return _HOUSES

    for function in (julday, deltat, calc, houses_ex):
        setattr(swe, function.__name__, function)

    olc = types.ModuleType("olc")

    def encode(latitude, longitude, codeLength=10):
        return CODE

    olc.encode = encode
    return svg, swe, olc


def lean_packages():
    """No-op stand-ins that cost as little as a Python call can: each
    constructor is a function that takes the arguments the module passes, by
    the same names, and returns one shared object; no catch-all keywords, so
    no keyword dictionary is built. With these, the variants' own glue is the
    larger part of what is timed."""

    class Drawing:
        __slots__ = ()

        def append(self, element, *, z=None):
            pass

        def saveSvg(self, fname, encoding="utf-8"):
            pass

    class Gradient:
        __slots__ = ()

        def addStop(self, offset, color, opacity=None):
            pass

    class Shape:
        __slots__ = ()

    class Marker:
        __slots__ = ()

        def append(self, element, *, z=None):
            pass

    class Path:
        __slots__ = ()

        def M(self, x, y):
            return self

        def l(self, dx, dy):  # noqa: E741 (the package's own name)
            return self

    drawing, gradient, shape, marker, path = Drawing(), Gradient(), Shape(), Marker(), Path()
    svg = types.ModuleType("svg")

    def Drawing(width, height, origin=(0, 0)):  # noqa: F811
        return drawing

    def RadialGradient(cx, cy, r):
        return gradient

    def Circle(cx, cy, r, fill=None, stroke_width=None, stroke=None):
        return shape

    def ArcLine(cx, cy, r, startDeg, endDeg, stroke=None, stroke_width=None, fill=None):
        return shape

    def Line(sx, sy, ex, ey, stroke_width=None, stroke=None):
        return shape

    def Marker(minx, miny, maxx, maxy, scale=1, orient="auto"):  # noqa: F811
        return marker

    def Path(stroke_width=None, stroke=None, fill=None, marker_start=None,  # noqa: F811
             marker_end=None):
        return path

    for function in (Drawing, RadialGradient, Circle, ArcLine, Line, Marker, Path):
        setattr(svg, function.__name__, function)
    _, swe, olc = noop_packages()
    return svg, swe, olc


def _shown(value):
    """A comparable form of an argument: objects made by a stand-in by their
    label, numbers and texts by kind and exact text (so -0.0 differs from
    0.0 and 7 from 7.0)."""
    if isinstance(value, _Recorded):
        return value.label
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, tuple(_shown(item) for item in value))
    return (type(value).__name__, repr(value))


class _Recorded:
    """An object made by a recording stand-in; its method calls are logged."""

    def __init__(self, recording, label):
        self._recording = recording
        self.label = label

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        target = self.label.split("#")[0] + "." + name

        def method(*args, **kwargs):
            self._recording._log(target, (self,) + args, kwargs)
            return self if name in ("M", "l") else None

        return method


class Recording:
    """Stand-ins that log every call; objects are labelled by kind and by the
    order in which they were made since the last reset()."""

    def __init__(self):
        self.calls = []
        self._serial = {}
        self.svg, self.swe, self.olc = self._packages()

    def reset(self):
        self.calls = []
        self._serial = {}

    def _log(self, target, args, kwargs):
        self.calls.append((target, _shown(args), _shown(list(kwargs.items()))))

    def _packages(self):
        recording = self

        def maker(kind):
            def make(*args, **kwargs):
                number = recording._serial.setdefault(kind, itertools.count())
                recording._log("svg." + kind, args, kwargs)
                return _Recorded(recording, "%s#%d" % (kind, next(number)))

            return make

        svg = types.ModuleType("svg")
        for kind in ("Drawing", "RadialGradient", "Circle", "ArcLine", "Line", "Marker", "Path"):
            setattr(svg, kind, maker(kind))

        def logged(prefix, function):
            def call(*args, **kwargs):
                recording._log(prefix + function.__name__, args, kwargs)
                return function(*args, **kwargs)

            return call

        # Results depend on the arguments, so a wrong argument also shows in
        # the calls that follow.
        def julday(year, month, day, hour, cal):
            return 2440587.5 + 365.25 * (year - 1970) + 30.5 * month + day + hour / 24

        def deltat(tjdut):
            return tjdut * 1e-9

        def calc(tjdet, planet):
            return ((40.0 * planet + tjdet % 1.0, 0.5, 1.0, 0.01, 0.0, 0.0), 258)

        def houses_ex(tjdut, lat, lon, hsys, flags):
            return (tuple(30.0 * cusp + lat + lon for cusp in range(12)), (0.0,) * 8)

        swe = types.ModuleType("swe")
        for function in (julday, deltat, calc, houses_ex):
            setattr(swe, function.__name__, logged("swe.", function))

        def encode(latitude, longitude, codeLength):
            return CODE

        olc = types.ModuleType("olc")
        olc.encode = logged("olc.", encode)
        return svg, swe, olc
