"""Dates in the Julian and Gregorian calendars, as days from the Unix epoch.

Python's datetime holds neither years before 1 nor the Julian calendar, so a
date is counted in whole days here (astronomical years: 1 BC is year 0,
44 BC is -43), and the instant is that count of days in seconds.
"""
from typing import NamedTuple, Optional, Tuple

JULIAN = "Julian"
GREGORIAN = "Gregorian"
CALENDARS = {"julian": JULIAN, "gregorian": GREGORIAN}
# The first day of the Gregorian calendar: earlier dates are read as Julian
# unless a calendar is named.
REFORM = (1582, 10, 15)
# Days from 1 March of the year 0 (the start of a 400- or 4-year cycle) to
# 1 January 1970, in each calendar.
_EPOCH = {GREGORIAN: 719_468, JULIAN: 719_470}
_CYCLE = {GREGORIAN: (400, 146_097), JULIAN: (4, 1_461)}


class Clock(NamedTuple):
    """A clock reading: date in ``calendar`` and time of day. A named tuple,
    made in a third of a frozen dataclass's time: a batch row makes two."""

    year: int
    month: int
    day: int
    hour: int = 0
    minute: int = 0
    second: int = 0
    calendar: str = GREGORIAN

    def seconds(self) -> int:
        """Seconds from the Unix epoch, reading the clock as UTC."""
        days = days_from_date(self.year, self.month, self.day, self.calendar)
        return days * 86_400 + self.hour * 3_600 + self.minute * 60 + self.second


def calendar_for(year: int, month: int, day: int, chosen: Optional[str]) -> str:
    """The calendar a typed date is read in: the one chosen, or Julian
    before the reform and Gregorian from it."""
    if chosen is not None:
        return chosen
    return JULIAN if (year, month, day) < REFORM else GREGORIAN


def is_leap(year: int, calendar: str) -> bool:
    if calendar == JULIAN:
        return year % 4 == 0
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def month_length(year: int, month: int, calendar: str) -> int:
    if month == 2:
        return 29 if is_leap(year, calendar) else 28
    return 30 if month in (4, 6, 9, 11) else 31


def days_from_date(year: int, month: int, day: int, calendar: str) -> int:
    """Days from 1970-01-01 (Gregorian) to the date; years counted from the
    start of March so that a leap day ends its year."""
    span, cycle_days = _CYCLE[calendar]
    year -= month <= 2
    cycle, year_of_cycle = divmod(year, span)
    day_of_year = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    day_of_cycle = year_of_cycle * 365 + year_of_cycle // 4 + day_of_year
    if calendar == GREGORIAN:
        day_of_cycle -= year_of_cycle // 100
    return cycle * cycle_days + day_of_cycle - _EPOCH[calendar]


def date_from_days(days: int, calendar: str) -> Tuple[int, int, int]:
    """The date ``days`` after 1970-01-01 (Gregorian), in ``calendar``."""
    span, cycle_days = _CYCLE[calendar]
    cycle, day_of_cycle = divmod(days + _EPOCH[calendar], cycle_days)
    if calendar == GREGORIAN:
        year_of_cycle = (day_of_cycle - day_of_cycle // 1_460 + day_of_cycle // 36_524
                         - day_of_cycle // 146_096) // 365
        day_of_year = day_of_cycle - (365 * year_of_cycle + year_of_cycle // 4 - year_of_cycle // 100)
    else:
        year_of_cycle = (day_of_cycle - day_of_cycle // 1_460) // 365
        day_of_year = day_of_cycle - 365 * year_of_cycle
    shifted_month = (5 * day_of_year + 2) // 153
    day = day_of_year - (153 * shifted_month + 2) // 5 + 1
    month = shifted_month + 3 if shifted_month < 10 else shifted_month - 9
    return cycle * span + year_of_cycle + (month <= 2), month, day


def clock_at(seconds: int, calendar: str) -> Clock:
    """The clock reading ``seconds`` after the Unix epoch, in ``calendar``."""
    days, rest = divmod(seconds, 86_400)
    year, month, day = date_from_days(days, calendar)
    return Clock(year, month, day, rest // 3_600, rest // 60 % 60, rest % 60, calendar)


def year_text(year: int) -> str:
    """"1990", "0044", "-0043" (astronomical, as typed)."""
    return ("-%04d" % -year) if year < 0 else "%04d" % year


def era_text(year: int) -> str:
    """"44 BC" for the astronomical year -43; "AD 44" for 44."""
    return "%d BC" % (1 - year) if year < 1 else "AD %d" % year
