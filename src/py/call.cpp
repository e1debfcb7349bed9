#include "py/call.hpp"

#include <algorithm>
#include <array>

#include "py/compat.hpp"
#include "py/namespace.hpp"

namespace py {

namespace {
// The longest call the module makes has five positional and three keyword
// arguments; one slot in front lets the callee reuse the array for `self`.
constexpr size_t maxArguments = 12;

const Text printName{"print"};

// Lays the arguments out after `front` as a vectorcall expects them; returns
// where the positional arguments start.
using Stack = std::array<PyObject*, maxArguments + 1>;
PyObject** layOut(Stack& stack, PyObject* front, Args positional, const Keywords& keywords) {
    stack[0] = front;
    PyObject** arguments = stack.data() + 1;
    std::copy(positional.begin(), positional.end(), arguments);
    std::copy(keywords.values.begin(), keywords.values.end(), arguments + positional.size());
    return arguments;
}

PyObject* namesOf(const Keywords& keywords) {
    return keywords.names == nullptr ? nullptr : keywords.names->get();
}

}  // namespace

Ref call(PyObject* callable, Args positional, const Keywords& keywords) {
    Stack stack;
    PyObject** arguments = layOut(stack, nullptr, positional, keywords);
    return check(compat::vectorcall(callable, arguments,
                                    positional.size() | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                    namesOf(keywords)));
}

Ref callMethod(PyObject* object, PyObject* name, Args positional, const Keywords& keywords) {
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
        compat::vectorcallMethod(name, stack.data(), positional.size() + 1, namesOf(keywords)));
}

void print(PyObject* object) {
    Ref function = global(printName);
    call(function.get(), {object});
}

Ref tuple(Args items) {
    Ref result = check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t index = 0;
    for (PyObject* item : items) {
        Py_INCREF(item);
        PyTuple_SET_ITEM(result.get(), index++, item);
    }
    return result;
}

}  // namespace py
