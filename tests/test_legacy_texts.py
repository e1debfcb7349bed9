"""Texts still in the host's legacy form are read like any other."""
import os
import sys

import pytest

# Before 3.12 a text made through the old Py_UNICODE calls stays in a legacy
# form until something asks for its canonical one; the module must not read
# it as if it were canonical. Each case runs in a child process, since
# reading such a text unprepared aborts a build with assertions.
LEGACY = r'''
import ctypes, sys
import glyphize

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
