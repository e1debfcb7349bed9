"""Every way a person can go wrong: one line, the right exit code, no
traceback and no file."""
import errno
import os
import pickle
import sys

import pytest

from glyphize_studio import render
from glyphize_studio.errors import StudioError

from .conftest import run_command

AT = "--at=48.8584,2.2945"
WHEN = ("--when", "1990-05-17 14:30")


@pytest.mark.parametrize(
    "argv, message, code",
    [
        # Places.
        (["draw", "--place", "Pariss"], "no town called 'Pariss' in the gazetteer (towns of 500 people or more): did you mean Paris, Île-de-France, FR", 2),
        (["places", "Xqzzyv"], "no town called 'Xqzzyv' in the gazetteer (towns of 500 people or more): check the spelling", 2),
        (["draw", "--place", "Tromsø", *WHEN], "Tromsø, Troms, NO, at latitude 69.6489, lies inside the north polar circle, where Placidus houses are undefined", 2),
        (["draw", "--at=-77.85,166.67", *WHEN, "--zone", "Antarctica/McMurdo"], "inside the south polar circle", 2),
        # Moments.
        (["draw", AT, "--when", "2021-03-28 02:30", "--zone", "Europe/Paris"], "2021-03-28 02:30 does not exist in Europe/Paris: clocks went from 02:00 to 03:00", 2),
        (["draw", "--place", "Paris, FR", "--when", "2021-10-31 02:30"], "2021-10-31 02:30 happens twice in Europe/Paris", 2),
        (["draw", AT, "--when", "3500-01-01 12:00Z"], "3500-01-01 12:00Z is outside the dates the ephemeris serves: about 3000 BC to AD 3000 (Julian days 625,000 to 2,818,000", 2),
        (["draw", AT, "--when", "17/05/1990"], "cannot read the time '17/05/1990'", 2),
        (["draw", AT, "--when", "1990-02-30 12:00"], "is not a real date and time", 2),
        (["draw", AT, *WHEN, "--zone", "Mars/Olympus_Mons"], "unknown time zone 'Mars/Olympus_Mons'", 2),
        # Coordinates.
        (["draw", "--at", "abc,2"], "the latitude 'abc' is not a number", 2),
        (["draw", "--at", "48.8,east"], "the longitude 'east' is not a number", 2),
        (["draw", "--at", "91,0"], "the latitude 91 is out of range", 2),
        (["draw", "--at", "0,180.5"], "the longitude 180.5 is out of range", 2),
        (["draw", "--at", "nan,0"], "the latitude 'nan' is not a number", 2),
        (["draw", "--at", "0,inf"], "the longitude 'inf' is not a number", 2),
        (["draw", "--at", "١٢,0"], "the latitude '١٢' is not a number", 2),
        (["draw", "--at", "0,1_0"], "the longitude '1_0' is not a number", 2),
        (["draw", AT, *WHEN, "-o", "emblem.png", "--size", "１２"], "the size '１２' is not a whole number of pixels", 2),
        (["draw", "--at", "48.8584"], 'with a comma between, for example "48.8584,2.2945"', 2),
        # Names.
        (["draw", AT, *WHEN, "--first", "😀", "--last", "Doe"], "the first name '😀' has no letters or digits that can be drawn", 2),
        (["draw", AT, *WHEN, "--first", "Jane", "--last", "x" * 65], "the last name is 65 characters long: at most 64 are drawn", 2),
        (["draw", AT, *WHEN, "--first", "Jane"], "a first name and a last name go together: the last name is missing", 2),
        # Files.
        (["draw", AT, *WHEN, "-o", "nowhere/emblem.svg"], "nowhere does not exist", 2),
        (["draw", AT, *WHEN, "-o", "emblem.jpg"], "the file name must end in .svg or .png", 2),
        (["draw", AT, *WHEN, "-o", "emblem.png", "--size", "0"], "the size 0 is out of range: 1 to 10000 pixels", 2),
        (["draw", AT, *WHEN, "-o", "emblem.png", "--size", "big"], "the size 'big' is not a whole number of pixels", 2),
        # Usage.
        (["draw"], "one of the arguments --place --at is required", 2),
        (["draw", "--place", "Paris", AT], "not allowed with argument", 2),
        (["paint"], "invalid choice: 'paint'", 2),
        ([], "the following arguments are required: COMMAND", 2),
        (["places", "Paris", "--limit", "0"], "argument --limit: the limit 0 is out of range: 1 to 10000", 2),
        (["places", "Paris", "--limit", "٣"], "argument --limit: the limit '٣' is not a whole number", 2),
        (["serve", "--port", "70000"], "argument --port: the port 70000 is out of range: 0 to 65535", 2),
        (["serve", "--workers", "٣"], "argument --workers: the number of workers '٣' is not a whole number", 2),
        (["serve", "--port", "８０"], "argument --port: the port '８０' is not a whole number", 2),
        (["serve", "--time-limit", "inf"], "argument --time-limit: the time 'inf' is not a number of seconds", 2),
        (["serve", "--time-limit", "1e9"], "argument --time-limit: the time '1e9' is not a number of seconds", 2),
        (["serve", "--time-limit", "0"], "the time 0 is out of range: more than 0, at most 3600 seconds", 2),
        (["serve", "--grace", "5000"], "the time 5000 is out of range: more than 0, at most 3600 seconds", 2),
    ],
)
def test_bad_input_gives_one_line(studio, tmp_path, argv, message, code):
    result = studio(*argv)
    assert result.code == code
    last = result.err.splitlines()[-1]
    assert last.startswith("glyphize-studio: error: ")
    assert message in last
    assert "Traceback" not in result.err
    assert result.out == ""
    assert os.listdir(tmp_path) == []


