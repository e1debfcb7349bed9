"""Time zones from places: the zone at a point, and the zone of a town.

timezonefinder takes about 0.2 s to set up, so it is loaded only when a zone
is needed and not otherwise known (a town from the gazetteer carries its own).
Its polygons are pinned to one version on every Python (pyproject.toml).
"""
import functools
import os
import threading
from importlib import metadata
from typing import Any, Collection, Mapping, Optional

_finder: Any = None
_loading = threading.Lock()


def _forked() -> None:
    # The finder reads its polygons by seeking in files it keeps open: a
    # forked worker sharing the parent's would share their offsets.
    global _finder, _loading
    _finder = None
    _loading = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forked)


def zone_at(latitude: float, longitude: float) -> Optional[str]:
    """The IANA zone name at the point, or None where none is known."""
    global _finder
    with _loading:
        if _finder is None:
            from timezonefinder import TimezoneFinder

            _finder = TimezoneFinder()
    return _finder.timezone_at(lat=latitude, lng=longitude)


@functools.lru_cache(maxsize=None)
def polygons_version() -> str:
    return "timezonefinder %s" % metadata.version("timezonefinder")


def town_zone(country: str, recorded: str, at_point: str, zone_countries: Mapping[str, Collection[str]]) -> str:
    """A town's zone, from GeoNames' recorded one and the one at its
    coordinates: the zone at the coordinates when the IANA zone table lists
    it for the town's country, else the recorded one.

    Either source alone is sometimes wrong: GeoNames records some towns in a
    neighbouring zone (America/Chicago for Vincennes, Indiana), and a
    polygon can put a border town in the next country (Hekou, China, in
    Asia/Bangkok); the zone table says which zones a country keeps.
    """
    return at_point if at_point and country in zone_countries.get(at_point, ()) else recorded
