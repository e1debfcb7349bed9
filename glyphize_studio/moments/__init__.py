"""Reading a clock time typed by a person as one instant.

A time without an offset is read in the place's own zone, with that zone's
history from the studio's own zone database (zonedb); before the zone's
first standard time, at the birthplace's own local mean time. A time with an
offset or "Z" is absolute. Dates are Julian before 1582-10-15 unless a
calendar is named. A time that the clocks skipped or showed twice is
refused, never guessed.
"""
import math
import time
from dataclasses import dataclass
from datetime import timezone
from typing import Callable, Optional

from ..errors import StudioError
from .calendars import CALENDARS, GREGORIAN, Clock, clock_at, era_text
from .forms import read_when
from .instants import (
    fixed_offset, format_clock, format_offset, format_time, keeps_mean_time, localize, zone_offsets,
)
from .zonedb import load_zone, version as zones_version

__all__ = [
    "Moment", "resolve_moment", "read_calendar", "load_zone", "zones_version",
    "format_clock", "format_offset", "format_time", "mean_time_label", "era_note",
]

_DAY = 86_400


@dataclass(frozen=True)
class Moment:
    """An instant with the local clock reading it was given as."""

    epoch: float  # Unix time
    offset_seconds: int  # of the local clock, east of UTC
    local: Clock  # in the calendar the date was read in
    zone: str  # the IANA name, "UTC+hh:mm" for an absolute time, or "local mean time at …"
    time_known: bool = True  # False: a date alone, drawn at local noon

    @property
    def utc(self) -> Clock:
        return clock_at(math.floor(self.epoch), self.local.calendar)

    @property
    def offset(self) -> str:
        return format_offset(self.offset_seconds)

    @property
    def calendar(self) -> str:
        return self.local.calendar


def read_calendar(text: Optional[str]) -> Optional[str]:
    """"julian" or "gregorian" (any case) as a calendar; None for the rule
    by date."""
    if text is None or not text.strip():
        return None
    chosen = CALENDARS.get(text.strip().lower())
    if chosen is None:
        raise StudioError("unknown calendar %r: the calendars are julian and gregorian" % text.strip(),
                          field="calendar")
    return chosen


def era_note(clock: Clock) -> str:
    """" (44 BC, Julian calendar)", " (Julian calendar)", or "" for a
    Gregorian date AD, said after a date shown as typed."""
    notes = [era_text(clock.year)] if clock.year < 1 else []
    if clock.calendar != GREGORIAN or notes:
        notes.append("%s calendar" % clock.calendar)
    return " (%s)" % ", ".join(notes) if notes else ""


def mean_time_label(longitude: float) -> str:
    """"local mean time at 4.8357° E"."""
    return "local mean time at %.4f° %s" % (abs(longitude), "W" if longitude < 0 else "E")


def _mean_time(longitude: float) -> Callable[[int], int]:
    """The birthplace's mean time (longitude ÷ 15°, to the second), on the
    same side of the date line as the zone's own mean time."""
    own = int(longitude * 240)  # 240 s of time per degree; a fraction of a second is dropped

    def near(zone_mean: int) -> int:
        return own + _DAY * round((zone_mean - own) / _DAY)

    return near


def _now(epoch: float, name: Optional[str], calendar: Optional[str]) -> Moment:
    offset = zone_offsets(load_zone(name) if name else timezone.utc)(math.floor(epoch))
    local = clock_at(math.floor(epoch) + offset, calendar or GREGORIAN)
    return Moment(epoch=epoch, offset_seconds=offset, local=local, zone=name or "UTC")


def resolve_moment(
    when: Optional[str],
    zone_name: Callable[[], Optional[str]],
    now: Optional[float] = None,
    calendar: Optional[str] = None,
    longitude: Optional[float] = None,
) -> Moment:
    """The instant meant by ``when`` (None: ``now``, or the current time).

    ``zone_name`` is asked for the zone only when one is needed: a time with
    an offset needs none, so the zone finder is not loaded for it.
    ``longitude``, when given, is the birthplace's: its own mean time is read
    before the zone's first standard time. ``calendar`` is "Julian",
    "Gregorian" or None for the rule by date.
    """
    if when is None or not when.strip():
        return _now(time.time() if now is None else now, zone_name(), calendar)
    typed = read_when(when, calendar)
    clock = typed.clock
    if typed.offset is not None:
        label = "UTC" if not typed.offset else "UTC" + format_offset(typed.offset)
        return Moment(float(clock.seconds() - typed.offset), typed.offset, clock, label, typed.time_known)
    name = zone_name()
    if not name:
        raise StudioError(
            "no time zone is known for this place: name one, such as Europe/Paris, or give the time "
            "with its offset from UTC, for example \"%s+02:00\"" % format_clock(clock),
            field="zone",
        )
    zone = load_zone(name)
    offset = fixed_offset(zone)  # the same every day: every clock reading is shown once
    if offset is None:
        mean = None if longitude is None else _mean_time(longitude)
        offset = localize(clock, zone_offsets(zone, mean), name)
    instant = clock.seconds() - offset
    label = name
    if longitude is not None and keeps_mean_time(zone, instant):
        label = mean_time_label(longitude)
    return Moment(float(instant), offset, clock, label, typed.time_known)
