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


# A name that stays as it is in a URL and in HTML, as most names do.
_PLAIN_NAME = re.compile(r"[A-Za-z0-9_.~-]+")


def _template(name: str) -> string.Template:
    with open(os.path.join(_HERE, name), encoding="utf-8") as stream:
        return string.Template(stream.read())


def _as_format(template: string.Template) -> str:
    """The template as a %-format, which fills an entry several times faster
    than Template.substitute: an entry is written for every row."""
    return re.sub(r"\$(\w+)", r"%(\1)s", template.template.replace("%", "%%"))


def _href(name: str) -> str:
    return name if _PLAIN_NAME.fullmatch(name) else html.escape(quote(name))


def _link(name: str) -> str:
    if _PLAIN_NAME.fullmatch(name):
        return '<a href="%s">%s</a>' % (name, name)
    return '<a href="%s">%s</a>' % (html.escape(quote(name)), html.escape(name))


def links(names: List[str]) -> str:
    return " · ".join(_link(name) for name in names)


# The line that opens an entry (as sheet_entry.html writes it), its start
# as a plain text, and a whole entry: an opening line, the lines up to the
# first closing one, none of them another opening line.
_OPENING_LINE = r'<figure id="row-(\d+)">\n'
_ENTRY_START = re.compile(_OPENING_LINE)
_OPENING = '<figure id="row-'
_ENTRY = re.compile(r"^%s(?:(?!%s|</figure>\n).*\n)*?</figure>\n" % (_OPENING_LINE, _OPENING_LINE.replace("(", "(?:")),
                    re.M)
_BLOCK = 1 << 16  # characters read at a time from the sheet of the run before


def _last_opening(text: str, start: int, end: int) -> Optional[int]:
    """Where the last whole line that opens an entry between ``start`` (at a
    line's start) and ``end`` begins, or None."""
    while True:
        found = text.rfind(_OPENING, start, end)
        if found < 0:
            return None
        if found == start or text[found - 1] == "\n":
            line_end = text.find("\n", found, end)
            opening = _ENTRY_START.fullmatch(text, found, line_end + 1) if line_end >= 0 else None
            if opening:
                return found
        end = found + len(_OPENING) - 1


class PreviousSheet:
    """The entries of the contact sheet the last whole run left, read along
    in row order: a rerun copies the entry of a row whose files are all
    there, caption and all, instead of resolving the row again. Reads one
    entry at a time, so memory stays flat."""

    def __init__(self, folder: str) -> None:
        self.stream: Optional[IO[str]] = None
        # When that run ended, on the disk's clock: it synced the disk before
        # it wrote the sheet, so a file unchanged since is whole. The earlier
        # of the sheet's two times, so that neither a copy that keeps times
        # nor one that sets them makes a later file look settled.
        self.settled_ns = 0
        try:
            self.stream = open(os.path.join(folder, FILE_NAME), encoding="utf-8", newline="")
            found = os.fstat(self.stream.fileno())
            self.settled_ns = min(found.st_mtime_ns, found.st_ctime_ns)
        except (OSError, ValueError):
            pass
        self.entries = self._entries()
        self.current: Optional[Tuple[int, str]] = next(self.entries, None)

    def _entries(self) -> Iterator[Tuple[int, str]]:
        """(row, entry) for each entry: the text from a line that opens a
        figure to the next line that closes one (the last opening line before
        it, when there are several). Read in blocks, each searched by one
        pattern, rather than line by line: a rerun reads an entry for each of
        its rows. The text kept between blocks starts at a line."""
        if self.stream is None:
            return
        text = ""
        try:
            while True:
                block = self.stream.read(_BLOCK)
                if not block:
                    return
                text += block
                done = 0
                for found in _ENTRY.finditer(text):
                    yield int(found.group(1)), found.group(0)
                    done = found.end()
                opened = _last_opening(text, done, len(text))  # an entry not closed yet
                text = text[opened if opened is not None else text.rfind("\n", done) + 1 or done:]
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
        self.entry = _as_format(_template("sheet_entry.html"))
        self.staged = StagedFile(os.path.join(folder, FILE_NAME))
        self.staged.write(string.Template(head).substitute(title=html.escape(title)))
        self.count = 0

    def add(self, row: int, names: List[str], caption: str, warnings: List[str]) -> None:
        """One row's images; the first is shown, all are linked."""
        caption = html.escape(caption)
        self.add_entry(self.entry % {
            "row": row,
            "href": _href(names[0]),
            "alt": "row %d: %s" % (row, caption),
            "name": html.escape(names[0]),
            "caption": caption,
            "warnings": "".join('<br><span class="warning">%s</span>' % html.escape(w) for w in warnings),
            "links": links(names),
        })

    def add_entry(self, text: str) -> None:
        """An entry as written, for instance by the run before (PreviousSheet)."""
        self.staged.write(text)
        self.count += 1

    def finish(self, summary: str) -> None:
        self.staged.write(string.Template(self.tail).substitute(summary=html.escape(summary)))
        self.staged.commit()

    def discard(self) -> None:
        self.staged.discard()
