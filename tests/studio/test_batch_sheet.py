"""The contact sheet of the run before, read back entry by entry for a rerun."""
import pytest

from glyphize_studio.batch import sheet
from glyphize_studio.batch.sheet import ContactSheet, PreviousSheet

ENTRY = '<figure id="row-%d">\n<a href="x">x</a>\n<figcaption>row %d</figcaption>\n</figure>\n'


@pytest.mark.parametrize("block", [7, 1 << 16])  # entries cut across blocks, and whole
@pytest.mark.parametrize("text, entries", [
    ("<!DOCTYPE html>\n<main>\n" + ENTRY % (2, 2) + ENTRY % (3, 3) + "</main>\n", [(2, ENTRY % (2, 2)), (3, ENTRY % (3, 3))]),
    # A figure never closed gives way to the next one; a closing line with
    # no figure open, or not at a line's start, closes nothing.
    ('<figure id="row-2">\nlost\n' + ENTRY % (4, 4) + "</figure>\n x</figure>\n", [(4, ENTRY % (4, 4))]),
    # An opening line that is not whole, or another row's text, opens nothing.
    ('<figure id="row-5">\n<figure id="row-x">\n</figure>\n', [(5, '<figure id="row-5">\n<figure id="row-x">\n</figure>\n')]),
    ('<figure id="row-6">\r\n</figure>\r\n' + (ENTRY % (7, 7))[:-1], []),
])
def test_the_entries_of_the_run_before_are_read_as_written(tmp_path, monkeypatch, block, text, entries):
    monkeypatch.setattr(sheet, "_BLOCK", block)
    (tmp_path / "index.html").write_bytes(text.encode("utf-8"))
    previous = PreviousSheet(str(tmp_path))
    try:
        assert list(previous.entries) == entries[1:] and previous.current == (entries[0] if entries else None)
    finally:
        previous.close()


def test_a_rerun_takes_an_entry_only_for_its_row_and_the_same_files(tmp_path):
    written = ContactSheet(str(tmp_path), "rows.csv")
    written.add(2, ["Lee.svg"], "Ann Lee", [])
    written.add(4, ["a b.svg", "a b.png"], "A B", ["faint"])
    written.finish("2 rows")
    previous = PreviousSheet(str(tmp_path))
    try:
        assert previous.entry(2, ["Lee.png"]) is None  # another file
        assert previous.entry(3, ["Lee.svg"]) is None  # not shown
        found = previous.entry(4, ["a b.svg", "a b.png"])
        assert found is not None and found.startswith('<figure id="row-4">\n') and 'href="a%20b.svg"' in found
    finally:
        previous.close()
