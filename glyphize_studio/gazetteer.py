"""The gazetteer's index of towns, built once from the shipped data and then queried.

The studio ships its towns (GeoNames' towns of 500 people or more, with their
names in every script) and the names of their regions and countries in
glyphize_studio/data, built by tools/build_gazetteer.py. The first search
builds an sqlite index of them in the user's cache folder (one line on
stderr says so, and how long it took); later runs open that file and read
only the rows they need. The file's name carries a digest of the data, so
new data builds a fresh index. It lives in $GLYPHIZE_STUDIO_CACHE, else
$XDG_CACHE_HOME/glyphize-studio, else ~/.cache/glyphize-studio; delete it,
or run `glyphize-studio places --rebuild-index`, to build it again.
"""
import contextlib
import functools
import hashlib
import json
import lzma
import os
import sqlite3
import sys
import tempfile
import time
from typing import Any, Dict, Iterator, List, Tuple

SCHEMA_VERSION = 2
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
TOWNS_FILE = os.path.join(DATA, "towns.tsv.xz")
AREAS_FILE = os.path.join(DATA, "areas.json")
SCHEMA = """
CREATE TABLE towns (
    id INTEGER PRIMARY KEY, name TEXT, key TEXT, country TEXT, region_code TEXT,
    region TEXT, region_key TEXT, latitude REAL, longitude REAL, population INTEGER,
    timezone TEXT, recorded_zone TEXT, point_zone TEXT,
    namesake INTEGER DEFAULT 0  -- 1: a bigger town answers to its label's name and region
);
-- One row per search key of each of a town's names, in any script.
CREATE TABLE names (key TEXT, town INTEGER, population INTEGER);
-- Each search key once, by its first character and length, for typos.
CREATE TABLE spellings (head TEXT, length INTEGER, key TEXT, PRIMARY KEY (head, length, key)) WITHOUT ROWID;
-- One row per search key of each region's and country's names; a
-- country's rows have an empty region_code.
CREATE TABLE areas (key TEXT, country TEXT, region_code TEXT);
"""
INDEXES = """
CREATE INDEX names_by_key ON names (key);
CREATE INDEX names_by_population ON names (population DESC, key);
CREATE INDEX areas_by_key ON areas (key);
INSERT INTO spellings SELECT DISTINCT substr(key, 1, 1), length(key), key FROM names ORDER BY 1, 2, 3;
CREATE INDEX towns_by_key ON towns (key);
CREATE INDEX towns_by_population ON towns (population DESC, key);
"""
# Among the towns that answer to a name, one whose own name it is counts as
# this many times its population: "Skagen" is Skagen, Denmark, not Schagen,
# Netherlands, whose Danish name it also is, but "Calcutta" is Kolkata.
OWN_NAME_WEIGHT = 50
# A town is a namesake when a town that outranks it answers to its label
# without the coordinates: to the town's own name, in its country and in the
# areas that its region's name names (its region; the whole country where
# the region has no name, or shares it with the country, as México).
NAMESAKES = """
UPDATE towns SET namesake = 1 WHERE EXISTS (
    SELECT 1 FROM names JOIN towns AS other ON other.id = names.town
    WHERE names.key = towns.key AND other.id != towns.id AND other.country = towns.country
      AND (towns.region = '' OR other.region_code = towns.region_code OR EXISTS (
          SELECT 1 FROM areas WHERE areas.key = towns.region_key AND areas.country = other.country
            AND areas.region_code IN ('', other.region_code)))
      AND (other.population * (CASE WHEN other.key = towns.key THEN %(w)d ELSE 1 END), -other.id)
          > (towns.population * %(w)d, -towns.id)
)
""" % {"w": OWN_NAME_WEIGHT}


def cache_folder() -> str:
    folder = os.environ.get("GLYPHIZE_STUDIO_CACHE")
    if folder:
        return folder
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "glyphize-studio")


@functools.lru_cache(maxsize=None)
def _areas_text() -> bytes:
    with open(AREAS_FILE, "rb") as source:
        return source.read()


