"""The type stub against the module it describes.

The module's functions are built-ins without text signatures, so stub checkers
cannot compare parameters with them. These tests read the stub's parameters
and defaults and hold them against what the module's argument binding accepts
and rejects, and what the functions do with a left-out default.
"""
import ast
import builtins
import importlib
import sys
from pathlib import Path

import pytest

import glyphize
from conftest import FakeCanvas, FakeObject

STUB = Path(__file__).resolve().parents[1] / "glyphize.pyi"
PROBE = "notAParameter"  # a keyword that names no parameter of any function


def _parse_stub():
    tree = ast.parse(STUB.read_text(encoding="utf-8"), filename=str(STUB))
    functions, modules = {}, {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = node
        elif isinstance(node, ast.Import):
            for alias in node.names:
                # Only `import x as x` re-exports a name from a stub.
                if alias.asname is not None:
                    modules[alias.asname] = alias.name
        elif isinstance(node, ast.ImportFrom):
            for alias in node.names:
                if alias.asname is not None and not node.level:
                    modules[alias.asname] = node.module + "." + alias.name
    return functions, modules


FUNCTIONS, MODULES = _parse_stub()


class Parameter:
    def __init__(self, name, positional_only, default):
        self.name = name
        self.positional_only = positional_only
        self.default = default  # None when required; ast.Constant otherwise

    @property
    def required(self):
        return self.default is None


def parameters(function):
    arguments = FUNCTIONS[function].args
    assert not (arguments.vararg or arguments.kwarg or arguments.kwonlyargs)
    posonly = getattr(arguments, "posonlyargs", [])
    listed = [(a, True) for a in posonly] + [(a, False) for a in arguments.args]
    defaults = [None] * (len(listed) - len(arguments.defaults)) + list(arguments.defaults)
    return [
        Parameter(argument.arg, positional_only, default)
        for (argument, positional_only), default in zip(listed, defaults)
    ]


def keyword_functions():
    """The functions the module binds itself: positional or keyword arguments."""
    return [
        f
        for f in FUNCTIONS
        if parameters(f) and not any(p.positional_only for p in parameters(f))
    ]


def host_checked_functions():
    return [f for f in FUNCTIONS if f not in keyword_functions()]


def binding_error(function, *args, **kwargs):
    with pytest.raises(TypeError) as caught:
        getattr(glyphize, function)(*args, **kwargs)
    return str(caught.value)


def count_error(function, given, too_many):
    params = parameters(function)
    required = [p for p in params if p.required]
    if len(required) == len(params):
        word, number = "exactly", len(params)
    else:
        word, number = ("at most", len(params)) if too_many else ("at least", len(required))
    return "%s() takes %s %d positional arguments (%d given)" % (function, word, number, given)


def unexpected_keyword(function, keyword):
    return "%s() got an unexpected keyword argument '%s'" % (function, keyword)


def test_stub_names_are_the_module_names():
    runtime = {name for name in vars(glyphize) if not name.startswith("__")}
    assert set(FUNCTIONS) | set(MODULES) == runtime


@pytest.mark.parametrize("alias", sorted(MODULES))
def test_stub_modules_are_the_bound_modules(alias):
    assert getattr(glyphize, alias) is importlib.import_module(MODULES[alias])


@pytest.mark.parametrize("function", sorted(FUNCTIONS))
def test_stub_functions_are_module_builtins(function):
    runtime = getattr(glyphize, function)
    assert type(runtime) is type(len)
    assert runtime.__module__ == "glyphize"


@pytest.mark.parametrize("function", keyword_functions())
@pytest.mark.parametrize("which", ["all", "required"])
def test_stub_parameter_names_bind_as_keywords(function, which):
    # Every named parameter binds, so the only leftover keyword is the probe;
    # leaving out the stub's optional ones raises no count error.
    chosen = [p for p in parameters(function) if which == "all" or p.required]
    kwargs = {p.name: object() for p in chosen}
    kwargs[PROBE] = object()
    assert binding_error(function, **kwargs) == unexpected_keyword(function, PROBE)


@pytest.mark.parametrize(
    "function, missing",
    [
        (f, i)
        for f in keyword_functions()
        for i, p in enumerate(parameters(f))
        if p.required
    ],
)
def test_stub_required_parameters_are_required_in_stub_order(function, missing):
    # A required argument missing among keywords is reported by its position.
    params = parameters(function)
    kwargs = {p.name: object() for i, p in enumerate(params) if i != missing}
    kwargs[PROBE] = object()
    expected = count_error(function, missing, too_many=False)
    assert binding_error(function, **kwargs) == expected


@pytest.mark.parametrize("function", keyword_functions())
def test_stub_parameter_count_is_the_positional_limit(function):
    given = len(parameters(function)) + 1
    args = [object()] * given
    assert binding_error(function, *args) == count_error(function, given, too_many=True)


def host_error(reference, *args, **kwargs):
    """What the host raises for its own built-in of the same calling convention."""
    with pytest.raises(TypeError) as caught:
        reference(*args, **kwargs)
    return str(caught.value)


def as_glyphize(message, reference, function):
    # Newer hosts name a module function with its module; older ones without.
    message = message.replace("sys.%s()" % reference.__name__, "glyphize.%s()" % function)
    return message.replace("%s()" % reference.__name__, "%s()" % function)


@pytest.mark.parametrize("function", host_checked_functions())
def test_host_checked_stub_functions_bind_as_the_host_does(function):
    # Besides its own binding the module has only the host's two forms: one
    # positional argument, or none.
    params = parameters(function)
    if params:
        assert len(params) == 1 and params[0].positional_only
        one = sys.getrefcount
        by_keyword = binding_error(function, **{params[0].name: "Jane"})
        assert by_keyword == as_glyphize(host_error(one, obj=1), one, function)
        assert binding_error(function) == as_glyphize(host_error(one), one, function)
    else:
        none = sys.getrecursionlimit
        assert binding_error(function, 1) == as_glyphize(host_error(none, 1), none, function)


def recorded(recorder):
    """The recorded calls with fake objects reduced to their kind."""

    def plain(value):
        if isinstance(value, FakeObject):
            return ("fake", value.kind)
        if isinstance(value, (list, tuple)):
            return type(value)(plain(v) for v in value)
        return value

    return [(c.target, plain(c.args), plain(c.kwargs)) for c in recorder.calls]


def literal_defaults():
    """(function, parameter) for each default the stub writes out, not as `...`."""
    return [
        (f, p)
        for f in keyword_functions()
        for p in parameters(f)
        if isinstance(p.default, ast.Constant) and p.default.value is not Ellipsis
    ]


# The arguments before the canvas of each function that has a literal default.
BEFORE_CANVAS = {"magicSquareSigil": ["V75V+9R"], "radialSigil": ["8FW4"]}


def drawing_with(recorder, function, **colour):
    del recorder.calls[:]
    arguments = BEFORE_CANVAS[function] + [FakeCanvas()]
    assert getattr(glyphize, function)(*arguments, **colour) is None
    return recorded(recorder)


@pytest.mark.parametrize(
    "function, param", literal_defaults(), ids=lambda value: getattr(value, "name", value)
)
def test_stub_defaults_are_what_the_function_uses(fake_svg, capsys, function, param):
    left_out = drawing_with(fake_svg, function)
    stated = drawing_with(fake_svg, function, **{param.name: param.default.value})
    other = drawing_with(fake_svg, function, **{param.name: "#123456"})
    assert other != left_out  # the parameter reaches the drawing at all
    assert stated == left_out


def test_stub_writes_out_the_sigil_colour_defaults():
    # Without literal defaults the test above would have no cases.
    assert {f for f, _ in literal_defaults()} == set(BEFORE_CANVAS)


SAMPLE_CALLS = {
    "astroChart": lambda: glyphize.astroChart(40.7, -74.0, 1700000000.0, FakeCanvas()),
    "magicSquareSigil": lambda: glyphize.magicSquareSigil("V75V+9R", FakeCanvas()),
    "radialSigil": lambda: glyphize.radialSigil("8FW4", FakeCanvas()),
    "nameToPlusCode": lambda: glyphize.nameToPlusCode("Jane"),
    "drawSigil": lambda: glyphize.drawSigil(
        48.8584, 2.2945, 120.0, "V75V+9R", "8FW4", "unwritten.svg"
    ),
    "main": lambda: glyphize.main(),
}


@pytest.mark.parametrize("function", sorted(FUNCTIONS))
def test_stub_return_types(fake_svg, monkeypatch, capsys, function):
    monkeypatch.setattr(sys, "argv", ["glyphize"])  # main prints its help only
    result = SAMPLE_CALLS[function]()
    returns = FUNCTIONS[function].returns
    if isinstance(returns, ast.Constant) and returns.value is None:
        assert result is None
    else:
        assert isinstance(returns, ast.Name)
        assert type(result) is getattr(builtins, returns.id)
