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
        self.db.execute("CREATE TABLE written (key TEXT PRIMARY KEY, row INTEGER, name TEXT)")

    def writers(self, names: List[str]) -> List[Tuple[int, str]]:
        """(row, name) for each of ``names`` that an earlier row wrote."""
        found = []
        for name in names:
            row = self.db.execute("SELECT row, name FROM written WHERE key = ?", (same_file_key(name),)).fetchone()
            if row is not None:
                found.append((row[0], row[1]))
        return found

    def add(self, row: int, names: List[str]) -> None:
        self.db.executemany("INSERT OR IGNORE INTO written VALUES (?, ?, ?)",
                            [(same_file_key(name), row, name) for name in names])

    def close(self) -> None:
        self.db.close()
