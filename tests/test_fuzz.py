"""Property tests: every function, driven with arbitrary input, either does
what it should or raises an ordinary Python exception, never SystemError and
never a crash.

Each generated call runs twice under the same stand-ins for everything the
module reaches through its namespace: once through the module, once through
a plain-Python model of the six functions written from their documented
behaviour. Both runs must make the same calls on the stand-ins, in the same
order and with the same arguments, and end the same way (the same result, or
the same exception with the same arguments). The stand-ins are cheap, so a
run at GLYPHIZE_TEST_SCALE=1 makes well over 100,000 generated calls; plain
pytest makes a small share of them (see support/scale.py).

A few examples at the end use the real drawing package and ephemeris.
"""
import collections
import math
import os
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import glyphize
from support import plain_glyphize
from support.c_call import call_with_keywords
from support.scale import scaled

ALPHABET = "23456789CFGHJMPQRVWX"
FUNCTIONS = ("astroChart", "magicSquareSigil", "radialSigil", "nameToPlusCode", "drawSigil", "main")
REAL = {name: getattr(glyphize, name) for name in FUNCTIONS}
# Every module-level name a function may look up.
NAMES = ("sys", "time", "math", "swe", "svg", "olc", "print") + FUNCTIONS

MISSING = object()  # a name deleted from the namespace
CANVAS = object()  # stands for the run's own canvas stand-in

CALLS = collections.Counter()  # generated calls made through the module, by function


def fuzz(examples):
    return settings(
        max_examples=scaled(examples, least=5),
        deadline=None,
        database=None,
        suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                               HealthCheck.filter_too_much],
    )


@pytest.fixture(scope="module", autouse=True)
def report_calls():
    yield
    total = sum(CALLS.values())
    by_function = ", ".join("%s %d" % item for item in sorted(CALLS.items()))
    print("\nfuzz: %d generated calls through the module (%s)" % (total, by_function))


# --- Odd objects -------------------------------------------------------------


class Boom(Exception):
    """Raised on purpose by a stand-in or an odd object."""


class Halt(BaseException):
    """Raised on purpose, and not an Exception: the module must pass it on too."""


RAISED = (Boom, KeyError, TypeError, ValueError, MemoryError, Halt)


def act(behaviour, default, *args):
    kind, value = behaviour
    if kind == "same":
        return default(*args)
    if kind == "return":
        return value
    raise value("odd")


class OddText(str):
    """A text whose upper and replace do as they are told."""

    def __new__(cls, text, upper, replace):
        self = str.__new__(cls, text)
        self.upper_behaviour = upper
        self.replace_behaviour = replace
        return self

    def upper(self):
        return act(self.upper_behaviour, str.upper, self)

    def replace(self, *args):
        return act(self.replace_behaviour, str.replace, self, *args)

    def __repr__(self):
        return "OddText(%s, upper=%r, replace=%r)" % (
            str.__repr__(self), self.upper_behaviour, self.replace_behaviour)


class KeyText(str):
    """A keyword name of a str subclass that claims to equal everything."""

    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


class Chameleon:
    """Not a text, but equal to one alphabet character and hashed like it."""

    def __init__(self, char):
        self.char = char

    def __eq__(self, other):
        return other == self.char

    def __hash__(self):
        return hash(self.char)

    def __repr__(self):
        return "Chameleon(%r)" % self.char


class Prickly:
    """Raises on comparison and on hashing."""

    def __eq__(self, other):
        raise Boom("eq")

    def __hash__(self):
        raise Boom("hash")

    def __repr__(self):
        return "Prickly()"


class Stutter:
    """Iterates over its items, then raises."""

    def __init__(self, items):
        self.items = items

    def __iter__(self):
        yield from self.items
        raise Boom("iteration")

    def __repr__(self):
        return "Stutter(%r)" % (self.items,)


