"""DIR/index.html: every image of the batch with its caption.

The page is a template file beside this module; each entry is written as its
row is done, so the sheet costs no memory however many rows there are. Every
text from the batch file reaches the page escaped.
"""
import html
import os
import string
from typing import List
from urllib.parse import quote

from .staged import StagedFile

FILE_NAME = "index.html"
_HERE = os.path.dirname(os.path.abspath(__file__))


def _template(name: str) -> string.Template:
    with open(os.path.join(_HERE, name), encoding="utf-8") as stream:
        return string.Template(stream.read())


def _link(name: str) -> str:
    return '<a href="%s">%s</a>' % (html.escape(quote(name)), html.escape(name))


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
        self.staged.write(self.entry.substitute(
            row=row,
            href=html.escape(quote(names[0])),
            alt=html.escape("row %d: %s" % (row, caption)),
            name=html.escape(names[0]),
            caption=html.escape(caption),
            warnings="".join('<br><span class="warning">%s</span>' % html.escape(w) for w in warnings),
            links=" · ".join(_link(name) for name in names),
        ))
        self.count += 1

    def finish(self, summary: str) -> None:
        self.staged.write(string.Template(self.tail).substitute(summary=html.escape(summary)))
        self.staged.commit()

    def discard(self) -> None:
        self.staged.discard()
