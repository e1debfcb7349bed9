"""An application that embeds Python and restarts it in the same process.

A small host program, built here against the running Python's headers and
libpython, initialises the interpreter, imports glyphize, calls
nameToPlusCode and drawSigil and finalises, three times over. Each runtime
must get a fresh, working module and draw the same file.
"""
import hashlib
import os
import shutil
import site
import subprocess
import sys
import sysconfig
import textwrap

import pytest

import glyphize

ROUNDS = 3

# Run by the host in each round. numpy and its users cannot load their C
# extensions a second time in one process, whatever the module does, nor can
# cairocffi on 3.12 (its second runtime dies in free()); drawSvg needs them
# only for video and raster output, so empty modules stand in for the first
# two and CairoSVG is missing, in every round alike (drawSvg then warns that
# it writes no PNG).
ROUND_SCRIPT = textwrap.dedent(
    """
    import hashlib, os, sys, tempfile, types, warnings
    for name in ("numpy", "imageio"):
        sys.modules[name] = types.ModuleType(name)
    sys.modules["cairosvg"] = None
    warnings.simplefilter("ignore", RuntimeWarning)
    import glyphize
    os.chdir(tempfile.mkdtemp())
    code = glyphize.nameToPlusCode("Jane")
    glyphize.drawSigil(48.8584, 2.2945, 1.7e9, code, "8FW4", "round.svg")
    with open("round.svg", "rb") as written:
        print("result", code, hashlib.sha256(written.read()).hexdigest(), flush=True)
    """
)

HOST = r"""
#include <Python.h>
#include <stdio.h>

int main(void) {
    for (int round = 0; round < %(rounds)d; ++round) {
        Py_Initialize();
        int status = PyRun_SimpleString(%(script)s);
        if (Py_FinalizeEx() < 0 || status != 0) {
            fprintf(stderr, "round %%d failed\n", round);
            return 1;
        }
    }
    return 0;
}
"""


def c_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", '\\n"\n"')


def link_flags():
    """How to link libpython: the shared library if the host has one, else the static one."""
    config = sysconfig.get_config_var
    version = config("LDVERSION") or config("VERSION")
    libs = (config("LIBS") or "").split() + (config("SYSLIBS") or "").split()
    if config("Py_ENABLE_SHARED"):
        libdir = config("LIBDIR")
        return ["-L" + libdir, "-lpython" + version, "-Wl,-rpath," + libdir] + libs
    static = os.path.join(config("LIBPL"), "libpython%s.a" % version)
    # Extension modules take the C API from the program itself.
    return [static] + (config("LINKFORSHARED") or "").split() + libs + ["-lm"]


# What the host's own library needs to survive a restart: CPython 3.12.1, for
# one, crashes in the second runtime that imports xml.sax (pyexpat), which
# drawSvg imports, whatever else the process holds.
HOST_PROBE = 'import xml.sax.saxutils\n'


def build_host(compiler, work, name, script):
    source = work / (name + ".c")
    source.write_text(HOST % {"rounds": ROUNDS, "script": c_string(script)})
    program = work / name
    include = sysconfig.get_paths()["include"]
    subprocess.run(
        [compiler, "-I" + include, str(source), "-o", str(program)] + link_flags(),
        check=True, capture_output=True, text=True)
    return program


@pytest.fixture(scope="module")
def host(tmp_path_factory):
    compiler = shutil.which(os.environ.get("CC", "cc")) or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler: apt-get install gcc")
    work = tmp_path_factory.mktemp("embedding")
    probe = subprocess.run([str(build_host(compiler, work, "probe", HOST_PROBE))],
                           capture_output=True, text=True, timeout=120)
    if probe.returncode != 0:
        pytest.skip("this Python (%s) cannot import xml.sax in a restarted runtime by itself "
                    "(exit %d): use another patch release" % (sys.version.split()[0], probe.returncode))
    return build_host(compiler, work, "host", ROUND_SCRIPT)


def test_each_runtime_loads_a_working_module(host, tmp_path, monkeypatch):
    # The embedded interpreter finds glyphize and its packages where this one does.
    path = os.pathsep.join(site.getsitepackages() + [p for p in sys.path if p])
    env = dict(os.environ, PYTHONPATH=path)
    result = subprocess.run([str(host)], capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]
    results = [line.split()[1:] for line in result.stdout.splitlines() if line.startswith("result")]

    # The same drawing made here, in this process's only runtime.
    monkeypatch.chdir(tmp_path)
    code = glyphize.nameToPlusCode("Jane")
    glyphize.drawSigil(48.8584, 2.2945, 1.7e9, code, "8FW4", "here.svg")
    expected = [code, hashlib.sha256((tmp_path / "here.svg").read_bytes()).hexdigest()]
    assert results == [expected] * ROUNDS
