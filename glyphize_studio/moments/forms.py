"""Reading a date and time as people type them.

Accepted: a date as YYYY-MM-DD (months and days of one digit too; years
before 1 as astronomical years, -0043 for 44 BC, or with BC after the date),
then optionally a time of day as H:MM or H:MM:SS, on the 24-hour clock or
with AM or PM, then optionally Z, UTC or an offset to the second (+02:00,
-0330, +00:09:21). Digits are ASCII digits only. Forms whose order of day and
month is a guess (05/06/1990) are refused.
"""
import re
from typing import NamedTuple, Optional

from ..errors import StudioError
from .calendars import Clock, calendar_for, month_length

FORMS = (
    'a date as YYYY-MM-DD and a time as HH:MM, HH:MM:SS or H:MM PM, for example "1990-05-17 14:30", '
    '"1990-5-17 2:30 PM" or, with the offset from UTC, "1990-05-17 14:30+02:00"; a date alone is read at noon'
)
_WHEN = re.compile(
    r"\s*(?P<year>-?[0-9]{4})-(?P<month>[0-9]{1,2})-(?P<day>[0-9]{1,2})(?:\s*(?P<bc>BCE?))?"
    r"(?:(?:\s+|T)(?P<hour>[0-9]{1,2}):(?P<minute>[0-9]{2})(?::(?P<second>[0-9]{2}))?"
    r"(?:\s*(?P<half>[AP])\.?M\.?)?"
    r"\s*(?P<utc>Z|UTC|GMT)?\s*(?:(?P<sign>[+-])(?P<oh>[0-9]{2}):?(?P<om>[0-9]{2})(?::?(?P<os>[0-9]{2}))?)?)?\s*",
    re.IGNORECASE | re.ASCII,
)
_DAY_FIRST_OR_MONTH_FIRST = re.compile(r"[0-9]{1,2}\s*[/.]\s*[0-9]{1,2}\s*[/.]\s*[0-9]{2,4}")


class Typed(NamedTuple):
    clock: Clock
    offset: Optional[int]  # seconds east of UTC, when the text gives one
    time_known: bool


def _refuse(text: str, why: str) -> StudioError:
    return StudioError("the time %r is not a real date and time: %s" % (text, why), field="when")


def _hour(text: str, hour: int, half: Optional[str]) -> int:
    if half is None:
        if hour > 23:
            raise _refuse(text, "the hour is 0 to 23")
        return hour
    if not 1 <= hour <= 12:
        raise _refuse(text, "with AM or PM the hour is 1 to 12")
    return hour % 12 + (12 if half.upper() == "P" else 0)


def _offset(text: str, sign: Optional[str], hours: str, minutes: str, seconds: Optional[str]) -> int:
    value = int(hours) * 3_600 + int(minutes) * 60 + int(seconds or 0)
    if int(minutes) > 59 or int(seconds or 0) > 59:
        raise _refuse(text, "the offset's minutes and seconds are 0 to 59")
    if value >= 86_400:
        raise StudioError("the offset in %r is not below 24 hours" % text, field="when")
    return -value if sign == "-" else value


def read_when(text: str, calendar: Optional[str] = None) -> Typed:
    """The clock reading typed, in ``calendar`` (None: Julian before
    1582-10-15, Gregorian from it); a StudioError naming the accepted forms."""
    match = _WHEN.fullmatch(text)
    if match is None:
        hint = ""
        if _DAY_FIRST_OR_MONTH_FIRST.search(text):
            hint = "the order of day and month in such a date is a guess; "
        raise StudioError("cannot read the time %r: %swrite %s" % (text, hint, FORMS), field="when")
    parts = match.groupdict()
    year, month, day = int(parts["year"]), int(parts["month"]), int(parts["day"])
    if parts["bc"]:
        if year < 1:
            raise _refuse(text, "a year BC is counted from 1 BC, without a minus sign")
        year = 1 - year  # 1 BC is the astronomical year 0
    if not 1 <= month <= 12:
        raise _refuse(text, "the month is 1 to 12")
    chosen = calendar_for(year, month, day, calendar)
    if not 1 <= day <= month_length(year, month, chosen):
        raise _refuse(text, "that month has %d days in the %s calendar" % (month_length(year, month, chosen), chosen))
    if parts["hour"] is None:
        return Typed(Clock(year, month, day, 12, 0, 0, chosen), None, time_known=False)
    minute, second = int(parts["minute"]), int(parts["second"] or 0)
    if minute > 59 or second > 59:
        raise _refuse(text, "minutes and seconds are 0 to 59")
    clock = Clock(year, month, day, _hour(text, int(parts["hour"]), parts["half"]), minute, second, chosen)
    if parts["sign"]:
        return Typed(clock, _offset(text, parts["sign"], parts["oh"], parts["om"], parts["os"]), True)
    return Typed(clock, 0 if parts["utc"] else None, True)
