"""Runs one call through the module and through the plain-Python model, under
the same recording stand-ins for everything the module reaches through its
namespace, and checks that both make the same calls and end the same way.
"""
import collections
import math
import time

import glyphize
from support import plain_glyphize
from support.c_call import call_with_keywords
from support.fuzzing import Boom, Halt
from support.tracebacks import traceback_names

FUNCTIONS = plain_glyphize.FUNCTIONS
REAL = {name: getattr(glyphize, name) for name in FUNCTIONS}
# Every module-level name a function may look up.
NAMES = ("sys", "time", "math", "swe", "svg", "olc", "print") + FUNCTIONS

MISSING = object()  # a name deleted from the namespace
CANVAS = object()  # stands for the run's own canvas stand-in

CALLS = collections.Counter()  # generated calls made through the module, by function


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
