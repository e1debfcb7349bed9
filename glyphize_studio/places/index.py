"""The gazetteer's index as one connection per process, shared by threads."""
import os
import sqlite3
import threading
from typing import List, Optional

from .. import gazetteer
from .town import COLUMNS

# The towns that answer to a search key, best first, and each one's region code.
_NAMED = (
    "SELECT " + COLUMNS + ", towns.region_code FROM names JOIN towns ON towns.id = names.town WHERE names.key = ?"
    " ORDER BY names.population * (CASE WHEN towns.key = names.key THEN %d ELSE 1 END) DESC, towns.id"
    % gazetteer.OWN_NAME_WEIGHT
)

_connection: Optional[sqlite3.Connection] = None
# The web app's threads take turns on the one connection.
_using = threading.Lock()
# Counts the connections opened and closed, so that what is remembered from
# the index elsewhere (match.find_one) is known to be of this one.
_generation = 0


def _forked() -> None:
    # A forked worker opens its own connection: SQLite's are not to be used
    # across a fork, and the lock may have been held by another thread.
    global _connection, _generation, _using
    _connection = None
    _generation += 1
    _using = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_forked)


def generation() -> int:
    return _generation


def rows(sql: str, parameters: tuple = ()) -> List[tuple]:
    """Rows of one query on the index, which is opened (and built, at first
    use) once per process."""
    global _connection, _generation
    with _using:
        if _connection is None:
            _connection = gazetteer.connect()
            _generation += 1
        return _connection.execute(sql, parameters).fetchall()


def rebuild() -> str:
    """Builds the index afresh; returns where it lives."""
    global _connection, _generation
    with _using:
        _connection = gazetteer.connect(rebuild=True)
        _generation += 1
    return gazetteer.index_path()


def forget() -> None:
    """Closes the connection, as a new process would start without one."""
    global _connection, _generation
    with _using:
        if _connection is not None:
            _connection.close()
        _connection = None
        _generation += 1


def named(key: str) -> List[tuple]:
    """The towns that answer to ``key``, the most populous first, a town's own
    name counting gazetteer.OWN_NAME_WEIGHT times its population; each row
    is a Place's columns and the town's region code."""
    return rows(_NAMED, (key,))
