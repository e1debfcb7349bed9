"""main: the modes chosen by the length of sys.argv, their calls, files and help."""
import math
import os
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest
from openlocationcode import openlocationcode as real_olc

import glyphize
from support.tracebacks import traceback_names

RULE = "-" * 44
HELP = [
    RULE,
    "Please provide arguments: <decimal latitude> <decimal longitude> (<epoch timestamp> "
    "<first name> <last name>)",
    RULE,
    "If you only provide latitude and longitude, the timestamp is calculated automatically for "
    "this moment.",
    "If you provice first- and last name of a person, please provide their birth-location "
    "coordinates and birth-time as geospatial arguments",
    RULE,
]
DRAWN = "<drawSigil called>"


class Entry(str):
    """A command-line entry that logs its conversion with float()."""

    def __new__(cls, text, log):
        made = super().__new__(cls, text)
        made.log = log
        return made

    def __float__(self):
        self.log.append(("float", (str(self),), {}))
        return float(str(self))


class Transliterated:
    """What the stand-in nameToPlusCode returns: compared by identity."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return "<transliterated %r>" % (self.name,)


class Driver:
    """Runs main with recording stand-ins for olc, time, nameToPlusCode, drawSigil."""

    def __init__(self, monkeypatch, capsys):
        self.monkeypatch = monkeypatch
        self.capsys = capsys
        self.events = []
        self.code = "2345CFGH+JM"
        self.now = 1700000000.25
        self.made = []
        self.draw_error = None
        driver = self

        class FakeOlc:
            def encode(self, *args, **kwargs):
                driver.events.append(("encode", args, kwargs))
                return driver.code

        class FakeTime:
            def time(self, *args, **kwargs):
                driver.events.append(("time", args, kwargs))
                return driver.now

        def nameToPlusCode(*args, **kwargs):
            driver.events.append(("nameToPlusCode", args, kwargs))
            driver.made.append(Transliterated(args[0]))
            return driver.made[-1]

        def drawSigil(*args, **kwargs):
            driver.events.append(("drawSigil", args, kwargs))
            print(DRAWN)
            if driver.draw_error is not None:
                raise driver.draw_error

        monkeypatch.setattr(glyphize, "olc", FakeOlc())
        monkeypatch.setattr(glyphize, "time", FakeTime())
        monkeypatch.setattr(glyphize, "nameToPlusCode", nameToPlusCode)
        monkeypatch.setattr(glyphize, "drawSigil", drawSigil)

    def entries(self, *texts):
        return [Entry(text, self.events) for text in texts]

    def run(self, *arguments):
        self.monkeypatch.setattr(sys, "argv", ["glyphize", *arguments])
        return glyphize.main()

    def output(self):
        return self.capsys.readouterr().out.splitlines()

    def called(self, target):
        return [event for event in self.events if event[0] == target]


@pytest.fixture
def driver(monkeypatch, capsys):
    return Driver(monkeypatch, capsys)


@pytest.fixture
def in_tmp(monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def test_name_mode(driver):
    entries = driver.entries("40.7", "-74.0", "120", "Jane", "Doe")
    assert driver.run(*entries) is None
    first, last = driver.made
    assert driver.events == [
        ("float", ("40.7",), {}),
        ("float", ("-74.0",), {}),
        ("float", ("120",), {}),
        ("nameToPlusCode", ("Jane",), {}),
        ("nameToPlusCode", ("Doe",), {}),
        ("drawSigil", (40.7, -74.0, 120.0, first, last, "Doe_Jane.svg"), {}),
    ]
    # the names go to nameToPlusCode exactly as typed: the entries themselves
    assert first.name is entries[3] and last.name is entries[4]
    draw_args = driver.events[-1][1]
    assert [type(a) for a in draw_args] == [float, float, float, Transliterated,
                                           Transliterated, str]
    assert driver.output() == [DRAWN] + HELP


@pytest.mark.parametrize(
    "code, square, radial",
    [
        ("2345CFGH+JM", "CFGH+JM", "2345"),
        ("23456789+CFGH", "6789+CFGH", "2345"),
        ("23+", "", "23+"),
    ],
)
def test_coordinate_mode(driver, code, square, radial):
    driver.code = code
    assert driver.run(*driver.entries("40.7", "-74.0", "120")) is None
    assert driver.events == [
        ("float", ("40.7",), {}),
        ("float", ("-74.0",), {}),
        ("float", ("120",), {}),
        ("encode", (40.7, -74.0, 10), {}),
        ("drawSigil", (40.7, -74.0, 120.0, square, radial, code + "-120.0.svg"), {}),
    ]
    assert [type(a) for a in driver.called("encode")[0][1]] == [float, float, int]
    assert [type(a) for a in driver.called("drawSigil")[0][1]] == [float] * 3 + [str] * 3
    assert driver.output() == [DRAWN] + HELP


def test_current_time_mode(driver):
    assert driver.run(*driver.entries("40.7", "-74.0")) is None
    assert driver.events == [
        ("float", ("40.7",), {}),
        ("float", ("-74.0",), {}),
        ("time", (), {}),
        ("encode", (40.7, -74.0, 10), {}),
        ("drawSigil", (40.7, -74.0, 1700000000.25, "CFGH+JM", "2345",
                       "2345CFGH+JM-1700000000.25.svg"), {}),
    ]
    assert driver.output() == [DRAWN]  # no help block after this mode


@pytest.mark.parametrize(
    "arguments",
    [
        (),
        ("40.7",),
        ("40.7", "-74.0", "120", "Jane"),
        ("40.7", "-74.0", "120", "Jane", "Doe", "extra"),
        ("40.7", "-74.0", "120", "Jane", "Doe", "extra", "more"),
        ("abc", "abc", "abc", "abc"),  # nothing is converted
    ],
    ids=lambda arguments: "%d entries" % (len(arguments) + 1),
)
def test_other_counts_print_only_the_help_block(driver, in_tmp, arguments):
    assert driver.run(*driver.entries(*arguments)) is None
    assert driver.events == []
    assert driver.output() == HELP
    assert list(in_tmp.iterdir()) == []


def test_help_block_is_six_separate_prints(driver, monkeypatch):
    printed = []
    monkeypatch.setattr(glyphize, "print", lambda *a, **k: printed.append((a, k)),
                        raising=False)
    driver.run()
    assert printed == [((line,), {}) for line in HELP]


@pytest.mark.parametrize(
    "first, last, file_name",
    [
        ("Jane", "Doe", "Doe_Jane.svg"),
        ("jean-luc", "O'Brien", "O'Brien_jean-luc.svg"),
        ("Anna Lee", "von Straße", "von Straße_Anna Lee.svg"),
    ],
)
def test_name_file_keeps_the_names_as_typed(driver, first, last, file_name):
    driver.run("40.7", "-74.0", "120", first, last)
    assert driver.called("drawSigil")[0][1][5] == file_name


@pytest.mark.parametrize(
    "timestamp, written",
    [
        ("120", "120.0"),
        ("1.2e2", "120.0"),
        (" 120 ", "120.0"),
        ("1_700_000_000.5", "1700000000.5"),
        ("-0.5", "-0.5"),
        ("1e22", "1e+22"),
    ],
)
def test_coordinate_file_name_writes_the_float_timestamp(driver, timestamp, written):
    driver.run("40.7", "-74.0", timestamp)
    lat, lon, epoch, _, _, file_name = driver.called("drawSigil")[0][1]
    assert epoch == float(timestamp) and type(epoch) is float
    assert file_name == "2345CFGH+JM-%s.svg" % written


def test_current_time_mode_uses_the_real_clock_with_its_fraction(driver, monkeypatch):
    monkeypatch.setattr(glyphize, "time", time)
    before = time.time()
    driver.run("40.7", "-74.0")
    after = time.time()
    _, _, epoch, _, _, file_name = driver.called("drawSigil")[0][1]
    assert type(epoch) is float and before <= epoch <= after
    assert file_name == "2345CFGH+JM-%r.svg" % epoch
    assert re.fullmatch(r"2345CFGH\+JM-\d+\.\d+(e[-+]\d+)?\.svg", file_name)


def test_real_plus_code_is_split_into_the_two_sigils(driver, monkeypatch):
    monkeypatch.setattr(glyphize, "olc", real_olc)
    driver.run("40.7", "-74.0", "120")
    assert driver.called("drawSigil")[0][1][3:] == ("P222+22", "87G8", "87G8P222+22-120.0.svg")


def host_float_error(text):
    try:
        float(text)
    except ValueError as error:
        return str(error)
    raise AssertionError("float(%r) was accepted" % text)


@pytest.mark.parametrize(
    "arguments",
    [
        ("abc", "-74.0", "120", "Jane", "Doe"),
        ("abc", "-74.0", "120"),
        ("abc", "-74.0"),
    ],
    ids=["name mode", "coordinate mode", "current-time mode"],
)
def test_bad_latitude_stops_before_anything_happens(driver, in_tmp, arguments):
    with pytest.raises(ValueError) as caught:
        driver.run(*arguments)
    assert str(caught.value) == host_float_error("abc")
    assert traceback_names(caught.value)[-1] == "glyphize.main"
    assert driver.events == []
    assert driver.output() == []
    assert list(in_tmp.iterdir()) == []


def test_bad_timestamp_stops_before_the_plus_code(driver):
    with pytest.raises(ValueError) as caught:
        driver.run(*driver.entries("40.7", "-74.0", "12:00"))
    assert str(caught.value) == host_float_error("12:00")
    assert [event[0] for event in driver.events] == ["float"] * 3
    assert driver.output() == []


@pytest.mark.parametrize(
    "arguments",
    [("40.7", "-74.0", "120", "Jane", "Doe"), ("40.7", "-74.0", "120")],
    ids=["name mode", "coordinate mode"],
)
def test_failed_drawing_propagates_without_help(driver, arguments):
    driver.draw_error = RuntimeError("drawing failed")
    with pytest.raises(RuntimeError) as caught:
        driver.run(*arguments)
    assert caught.value is driver.draw_error
    assert driver.output() == [DRAWN]


# The plus-code package clips the latitude and wraps the longitude by loops of
# 360 degrees: a NaN latitude would silently become the South Pole and an
# infinite longitude would never return, so main refuses them itself.
REFUSED = [
    ("nan", "0", "latitude"),
    ("inf", "0", "latitude"),
    ("-inf", "0", "latitude"),
    ("nan", "inf", "latitude"),
    ("0", "nan", "longitude"),
    ("0", "inf", "longitude"),
    ("0", "-infinity", "longitude"),
    ("0", "1000000.0000001", "longitude"),
    ("0", "-1e7", "longitude"),
    ("95", "1e300", "longitude"),
]


@pytest.mark.parametrize("timestamp", [("120",), ()], ids=["coordinate", "current-time"])
@pytest.mark.parametrize("lat, lon, culprit", REFUSED)
def test_coordinates_the_plus_code_cannot_take_are_refused(driver, in_tmp, lat, lon, culprit,
                                                           timestamp):
    with pytest.raises(ValueError) as caught:
        driver.run(lat, lon, *timestamp)
    message = str(caught.value)
    value = float(lat if culprit == "latitude" else lon)
    assert message.startswith(culprit + " ") and message.endswith(" not %r" % value)
    other = "longitude" if culprit == "latitude" else "latitude"
    assert other not in message
    assert traceback_names(caught.value)[-1] == "glyphize.main"
    assert driver.called("encode") == [] and driver.called("drawSigil") == []
    assert driver.output() == []
    assert list(in_tmp.iterdir()) == []


def test_limit_message_gives_the_limit(driver):
    with pytest.raises(ValueError) as caught:
        driver.run("0", "2e6", "120")
    assert str(caught.value) == (
        "longitude must lie between -1000000.0 and 1000000.0 degrees, not 2000000.0")


@pytest.mark.parametrize(
    "lat, lon",
    [
        ("95", "181"),
        ("0", "-540"),
        ("-1e300", "0"),
        ("0", "1e6"),
        ("0", "-1000000"),
        ("-90", "-180"),
        ("-0.0", "-0.0"),
    ],
)
@pytest.mark.parametrize("timestamp", [("120",), ()], ids=["coordinate", "current-time"])
def test_coordinates_the_plus_code_handles_reach_it_unchanged(driver, lat, lon, timestamp):
    driver.run(lat, lon, *timestamp)
    (_, args, kwargs), = driver.called("encode")
    assert args == (float(lat), float(lon), 10) and kwargs == {}
    assert [math.copysign(1, a) for a in args[:2]] == [math.copysign(1, float(lat)),
                                                        math.copysign(1, float(lon))]
    assert len(driver.called("drawSigil")) == 1


def test_name_mode_does_not_check_the_coordinates(driver):
    # No plus code is made from the place in this mode.
    driver.run("nan", "inf", "120", "Jane", "Doe")
    lat, lon = driver.called("drawSigil")[0][1][:2]
    assert math.isnan(lat) and lon == math.inf


def test_nan_latitude_is_refused_before_the_real_package(driver, monkeypatch):
    monkeypatch.setattr(glyphize, "olc", real_olc)
    # unchecked, the package would answer with the code of the South Pole
    assert real_olc.encode(float("nan"), 0.0, 10) == real_olc.encode(-90.0, 0.0, 10)
    with pytest.raises(ValueError, match="^latitude "):
        driver.run("nan", "0", "120")
    assert driver.events == []


def test_longitude_at_the_limit_is_encoded_by_the_real_package(driver, monkeypatch):
    monkeypatch.setattr(glyphize, "olc", real_olc)
    driver.run("0", "1e6", "120")
    assert driver.called("drawSigil")[0][1][5] == real_olc.encode(0.0, -80.0, 10) + "-120.0.svg"


# End to end, with the real packages.

def reference_svg(tmp_path, *draw_args):
    path = tmp_path / "reference" / "expected.svg"
    path.parent.mkdir()
    glyphize.drawSigil(*draw_args, str(path))
    return path.read_bytes()


@pytest.mark.parametrize(
    "arguments, file_name, draw_args",
    [
        (("40.7", "-74.0", "120"), "87G8P222+22-120.0.svg",
         (40.7, -74.0, 120.0, "P222+22", "87G8")),
        (("40.7", "-74.0", "120", "Jane", "Doe"), "Doe_Jane.svg",
         (40.7, -74.0, 120.0, "J6", "3")),
    ],
    ids=["coordinate mode", "name mode"],
)
def test_main_writes_the_image(monkeypatch, tmp_path, capsys, arguments, file_name, draw_args):
    expected = reference_svg(tmp_path, *draw_args)
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    monkeypatch.chdir(run_dir)
    capsys.readouterr()
    monkeypatch.setattr(sys, "argv", ["glyphize", *arguments])
    glyphize.main()
    assert [p.name for p in run_dir.iterdir()] == [file_name]
    assert (run_dir / file_name).read_bytes() == expected
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 3 + len(HELP) and lines[3:] == HELP


def test_main_writes_the_image_at_the_current_time(monkeypatch, in_tmp, capsys):
    monkeypatch.setattr(sys, "argv", ["glyphize", "40.7", "-74.0"])
    before = time.time()
    glyphize.main()
    after = time.time()
    (written,) = in_tmp.iterdir()
    match = re.fullmatch(r"87G8P222\+22-(.+)\.svg", written.name)
    assert match and before <= float(match.group(1)) <= after
    assert written.read_text(encoding="utf-8").endswith("</svg>")
    assert len(capsys.readouterr().out.splitlines()) == 3  # the drawing's lines only


# The installed command.

def installed_command():
    script = Path(sys.executable).with_name("glyphize")
    if not script.exists():
        message = "the glyphize command is not installed next to %s" % sys.executable
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return script


@pytest.mark.parametrize(
    "arguments, file_name",
    [
        (("40.7", "-74.0", "120"), "87G8P222+22-120.0.svg"),
        (("40.7", "-74.0", "120", "Jane", "Doe"), "Doe_Jane.svg"),
    ],
    ids=["coordinate mode", "name mode"],
)
def test_installed_command(monkeypatch, tmp_path, capsys, arguments, file_name):
    script = installed_command()
    here, there = tmp_path / "in-process", tmp_path / "command"
    here.mkdir()
    there.mkdir()
    monkeypatch.chdir(here)
    monkeypatch.setattr(sys, "argv", ["glyphize", *arguments])
    capsys.readouterr()
    glyphize.main()
    expected_out = capsys.readouterr().out

    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    done = subprocess.run([str(script), *arguments], cwd=str(there), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == expected_out
    assert done.stdout.splitlines()[-len(HELP):] == HELP
    assert [p.name for p in there.iterdir()] == [file_name]
    assert (there / file_name).read_bytes() == (here / file_name).read_bytes()
