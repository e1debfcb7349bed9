"""The files this run has written, to refuse a row that would write another
row's file: kept in a private temporary SQLite database, which holds a few
pages in memory and the rest on disk, so the parent's memory stays flat
however many rows the batch has (a dict of names grew by about 0.25 KiB a
row: 20 MiB over 100,000 rows)."""
import sqlite3
from typing import List, Tuple

from .naming import same_file_key


class WrittenNames:
    def __init__(self) -> None:
        # "": a database of this connection's own, removed when it closes.
        self.db = sqlite3.connect("")
        self.db.execute("PRAGMA journal_mode = OFF")
        self.db.execute("PRAGMA synchronous = OFF")
        self.db.execute("CREATE TABLE written (key TEXT PRIMARY KEY, row INTEGER, name TEXT) WITHOUT ROWID")

    def claim(self, row: int, names: List[str]) -> List[Tuple[int, str]]:
        """Records ``names`` as written by ``row``, unless an earlier row wrote
        one of them: then (row, name) for each of those, and nothing is
        recorded. One statement a name when none was written before."""
        claimed, clashes = [], []
        for name in names:
            key = same_file_key(name)
            if self.db.execute("INSERT OR IGNORE INTO written VALUES (?, ?, ?)", (key, row, name)).rowcount:
                claimed.append(key)
                continue
            writer, written = self.db.execute("SELECT row, name FROM written WHERE key = ?", (key,)).fetchone()
            if writer != row:
                clashes.append((writer, written))
        if clashes:
            self.db.executemany("DELETE FROM written WHERE key = ?", [(key,) for key in claimed])
        return clashes

    def close(self) -> None:
        self.db.close()
