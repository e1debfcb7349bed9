"""Calls and signatures that do not fit their types do not compile.

The C API layer carries the number of arguments in its types: a call with
more arguments than the call stack holds, keyword values that do not match
their names one for one, or a signature whose count, required arguments and
default disagree are compile errors. Each snippet is compiled against the
module's headers; the first must compile, the others must not.
"""
import os
import shutil
import subprocess
import sysconfig
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parent.parent / "src"

PRELUDE = """
#include "module/binder.hpp"
#include "py/call.hpp"
const py::Names two{"a", "b"};
PyObject* colour() noexcept { return nullptr; }
void use(PyObject* o) {
"""

# Each snippet, with the header whose check must stop it (None: it compiles).
SNIPPETS = {
    "fitting calls and signatures": (None, """
        py::call(o, {o, o, o, o, o, o}, {two, o, o});
        py::callMethod(o, o, {}, {two, o, two});
        constexpr module::Signature optional = module::signatureOf<1>("f", colour, "x", "y");
        constexpr module::Signature all = module::signatureOf<2>("g", nullptr, "x", "y");
        (void)optional; (void)all;
    """),
    "seven positional arguments": ("py/call.hpp", "py::call(o, {o, o, o, o, o, o, o});"),
    "fewer keyword values than names": ("py/call.hpp", "py::call(o, {o}, {two, o});"),
    "more keyword values than names": ("py/call.hpp", "py::call(o, {o}, {two, o, o, o});"),
    "a default for a required parameter": ("module/binder.hpp", """
        constexpr module::Signature s = module::signatureOf<2>("f", colour, "x", "y");
        (void)s;
    """),
    "no default for an optional parameter": ("module/binder.hpp", """
        constexpr module::Signature s = module::signatureOf<1>("f", nullptr, "x", "y");
        (void)s;
    """),
    "two optional parameters": ("module/binder.hpp", """
        constexpr module::Signature s = module::signatureOf<1>("f", colour, "x", "y", "z");
        (void)s;
    """),
}


@pytest.fixture(scope="module")
def compiler():
    found = shutil.which(os.environ.get("CXX", "c++")) or shutil.which("g++")
    if found is None:
        pytest.skip("no C++ compiler: apt-get install g++")
    if not SOURCE.is_dir():
        pytest.skip("the module's sources are not beside the tests")
    return found


def compiles(compiler, tmp_path, body):
    source = tmp_path / "snippet.cpp"
    source.write_text(PRELUDE + body + "\n}\n")
    result = subprocess.run(
        [compiler, "-std=c++17", "-fsyntax-only", "-I", str(SOURCE),
         "-I", sysconfig.get_paths()["include"], str(source)],
        capture_output=True, text=True, timeout=60)
    return result.returncode == 0, result.stderr


@pytest.mark.parametrize("name", list(SNIPPETS))
def test_only_fitting_calls_compile(compiler, tmp_path, name):
    checking_header, body = SNIPPETS[name]
    ok, errors = compiles(compiler, tmp_path, body)
    assert ok == (checking_header is None), errors[-3000:]
    if checking_header is not None:
        assert checking_header + ":" in errors, errors[-3000:]