def test_an_error_crosses_a_pipe_whole():
    error = StudioError("twice", field="when", details={"readings": [{"offset": "+02:00"}]})
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy), copy.field, copy.exit_code, copy.details) == (
        StudioError, "twice", "when", 2, {"readings": [{"offset": "+02:00"}]})
    failure = pickle.loads(pickle.dumps(StudioError("disk full", exit_code=1)))
    assert (failure.field, failure.exit_code, failure.details) == (None, 1, {})


def test_a_full_disk_exits_1_and_leaves_the_old_file(studio, tmp_path, monkeypatch):
    old = tmp_path / "emblem.svg"
    old.write_bytes(b"old")

    def full(descriptor):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    monkeypatch.setattr(render.os, "fsync", full)
    result = studio("draw", AT, *WHEN, "-o", "emblem.svg")
    assert result.code == 1
    assert result.err.splitlines()[-1] == "glyphize-studio: error: no space left on the disk to write emblem.svg"
    assert os.listdir(tmp_path) == ["emblem.svg"] and old.read_bytes() == b"old"


def test_an_interrupted_write_leaves_no_file(studio, tmp_path, monkeypatch):
    def interrupted(descriptor):
        raise KeyboardInterrupt

    monkeypatch.setattr(render.os, "fsync", interrupted)
    result = studio("draw", AT, *WHEN, "-o", "emblem.png")
    assert result.code == 130
    assert result.err.splitlines()[-1] == "glyphize-studio: error: interrupted"
    assert os.listdir(tmp_path) == []


def test_a_folder_that_cannot_be_written(studio, tmp_path, monkeypatch):
    def refused(**kwargs):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), kwargs["dir"])

    # Root writes anywhere, so the refusal is staged.
    monkeypatch.setattr(render.tempfile, "mkstemp", refused)
    result = studio("draw", AT, *WHEN, "-o", "emblem.svg")
    assert result.code == 2
    assert result.err.splitlines()[-1] == "glyphize-studio: error: cannot write emblem.svg: Permission denied"
    assert os.listdir(tmp_path) == []


def test_debug_shows_the_traceback(studio):
    result = studio("--debug", "draw", "--at", "abc,2")
    assert result.code == 2
    assert "Traceback" in result.err and "StudioError" in result.err
    assert result.err.splitlines()[-1] == "glyphize-studio: error: the latitude 'abc' is not a number"


def test_an_unexpected_fault_is_one_line_and_exit_1(studio, monkeypatch):
    def broken(*args):
        raise RuntimeError("cairo fell over")

    monkeypatch.setattr(render, "svg_to_png", broken)
    result = studio("draw", AT, *WHEN, "-o", "emblem.png")
    assert result.code == 1
    assert result.err.splitlines()[-1] == (
        "glyphize-studio: error: unexpected RuntimeError: cairo fell over (run with --debug for the traceback)")
    assert "Traceback" not in result.err


@pytest.mark.parametrize(
    "argv, code",
    [(["draw", "--place", "Pariss"], 2), (["draw", "--at", "48,2", "--bogus"], 2), (["--help"], 0)],
)
def test_the_real_command_exits_with_the_code(tmp_path, argv, code):
    result = run_command(argv, tmp_path)
    assert result.returncode == code
    assert "Traceback" not in result.stderr
    assert os.listdir(tmp_path) == []


def test_a_missing_extra_names_the_install(studio, monkeypatch):
    from glyphize_studio import zones

    monkeypatch.setitem(sys.modules, "timezonefinder", None)  # import fails
    monkeypatch.setattr(zones, "_finder", None)
    result = studio("draw", AT, *WHEN)
    assert result.code == 1
    last = result.err.splitlines()[-1]
    assert last.startswith("glyphize-studio: error: ") and 'pip install "glyphize[studio]"' in last
    assert "Traceback" not in result.err
