"""The time zone at a point, offline, for coordinates given without a zone.

timezonefinder takes about 0.2 s to set up, so it is loaded only when a zone
is needed and not otherwise known (a town from the gazetteer carries its own).
"""
import threading
from typing import Any, Optional

_finder: Any = None
_loading = threading.Lock()


def zone_at(latitude: float, longitude: float) -> Optional[str]:
    """The IANA zone name at the point, or None where none is known."""
    global _finder
    with _loading:
        if _finder is None:
            from timezonefinder import TimezoneFinder

            _finder = TimezoneFinder()
    return _finder.timezone_at(lat=latitude, lng=longitude)
