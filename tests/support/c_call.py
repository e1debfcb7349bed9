"""Calls a built-in function the way C code can, past the host's own checks.

From Python code, 3.9 and later refuse a ** mapping whose keys are not texts
before the called function sees it. These helpers hand such keyword names
to the function's own argument binder.
"""
import ctypes
import sys
from typing import Any, Sequence, Tuple

_WORD = ctypes.sizeof(ctypes.c_void_p)
# PyTypeObject starts with a variable-size object header (object's header plus
# ob_size), then tp_name, tp_basicsize, tp_itemsize and tp_dealloc, each one
# word; tp_vectorcall_offset follows.
_HEADER = object.__basicsize__ + _WORD
_BASICSIZE_AT = _HEADER + _WORD
_VECTORCALL_OFFSET_AT = _HEADER + 4 * _WORD
_HAVE_VECTORCALL = 1 << 11

_VECTORCALL = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object,
                                ctypes.POINTER(ctypes.py_object), ctypes.c_size_t,
                                ctypes.py_object)


def _vectorcall_slot(function: Any) -> Any:
    kind = type(function)
    if not kind.__flags__ & _HAVE_VECTORCALL:
        raise TypeError("%s objects have no vectorcall slot" % kind.__name__)
    # The layout read here must be the one assumed: check a field we can compare.
    basicsize = ctypes.c_ssize_t.from_address(id(kind) + _BASICSIZE_AT).value
    if basicsize != kind.__basicsize__:
        raise RuntimeError("unexpected type object layout")
    offset = ctypes.c_ssize_t.from_address(id(kind) + _VECTORCALL_OFFSET_AT).value
    address = ctypes.c_void_p.from_address(id(function) + offset).value
    if not address:
        raise TypeError("this %s has no vectorcall function" % kind.__name__)
    return _VECTORCALL(address)


def call_with_keywords(function: Any, args: Sequence[Any],
                       keywords: Sequence[Tuple[Any, Any]]) -> Any:
    """function(*args, **keywords) where the keyword names may be any objects.

    3.8 passes a dict to PyObject_Call unchecked; later versions go through the
    function's vectorcall slot with a tuple of keyword names, which every
    version from 3.9 has, whether or not it exports PyObject_Vectorcall.
    """
    if sys.version_info < (3, 9):
        api = ctypes.pythonapi
        api.PyObject_Call.restype = ctypes.py_object
        api.PyObject_Call.argtypes = [ctypes.py_object] * 3
        return api.PyObject_Call(function, tuple(args), dict(keywords))
    names = tuple(name for name, _ in keywords)
    values = list(args) + [value for _, value in keywords]
    vector = (ctypes.py_object * max(len(values), 1))(*values)
    # An empty tuple of names is as good as none for every vectorcall function.
    return _vectorcall_slot(function)(function, vector, len(args), names)
