"""Loading: the namespace, the function objects, and the guards of create and execute.

Most checks run in a fresh interpreter, since a process loads the module once.
"""
import importlib
import json
import os
import subprocess
import sys
import textwrap
import types

import pytest

import glyphize

FUNCTIONS = ["astroChart", "magicSquareSigil", "radialSigil", "nameToPlusCode", "drawSigil",
             "main"]
NAMESPACE = ["sys", "time", "math", "swe", "svg", "olc"] + FUNCTIONS
BUILD_DIR = os.path.dirname(os.path.abspath(glyphize.__file__))

# Fresh interpreters print one JSON document as their last line.
PRELUDE = """\
import json, sys, traceback, importlib.util, _imp
def report(**values):
    print(json.dumps(values))
def failure(exc):
    return [type(exc).__name__, str(exc), [e.name for e in traceback.extract_tb(exc.__traceback__)]]
"""


def run_python(code, *options, cwd):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [BUILD_DIR, env.get("PYTHONPATH")]))
    return subprocess.run([sys.executable, *options, "-c", PRELUDE + textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=120, env=env, cwd=str(cwd))


def run_report(code, tmp_path, *options):
    done = run_python(code, *options, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


def test_namespace_names_in_order_and_bound_to_their_modules(tmp_path):
    result = run_report("""
        import glyphize, time, math, swisseph, drawSvg
        from openlocationcode import openlocationcode
        expected = {"sys": sys, "time": time, "math": math, "swe": swisseph, "svg": drawSvg,
                    "olc": openlocationcode}
        report(names=[k for k in vars(glyphize) if not k.startswith("__")],
               bound={k: getattr(glyphize, k) is v for k, v in expected.items()},
               functions={k: getattr(glyphize, k).__name__ for k in vars(glyphize)
                          if type(getattr(glyphize, k)).__name__ == "builtin_function_or_method"})
    """, tmp_path)
    assert result["names"] == NAMESPACE
    assert result["bound"] == dict.fromkeys(NAMESPACE[:6], True)
    assert result["functions"] == {name: name for name in FUNCTIONS}


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_are_plain_builtins_of_the_module(name):
    function = getattr(glyphize, name)
    assert type(function) is types.BuiltinFunctionType
    assert function.__name__ == name
    assert function.__qualname__ == name
    assert function.__doc__ is None
    assert function.__self__ is None
    assert function.__module__ == "glyphize"


def test_module_docstring_is_a_licence_notice():
    doc = glyphize.__doc__
    assert isinstance(doc, str)
    assert 15 <= len(doc.splitlines()) <= 30
    assert "copyright" in doc.lower()
    assert "permission" in doc.lower() or "licen" in doc.lower()


def test_create_copies_the_import_details_into_the_new_module(tmp_path):
    result = run_report("""
        import types
        found = importlib.util.find_spec("glyphize")
        plain = _imp.create_dynamic(found)
        package = importlib.util.spec_from_file_location(
            "glyphize", found.origin, submodule_search_locations=["somewhere"])
        as_package = _imp.create_dynamic(package)
        bare = _imp.create_dynamic(types.SimpleNamespace(name="glyphize", origin=found.origin))
        def attributes(module):
            return {k: repr(v) for k, v in vars(module).items()
                    if k in ("__name__", "__loader__", "__file__", "__package__", "__path__")}
        report(plain=attributes(plain), package=attributes(as_package), bare=attributes(bare),
               distinct=len({id(plain), id(as_package), id(bare)}),
               expected_plain={"__name__": repr("glyphize"), "__loader__": repr(found.loader),
                               "__file__": repr(found.origin), "__package__": repr("")},
               expected_package={"__name__": repr("glyphize"),
                                 "__loader__": repr(package.loader),
                                 "__file__": repr(found.origin), "__package__": repr("glyphize"),
                                 "__path__": repr(["somewhere"])})
    """, tmp_path)
    assert result["distinct"] == 3  # nothing is executed, so each create makes its own
    assert result["plain"] == result["expected_plain"]
    assert result["package"] == result["expected_package"]
    # Without loader, parent or search locations, those stay as a new module has them.
    assert result["bare"] == {"__name__": repr("glyphize"), "__loader__": "None",
                              "__package__": "None", "__file__": result["plain"]["__file__"]}


def test_importing_again_gives_the_same_objects_and_runs_nothing(monkeypatch):
    before = {name: getattr(glyphize, name) for name in FUNCTIONS}
    marker = object()
    monkeypatch.setattr(glyphize, "svg", marker)
    monkeypatch.delitem(sys.modules, "glyphize")
    again = importlib.import_module("glyphize")
    assert again is glyphize
    assert sys.modules["glyphize"] is glyphize
    assert {name: getattr(again, name) for name in FUNCTIONS} == before
    assert all(getattr(again, name) is before[name] for name in FUNCTIONS)
    assert again.svg is marker  # the imports did not run a second time


SUBINTERPRETER_IMPORT = """
try:
    import glyphize
    outcome = "imported"
except BaseException as exc:
    outcome = type(exc).__name__ + ": " + str(exc)
with open(OUT, "w") as f:
    f.write(outcome)
"""


def shared_gil_interpreters():
    """The host's low-level interpreter module, and the arguments that make a
    child share the main interpreter's GIL, as every child did before 3.12. A
    child with its own GIL is refused by the host itself, before the module's
    create step runs."""
    if sys.version_info >= (3, 13):
        return pytest.importorskip("_interpreters").__name__, "'legacy'"
    if sys.version_info >= (3, 12):
        return pytest.importorskip("_xxsubinterpreters").__name__, "isolated=False"
    return pytest.importorskip("_xxsubinterpreters").__name__, ""


def test_a_second_interpreter_cannot_load_the_module(tmp_path):
    module, arguments = shared_gil_interpreters()
    out = tmp_path / "outcome.txt"
    result = run_report("""
        import %s as interpreters
        import glyphize
        child = interpreters.create(%s)
        interpreters.run_string(child, %r)
        interpreters.destroy(child)
        report(still_loaded=sys.modules["glyphize"] is glyphize,
               works=isinstance(glyphize.nameToPlusCode("Jane"), str))
    """ % (module, arguments, SUBINTERPRETER_IMPORT.replace("OUT", repr(str(out)))), tmp_path)
    assert out.read_text() == ("ImportError: Interpreter change detected - this module can only "
                               "be loaded into one interpreter per process.")
    assert result["still_loaded"] and result["works"]


def test_a_second_module_object_cannot_be_executed(tmp_path):
    result = run_report("""
        found = importlib.util.find_spec("glyphize")
        first = _imp.create_dynamic(found)
        second = _imp.create_dynamic(found)
        _imp.exec_dynamic(first)
        names = [k for k in vars(first) if not k.startswith("__")]
        try:
            _imp.exec_dynamic(second)
            refused = None
        except BaseException as exc:
            refused = failure(exc)
        main = first.main
        _imp.exec_dynamic(first)  # the same object again: nothing runs
        report(distinct=first is not second, names=names, refused=refused,
               second_names=[k for k in vars(second) if not k.startswith("__")],
               same_main=first.main is main,
               created_again=_imp.create_dynamic(found) is first)
    """, tmp_path)
    assert result["distinct"]
    assert result["names"] == NAMESPACE
    kind, message, trace = result["refused"]
    assert (kind, message) == ("RuntimeError", "Module 'glyphize' has already been imported. "
                                               "Re-initialisation is not supported.")
    assert "init glyphize" not in trace
    assert result["second_names"] == []
    assert result["same_main"] and result["created_again"]


def test_a_matching_host_gets_no_version_warning(tmp_path):
    # Only the version warning becomes an error, so other packages' warnings do not count.
    result = run_report("""
        import warnings
        import glyphize
        try:
            warnings.warn("compiletime version 3.8 of module 'glyphize' does not match runtime "
                          "version 3.9", RuntimeWarning)
            filtered = False
        except RuntimeWarning:
            filtered = True
        report(loaded=[k for k in vars(glyphize) if not k.startswith("__")], filtered=filtered)
    """, tmp_path, "-W", "error:compiletime version:RuntimeWarning")
    assert result["filtered"]  # the filter does catch that warning
    assert result["loaded"] == NAMESPACE


BROKEN_PLUS_CODES = {
    "missing package": 'sys.modules["openlocationcode"] = None',
    "package without the member": 'import types\nsys.modules["openlocationcode"] = '
                                  'types.ModuleType("openlocationcode")',
}


@pytest.mark.parametrize("breakage", sorted(BROKEN_PLUS_CODES))
def test_a_failed_import_registers_nothing_and_can_be_repeated(breakage, tmp_path):
    result = run_report(BROKEN_PLUS_CODES[breakage] + """
try:
    from openlocationcode import openlocationcode
    host = None
except ImportError as exc:
    host = [type(exc).__name__, str(exc)]
found = importlib.util.find_spec("glyphize")
module = _imp.create_dynamic(found)
try:
    _imp.exec_dynamic(module)
    executed = None
except BaseException as exc:
    executed = failure(exc)
try:
    import glyphize
    imported = None
except BaseException as exc:
    imported = failure(exc)
left_in_table = "glyphize" in sys.modules
del sys.modules["openlocationcode"]
import glyphize
from openlocationcode import openlocationcode
report(host=host, executed=executed, imported=imported, left_in_table=left_in_table,
       names=[k for k in vars(module) if not k.startswith("__")],
       repaired=[k for k in vars(glyphize) if not k.startswith("__")],
       fresh=glyphize is not module, olc=glyphize.olc is openlocationcode,
       code=glyphize.nameToPlusCode("Jane"))
""", tmp_path)
    if breakage == "missing package":
        expected = result["host"]
        assert expected[0] in ("ImportError", "ModuleNotFoundError")
    else:
        expected = ["ImportError", "cannot import name openlocationcode"]
    for attempt in (result["executed"], result["imported"]):
        assert attempt[:2] == expected
        assert attempt[2].count("init glyphize") == 1
    assert not result["left_in_table"]
    assert result["names"] == NAMESPACE[:5]  # stopped at olc: no function registered
    assert result["fresh"] and result["olc"]
    assert result["repaired"] == NAMESPACE
    assert isinstance(result["code"], str)


@pytest.mark.parametrize("module_name, runs_main", [("__main__", True), ("glyphize", False)])
def test_main_runs_only_under_the_main_module_name(module_name, runs_main, tmp_path):
    result = run_report("""
        import contextlib, io
        sys.argv = ["glyphize"]  # no user arguments: main prints only its help block
        found = importlib.util.find_spec("glyphize")
        module = _imp.create_dynamic(found)
        module.__name__ = %r
        during = io.StringIO()
        with contextlib.redirect_stdout(during):
            _imp.exec_dynamic(module)
        later = io.StringIO()
        with contextlib.redirect_stdout(later):
            module.main()
        report(during=during.getvalue(), help=later.getvalue())
    """ % module_name, tmp_path)
    assert result["help"].startswith("-" * 44 + "\n")
    assert result["during"] == (result["help"] if runs_main else "")
    assert list(tmp_path.iterdir()) == []
