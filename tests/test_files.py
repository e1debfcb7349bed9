"""Files: the image is written once, as the last step. A failure at any step
before that leaves no new file behind and a file already at the path exactly
as it was (content, inode and modification time); a successful call leaves
one whole image at the path, whatever was there before.
"""
import os
import xml.etree.ElementTree as ElementTree

import drawSvg
import pytest
import swisseph
from openlocationcode import openlocationcode

import glyphize

LAT, LON, EPOCH = 40.7, -74.0, 1700000000.0
SQUARE, RADIAL = "P222+22", "87G8"
OLD_CONTENT = b"an older file that must survive\n" * 500
OLD_TIME = 1_000_000_000  # seconds; the old file's modification time
MISSING = object()


class Boom(Exception):
    """Raised by an injected failure."""


def fails(*args, **kwargs):
    raise Boom("injected")


class Target:
    """A path to draw to, empty or holding an older file, and the checks on it."""

    def __init__(self, directory, existing):
        self.directory = directory
        self.path = directory / "image.svg"
        self.existing = existing
        if existing:
            self.path.write_bytes(OLD_CONTENT)
            os.utime(self.path, ns=(OLD_TIME * 10**9, OLD_TIME * 10**9))
            self.inode = self.path.stat().st_ino
        self.before = sorted(os.listdir(directory))

    def assert_untouched(self):
        assert sorted(os.listdir(self.directory)) == self.before
        if self.existing:
            status = self.path.stat()
            assert self.path.read_bytes() == OLD_CONTENT
            assert (status.st_ino, status.st_mtime_ns) == (self.inode, OLD_TIME * 10**9)

    def assert_whole_image(self):
        assert sorted(os.listdir(self.directory)) == ["image.svg"]
        text = self.path.read_bytes()
        assert text.endswith(b"</svg>")
        drawn = [child.tag.rsplit("}", 1)[-1] for child in ElementTree.fromstring(text)
                 if not child.tag.endswith("defs")]
        assert drawn == ["circle"] * 9 + ["path"] * 2


@pytest.fixture(params=[False, True], ids=["no file", "existing file"])
def target(request, tmp_path):
    return Target(tmp_path, request.param)


def draw(target, lat=LAT, lon=LON, epoch=EPOCH, square=SQUARE, radial=RADIAL):
    return glyphize.drawSigil(lat, lon, epoch, square, radial, str(target.path))


class CountingSvg:
    """The real drawing package, with every call into it (the constructors and
    the methods of what they make) counted, and the call numbered `fail_at`
    failing before it reaches the package. saveSvg is passed through uncounted."""

    def __init__(self, fail_at=None):
        self.fail_at = fail_at
        self.steps = []

    def step(self, what):
        self.steps.append(what)
        if len(self.steps) == self.fail_at:
            raise Boom(what)

    def __getattr__(self, name):
        made = getattr(drawSvg, name)

        def construct(*args, **kwargs):
            self.step("svg." + name)
            return Counted(self, made(*unwrapped(args), **unwrapped(kwargs)))

        return construct


class Counted:
    def __init__(self, svg, real):
        self._svg = svg
        self._real = real

    def __getattr__(self, name):
        attribute = getattr(self._real, name)

        def method(*args, **kwargs):
            if name != "saveSvg":
                self._svg.step(type(self._real).__name__ + "." + name)
            return attribute(*unwrapped(args), **unwrapped(kwargs))

        return method


def unwrapped(arguments):
    def real(value):
        if isinstance(value, Counted):
            return value._real
        if isinstance(value, list):
            return [real(item) for item in value]
        return value

    if isinstance(arguments, dict):
        return {name: real(value) for name, value in arguments.items()}
    return [real(value) for value in arguments]


def test_a_failing_drawing_call_at_any_step_leaves_no_file(tmp_path, monkeypatch):
    counting = CountingSvg()
    monkeypatch.setattr(glyphize, "svg", counting)
    (tmp_path / "clean").mkdir()
    clean = Target(tmp_path / "clean", False)
    draw(clean)
    clean.assert_whole_image()
    steps = counting.steps
    # The disc and gradients, eight arcs, and both sigils with their markers.
    assert steps.count("svg.ArcLine") == 8 and steps.count("svg.Path") == 2

    for fail_at, what in enumerate(steps, start=1):
        for existing in (False, True):
            directory = tmp_path / ("step-%02d-%d" % (fail_at, existing))
            directory.mkdir()
            target = Target(directory, existing)
            monkeypatch.setattr(glyphize, "svg", CountingSvg(fail_at))
            with pytest.raises(Boom):
                draw(target)
            target.assert_untouched()


