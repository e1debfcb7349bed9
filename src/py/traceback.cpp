#include "py/traceback.hpp"

#include <Python.h>
#include <frameobject.h>

#include "py/compat.hpp"
#include "py/namespace.hpp"
#include "py/ref.hpp"

namespace py {

void addTraceback(const char* functionName) noexcept {
    Ref frame;
    {
        // Making the code and frame objects must not see the pending exception.
        compat::SavedException pending;
        Ref code = Ref::steal(reinterpret_cast<PyObject*>(
            PyCode_NewEmpty("glyphize", functionName, 1)));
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
