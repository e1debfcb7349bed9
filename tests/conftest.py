"""Shared fixtures: recording stand-ins for the packages the module calls.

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


@pytest.fixture
def canvas():
    return FakeCanvas()
