"""Reading a batch file and naming its files: the checks made before any drawing."""
import os

import pytest

from glyphize_studio.batch.naming import chosen_stem, file_names, to_write
from glyphize_studio.batch.rows import RowFile
from glyphize_studio.errors import StudioError


def write(tmp_path, text, encoding="utf-8"):
    path = tmp_path / "rows.csv"
    path.write_bytes(text.encode(encoding))
    return str(path)


@pytest.mark.parametrize("text, message", [
    ("", "is empty: its first line names the columns"),
    ("place,when,colour\n", "unknown column 'colour'; the columns are place, placeid, lat, lon, when, zone, calendar, first, last, file"),
    ("place,when,Place\n", "the column 'place' appears twice"),
    ("lat,when\n", "needs a 'place' or 'placeid' column, or 'lat' and 'lon' columns"),
    ("place,lat,lon\n", "needs a 'when' column"),
    ("place,when\nParis,x\n" + "y" * 200_000 + ",x\n", "line 3: field larger than field limit"),
])
def test_a_file_that_cannot_be_a_batch_is_refused_before_anything_is_drawn(tmp_path, text, message):
    path = write(tmp_path, text)
    with pytest.raises(StudioError) as caught:
        RowFile(path).count()
    assert message in str(caught.value)
    assert caught.value.exit_code == 2


def test_text_that_is_not_utf8_names_its_line(tmp_path):
    path = write(tmp_path, "place,when\nParis,2000-01-01 12:00\nZoë,x\n", encoding="latin-1")
    with pytest.raises(StudioError, match="line 3: not UTF-8 text"):
        RowFile(path).count()


def test_rows_are_numbered_as_a_spreadsheet_shows_them(tmp_path):
    text = (
        "\ufeff Place , When ,lat,lon\n"  # a byte-order mark, spaces and capitals in the header
        '"Paris, FR",1990-05-17 14:30,,\n'
        "\n"
        " , ,,\n"
        ',2000-01-01 12:00,"48.8",2.3\n'
        '"multi\nline",2000-01-01 12:00,,,extra\n'
    )
    rows = RowFile(write(tmp_path, text))
    got = [(row.number, row.cells, row.problem) for row in rows.rows()]
    assert got == [
        (2, {"place": "Paris, FR", "when": "1990-05-17 14:30", "lat": None, "lon": None}, None),
        (5, {"place": None, "when": "2000-01-01 12:00", "lat": "48.8", "lon": "2.3"}, None),
        (6, {"place": "multi\nline", "when": "2000-01-01 12:00", "lat": None, "lon": None},
         "the row has 5 cells but the header names 4 columns"),
    ]
    assert rows.count() == 3


@pytest.mark.parametrize("text, stem", [
    (None, None),
    ("jane", "jane"),
    (" Jane Doe.SVG ", "Jane Doe"),
    ("jane.png", "jane"),
    ("jane.doe", "jane.doe"),
    ("Zoë+O'Brien", "Zoë+O'Brien"),
    ("Zoe\u0301", "Zo\u00e9"),  # NFD spelled as NFC: one file for both
])
def test_a_rows_own_file_name_loses_its_image_extension(text, stem):
    assert chosen_stem(text) == stem


@pytest.mark.parametrize("text, message", [
    ("../evil", "must be a plain file name, without folders"),
    ("sub/name", "must be a plain file name, without folders"),
    ("a\\b", "must be a plain file name, without folders"),
    ("..", "must be a plain file name, without folders"),
    (".svg", "must not start with a dot"),
    (".hidden", "must not start with a dot"),
    ("tab\there", "holds a control character"),
    ("x" * 252, "is longer than 251 bytes"),
    ("Щ" * 126, "is longer than 251 bytes"),
    ("evil\u202egvs.exe", "holds an invisible format or direction character"),
    ("zero\u200bwidth", "holds an invisible format or direction character"),
    ("line\u2028break", "holds an invisible format or direction character"),
    ("c1\x85control", "holds an invisible format or direction character"),
])
def test_a_file_name_that_would_leave_the_folder_or_hide_is_refused(text, message):
    with pytest.raises(StudioError, match=message) as caught:
        chosen_stem(text)
    assert caught.value.field == "file"


PNG_END = b"IEND\xaeB`\x82"


# (the files there before, which are still to draw): a file counts as there
# only when it ends as a whole image does.
@pytest.mark.parametrize("there, missing", [
    ({}, ["Doe_Jane.svg", "Doe_Jane.png"]),
    ({"Doe_Jane.svg": b"<svg>drawn before</svg>"}, ["Doe_Jane.png"]),
    ({"Doe_Jane.svg": b"<svg>drawn bef", "Doe_Jane.png": b"\x89PNG" + PNG_END}, ["Doe_Jane.svg"]),
    ({"Doe_Jane.svg": b"", "Doe_Jane.png": b"\x89PNG" + PNG_END[:-1]}, ["Doe_Jane.svg", "Doe_Jane.png"]),
    ({"Doe_Jane.svg": b"</svg>", "Doe_Jane.png": PNG_END}, []),
])
def test_only_missing_or_short_files_are_drawn_unless_forced(tmp_path, there, missing):
    names = file_names("Doe_Jane", "both")
    assert names == ["Doe_Jane.svg", "Doe_Jane.png"]
    for name, data in there.items():
        (tmp_path / name).write_bytes(data)
    assert to_write(str(tmp_path), names, force=False) == missing
    assert to_write(str(tmp_path), names, force=True) == names


def test_a_huge_line_is_refused_without_being_read_whole(tmp_path):
    import tracemalloc

    from glyphize_studio.batch.rows import LINE_CHARS

    path = tmp_path / "rows.csv"
    with open(path, "w", encoding="utf-8") as stream:
        stream.write("place,when\nParis,2000-01-01 12:00\n")
        stream.write("y" * (32 * LINE_CHARS) + ",x\n")
    tracemalloc.start()
    try:
        with pytest.raises(StudioError, match="line 3: longer than %d characters" % LINE_CHARS):
            RowFile(str(path)).count()
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < 4 * LINE_CHARS  # about one bounded line, never the whole 32 times as long


# A file unchanged since the last whole run ended (which synced the disk
# first) is taken as it is; one changed since then, or at that very tick,
# is read to its end again.
@pytest.mark.parametrize("settled, missing", [
    (lambda changed: changed + 10**9, []),
    (lambda changed: changed, ["Doe_Jane.svg"]),
    (lambda changed: 0, ["Doe_Jane.svg"]),
])
def test_a_file_unchanged_since_the_last_whole_run_is_not_read_again(tmp_path, settled, missing):
    (tmp_path / "Doe_Jane.svg").write_bytes(b"<svg>cut sh")
    changed = os.stat(tmp_path / "Doe_Jane.svg").st_ctime_ns
    assert to_write(str(tmp_path), ["Doe_Jane.svg", "Gone.svg"], False, settled(changed)) == missing + ["Gone.svg"]
