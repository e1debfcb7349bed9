"""From what a person typed to everything the module needs to draw."""
import math
from dataclasses import dataclass, field
from functools import cached_property, lru_cache
from typing import Callable, Dict, List, Optional, Tuple

from openlocationcode import openlocationcode as olc

from . import gazetteer, sky, zones
from .errors import StudioError
from .moments import Moment, era_note, format_clock, load_zone, read_calendar, resolve_moment, zones_version
from .names import SigilName, sigil_name, sigil_warning
from .numbers import is_decimal
from .places import Place, find_by_id, find_one
from .positions import HOUSE_SYSTEM, Position, chart_positions


@dataclass(frozen=True)
class EmblemRequest:
    """Raw texts as typed: on the command line, in a CSV row, in a query."""

    place: Optional[str] = None
    placeid: Optional[str] = None  # a GeoNames id; when given it decides the town
    lat: Optional[str] = None
    lon: Optional[str] = None
    when: Optional[str] = None
    zone: Optional[str] = None
    first: Optional[str] = None
    last: Optional[str] = None
    calendar: Optional[str] = None  # "julian", "gregorian"; None: Julian before 1582-10-15


@dataclass(frozen=True)
class Emblem:
    latitude: float
    longitude: float
    epoch: float  # Unix time
    square_text: str  # drawSigil's squareGlyphize
    radial_text: str  # drawSigil's radialGlyphize
    plus_code: str
    file_name: str  # the module's own default name
    place: Optional[Place]
    local_time: str  # "1990-05-17 14:30" on the local clock
    zone: str  # "Europe/Paris", "UTC+02:00" for a time given with an offset, or "local mean time at …"
    utc_offset: str  # "+02:00"
    utc_time: str  # "1990-05-17 12:30"
    calendar: str = "Gregorian"  # of the dates shown, or "Julian"
    time_known: bool = True  # False: a date alone, drawn at local noon
    era: str = ""  # " (44 BC, Julian calendar)" after a date not plainly Gregorian AD
    first_name: Optional[str] = None  # as typed
    last_name: Optional[str] = None
    first_folded: Optional[str] = None  # folded to ASCII letters and digits
    last_folded: Optional[str] = None
    name_notes: List[str] = field(default_factory=list)  # "first name Zoë → sigil 9"
    warnings: List[str] = field(default_factory=list)

    @cached_property
    def positions(self) -> List[Position]:
        """The ring's eight points, innermost first: computed when first asked
        for, since a batch row that only draws needs none of them."""
        return chart_positions(self.latitude, self.longitude, self.epoch)

    def where(self) -> str:
        coordinates = "%.5f, %.5f" % (self.latitude, self.longitude)
        if self.place is None:
            return coordinates
        return "%s (%s)" % (self.place.label(), coordinates)

    def describe(self) -> str:
        """The line `draw` prints on success, less the file."""
        if self.zone.startswith("UTC"):
            zone = self.zone
        elif self.zone.startswith("local mean time"):
            zone = "%s, UTC%s" % (self.zone, self.utc_offset)
        else:
            zone = "%s (UTC%s)" % (self.zone, self.utc_offset)
        return "%s, %s%s %s, %s UTC, Unix time %s" % (
            self.where(), self.local_time, self.era, zone, self.utc_time, self.epoch)

    def summary(self) -> Dict[str, object]:
        place = self.place
        return {
            "place": None if place is None else {"id": place.id, "name": place.name, "region": place.region, "country": place.country},
            "latitude": self.latitude,
            "longitude": self.longitude,
            "local_time": self.local_time,
            "zone": self.zone,
            "utc_offset": self.utc_offset,
            "utc_time": self.utc_time,
            "calendar": self.calendar,
            "time_known": self.time_known,
            "unix_time": self.epoch,
            "plus_code": self.plus_code,
            "square_sigil": self.square_text,
            "radial_sigil": self.radial_text,
            "first_name": self.first_name,
            "last_name": self.last_name,
            "file_name": self.file_name,
            "name_notes": list(self.name_notes),
            "warnings": list(self.warnings),
            "positions": [p.summary() for p in self.positions],
            "house_system": HOUSE_SYSTEM,
            "data": data_versions(),
        }


def data_versions() -> Dict[str, str]:
    """The versions of the data that decide an emblem."""
    return {
        "gazetteer": gazetteer.data_versions()["gazetteer"],
        "zones": "IANA tzdata %s, with backzone" % zones_version(),
        "zone polygons": zones.polygons_version(),
    }


def _blank(text: Optional[str]) -> bool:
    return text is None or not text.strip()


def _coordinate(text: Optional[str], name: str, what: str, bound: float) -> float:
    if _blank(text):
        raise StudioError("the %s is missing" % what, field=name)
    assert text is not None
    if not is_decimal(text):
        raise StudioError("the %s %r is not a number" % (what, text.strip()), field=name)
    value = float(text)
    if not math.isfinite(value) or abs(value) > bound:
        raise StudioError(
            "the %s %s is out of range: it lies between -%g and %g degrees" % (what, text.strip(), bound, bound),
            field=name,
        )
    return value


