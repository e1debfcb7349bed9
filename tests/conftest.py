"""Shared fixtures: recording stand-ins for the packages the module calls.

One recorder logs, in order, every call made on the drawing package stand-in,
the objects it made, and the ephemeris stand-in.

The module looks `svg`, `swe`, `math`, `time` and `olc` up in its namespace at
each use, so binding a fake there with monkeypatch redirects every call.
"""
import itertools

import pytest

import glyphize


class Call:
    """One recorded call: who was called, the arguments and their kinds."""

    def __init__(self, target, receiver, args, kwargs):
        self.target = target
        self.receiver = receiver
        self.args = args
        self.kwargs = list(kwargs.items())  # in the order the caller gave them

    @property
    def kinds(self):
        return [type(a) for a in self.args]

    @property
    def keyword_names(self):
        return [name for name, _ in self.kwargs]

    def keyword(self, name):
        return dict(self.kwargs)[name]

    def __repr__(self):
        return "Call(%s, %r, %r)" % (self.target, self.args, self.kwargs)


class Recorder:
    """Logs every call made on a fake package and on the objects it made."""

    def __init__(self):
        self.calls = []
        self._serial = itertools.count()

    def record(self, target, receiver, args, kwargs):
        call = Call(target, receiver, args, kwargs)
        self.calls.append(call)
        return call

    def targets(self):
        return [c.target for c in self.calls]

    def named(self, target):
        return [c for c in self.calls if c.target == target]

    def next_serial(self):
        return next(self._serial)


class FakeObject:
    """An object made by a fake constructor; every method call is recorded."""

    def __init__(self, recorder, kind, args, kwargs):
        self._recorder = recorder
        self.kind = kind
        self.serial = recorder.next_serial()
        self.args = args
        self.kwargs = list(kwargs.items())

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def method(*args, **kwargs):
            self._recorder.record(self.kind + "." + name, self, args, kwargs)

        return method

    def calls(self, method=None):
        return [
            c
            for c in self._recorder.calls
            if c.receiver is self and (method is None or c.target == self.kind + "." + method)
        ]

    def __repr__(self):
        return "<fake %s #%d>" % (self.kind, self.serial)


class FakeSvg:
    """Stands in for drawSvg: each attribute is a recording constructor."""

    def __init__(self, recorder):
        self._recorder = recorder

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        recorder = self._recorder

        def construct(*args, **kwargs):
            made = FakeObject(recorder, name, args, kwargs)
            recorder.record("svg." + name, made, args, kwargs)
            return made

        return construct


class FakeCanvas:
    """A canvas that only keeps what is appended to it."""

    def __init__(self):
        self.appended = []

    def append(self, element):
        self.appended.append(element)


@pytest.fixture
def recorder():
    return Recorder()


@pytest.fixture
def fake_svg(monkeypatch, recorder):
    """Binds a recording drawSvg stand-in as glyphize.svg; yields the recorder."""
    monkeypatch.setattr(glyphize, "svg", FakeSvg(recorder))
    return recorder


class FakeSwe:
    """Records every call into the shared recorder and answers like swisseph.

    `answers` maps (function name, body number or None) to a replacement
    result, or to an exception instance to raise instead.
    """

    JD = 2460263.425925926
    DELTA = 0.0008005
    # Sun .. Saturn; 0.0 and 350.0 are the documented edge cases, 0.1 and 17.3
    # are longitudes where (x - 110) + 90 and x - 20 differ in the last bit.
    BODIES = [232.2741539, 0.0, 350.0, 0.1, 17.3, 38.9443045, 359.99]
    ASC = 64.3547521

    def __init__(self, recorder):
        self._recorder = recorder
        self.answers = {}

    @property
    def calls(self):
        """(function name, arguments) of each call made on this ephemeris."""
        return [(c.target[len("swe."):], c.args) for c in self._recorder.calls
                if c.receiver is self]

    def _answer(self, name, key, args, kwargs, default):
        self._recorder.record("swe." + name, self, args, kwargs)
        answer = self.answers.get((name, key), default)
        if isinstance(answer, BaseException):
            raise answer
        return answer

    def julday(self, *args, **kwargs):
        return self._answer("julday", None, args, kwargs, self.JD)

    def deltat(self, *args, **kwargs):
        return self._answer("deltat", None, args, kwargs, self.DELTA)

    def calc(self, *args, **kwargs):
        body = args[1] if len(args) > 1 else None
        longitude = self.BODIES[body] if isinstance(body, int) and 0 <= body < 7 else -1.0
        result = ((longitude, 1.25, 0.98, 1.01, 0.0, 0.0), 258)
        return self._answer("calc", body, args, kwargs, result)

    def houses_ex(self, *args, **kwargs):
        cusps = tuple(self.ASC + 30.5 * k for k in range(12))
        ascmc = (11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 17.0, 18.0)
        return self._answer("houses_ex", None, args, kwargs, (cusps, ascmc))


@pytest.fixture
def fake_swe(monkeypatch, fake_svg):
    """Binds the recording ephemeris as glyphize.swe, logging into fake_svg's recorder."""
    swe = FakeSwe(fake_svg)
    monkeypatch.setattr(glyphize, "swe", swe)
    return swe


@pytest.fixture
def canvas():
    return FakeCanvas()
