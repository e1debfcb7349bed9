"""What the chart can be drawn for: the ephemeris's dates and latitudes.

Checked before drawing, so that a person gets words instead of an error
from deep inside the ephemeris.
"""
from typing import Callable

from .errors import StudioError

# Without ephemeris files, pyswisseph computes the seven bodies from its
# built-in analytical ephemeris, which covers these Julian days (UT).
FIRST_JULIAN_DAY = 625_000.0  # 3001 BC
LAST_JULIAN_DAY = 2_818_000.0  # AD 3003
_UNIX_EPOCH_JULIAN_DAY = 2_440_587.5


def julian_day(epoch: float) -> float:
    return epoch / 86_400.0 + _UNIX_EPOCH_JULIAN_DAY


def check_date(epoch: float, shown: str) -> None:
    """Refuses a moment outside the ephemeris's range."""
    day = julian_day(epoch)
    if not FIRST_JULIAN_DAY <= day <= LAST_JULIAN_DAY:
        raise StudioError(
            "{} is outside the dates the ephemeris serves: about 3000 BC to AD 3000 "
            "(Julian days {:,.0f} to {:,.0f}; this one is {:.0f})".format(shown, FIRST_JULIAN_DAY, LAST_JULIAN_DAY, day),
            field="when",
        )


def polar_bound(epoch: float) -> float:
    """The latitude beyond which Placidus houses are undefined at ``epoch``:
    90° less the true obliquity of the ecliptic on that date."""
    import swisseph as swe

    day = julian_day(epoch)
    (obliquity, *_), _flags = swe.calc(day + swe.deltat(day), swe.ECL_NUT)
    return 90.0 - obliquity


# Nearer the equator than this, a place is outside the polar circles on every
# date the ephemeris serves (the obliquity stays below 24.1° from 3000 BC to
# AD 3000), so no ephemeris call is needed to say so.
ALWAYS_DRAWN_LATITUDE = 65.0


def check_latitude(latitude: float, epoch: float, where: Callable[[], str], field: str) -> None:
    """Refuses a place inside a polar circle, naming the bound for the date
    and the place (``where`` says it, asked only then)."""
    if abs(latitude) < ALWAYS_DRAWN_LATITUDE:
        return
    bound = polar_bound(epoch)
    if abs(latitude) >= bound:
        hemisphere = "north" if latitude > 0 else "south"
        raise StudioError(
            "%s, at latitude %.4f, lies inside the %s polar circle, where Placidus houses are "
            "undefined: on that date the chart can be drawn only between %.4f° south and %.4f° north "
            "(90° less the obliquity of the ecliptic, %.4f°)" % (where(), latitude, hemisphere, bound, bound, 90.0 - bound),
            field=field,
        )