any_char = st.integers(0, 0x10FFFF).map(chr)  # surrogates included
name_chars = st.one_of(
    st.sampled_from("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
    st.sampled_from(" \t\u00a0-'.,01ßŉﬃǰΐİıſ"),
    any_char,
)
code_chars = st.one_of(
    st.sampled_from(ALPHABET), st.sampled_from(ALPHABET), st.sampled_from(ALPHABET),
    st.just("+"),
    st.sampled_from("01aeiouAEIOU cfx\t"),
    any_char,
)
names = st.text(alphabet=name_chars, max_size=24)
codes = st.text(alphabet=code_chars, max_size=14)
valid_codes = st.text(alphabet=ALPHABET + "+", max_size=12)


def behaviours(children):
    return st.one_of(
        st.just(("same", None)),
        st.tuples(st.just("return"), children),
        st.tuples(st.just("raise"), st.sampled_from(RAISED)),
    )


simple_objects = st.one_of(
    st.none(),
    st.integers(),
    st.floats(),
    st.binary(max_size=4),
    codes,
    names,
    st.builds(Chameleon, st.sampled_from(ALPHABET)),
    st.builds(Prickly),
    st.builds(object),
)


def extend(children):
    return st.one_of(
        st.lists(children, max_size=4),
        st.tuples(children, children),
        st.builds(OddText, st.one_of(codes, names), behaviours(children), behaviours(children)),
        st.builds(Stutter, st.lists(children, max_size=3)),
    )


odd_objects = st.recursive(simple_objects, extend, max_leaves=5)


def texts_or_odd(text_strategy):
    return st.one_of(text_strategy, text_strategy, text_strategy, odd_objects)


sane_numbers = st.one_of(st.floats(-90, 90), st.floats(-1e10, 1e10), st.integers(-2**40, 2**40))
numbers = st.one_of(
    sane_numbers, sane_numbers, sane_numbers, sane_numbers,
    st.floats(),
    st.integers(),
    st.sampled_from([0, 0.0, -0.0, 1e15, -1e15, 2**63, float("nan"), float("inf")]),
)
numbers_or_odd = st.one_of(numbers, numbers, numbers, numbers, numbers, odd_objects)


# --- The stand-ins -------------------------------------------------------------


def canon(value, depth=0):
    """What a log keeps of an argument: plain values by kind and text, the
    stand-ins' objects by serial, containers by content, the rest by identity."""
    kind = type(value)
    if value is None or kind in (bool, int, float, str, bytes):
        return (kind.__name__, repr(value))
    if kind is Element:
        return ("element", value.serial)
    if kind in (list, tuple) and depth < 4:
        return (kind.__name__, tuple(canon(item, depth + 1) for item in value))
    return ("object", id(value))


class Element:
    """An object made by the drawing stand-in; every method call is logged."""

    __slots__ = ("env", "serial")

    def __init__(self, env):
        self.env = env
        self.serial = env.next_serial()

    def append(self, *args, **kwargs):
        self.env.event("append", self, args, kwargs)

    def M(self, *args, **kwargs):
        self.env.event("M", self, args, kwargs)

    def l(self, *args, **kwargs):  # noqa: E743 - the drawing package's name
        self.env.event("l", self, args, kwargs)

    def addStop(self, *args, **kwargs):
        self.env.event("addStop", self, args, kwargs)

    def saveSvg(self, *args, **kwargs):
        self.env.event("saveSvg", self, args, kwargs)

    def __repr__(self):
        return "<element %d>" % self.serial


def _constructor(kind):
    def construct(self, *args, **kwargs):
        self.env.event("svg." + kind, None, args, kwargs)
        return Element(self.env)

    return construct


class FakeSvg:
    def __init__(self, env):
        self.env = env

    Drawing = _constructor("Drawing")
    RadialGradient = _constructor("RadialGradient")
    Circle = _constructor("Circle")
    Line = _constructor("Line")
    Marker = _constructor("Marker")
    Path = _constructor("Path")
    ArcLine = _constructor("ArcLine")


class FakeSwe:
    def __init__(self, env, answers):
        self.env = env
        self.answers = answers

    def _answer(self, name, args):
        self.env.event("swe." + name, None, args, {})
        return self.answers[name]

    def julday(self, *args):
        return self._answer("julday", args)

    def deltat(self, *args):
        return self._answer("deltat", args)

    def calc(self, *args):
        return self._answer("calc", args)

    def houses_ex(self, *args):
        return self._answer("houses_ex", args)


class FakeTime:
    """time.time gives a fixed moment; time.gmtime is the host's own."""

    def __init__(self, env, now):
        self.env = env
        self.now = now

    def time(self, *args):
        self.env.event("time.time", None, args, {})
        return self.now

    def gmtime(self, *args):
        self.env.event("time.gmtime", None, args, {})
        return time.gmtime(*args)


class FakeOlc:
    def __init__(self, env, code):
        self.env = env
        self.code = code

    def encode(self, *args, **kwargs):
        self.env.event("olc.encode", None, args, kwargs)
        return self.code


class FakeSys:
    def __init__(self, argv):
        self.argv = argv


class Stand:
    """Stands in for a module function or for print: logs, then answers or raises."""

    def __init__(self, env, name, raises):
        self.env = env
        self.name = name
        self.raises = raises

    def __call__(self, *args, **kwargs):
        self.env.event(self.name, None, args, kwargs)
        if self.raises:
            raise Boom(self.name)


class Meddler(Stand):
    """Stands in for print, and changes the list of a ('glyphizing', [...])
    line it is handed: empties it, or adds a character outside the alphabet."""

    def __init__(self, env, name, how):
        super().__init__(env, name, raises=False)
        self.how = how

    def __call__(self, *args, **kwargs):
        super().__call__(*args, **kwargs)
        line = args[0] if args else None
        if type(line) is tuple and len(line) == 2 and type(line[1]) is list:
            if self.how == "empty":
                line[1].clear()
            else:
                line[1].append("o")


class Env:
    """One configuration of stand-ins, used afresh by each run of a call.

    `bindings` maps a namespace name to "fake", "missing", "real" (the
    module's own function, or the model's), "raise" (a stand-in that raises)
    or "host" (the host's own module). `fail_at` makes the stand-ins raise
    Boom at that step of a run.
    """

    def __init__(self, bindings, fail_at=None, swe=None, now=1.7e9, code="8FVC9G8F+6X",
                 argv=()):
        self.bindings = dict(bindings)
        self.fail_at = fail_at
        self.swe_answers = swe or SWE_ANSWERS
        self.now = now
        self.code = code
        self.argv = list(argv)
        self._module_namespace = None
        self._model = None
        self.reset()

    @property
    def module_namespace(self):
        if self._module_namespace is None:
            self._module_namespace = self.values(None)
        return self._module_namespace

    @property
    def model(self):
        if self._model is None:
            self._model = Model(self)
        return self._model

    def reset(self):
        self.log = []
        self.steps = 0
        self.serials = 0

    def next_serial(self):
        self.serials += 1
        return self.serials

    def event(self, target, receiver, args, kwargs):
        self.steps += 1
        self.log.append((target, canon(receiver), canon(tuple(args)),
                         tuple((name, canon(value)) for name, value in kwargs.items())))
        if self.steps == self.fail_at:
            raise Boom("step %d" % self.steps)

    def values(self, own=None):
        """The namespace for one run: name -> object, or MISSING. "real" names
        are bound to `own[name]`, or to the module's function."""
        made = {}
        for name, how in self.bindings.items():
            if how == "missing":
                made[name] = MISSING
            elif how == "real":
                made[name] = own[name] if own is not None else REAL[name]
            elif how == "raise":
                made[name] = Stand(self, name, raises=True)
            elif how in ("empty", "extend"):
                made[name] = Meddler(self, name, how)
            elif how == "host":
                made[name] = {"math": math, "time": time}[name]
            elif name == "svg":
                made[name] = FakeSvg(self)
            elif name == "swe":
                made[name] = FakeSwe(self, self.swe_answers)
            elif name == "time":
                made[name] = FakeTime(self, self.now)
            elif name == "olc":
                made[name] = FakeOlc(self, self.code)
            elif name == "sys":
                made[name] = FakeSys(self.argv)
            else:
                made[name] = Stand(self, name, raises=False)
        return made


SWE_ANSWERS = {
    "julday": 2460263.4259,
    "deltat": 0.0008,
    "calc": ((232.27, 0.0, 0.98, 1.01, 0.0, 0.0), 258),
    "houses_ex": ((64.35,) + (0.0,) * 11, (64.35,) * 8),
}

BASE_BINDINGS = {
    "sys": "fake", "time": "fake", "math": "host", "swe": "fake", "svg": "fake",
    "olc": "fake", "print": "fake", "astroChart": "real", "magicSquareSigil": "real",
    "radialSigil": "real", "nameToPlusCode": "real", "drawSigil": "real", "main": "real",
}


# --- The model -------------------------------------------------------------------


# Built-ins of another module with the calling forms of nameToPlusCode (one
# object) and main (no arguments), whose errors the host words for both.
HOST_CHECKED = {
    "nameToPlusCode": ("math", "sqrt", math.sqrt),
    "main": ("time", "time", time.time),
}


def host_binding_error(name, args, kwargs):
    """The host's own error for a call of a built-in of the same calling form."""
    module, function, callable_ = HOST_CHECKED[name]
    try:
        call(callable_, args, kwargs)
    except TypeError as error:
        text = str(error)
    else:
        raise AssertionError("%s accepted %r %r" % (function, args, kwargs))
    qualified = "%s.%s()" % (module, function)
    if qualified in text:  # the host names the function with its module
        return TypeError(text.replace(qualified, "glyphize.%s()" % name))
    return TypeError(text.replace(function + "()", name + "()"))


def host_checked_call(name, args, kwargs):
    """Whether the host, not the module, refuses this call's arguments."""
    return name in HOST_CHECKED and bool(kwargs or len(args) != (name == "nameToPlusCode"))


def bind(name, plain, args, kwargs):
    """Binds a call as the module's four keyword functions bind it, to the
    parameters and defaults of the plain function `plain`."""
    code = plain.__code__
    parameters = code.co_varnames[:code.co_argcount]
    defaults = plain.__defaults__ or ()
    count = len(parameters)
    required = count - len(defaults)

    def count_error(given):
        few = given < required
        word = "exactly" if required == count else "at least" if few else "at most"
        expected = required if few else count
        return TypeError("%s() takes %s %d positional argument%s (%d given)"
                         % (name, word, expected, "" if expected == 1 else "s", given))

    keywords = list(kwargs.items())
    if len(args) > count or (not keywords and len(args) < required):
        raise count_error(len(args))

    def names_parameter(key, parameter):
        return isinstance(key, str) and str.__eq__(str.__str__(key), parameter)

    bound = list(args)
    used = set()
    for i in range(len(args), count):
        for k, (key, value) in enumerate(keywords):
            if k not in used and names_parameter(key, parameters[i]):
                used.add(k)
                bound.append(value)
                break
        else:
            if i < required:
                raise count_error(i)
            bound.append(defaults[i - required])
    for k, (key, _) in enumerate(keywords):
        if k in used:
            continue
        if not isinstance(key, str):
            raise TypeError("%s() keywords must be strings" % name)
        text = str.__str__(key)
        if any(names_parameter(key, parameter) for parameter in parameters):
            raise TypeError("%s() got multiple values for keyword argument '%s'" % (name, text))
        raise TypeError("%s() got an unexpected keyword argument '%s'" % (name, text))
    return bound


class Model:
    """The plain-Python model, made in a namespace of one env's stand-ins."""

    def __init__(self, env):
        self.namespace = {}
        self.own = plain_glyphize.functions_in(self.namespace)
        for name, value in env.values(self.own).items():
            if value is not MISSING:
                self.namespace[name] = value

    def call(self, function, args, kwargs):
        """Calls the model's function, binding the arguments as the module does."""
        plain = self.own[function]
        if function in HOST_CHECKED:
            if host_checked_call(function, args, kwargs):
                raise host_binding_error(function, args, kwargs)
            return plain(*args)
        return plain(*bind(function, plain, args, kwargs))


# --- Running a call both ways ----------------------------------------------------


def resolve(value, canvas):
    return canvas if value is CANVAS else value


def outcome_of(run):
    try:
        return ("returned", canon(run())), None
    except (Exception, Halt) as error:  # every exception is an outcome to compare
        return ("raised", type(error), canon(error.args)), error


def traceback_names(error):
    names = []
    entry = error.__traceback__
    while entry is not None:
        names.append(entry.tb_frame.f_code.co_name)
        entry = entry.tb_next
    return names


def call(function, args, kwargs):
    """function(*args, **kwargs), with keyword names that need not be texts
    handed to the function's own binder on every version of the host."""
    if all(type(key) is str for key in kwargs):
        return function(*args, **kwargs)
    return call_with_keywords(function, args, list(kwargs.items()))


def run_module(env, function, args, kwargs):
    """One call through the module, with the env's stand-ins in its namespace."""
    namespace = vars(glyphize)
    env.reset()
    canvas = Element(env)
    args = [resolve(a, canvas) for a in args]
    kwargs = {k: resolve(v, canvas) for k, v in kwargs.items()}
    saved = {name: namespace.get(name, MISSING) for name in NAMES}
    try:
        for name, value in env.module_namespace.items():
            if value is MISSING:
                namespace.pop(name, None)
            else:
                namespace[name] = value
        outcome, error = outcome_of(lambda: call(REAL[function], args, kwargs))
    finally:
        for name, value in saved.items():
            if value is MISSING:
                namespace.pop(name, None)
            else:
                namespace[name] = value
    CALLS[function] += 1
    return outcome, error, env.log


def run_model(env, function, args, kwargs):
    env.reset()
    canvas = Element(env)
    # Bound as the module binds, not by Python, which would compare odd
    # keyword names with the model's parameter names.
    outcome, _ = outcome_of(lambda: env.model.call(
        function, [resolve(a, canvas) for a in args],
        {k: resolve(v, canvas) for k, v in kwargs.items()}))
    return outcome, env.log


def compare(env, function, args, kwargs):
    """Runs one call through the module and through the model; they must agree.
    Returns the number of steps the call made on the stand-ins."""
    module_outcome, module_error, module_log = run_module(env, function, args, kwargs)
    model_outcome, model_log = run_model(env, function, args, kwargs)
    context = "%s(*%r, **%r) under %r failing at %r" % (
        function, args, kwargs, env.bindings, env.fail_at)
    if module_error is not None:
        assert not isinstance(module_error, SystemError), context
        if not host_checked_call(function, args, kwargs):
            assert "glyphize." + function in traceback_names(module_error), context
    assert module_outcome == model_outcome, (context, module_log, model_log)
    assert module_log == model_log, context
    return len(model_log)


def check_call(env, function, args, kwargs=None, sweep=False):
    """Compares one call; with `sweep`, then repeats it with the stand-ins
    failing at each step the call made, one step per run, so that every call
    into the drawing package, the ephemeris and the other stand-ins fails once."""
    kwargs = kwargs or {}
    if not sweep:
        compare(env, function, args, kwargs)
        return
    generated = env.fail_at
    env.fail_at = None
    try:
        steps = compare(env, function, args, kwargs)
        for fail_at in range(1, steps + 1):
            env.fail_at = fail_at
            compare(env, function, args, kwargs)
    finally:
        env.fail_at = generated


# --- Strategies for calls ----------------------------------------------------------


def odd_keys():
    keys = [names, st.builds(KeyText, st.sampled_from(["plusCode", "lat", "x"]))]
    keys += [st.integers(-3, 3), st.none(), st.binary(max_size=2), st.just(1.5)]
    return st.one_of(*keys)


@st.composite
def call_makers(draw, parameters, values):
    """Makes calls from a few values drawn for each parameter, assembled by a
    random source that Hypothesis seeds: some arguments by position, the rest
    by keyword in any order, sometimes one left out, one too many, or a stray
    keyword."""
    pools = [draw(st.lists(strategy, min_size=1, max_size=4)) for strategy in values]
    strays = draw(st.lists(odd_objects, min_size=1, max_size=3))
    keys = list(parameters) + draw(st.lists(odd_keys(), min_size=1, max_size=3))
    rnd = draw(st.randoms(use_true_random=True))

    def make():
        given = [rnd.choice(pool) for pool in pools]
        positional = rnd.randint(0, len(parameters))
        args = given[:positional]
        if rnd.random() < 0.1:
            args.append(rnd.choice(strays))
        keyed = [(parameters[i], given[i]) for i in range(positional, len(parameters))]
        if keyed and rnd.random() < 0.1:
            del keyed[rnd.randrange(len(keyed))]
        rnd.shuffle(keyed)
        if rnd.random() < 0.1:
            keyed.insert(rnd.randint(0, len(keyed)), (rnd.choice(keys), rnd.choice(strays)))
        kwargs = {}
        for key, value in keyed:
            kwargs.setdefault(key, value)
        return tuple(args), kwargs

    return make


canvases = st.one_of(st.just(CANVAS), st.just(CANVAS), st.just(CANVAS), odd_objects)
colour_values = st.one_of(st.sampled_from(["white", "red", "#d17b0a"]), odd_objects)
colour_lists = st.one_of(
    st.lists(colour_values, min_size=8, max_size=10),
    st.lists(colour_values, max_size=8),
    st.text(max_size=10),
    odd_objects,
)

MAKERS = {
    "magicSquareSigil": call_makers(("plusCode", "canvas", "color"),
                                    (texts_or_odd(codes), canvases, colour_values)),
    "radialSigil": call_makers(("plusCode", "canvas", "color"),
                               (texts_or_odd(codes), canvases, colour_values)),
    "astroChart": call_makers(("lat", "lon", "epoch", "canvas", "colors"),
                              (numbers_or_odd, numbers_or_odd, numbers_or_odd, canvases,
                               colour_lists)),
    "drawSigil": call_makers(
        ("lat", "lon", "epoch", "squareGlyphize", "radialGlyphize", "fileName"),
        (numbers_or_odd, numbers_or_odd, numbers_or_odd, texts_or_odd(valid_codes),
         texts_or_odd(valid_codes), texts_or_odd(names))),
}


def bindings(varied):
    """Namespace bindings: the base ones with some of `varied` changed."""
    return st.fixed_dictionaries(
        {name: st.sampled_from(choices) for name, choices in varied.items()}
    ).map(lambda changed: {**BASE_BINDINGS, **changed})


def envs(varied, **extra):
    return st.builds(Env, bindings(varied), **extra)


SIGIL_NAMES = {"svg": ["fake"] * 8 + ["missing"], "math": ["host"] * 8 + ["missing"],
               "print": ["fake"] * 8 + ["empty", "extend"]}


def mostly(usual, *others):
    return st.one_of(*([st.just(usual)] * 6), *others)


swe_answers = st.fixed_dictionaries({
    "julday": mostly(2460263.4259, st.floats(), odd_objects),
    "deltat": mostly(0.0008, st.floats(), odd_objects),
    "calc": mostly(SWE_ANSWERS["calc"], st.tuples(st.tuples(st.floats()), st.integers()),
                   odd_objects),
    "houses_ex": mostly(SWE_ANSWERS["houses_ex"], st.tuples(st.tuples(st.floats()), st.tuples()),
                        odd_objects),
})


# --- The properties ------------------------------------------------------------------


def prefixes(value):
    """A plain text and each of its prefixes; any other object alone."""
    if type(value) is str:
        return [value[:k] for k in range(len(value) + 1)]
    return [value]


@fuzz(250)
@given(st.lists(texts_or_odd(names), min_size=3, max_size=20))
def test_name_to_plus_code_agrees_with_model(given_names):
    env = Env(BASE_BINDINGS)
    for name in given_names:
        for prefix in prefixes(name):
            check_call(env, "nameToPlusCode", (prefix,))
        if type(name) is str:
            # A str subclass takes the path for texts of other types.
            check_call(env, "nameToPlusCode", (OddText(name, ("same", None), ("same", None)),))


@fuzz(60)
@given(st.lists(st.tuples(st.lists(odd_objects, max_size=3),
                          st.dictionaries(odd_keys(), odd_objects, max_size=2)),
                min_size=1, max_size=10))
def test_host_checked_calls_agree_with_model(calls):
    env = Env(BASE_BINDINGS, argv=["glyphize"])
    for args, kwargs in calls:
        check_call(env, "nameToPlusCode", tuple(args), kwargs)
        check_call(env, "main", tuple(args), kwargs)


def code_prefixes(args, kwargs):
    """The call, and the same call with each prefix of a plain-text plusCode."""
    if args:
        return [((prefix,) + tuple(args[1:]), kwargs) for prefix in prefixes(args[0])]
    if "plusCode" in kwargs:
        return [(args, {**kwargs, "plusCode": prefix}) for prefix in prefixes(kwargs["plusCode"])]
    return [(args, kwargs)]


@pytest.mark.parametrize("function", ["astroChart", "magicSquareSigil", "radialSigil",
                                      "drawSigil", "nameToPlusCode", "main"])
def test_many_arguments_are_refused(function):
    env = Env(BASE_BINDINGS)
    many = {"k%d" % i: i for i in range(300)}
    check_call(env, function, tuple(range(300)))
    check_call(env, function, ("2", CANVAS), many)
    check_call(env, function, (), many)
    check_call(env, function, tuple(range(300)), many)


@pytest.mark.parametrize("function", ["magicSquareSigil", "radialSigil"])
@fuzz(160)
@given(data=st.data())
def test_sigils_agree_with_model(function, data):
    env = data.draw(envs(SIGIL_NAMES))
    make = data.draw(MAKERS[function])
    for args, kwargs in (make() for _ in range(8)):
        for code_args, code_kwargs in code_prefixes(args, kwargs):
            check_call(env, function, code_args, code_kwargs, sweep=True)


@fuzz(200)
@given(data=st.data())
def test_astro_chart_agrees_with_model(data):
    env = data.draw(envs({"svg": ["fake"] * 6 + ["missing"], "swe": ["fake"] * 6 + ["missing"],
                          "time": ["fake"] * 6 + ["missing"]}, swe=swe_answers))
    make = data.draw(MAKERS["astroChart"])
    for args, kwargs in (make() for _ in range(8)):
        check_call(env, "astroChart", args, kwargs, sweep=True)
        colors = kwargs.get("colors", args[4] if len(args) > 4 else None)
        if type(colors) is list and len(colors) >= 8:
            # Each shorter list fails at another arc.
            for length in range(8):
                shorter = dict(kwargs, colors=colors[:length]) if "colors" in kwargs else kwargs
                shorter_args = args[:4] + (colors[:length],) + args[5:] if len(args) > 4 else args
                check_call(env, "astroChart", shorter_args, shorter)


@fuzz(130)
@given(data=st.data())
def test_draw_sigil_agrees_with_model(data):
    functions = ["real"] * 3 + ["fake", "raise", "missing"]
    env = data.draw(envs({"svg": ["fake"] * 8 + ["missing"], "astroChart": functions,
                          "radialSigil": functions, "magicSquareSigil": functions,
                          "math": ["host"] * 8 + ["missing"]}))
    make = data.draw(MAKERS["drawSigil"])
    for args, kwargs in (make() for _ in range(6)):
        check_call(env, "drawSigil", args, kwargs, sweep=True)


def float_texts():
    return st.one_of(
        st.floats(-90, 90).map(repr),
        st.floats().map(repr),
        st.integers(-10**7, 10**7).map(str),
        st.sampled_from(["120", "1.2e2", " 40.7 ", "-74.0", "1_000", "inf", "-inf", "nan",
                         "1e400", "2e6", "abc", "", "4O.7", "0x10", "١٢٣"]),
    )


argv_entries = st.one_of(float_texts(), float_texts(), float_texts(), names, odd_objects)


@fuzz(500)
@given(data=st.data())
def test_main_agrees_with_model(data):
    env = data.draw(st.builds(
        Env,
        bindings({"drawSigil": ["fake"] * 5 + ["raise", "real"],
                  "nameToPlusCode": ["real"] * 5 + ["fake", "raise", "missing"],
                  "olc": ["fake"] * 8 + ["missing"], "time": ["fake"] * 8 + ["missing"],
                  "sys": ["fake"] * 12 + ["missing"]}),
        now=st.one_of(st.just(1.7e9), st.floats(), odd_objects),
        code=st.one_of(st.just("8FVC9G8F+6X"), codes, odd_objects.filter(subscriptable)),
    ))
    for argv in data.draw(st.lists(st.lists(argv_entries, max_size=8), min_size=1, max_size=3)):
        for length in range(len(argv) + 1):  # each mode the entries reach
            env.argv[:] = argv[:length]
            check_call(env, "main", (), sweep=True)


def subscriptable(value):
    return hasattr(type(value), "__getitem__")


# Pending: the command line still takes `plusCode[4:]` as a sequence slice,
# whose error for an object without items the host words "unsliceable"; the
# plain statement subscripts it. Once the module subscripts too, drop this
# mark and the `subscriptable` filter above.
@pytest.mark.xfail(strict=True, raises=AssertionError,
                   reason="the plus code is sliced, not subscripted, for now")
@pytest.mark.parametrize("code", [None, 7, 1.5, object(), Prickly(), Chameleon("2"),
                                  Stutter(["8"])], ids=lambda code: type(code).__name__)
def test_main_with_a_plus_code_without_items(code):
    env = Env(BASE_BINDINGS, code=code, argv=["glyphize", "40.7", "-74.0", "120"])
    check_call(env, "main", (), sweep=True)


# --- Calls that come back into the module ------------------------------------------


class Recurse(str):
    """A text whose method calls the module again, with itself, without end."""

    def upper(self):
        return glyphize.nameToPlusCode(self)

    def replace(self, *args):
        return glyphize.radialSigil(self, None)


@pytest.mark.parametrize("call", [
    lambda: glyphize.nameToPlusCode(Recurse("Jane")),
    lambda: glyphize.radialSigil(Recurse("8FVC"), None),
    lambda: glyphize.magicSquareSigil(Recurse("8FVC"), None),
], ids=["nameToPlusCode", "radialSigil", "magicSquareSigil"])
def test_endless_reentry_ends_in_recursion_error(call):
    with pytest.raises(RecursionError):
        call()


def test_endless_reentry_through_draw_sigil(monkeypatch):
    monkeypatch.setattr(glyphize, "print", lambda *args: None, raising=False)
    monkeypatch.setattr(glyphize, "astroChart",
                        lambda *args: glyphize.drawSigil(1.0, 2.0, 3.0, "2", "2", "x.svg"))
    with pytest.raises(RecursionError):
        glyphize.drawSigil(1.0, 2.0, 3.0, "2", "2", "x.svg")


def test_reentry_on_a_small_thread_stack(monkeypatch):
    """Deep re-entry on a thread with a small stack still ends in an exception."""
    results = []

    def run():
        try:
            glyphize.nameToPlusCode(Recurse("Jane"))
        except RecursionError as error:
            results.append(error)

    old = threading.stack_size(8 * 1024 * 1024)
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(old)
    assert len(results) == 1


# --- A few examples with the real packages -------------------------------------------


@fuzz(25)
@given(square=valid_codes, radial=valid_codes, lat=st.floats(-66, 66),
       lon=st.floats(-180, 180), epoch=st.integers(0, 4 * 10**9))
def test_real_packages_write_the_whole_image(square, radial, lat, lon, epoch):
    CALLS["drawSigil"] += 1
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "image.svg")
        assert glyphize.drawSigil(lat, lon, float(epoch), square, radial, path) is None
        root = ElementTree.parse(path).getroot()
    drawn = [child.tag.rsplit("}", 1)[-1] for child in root
             if not child.tag.endswith("defs")]
    assert drawn == ["circle"] * 9 + ["path"] * 2


