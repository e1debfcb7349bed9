"""DIR/index.html: every image of the batch with its caption.

The page is a template file beside this module; each entry is written as its
row is done, so the sheet costs no memory however many rows there are. Every
text from the batch file reaches the page escaped.
"""
import html
import os
import re
import string
from typing import IO, Iterator, List, Optional, Tuple
from urllib.parse import quote

from .staged import StagedFile

FILE_NAME = "index.html"
_HERE = os.path.dirname(os.path.abspath(__file__))


def _template(name: str) -> string.Template:
    with open(os.path.join(_HERE, name), encoding="utf-8") as stream:
        return string.Template(stream.read())


def _link(name: str) -> str:
    return '<a href="%s">%s</a>' % (html.escape(quote(name)), html.escape(name))


def links(names: List[str]) -> str:
    return " · ".join(_link(name) for name in names)


_ENTRY_START = re.compile(r'<figure id="row-(\d+)">\n')


class PreviousSheet:
    """The entries of the contact sheet the last whole run left, read along
    in row order: a rerun copies the entry of a row whose files are all
    there, caption and all, instead of resolving the row again. Reads one
    entry at a time, so memory stays flat."""

    def __init__(self, folder: str) -> None:
        self.stream: Optional[IO[str]] = None
        try:
            self.stream = open(os.path.join(folder, FILE_NAME), encoding="utf-8", newline="")
        except (OSError, ValueError):
            pass
        self.entries = self._entries()
        self.current: Optional[Tuple[int, str]] = next(self.entries, None)

    def _entries(self) -> Iterator[Tuple[int, str]]:
        if self.stream is None:
            return
        lines: List[str] = []
        number = -1
        try:
            for line in self.stream:
                start = _ENTRY_START.fullmatch(line) if line.startswith("<figure") else None
                if start:
                    lines, number = [line], int(start.group(1))
                elif lines:
                    lines.append(line)
                    if line == "</figure>\n":
                        yield number, "".join(lines)
                        lines = []
        except (OSError, UnicodeDecodeError):
            return

    def entry(self, row: int, names: List[str]) -> Optional[str]:
        """The old entry of ``row`` if it shows exactly ``names``."""
        while self.current is not None and self.current[0] < row:
            self.current = next(self.entries, None)
        if self.current is None or self.current[0] != row:
            return None
        text = self.current[1]
        return text if ('<span class="links">%s</span>' % links(names)) in text else None

    def close(self) -> None:
        if self.stream is not None:
            self.stream.close()


class ContactSheet:
    def __init__(self, folder: str, title: str) -> None:
        page = _template("sheet.html").template
        head, self.tail = page.split("$entries")
        self.entry = _template("sheet_entry.html")
        self.staged = StagedFile(os.path.join(folder, FILE_NAME))
        self.staged.write(string.Template(head).substitute(title=html.escape(title)))
        self.count = 0

    def add(self, row: int, names: List[str], caption: str, warnings: List[str]) -> None:
        """One row's images; the first is shown, all are linked."""
        self.add_entry(self.entry.substitute(
            row=row,
            href=html.escape(quote(names[0])),
            alt=html.escape("row %d: %s" % (row, caption)),
            name=html.escape(names[0]),
            caption=html.escape(caption),
            warnings="".join('<br><span class="warning">%s</span>' % html.escape(w) for w in warnings),
            links=links(names),
        ))

    def add_entry(self, text: str) -> None:
        """An entry as written, for instance by the run before (PreviousSheet)."""
        self.staged.write(text)
        self.count += 1

    def finish(self, summary: str) -> None:
        self.staged.write(string.Template(self.tail).substitute(summary=html.escape(summary)))
        self.staged.commit()

    def discard(self) -> None:
        self.staged.discard()
