#include "py/traceback.hpp"

#include <Python.h>
#include <frameobject.h>

#include <array>
#include <cstring>

#include "py/compat.hpp"
#include "py/namespace.hpp"
#include "py/ref.hpp"

namespace py {

namespace {

// One code object per function name, made at the first error and kept: the
// module has seven names (its six functions and its loading).
// Line 0 of "glyphize": the hosts show no source line for it. Another line
// would be looked up as a file named "glyphize" on sys.path, and the console
// script of that name would be shown as the failing code.
constexpr int entryLine = 0;

struct CodeForName {
    const char* name = nullptr;
    Kept code;
};
std::array<CodeForName, 8> codes;

Ref codeFor(const char* functionName) {
    for (CodeForName& entry : codes) {
        if (entry.code.get() != nullptr && std::strcmp(entry.name, functionName) == 0) {
            return Ref::borrow(entry.code.get());
        }
    }
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(
        PyCode_NewEmpty("glyphize", functionName, entryLine)));
    for (CodeForName& entry : codes) {
        if (entry.code.get() == nullptr && code) {
            entry.name = functionName;
            entry.code.reset(code);
            break;
        }
    }
    return code;
}

}  // namespace

void addTraceback(const char* functionName) {
    Ref frame;
    {
        // Making the code and frame objects must not see the pending exception.
        compat::SavedException pending;
        Ref code = codeFor(functionName);
        PyObject* globals = moduleDict();
        Ref emptyGlobals;
        if (globals == nullptr) {
            emptyGlobals = Ref::steal(PyDict_New());
            globals = emptyGlobals.get();
        }
        if (code && globals != nullptr) {
            frame = Ref::steal(reinterpret_cast<PyObject*>(
                PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code.get()),
                            globals, nullptr)));
        }
    }
    if (frame) {
        PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
    }
}

}  // namespace py
