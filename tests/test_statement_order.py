"""Look-ups that follow a plain reading of the statements: the function
before its arguments in `swe.julday(tmp.tm_year, ...)` and in
`nameToPlusCode(sys.argv[4])`, and slice objects for `plusCode[4:]` and
`plusCode[0:4]`."""
import sys

import pytest

import glyphize


class Stop(Exception):
    """Ends a call once the part under test has run."""


class Moment:
    """A time.struct_time whose fields log their reads."""

    FIELDS = {"tm_year": 2001, "tm_mon": 2, "tm_mday": 3, "tm_hour": 4, "tm_min": 5, "tm_sec": 6}

    def __init__(self, log):
        self.log = log

    def __getattr__(self, name):
        if name not in self.FIELDS:
            raise AttributeError(name)
        self.log.append(name)
        return self.FIELDS[name]


class Clock:
    def __init__(self, log):
        self.log = log

    def gmtime(self, epoch):
        return Moment(self.log)


class Ephemeris:
    """swisseph whose look-ups are logged; julday logs its call and stops."""

    def __init__(self, log):
        self.log = log

    def __getattr__(self, name):
        self.log.append("swe." + name)

        def function(*args):
            self.log.append(("call", args))
            raise Stop

        return function


def test_julday_is_found_after_the_hours_and_before_the_date(monkeypatch, capsys):
    log = []
    monkeypatch.setattr(glyphize, "time", Clock(log))
    monkeypatch.setattr(glyphize, "swe", Ephemeris(log))
    with pytest.raises(Stop):
        glyphize.astroChart(0.0, 0.0, 0.0, None)
    assert log == ["tm_hour", "tm_min", "tm_sec", "swe.julday", "tm_year", "tm_mon", "tm_mday",
                   ("call", (2001, 2, 3, 4 + 5 / 60 + 6 / 3600, 1))]


class PlusCode(str):
    """A plus code whose subscripts are logged."""

    keys = []

    def __getitem__(self, key):
        self.keys.append(key)
        return str.__getitem__(self, key)


class Locator:
    def __init__(self, code):
        self.code = code

    def encode(self, lat, lon, length):
        return self.code


@pytest.fixture
def place_mode(monkeypatch):
    """main in coordinate mode, with drawSigil replaced by a logger."""
    drawn = []
    monkeypatch.setattr(sys, "argv", ["glyphize", "48.8584", "2.2945", "1700000000"])
    monkeypatch.setattr(glyphize, "drawSigil", lambda *args: drawn.append(args))
    return drawn


def test_the_plus_code_is_sliced_with_slice_objects(monkeypatch, place_mode):
    PlusCode.keys = []
    monkeypatch.setattr(glyphize, "olc", Locator(PlusCode("8FW4V75V+9R")))
    glyphize.main()
    assert PlusCode.keys == [slice(4, None, None), slice(0, 4, None)]
    assert place_mode[0][3:5] == ("V75V+9R", "8FW4")


def test_a_plus_code_that_is_no_sequence_is_not_subscriptable(monkeypatch, place_mode):
    monkeypatch.setattr(glyphize, "olc", Locator(12345))
    with pytest.raises(TypeError, match="^'int' object is not subscriptable$"):
        glyphize.main()
    assert place_mode == []


class Argv(list):
    """sys.argv whose reads are logged."""

    def __init__(self, items, log):
        super().__init__(items)
        self.log = log

    def __getitem__(self, index):
        self.log.append(index)
        return list.__getitem__(self, index)


def test_name_mode_looks_up_name_to_plus_code_before_reading_the_name(monkeypatch):
    log = []
    monkeypatch.setattr(sys, "argv", Argv(["glyphize", "1", "2", "3", "Jane", "Doe"], log))
    monkeypatch.delattr(glyphize, "nameToPlusCode")
    with pytest.raises(NameError, match="^name 'nameToPlusCode' is not defined$"):
        glyphize.main()
    assert log == [1, 2, 3]
