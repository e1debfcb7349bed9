"""Numbers people type (a PNG size, a count, a coordinate): one rule and one
wording for the command line, the batch and the web page.

Only ASCII digits count: Python's int() and float() also take other scripts'
digits ("١٢", "１２") and underscores ("12_0"), which no person means as a
number here and which would let two spellings stand for one input.
"""
import re
from typing import Optional

from .errors import StudioError

DEFAULT_PNG_SIZE = 1200
MAX_PNG_SIZE = 10_000
# The largest PNG the web server draws: about 2 s on the development machine
# (the render time grows with the pixels, 0.11 s a million), so that it stays
# within the default time limit of 5 s on a busy machine too.
MAX_SERVED_PNG_SIZE = 4096

WHOLE = re.compile(r"[+-]?[0-9]+", re.ASCII)
DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)", re.ASCII)


def is_decimal(text: str) -> bool:
    """True for a plain decimal number in ASCII digits ("-12.5", "3", ".5")."""
    return DECIMAL.fullmatch(text.strip()) is not None


def whole_number(text: str, what: str, low: int, high: int,
                 field: Optional[str] = None, unit: str = "", why: str = "") -> int:
    """``text`` read as a whole number from ``low`` to ``high``.

    ``what`` names it in the message ("the size", "the limit"), ``unit``
    follows the numbers there ("pixels"), ``why`` explains the range.
    """
    if WHOLE.fullmatch(text.strip()) is None:
        of_unit = " of " + unit if unit else ""
        raise StudioError("%s %r is not a whole number%s" % (what, text, of_unit), field=field)
    value = int(text)
    if not low <= value <= high:
        in_unit = " " + unit if unit else ""
        raise StudioError("%s %d is out of range: %d to %d%s%s" % (what, value, low, high, in_unit, why), field=field)
    return value


def decimal_number(text: str, what: str, low: float, high: float, unit: str = "") -> float:
    """``text`` read as a decimal number above ``low`` and at most ``high``."""
    in_unit = " " + unit if unit else ""
    if not is_decimal(text):
        raise StudioError("%s %r is not a number%s" % (what, text, " of " + unit if unit else ""))
    value = float(text)
    if not low < value <= high:
        raise StudioError("%s %s is out of range: more than %g, at most %g%s" % (what, text.strip(), low, high, in_unit))
    return value


def png_size(text: Optional[str], high: int = MAX_PNG_SIZE, why: str = "") -> int:
    """The PNG width and height asked for, or the default."""
    if text is None:
        return DEFAULT_PNG_SIZE
    return whole_number(text, "the size", 1, high, "size", "pixels", why)
