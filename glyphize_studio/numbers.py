"""Whole numbers people type (a PNG size, a count): one rule and one wording
for the command line, the batch and the web page."""
from typing import Optional

from .errors import StudioError

DEFAULT_PNG_SIZE = 1200
MAX_PNG_SIZE = 10_000


def whole_number(text: str, what: str, low: int, high: int,
                 field: Optional[str] = None, unit: str = "") -> int:
    """``text`` read as a whole number from ``low`` to ``high``.

    ``what`` names it in the message ("the size", "--jobs"), ``unit`` follows
    the numbers there ("pixels").
    """
    try:
        value = int(text)
    except ValueError:
        of_unit = " of " + unit if unit else ""
        raise StudioError("%s %r is not a whole number%s" % (what, text, of_unit), field=field) from None
    if not low <= value <= high:
        in_unit = " " + unit if unit else ""
        raise StudioError("%s %d is out of range: %d to %d%s" % (what, value, low, high, in_unit), field=field)
    return value


def png_size(text: Optional[str]) -> int:
    """The PNG width and height asked for, or the default."""
    if text is None:
        return DEFAULT_PNG_SIZE
    return whole_number(text, "the size", 1, MAX_PNG_SIZE, "size", "pixels")