class FailingSwe:
    """The real ephemeris, with one of its four functions failing."""

    def __init__(self, failing):
        self.failing = failing

    def __getattr__(self, name):
        if name == self.failing:
            return fails
        return getattr(swisseph, name)


@pytest.mark.parametrize("name, replacement", [
    ("svg", MISSING),
    ("svg", None),
    ("astroChart", fails),
    ("radialSigil", fails),
    ("magicSquareSigil", fails),
    ("astroChart", MISSING),
    ("magicSquareSigil", MISSING),
    ("swe", MISSING),
    ("swe", FailingSwe("julday")),
    ("swe", FailingSwe("deltat")),
    ("swe", FailingSwe("calc")),
    ("swe", FailingSwe("houses_ex")),
    ("time", MISSING),
    ("math", MISSING),
], ids=["no svg", "svg None", "failing chart", "failing radial", "failing square",
        "no astroChart", "no magicSquareSigil", "no swe", "julday", "deltat", "calc",
        "houses_ex", "no time", "no math"])
def test_a_failing_module_name_leaves_no_file(target, monkeypatch, name, replacement):
    if replacement is MISSING:
        monkeypatch.delattr(glyphize, name)
    else:
        monkeypatch.setattr(glyphize, name, replacement)
    with pytest.raises(Exception) as raised:
        draw(target)
    assert not isinstance(raised.value, SystemError)
    target.assert_untouched()


@pytest.mark.parametrize("changes, error", [
    ({"lat": 80.0}, swisseph.Error),  # no Placidus houses inside the polar circle
    ({"epoch": 1e15}, swisseph.Error),  # outside the ephemeris
    ({"epoch": "noon"}, TypeError),
    ({"epoch": float("nan")}, ValueError),
    ({"square": "P222+2a"}, KeyError),
    ({"square": "8FVC0000+"}, KeyError),  # a plus code's padding
    ({"radial": "87g8"}, ValueError),
    ({"radial": None}, AttributeError),
], ids=["polar", "far future", "text epoch", "nan epoch", "square", "square padding", "radial",
        "no text"])
def test_a_failure_of_the_real_packages_leaves_no_file(target, changes, error):
    with pytest.raises(error):
        draw(target, **changes)
    target.assert_untouched()


def test_success_replaces_an_existing_file_whole(tmp_path):
    target = Target(tmp_path, True)
    draw(target)
    target.assert_whole_image()
    assert target.path.stat().st_size < len(OLD_CONTENT)  # nothing of the old tail is left


@pytest.mark.parametrize("argv, names", [
    (["80.0", "10.0", "1700000000"], {}),
    (["80.0", "10.0"], {}),
    (["40.7", "-74.0", "1700000000"], {"radialSigil": fails}),
    (["40.7", "-74.0"], {"svg": MISSING}),
    (["40.7", "-74.0", "1e15"], {}),
    (["40.7", "-74.0", "1700000000", "Jane", "O'Brien"], {}),
    (["40.7", "-74.0", "1700000000", "Jane", "Doe"], {"astroChart": fails}),
    (["80.0", "10.0", "1700000000", "Jane", "Doe"], {}),
], ids=["polar", "polar now", "failing sigil", "no svg", "far future", "apostrophe",
        "failing chart", "polar names"])
def test_a_failing_command_line_leaves_no_file(tmp_path, monkeypatch, capsys, argv, names):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr("sys.argv", ["glyphize"] + argv)
    for name, value in names.items():
        if value is MISSING:
            monkeypatch.delattr(glyphize, name)
        else:
            monkeypatch.setattr(glyphize, name, value)
    # Where the name of the file is known before the run, a file is there already.
    lat, lon = float(argv[0]), float(argv[1])
    if len(argv) == 3:
        existing = "%s-%s.svg" % (openlocationcode.encode(lat, lon, 10), float(argv[2]))
    elif len(argv) == 5:
        existing = "%s_%s.svg" % (argv[4], argv[3])
    else:
        existing = None
    if existing:
        (tmp_path / existing).write_bytes(OLD_CONTENT)
    with pytest.raises(Exception) as raised:
        glyphize.main()
    assert not isinstance(raised.value, SystemError)
    assert os.listdir(tmp_path) == ([existing] if existing else [])
    if existing:
        assert (tmp_path / existing).read_bytes() == OLD_CONTENT
    assert "Please provide arguments" not in capsys.readouterr().out