@pytest.mark.parametrize("function", ["magicSquareSigil", "radialSigil"])
@fuzz(60)
@given(code=texts_or_odd(codes), color=colour_values)
def test_real_drawing_package_fails_where_the_model_does(function, code, color):
    import drawSvg

    CALLS[function] += 1
    drawing = drawSvg.Drawing(600, 600, origin="center")
    real, error = outcome_of(lambda: REAL[function](code, drawing, color))
    env = Env(BASE_BINDINGS)
    expected, _ = outcome_of(lambda: Model(env).call(function, (code, Element(env), color), {}))
    if error is not None:
        assert not isinstance(error, SystemError)
    assert real[:2] == expected[:2], (code, real, expected)
    assert len(drawing.elements) == (1 if real[0] == "returned" else 0)


# --- Texts still in the host's legacy form ----------------------------------------

# Before 3.12 a text made through the old Py_UNICODE calls stays in a legacy
# form until something asks for its canonical one; the module must not read
# it as if it were canonical. Each case runs in a child process, since
# reading such a text unprepared aborts a build with assertions.
LEGACY = r'''
import ctypes, sys
import glyphize
from support import plain_glyphize
from support.c_call import call_with_keywords
from support.scale import scaled

api = ctypes.pythonapi
api.PyUnicode_FromUnicode.restype = ctypes.py_object
api.PyUnicode_FromUnicode.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
api.PyUnicode_AsUnicode.restype = ctypes.c_void_p
api.PyUnicode_AsUnicode.argtypes = [ctypes.py_object]


def legacy(text):
    made = api.PyUnicode_FromUnicode(None, len(text))
    (ctypes.c_wchar * len(text)).from_address(api.PyUnicode_AsUnicode(made))[:] = text
    return made


class Upper(str):
    def replace(self, *args):
        return self.result()


class Name(str):
    def upper(self):
        upper = Upper("")
        upper.result = self.result
        return upper


class Code(str):
    def replace(self, *args):
        return self.result()


class Path:
    def M(self, *args):
        print("M", *args)

    def l(self, *args):
        print("l", *args)


class Svg:
    def __getattr__(self, name):
        return lambda *args, **kwargs: Path() if name == "Path" else Canvas()


class Canvas:
    def append(self, element):
        pass


glyphize.svg = Svg()
glyphize.print = lambda *args: None
for form in (str, legacy):
    if sys.argv[1] == "nameToPlusCode":
        name = Name("")
        name.result = lambda: form("JANE DOE")
        print(repr(glyphize.nameToPlusCode(name)))
    else:
        code = Code("")
        code.result = lambda: [form(c) for c in "8F"]
        getattr(glyphize, sys.argv[1])(code, Canvas())
'''