def _names(request: EmblemRequest) -> Optional[Tuple[SigilName, SigilName]]:
    first_blank, last_blank = _blank(request.first), _blank(request.last)
    if first_blank and last_blank:
        return None
    if first_blank or last_blank:
        missing = "first" if first_blank else "last"
        raise StudioError("a first name and a last name go together: the %s name is missing" % missing, field=missing)
    assert request.first is not None and request.last is not None
    return sigil_name("first", request.first.strip()), sigil_name("last", request.last.strip())


@lru_cache(maxsize=4096)  # a batch meets the same towns again and again
def _plus_code(latitude: float, longitude: float) -> str:
    return olc.encode(latitude, longitude, 10)


def _named(place: Optional[Place], latitude: float, longitude: float) -> str:
    """The place or the point, as a message names it."""
    return place.label() if place is not None else "the point %.5f, %.5f" % (latitude, longitude)


def _ambiguity(query: str, best: Place, others: List[Place]) -> List[str]:
    if not others:
        return []
    return [
        "%r could also be %s: drawn for %s; to draw another, name it with its region or country, "
        "for example \"%s\"" % (
            query.strip(), "; ".join(p.label() for p in others), best.label(), others[0].label(),
        )
    ]


def _where(request: EmblemRequest) -> Tuple[float, float, Optional[Place], Callable[[], Optional[str]], List[str]]:
    """Coordinates, the town if one was named, the zone finder, warnings."""
    if not (_blank(request.place) and _blank(request.placeid)):
        if not (_blank(request.lat) and _blank(request.lon)):
            raise StudioError("give either a place or coordinates, not both", field="place")
        if not _blank(request.placeid):
            assert request.placeid is not None
            town = find_by_id(request.placeid)
            return town.latitude, town.longitude, town, lambda: town.timezone, []
        assert request.place is not None
        best, others = find_one(request.place)
        return best.latitude, best.longitude, best, lambda: best.timezone, _ambiguity(request.place, best, others)
    if _blank(request.lat) and _blank(request.lon):
        raise StudioError("give a place (a town's name) or coordinates (a latitude and a longitude)", field="place")
    latitude = _coordinate(request.lat, "lat", "latitude", 90.0)
    longitude = _coordinate(request.lon, "lon", "longitude", 180.0)

    # Quoted: a nested function's annotations are evaluated at each call of the
    # outer one, and Optional[str] asks typing's cache every time.
    def zone_here() -> "Optional[str]":
        from .zones import zone_at

        return zone_at(latitude, longitude)

    return latitude, longitude, None, zone_here, []


def resolve(request: EmblemRequest, now: Optional[float] = None) -> Emblem:
    """Everything needed to draw what ``request`` asks for; a StudioError for
    anything that cannot be drawn. ``now`` stands for the current time."""
    names = _names(request)
    latitude, longitude, place, zone_finder, warnings = _where(request)
    zone_name = zone_finder
    calendar = read_calendar(request.calendar)
    birthplace: Optional[float] = longitude  # its own mean time before the zone's standard time
    if request.zone is not None and request.zone.strip():
        chosen = request.zone.strip()
        load_zone(chosen)  # an unknown zone is refused even for a time with an offset

        def zone_name() -> "Optional[str]":  # quoted, as zone_here's
            return chosen

        birthplace = None
    moment: Moment = resolve_moment(request.when, zone_name, now, calendar, birthplace)
    local_time = format_clock(moment.local)
    shown = (request.when or "").strip() or local_time
    if not moment.time_known:
        warnings = warnings + [
            "no time of day was given: drawn at local noon; the Ascendant arc depends on the time of day"
        ]
    sky.check_date(moment.epoch, shown)
    sky.check_latitude(latitude, moment.epoch, lambda: _named(place, latitude, longitude),
                       "place" if place is not None else "lat")
    plus_code = _plus_code(latitude, longitude)
    if names is None:
        square, radial = plus_code[4:], plus_code[:4]
        file_name = "%s-%s.svg" % (plus_code, moment.epoch)
        notes: List[str] = []
        faint = (sigil_warning("square", square.replace("+", "")), sigil_warning("radial", radial))
        warnings = warnings + ["the plus code %s %s" % (plus_code, w) for w in faint if w is not None]
    else:
        first, last = names
        square, radial = first.sigil, last.sigil
        file_name = "%s_%s.svg" % (last.folded, first.folded)
        notes = [first.note(), last.note()]
        warnings = warnings + first.warnings() + last.warnings()
    return Emblem(
        latitude=latitude, longitude=longitude, epoch=moment.epoch,
        square_text=square, radial_text=radial, plus_code=plus_code, file_name=file_name,
        place=place, local_time=local_time, zone=moment.zone,
        utc_offset=moment.offset, utc_time=format_clock(moment.utc),
        calendar=moment.calendar, time_known=moment.time_known, era=era_note(moment.local),
        first_name=None if names is None else names[0].typed,
        last_name=None if names is None else names[1].typed,
        first_folded=None if names is None else names[0].folded,
        last_folded=None if names is None else names[1].folded,
        name_notes=notes, warnings=warnings,
    )
