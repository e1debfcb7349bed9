/*
 * Keeps the module object and the builtins dictionary for the other files, and looks names up as
 * Python's module-level code does: module first, then builtins. A module global therefore hides a
 * builtin such as print. bind needs attachNamespace to have run first.
 */
#include "py/namespace.hpp"

namespace py {

namespace {
Kept module;
Kept builtinsDict;
}  // namespace

void attachNamespace(PyObject* moduleObject, PyObject* builtins) {
    module.reset(Ref::borrow(moduleObject));
    builtinsDict.reset(Ref::borrow(builtins));
}

// With moduleObject() null again, a later import can execute afresh; attachNamespace then replaces
// the builtins.
void detachNamespace() { module.reset(Ref()); }

PyObject* moduleObject() noexcept { return module.get(); }

PyObject* moduleDict() noexcept {
    return module.get() == nullptr ? nullptr : PyModule_GetDict(module.get());
}

Ref global(PyObject* name) {
    for (PyObject* dict : {moduleDict(), builtinsDict.get()}) {
        if (dict == nullptr) {
            continue;
        }
        // A strong reference: the callee may rebind the name while we use it.
        PyObject* value = PyDict_GetItemWithError(dict, name);
        if (value != nullptr) {
            return Ref::borrow(value);
        }
        if (PyErr_Occurred()) {
            throw Error{};
        }
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    throw Error{};
}

void bind(PyObject* name, PyObject* value) {
    checkStatus(PyDict_SetItem(moduleDict(), name, value));
}

}  // namespace py
