"""Reading a clock time typed by a person as one instant.

A time without an offset is read in the place's own zone, with that zone's
historical rules (the IANA database, from the tzdata package); a time with an
offset or "Z" is absolute. A time that the clocks skipped (the spring gap)
or showed twice (the autumn fold) is refused, never guessed.
"""
import re
import sys
from dataclasses import dataclass
from datetime import datetime, timedelta, timezone, tzinfo
from typing import Callable, Optional

from .errors import StudioError

if sys.version_info >= (3, 9):
    from zoneinfo import ZoneInfo, ZoneInfoNotFoundError
else:  # pragma: no cover - Python 3.8
    from backports.zoneinfo import ZoneInfo, ZoneInfoNotFoundError

WHEN_FORMAT = "YYYY-MM-DD HH:MM[:SS], optionally followed by Z or an offset such as +02:00"
_WHEN = re.compile(
    r"\s*(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?"
    r"\s*(?:(Z|UTC)|([+-])(\d{2}):?(\d{2}))?\s*",
    re.IGNORECASE,
)
_UNIX_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)


@dataclass(frozen=True)
class Moment:
    """An instant with the local clock reading it was given as."""

    epoch: float  # Unix time
    local: datetime  # aware: the local clock time and its offset
    zone: str  # the IANA name, or "UTC+hh:mm" for an absolute time

    @property
    def utc(self) -> datetime:
        return self.local.astimezone(timezone.utc)

    @property
    def offset(self) -> str:
        return format_offset(self.local.utcoffset() or timedelta(0))


def format_offset(offset: timedelta) -> str:
    """"+02:00", "-03:30", "+00:09:21" (old local mean times keep their seconds)."""
    sign = "-" if offset < timedelta(0) else "+"
    seconds = int(abs(offset).total_seconds())
    text = "%s%02d:%02d" % (sign, seconds // 3600, seconds // 60 % 60)
    return text + (":%02d" % (seconds % 60) if seconds % 60 else "")


def format_clock(moment: datetime) -> str:
    """"2021-03-28 02:30", with ":SS" only when the seconds are not zero."""
    text = "%04d-%02d-%02d %02d:%02d" % (moment.year, moment.month, moment.day, moment.hour, moment.minute)
    return text + (":%02d" % moment.second if moment.second else "")


def load_zone(name: str) -> ZoneInfo:
    """The IANA zone ``name``; a StudioError for an unknown one."""
    try:
        return ZoneInfo(name.strip())
    except (ZoneInfoNotFoundError, ValueError, OSError) as err:
        raise StudioError(
            "unknown time zone %r: give an IANA name such as Europe/Paris or America/New_York" % name,
            field="zone",
        ) from err


def _epoch(moment: datetime) -> float:
    return (moment - _UNIX_EPOCH).total_seconds()


def _parse(text: str) -> "tuple[datetime, Optional[timedelta]]":
    match = _WHEN.fullmatch(text)
    if match is None:
        raise StudioError("cannot read the time %r: write %s" % (text, WHEN_FORMAT), field="when")
    year, month, day, hour, minute, second = (int(g) if g else 0 for g in match.groups()[:6])
    try:
        clock = datetime(year, month, day, hour, minute, second)
    except ValueError as err:
        raise StudioError("the time %r is not a real date and time: %s" % (text, err), field="when") from err
    utc_word, sign, off_hours, off_minutes = match.groups()[6:]
    if utc_word:
        return clock, timedelta(0)
    if sign:
        offset = timedelta(hours=int(off_hours), minutes=int(off_minutes))
        if offset >= timedelta(hours=24):
            raise StudioError("the offset in %r is not below 24 hours" % text, field="when")
        return clock, -offset if sign == "-" else offset
    return clock, None


def _transition(zone: tzinfo, after: datetime, before: datetime) -> datetime:
    """The UTC instant, to the second, at which ``zone``'s offset changes
    between the UTC instants ``after`` and ``before`` (after < before)."""
    start_offset = after.astimezone(zone).utcoffset()
    low, high = after, before
    while high - low > timedelta(seconds=1):
        middle = low + (high - low) // 2
        if middle.astimezone(zone).utcoffset() == start_offset:
            low = middle
        else:
            high = middle
    return high


def _clock_pair(first: datetime, second: datetime) -> "tuple[str, str]":
    """Two clock readings, with their dates only when the dates differ."""
    if first.date() == second.date():
        return first.strftime("%H:%M"), second.strftime("%H:%M")
    return format_clock(first), format_clock(second)


def localize(clock: datetime, zone: ZoneInfo, zone_name: str) -> datetime:
    """The wall-clock time ``clock`` in ``zone``, refusing gaps and folds."""
    earlier = clock.replace(tzinfo=zone, fold=0)
    later = clock.replace(tzinfo=zone, fold=1)
    earlier_offset = earlier.utcoffset() or timedelta(0)
    later_offset = later.utcoffset() or timedelta(0)
    if earlier_offset == later_offset:
        return earlier
    # The two readings differ: the clock time was either skipped or shown twice.
    utc_earlier = earlier.astimezone(timezone.utc)
    utc_later = later.astimezone(timezone.utc)
    round_trip = utc_earlier.astimezone(zone).replace(tzinfo=None)
    if round_trip != clock:
        instant = _transition(zone, min(utc_earlier, utc_later), max(utc_earlier, utc_later))
        went_from = instant.astimezone(timezone(earlier_offset)).replace(tzinfo=None)
        went_to = instant.astimezone(zone).replace(tzinfo=None)
        start, end = _clock_pair(went_from, went_to)
        raise StudioError(
            "%s does not exist in %s: clocks went from %s to %s" % (format_clock(clock), zone_name, start, end),
            field="when",
        )
    raise StudioError(
        "%s happens twice in %s, at UTC%s and again at UTC%s: add the offset meant, "
        "for example --when \"%s%s\"" % (
            format_clock(clock), zone_name, format_offset(earlier_offset),
            format_offset(later_offset), format_clock(clock), format_offset(earlier_offset),
        ),
        field="when",
    )


def resolve_moment(
    when: Optional[str],
    zone_name: Callable[[], Optional[str]],
    now: Optional[float] = None,
) -> Moment:
    """The instant meant by ``when`` (None: ``now``, or the current time).

    ``zone_name`` is asked for the zone only when one is needed: a time with
    an offset needs none, so the zone finder is not loaded for it.
    """
    import time

    if when is None or not when.strip():
        epoch = time.time() if now is None else now
        name = zone_name()
        zone: tzinfo = load_zone(name) if name else timezone.utc
        local = datetime.fromtimestamp(epoch, zone)
        return Moment(epoch=epoch, local=local, zone=name or "UTC")
    try:
        moment = _absolute(when, zone_name)
        moment.utc  # noqa: B018 - the conversion is the check
        return moment
    except OverflowError as err:  # a local time in year 1 or 9999 whose UTC is not
        raise StudioError(
            "%s cannot be read: its UTC time falls outside the years 1 to 9999" % when.strip(), field="when"
        ) from err


def _absolute(when: str, zone_name: Callable[[], Optional[str]]) -> Moment:
    clock, offset = _parse(when)
    if offset is not None:
        local = clock.replace(tzinfo=timezone(offset))
        label = "UTC" if not offset else "UTC" + format_offset(offset)
        return Moment(epoch=_epoch(local), local=local, zone=label)
    name = zone_name()
    if not name:
        raise StudioError(
            "no time zone is known for this place: give --zone or a time with an offset", field="zone"
        )
    local = localize(clock, load_zone(name), name)
    return Moment(epoch=_epoch(local), local=local, zone=name)
