"""A clock reading in a zone as an instant; clock times skipped or shown
twice are refused, never guessed.

A zone is seen here as a function from a UTC instant (Unix seconds) to the
offset then in force, so that the same rule serves the IANA zones, the
birthplace's own mean time before them, and dates before year 1.
"""
from datetime import datetime, timedelta, timezone, tzinfo
from typing import Callable, Dict, List, Optional

from ..errors import StudioError
from .calendars import Clock, clock_at

OffsetAt = Callable[[int], int]  # UTC seconds -> offset east of UTC, in seconds
_UNIX_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
# The instants datetime can place in any zone; every zone's first rule holds
# before the first and its last after the second.
_FIRST = -62_104_060_800  # 0002-01-01 UTC
_LAST = 253_370_764_800  # 9998-12-31 UTC
_HALF_DAY = 43_200


def format_offset(seconds: int) -> str:
    """"+02:00", "-03:30", "+00:09:21" (old mean times keep their seconds)."""
    sign = "-" if seconds < 0 else "+"
    seconds = abs(seconds)
    text = "%s%02d:%02d" % (sign, seconds // 3600, seconds // 60 % 60)
    return text + (":%02d" % (seconds % 60) if seconds % 60 else "")


def format_time(clock: Clock) -> str:
    """"14:30", with ":SS" only when the seconds are not zero."""
    text = "%02d:%02d" % (clock.hour, clock.minute)
    return text + (":%02d" % clock.second if clock.second else "")


def format_clock(clock: Clock) -> str:
    """"2021-03-28 02:30", "-0043-03-15 12:00", "1906-01-01 00:08:50"."""
    year = ("-%04d" % -clock.year) if clock.year < 0 else "%04d" % clock.year
    return "%s-%02d-%02d %s" % (year, clock.month, clock.day, format_time(clock))


def _in_zone(zone: tzinfo, instant: int) -> datetime:
    probe = min(max(instant, _FIRST), _LAST)
    return (_UNIX_EPOCH + timedelta(seconds=probe)).astimezone(zone)


def keeps_mean_time(zone: tzinfo, instant: int) -> bool:
    """Whether ``zone`` is still on its city's local mean time at ``instant``."""
    return _in_zone(zone, instant).tzname() == "LMT"


def fixed_offset(zone: tzinfo) -> Optional[int]:
    """The offset of a zone that never changes (UTC, Etc/GMT-2), which says
    it for any time; None for a zone with a history."""
    fixed = zone.utcoffset(None)
    return None if fixed is None else int(fixed.total_seconds())


def zone_offsets(zone: tzinfo, mean_time: Optional[Callable[[int], int]] = None) -> OffsetAt:
    """The offsets of ``zone``; while it keeps local mean time ("LMT"),
    ``mean_time`` (given the zone's own) says the offset instead."""
    seconds = fixed_offset(zone)
    if seconds is not None:
        return lambda instant: seconds

    def offset_at(instant: int) -> int:
        local = _in_zone(zone, instant)
        offset = int((local.utcoffset() or timedelta(0)).total_seconds())
        if mean_time is not None and local.tzname() == "LMT":
            return mean_time(offset)
        return offset

    return offset_at


def _change(offset_at: OffsetAt, low: int, high: int) -> int:
    """The first UTC second after ``low`` at which the offset differs from
    its value at ``low`` (low < high, and it differs at ``high``)."""
    start = offset_at(low)
    while high - low > 1:
        middle = (low + high) // 2
        if offset_at(middle) == start:
            low = middle
        else:
            high = middle
    return high


def _clock_pair(first: Clock, second: Clock) -> "tuple[str, str]":
    """Two clock readings, with their dates only when the dates differ."""
    if (first.year, first.month, first.day) == (second.year, second.month, second.day):
        return format_time(first), format_time(second)
    return format_clock(first), format_clock(second)


def _labels(count: int) -> List[str]:
    return ["before the change"] + ["between the changes"] * (count - 2) + ["after the change"]


def localize(clock: Clock, offset_at: OffsetAt, zone_name: str) -> int:
    """The offset at which ``clock`` was shown in the zone; a StudioError for
    a clock time skipped or shown twice (the latter with its readings in
    ``details``)."""
    local = clock.seconds()
    near = {offset_at(local + step * _HALF_DAY) for step in range(-4, 5)}
    # Readings that hold: the zone's offset at the instant they name is theirs.
    # The earlier instant (the larger offset) comes first.
    readings = sorted((o for o in near if offset_at(local - o) == o), reverse=True)
    if len(readings) == 1:
        return readings[0]
    shown = format_clock(clock)
    if not readings:
        instant = _change(offset_at, local - max(near), local - min(near))
        went_from = clock_at(instant + offset_at(instant - 1), clock.calendar)
        went_to = clock_at(instant + offset_at(instant), clock.calendar)
        start, end = _clock_pair(went_from, went_to)
        raise StudioError("%s does not exist in %s: clocks went from %s to %s" % (shown, zone_name, start, end),
                          field="when")
    choices: List[Dict[str, str]] = [
        {
            "when": shown + format_offset(offset),
            "offset": format_offset(offset),
            "label": "%s at UTC%s, %s" % (format_time(clock), format_offset(offset), label),
        }
        for offset, label in zip(readings, _labels(len(readings)))
    ]
    raise StudioError(
        "%s happens twice in %s, at UTC%s and again at UTC%s: add the offset meant, for example \"%s\"" % (
            shown, zone_name, choices[0]["offset"], choices[-1]["offset"], choices[0]["when"]),
        field="when",
        details={"readings": choices},
    )
