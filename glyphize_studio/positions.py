"""The eight points the chart ring shows, with their signs and degrees.

The longitudes come from the same ephemeris calls, with the same arguments,
as the module's astroChart makes, so each one is the longitude that turns
its arc: the Ascendant (first house cusp, Placidus) for Universal Time, the
seven bodies for ephemeris time.
"""
import math
import re
import time
from typing import Dict, List, NamedTuple, Optional, Sequence

# Ring order, from the innermost arc out.
POINTS = ("Ascendant", "Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn")
SIGNS = (
    "Aries", "Taurus", "Gemini", "Cancer", "Leo", "Virgo",
    "Libra", "Scorpio", "Sagittarius", "Capricorn", "Aquarius", "Pisces",
)
# The short forms of captions: "Asc 11°40′ Vir".
SHORT_POINTS = ("Asc", "Sun", "Moon", "Merc", "Ven", "Mars", "Jup", "Sat")
SHORT_SIGNS = ("Ari", "Tau", "Gem", "Cnc", "Leo", "Vir", "Lib", "Sco", "Sgr", "Cap", "Aqu", "Psc")
_SHORT_POINT = dict(zip(POINTS, SHORT_POINTS))
HOUSE_SYSTEM = "Placidus"
_HOUSE_SYSTEM_CODE = b"P"


class Position(NamedTuple):
    """A point of the ring: immutable, and made in a third of a frozen
    dataclass's time (a batch row reads eight back from every drawing)."""

    point: str  # one of POINTS
    longitude: float  # ecliptic, degrees in [0, 360)

    @property
    def sign(self) -> str:
        return SIGNS[self._sign_index]

    @property
    def _sign_index(self) -> int:
        return int(self.longitude // 30) % 12

    @property
    def degree(self) -> str:
        """Degrees and whole minutes into the sign, cut rather than rounded
        so that a point never shows 30°00′: "26°24′"."""
        return _DEGREES[int(self.longitude % 30 * 60)]

    def describe(self) -> str:
        """"Sun 26°24′ Taurus"."""
        return "%s %s %s" % (self.point, self.degree, self.sign)

    def short(self) -> str:
        """"Sun 26°24′ Tau"."""
        longitude = self.longitude  # degree and _sign_index written out: a caption shows eight
        return "%s %s %s" % (_SHORT_POINT[self.point], _DEGREES[int(longitude % 30 * 60)],
                             SHORT_SIGNS[int(longitude // 30) % 12])

    def summary(self) -> Dict[str, object]:
        return {"point": self.point, "longitude": self.longitude, "sign": self.sign, "degree": self.degree}


# The degree shown for each minute into a sign: a batch writes eight a row.
_DEGREES = ["%d°%02d′" % divmod(minute, 60) for minute in range(30 * 60)]


def chart_positions(latitude: float, longitude: float, epoch: float) -> List[Position]:
    """The eight points of the ring for a place and a Unix time, in ring order."""
    import swisseph as swe

    # As astroChart: the UTC calendar date and the time of day in hours, the
    # fraction of a second dropped by gmtime.
    utc = time.gmtime(epoch)
    hours = utc.tm_hour + utc.tm_min / 60 + utc.tm_sec / 3600
    universal = swe.julday(utc.tm_year, utc.tm_mon, utc.tm_mday, hours, 1)
    ephemeris = universal + swe.deltat(universal)
    bodies = [swe.calc(ephemeris, body)[0][0] for body in range(len(POINTS) - 1)]
    ascendant = swe.houses_ex(universal, latitude, longitude, _HOUSE_SYSTEM_CODE, 0)[0][0]
    return [Position(point, degrees) for point, degrees in zip(POINTS, [ascendant] + bodies)]


# An arc of the ring as drawSvg writes it: a circle of radius 180 + 10 i whose
# dash starts at the arc's end, 20 degrees before the point's longitude.
_ARC = re.compile(rb'<circle cx="0" cy="0" r="(\d+)" stroke-dasharray="[^"]*" stroke-dashoffset="([^"]*)"')
_RADII = range(180, 251, 10)
_RING_START = b'<circle cx="0" cy="0" r="180" '
# The eight arcs as drawSvg writes them, one after the other: matched in one
# go where a plain search finds the first, several times faster than the
# search for each arc in turn, which is left for any other drawing.
_RING = re.compile(b"".join(
    rb'<circle cx="0" cy="0" r="%d" stroke-dasharray="[^"]*" stroke-dashoffset="([^"]*)"[^<]*' % radius
    for radius in _RADII
))

# Read back, a longitude is within about 1e-12 degrees of the ephemeris's; one
# that lies nearer than this (in arc minutes) to a minute shown is computed.
_MINUTE_MARGIN = 1e-6


def drawn_positions(svg: bytes) -> Optional[List[Position]]:
    """The eight points read back from the arcs of a drawn emblem, the same
    signs and minutes as chart_positions gives, for ten times less than the
    ephemeris calls; None when the arcs are not found or a point lies too
    near a minute's edge to be sure of it."""
    offsets = _dash_offsets(svg)
    if offsets is None:
        return None
    found = []
    for point, radius, offset in zip(POINTS, _RADII, offsets):
        longitude = (20.0 - math.degrees(-float(offset) / radius)) % 360.0
        minutes = longitude % 30 * 60
        if abs(minutes - round(minutes)) < _MINUTE_MARGIN:
            return None
        found.append(Position(point, longitude))
    return found


def _dash_offsets(svg: bytes) -> Optional[Sequence[bytes]]:
    """The dash offsets of the eight arcs: the next eight arcs from where
    the first begins, which must have the ring's radii in order."""
    start = svg.find(_RING_START)
    ring = _RING.match(svg, start) if start >= 0 else None
    if ring is not None:  # the same arcs as the search below finds
        return ring.groups()
    arcs = [found.groups() for found, _ in zip(_ARC.finditer(svg, max(start, 0)), _RADII)]
    if [int(radius) for radius, _ in arcs] != list(_RADII):
        return None
    return [offset for _, offset in arcs]


def positions_table(positions: List[Position]) -> str:
    """A small table for a terminal, one point a line: "Sun  26°24′ Taurus  56.400000°";
    the Ascendant's line names the house system."""
    return "\n".join(
        ("%-9s  %6s %-11s  %10.6f°  %s" % (
            p.point, p.degree, p.sign, p.longitude, HOUSE_SYSTEM if p.point == POINTS[0] else "",
        )).rstrip()
        for p in positions
    )


def short_positions(positions: List[Position]) -> str:
    """The eight points on one line, for captions: "Asc 11°40′ Vir, Sun 26°20′ Tau, …"."""
    return ", ".join([p.short() for p in positions])
