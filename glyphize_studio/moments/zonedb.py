"""The studio's one zone database: IANA data with its history before 1970.

Zones are read only from zones.zip beside this file (built by
tools/build_zones.py from Debian's tzdata, which keeps the IANA `backzone`
history), never from the system's zoneinfo folder or the tzdata package, so
that a birth before 1970 is read alike on every machine.
"""
import io
import json
import sys
import threading
import zipfile
from functools import lru_cache
from pathlib import Path
from typing import Dict, FrozenSet

from ..errors import StudioError

if sys.version_info >= (3, 9):
    from zoneinfo import ZoneInfo
else:  # pragma: no cover - Python 3.8
    from backports.zoneinfo import ZoneInfo

ARCHIVE = Path(__file__).resolve().parent / "zones.zip"
_zones: Dict[str, ZoneInfo] = {}
_reading = threading.Lock()


@lru_cache(maxsize=None)
def _archive() -> "tuple[FrozenSet[str], Dict[str, object]]":
    with zipfile.ZipFile(ARCHIVE) as archive:
        return frozenset(archive.namelist()), json.loads(archive.comment.decode())


def version() -> str:
    """The IANA release of the data, such as "2026b"."""
    return str(_archive()[1]["version"])


def names() -> FrozenSet[str]:
    """Every zone and backward link of the database."""
    return _archive()[0]


def load_zone(name: str) -> ZoneInfo:
    """The zone ``name`` of the shipped database; a StudioError for any
    other name (a system file such as "localtime" or "posix/…" included)."""
    zone = _zones.get(name)  # read before, so a known name: no look-up in the names, no lock
    if zone is not None:
        return zone
    key = name.strip()
    if key not in names():
        raise StudioError(
            "unknown time zone %r: give an IANA name such as Europe/Paris or America/New_York" % name,
            field="zone",
        )
    with _reading:
        zone = _zones.get(key)
        if zone is None:
            with zipfile.ZipFile(ARCHIVE) as archive:
                data = archive.read(key)
            zone = _zones[key] = ZoneInfo.from_file(io.BytesIO(data), key=key)
    return zone