def _areas() -> Dict[str, Any]:
    result: Dict[str, Any] = json.loads(_areas_text().decode("utf-8"))
    return result


@functools.lru_cache(maxsize=None)
def data_versions() -> Dict[str, str]:
    """The versions of the data that decides where a town is and its zone."""
    versions: Dict[str, str] = _areas()["versions"]
    return dict(versions)


@functools.lru_cache(maxsize=None)
def zone_countries() -> Dict[str, List[str]]:
    """The countries that the IANA zone table lists for each zone."""
    listed: Dict[str, List[str]] = _areas()["zone_countries"]
    return listed


def index_path() -> str:
    # areas.json carries the digest of the towns file, so its own digest names both.
    digest = hashlib.sha256(_areas_text()).hexdigest()[:16]
    return os.path.join(cache_folder(), "places-v%d-%s.sqlite" % (SCHEMA_VERSION, digest))


def _towns() -> Iterator[Tuple[tuple, List[str]]]:
    """Each town's row (less its namesake mark) and its search keys."""
    regions = _areas()["regions"]
    with lzma.open(TOWNS_FILE) as source:
        lines = source.read().decode("utf-8").split("\n")
    for line in lines:
        if not line:
            continue
        (ident, name, country, region_code, latitude, longitude, population,
         zone, recorded, at_point, *keys) = line.split("\t")
        record = regions.get(country, {}).get(region_code, {"name": "", "keys": [""]})
        yield (int(ident), name, keys[0] if keys else "", country, region_code, record["name"], record["keys"][0],
               float(latitude), float(longitude), int(population), zone, recorded, at_point), keys


def _area_rows() -> Iterator[Tuple[str, str, str]]:
    areas = _areas()
    for country, record in areas["countries"].items():
        for key in record["keys"]:
            yield key, country, ""
    for country, regions in areas["regions"].items():
        for code, record in regions.items():
            for key in record["keys"]:
                yield key, country, code


def _fill(db: sqlite3.Connection) -> None:
    db.executescript(SCHEMA)
    towns: List[tuple] = []
    names: List[Tuple[str, int, int]] = []
    for row, keys in _towns():
        towns.append(row)
        names.extend((key, row[0], row[9]) for key in keys)
    db.executemany("INSERT INTO towns VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,0)", towns)
    db.executemany("INSERT INTO names VALUES (?,?,?)", names)
    db.executemany("INSERT INTO areas VALUES (?,?,?)", _area_rows())
    db.executescript(INDEXES)
    db.execute(NAMESAKES)
    db.commit()


def build(path: str) -> None:
    """Writes a fresh index at ``path`` (built aside, then renamed into place,
    so that concurrent runs never see half an index)."""
    started = time.monotonic()
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".places-", suffix=".part")
    os.close(handle)
    try:
        with contextlib.closing(sqlite3.connect(temporary)) as db:
            db.execute("PRAGMA journal_mode = OFF")
            db.execute("PRAGMA synchronous = OFF")
            _fill(db)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise
    print("glyphize-studio: built the gazetteer's index in %.1f s at %s" % (time.monotonic() - started, path),
          file=sys.stderr)


@contextlib.contextmanager
def _building_alone(folder: str) -> Iterator[None]:
    """Holds the cache folder's build lock, so that processes starting together
    (a server's fronts, a batch's workers) build the index once between them."""
    os.makedirs(folder, exist_ok=True)
    try:
        import fcntl
    except ImportError:  # no advisory locks here: each process may build its own
        yield
        return
    with open(os.path.join(folder, ".places.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def connect(rebuild: bool = False) -> sqlite3.Connection:
    """A read-only connection to the index, building it first if needed."""
    path = index_path()
    if rebuild or not os.path.exists(path):
        with _building_alone(os.path.dirname(path)):
            if rebuild or not os.path.exists(path):
                build(path)
    return sqlite3.connect("file:%s?mode=ro" % path, uri=True, check_same_thread=False)
