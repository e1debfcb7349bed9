#include "py/call.hpp"

#include <algorithm>
#include <array>

#include "py/compat.hpp"
#include "py/namespace.hpp"

namespace py {

namespace {

const Text printName{"print"};

// One slot in front lets the callee reuse the array for `self`; the types of
// the arguments bound how many follow it.
using Stack = std::array<PyObject*, 1 + maxPositional + maxKeywords>;

// Lays the arguments out after `front` as a vectorcall expects them; returns
// where the positional arguments start.
PyObject** layOut(Stack& stack, PyObject* front, const Args& positional,
                  const Keywords& keywords) {
    stack[0] = front;
    PyObject** arguments = stack.data() + 1;
    PyObject** keywordValues = std::copy(positional.begin(), positional.end(), arguments);
    std::copy(keywords.begin(), keywords.end(), keywordValues);
    return arguments;
}

}  // namespace

Ref call(PyObject* callable, const Args& positional, const Keywords& keywords) {
    Stack stack;
    PyObject** arguments = layOut(stack, nullptr, positional, keywords);
    return check(compat::vectorcall(callable, arguments,
                                    positional.size() | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                    keywords.names()));
}

Ref callMethod(PyObject* object, PyObject* name, const Args& positional,
               const Keywords& keywords) {
    if (PyModule_CheckExact(object)) {
        // The module type defines none of the names called here, so the
        // attribute is the item of the module's dictionary; a miss goes the
        // long way, to the module's __getattr__ or the AttributeError.
        PyObject* attribute = PyDict_GetItemWithError(PyModule_GetDict(object), name);
        if (attribute != nullptr) {
            Ref function = Ref::borrow(attribute);  // the call may rebind the name
            return call(function.get(), positional, keywords);
        }
        if (PyErr_Occurred()) {
            throw Error{};
        }
    }
    Stack stack;
    layOut(stack, object, positional, keywords);
    return check(
        compat::vectorcallMethod(name, stack.data(), positional.size() + 1, keywords.names()));
}

void print(PyObject* object) {
    Ref function = global(printName);
    call(function.get(), {object});
}

Ref tuple(const Args& items) {
    Ref result = check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t index = 0;
    for (PyObject* item : items) {
        Py_INCREF(item);
        PyTuple_SET_ITEM(result.get(), index++, item);
    }
    return result;
}

}  // namespace py
