"""Reading the rows of a batch file: columns checked once, rows one by one.

Row numbers count the header as row 1, as a spreadsheet shows them; blank
rows are counted and passed over.
"""
import csv
import re
from typing import Dict, Iterator, List, NamedTuple, Optional, TextIO

from ..errors import StudioError

# The fields of an EmblemRequest, and the name of the file to write.
REQUEST_COLUMNS = ("place", "placeid", "lat", "lon", "when", "zone", "calendar", "first", "last")
COLUMNS = REQUEST_COLUMNS + ("file",)
# Bytes that are not UTF-8, as the surrogateescape error handler keeps them.
_NOT_UTF8 = re.compile("[\udc80-\udcff]")
# The longest cell (csv's own default, set here so that nothing else moves
# it), and the longest line read: a longer one is refused after reading that
# much of it, never read whole.
FIELD_CHARS = 128 * 1024
LINE_CHARS = 8 * FIELD_CHARS + 1024


class Row(NamedTuple):  # a tuple: made once per row, on every pass
    number: int
    cells: Dict[str, Optional[str]]  # column -> stripped text, None when empty
    # Why the row cannot be read, when it cannot.
    problem: Optional[str] = None


def check_header(names: List[str], path: str) -> List[str]:
    columns = [name.strip().lower() for name in names]
    unknown = [name for name in columns if name not in COLUMNS]
    if unknown:
        raise StudioError("%s: unknown column %s; the columns are %s" % (
            path, ", ".join(repr(name) for name in unknown), ", ".join(COLUMNS)))
    twice = sorted({name for name in columns if columns.count(name) > 1})
    if twice:
        raise StudioError("%s: the column %s appears twice" % (path, ", ".join(repr(n) for n in twice)))
    if not {"place", "placeid"} & set(columns) and not {"lat", "lon"} <= set(columns):
        raise StudioError("%s: needs a 'place' or 'placeid' column, or 'lat' and 'lon' columns" % path)
    if "when" not in columns:
        raise StudioError("%s: needs a 'when' column: the local time of each row" % path)
    return columns


class RowFile:
    """A CSV file of rows; each pass reads it afresh, so memory stays flat."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.columns: List[str] = []
        for _ in self._records():  # reads the header, and so checks it
            break

    def _records(self) -> Iterator[List[str]]:
        try:
            # Bytes that are not UTF-8 are kept, so that the line holding
            # them can be named.
            with open(self.path, newline="", encoding="utf-8-sig", errors="surrogateescape") as stream:
                csv.field_size_limit(FIELD_CHARS)
                reader = csv.reader(self._lines(stream))
                try:
                    header = next(reader, None)
                    if header is None:
                        raise StudioError("%s is empty: its first line names the columns" % self.path)
                    self.columns = check_header(header, self.path)
                    yield from reader
                except csv.Error as err:
                    raise StudioError("%s, line %d: %s" % (self.path, reader.line_num, err)) from None
        except OSError as err:
            raise StudioError("cannot read %s: %s" % (self.path, err.strerror or err)) from None

    def _lines(self, stream: TextIO) -> Iterator[str]:
        number = 0
        while True:
            line = stream.readline(LINE_CHARS + 1)
            if not line:
                return
            number += 1
            if len(line) > LINE_CHARS:
                raise StudioError("%s, line %d: longer than %d characters" % (self.path, number, LINE_CHARS))
            if not line.isascii() and _NOT_UTF8.search(line):
                raise StudioError("%s, line %d: not UTF-8 text (save the file as UTF-8)" % (self.path, number))
            yield line

    def rows(self) -> Iterator[Row]:
        for number, record in enumerate(self._records(), start=2):
            cells = [cell.strip() for cell in record]
            if not any(cells):
                continue
            problem = None
            if len(cells) > len(self.columns):
                problem = "the row has %d cells but the header names %d columns" % (len(cells), len(self.columns))
            values = {name: cell or None for name, cell in zip(self.columns, cells)}
            for name in self.columns[len(cells):]:  # a short row: its last cells are empty
                values[name] = None
            yield Row(number, values, problem)

    def count(self) -> int:
        """The rows to draw, blank ones left out; reading the whole file
        checks it too, before anything is drawn."""
        return sum(1 for record in self._records() if any(cell.strip() for cell in record))