@pytest.mark.skipif(sys.version_info >= (3, 12), reason="the host has no legacy texts")
@pytest.mark.parametrize("function", ["nameToPlusCode", "magicSquareSigil", "radialSigil"])
def test_texts_in_legacy_form_are_read_like_any_other(function, tmp_path):
    import subprocess

    script = tmp_path / "legacy.py"
    script.write_text(LEGACY)
    done = subprocess.run([sys.executable, "-W", "ignore", str(script), function],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    half = len(lines) // 2
    assert lines and lines[:half] == lines[half:], lines  # the same with either form


@fuzz(15)
@given(lat=st.floats(-66, 66), lon=st.floats(-180, 180), epoch=st.integers(0, 4 * 10**9),
       names=st.one_of(st.just(()), st.tuples(valid_codes, valid_codes)))
def test_real_packages_from_the_command_line(lat, lon, epoch, names):
    """main with the real packages, in a directory of its own: one whole file,
    named for the place and moment (or for the names) and nothing else."""
    from openlocationcode import openlocationcode

    CALLS["main"] += 1
    argv = ["glyphize", repr(lat), repr(lon), str(epoch)] + list(names)
    if names:
        expected = "%s_%s.svg" % (names[1], names[0])
    else:
        expected = "%s-%s.svg" % (openlocationcode.encode(lat, lon, 10), float(epoch))
    saved_argv, saved_cwd = sys.argv, os.getcwd()
    with tempfile.TemporaryDirectory() as directory:
        try:
            sys.argv = argv
            os.chdir(directory)
            assert glyphize.main() is None
            assert os.listdir(directory) == [expected]
            ElementTree.parse(expected)
        finally:
            sys.argv = saved_argv
            os.chdir(saved_cwd)
