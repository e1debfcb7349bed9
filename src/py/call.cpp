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
}  // namespace

Ref call(PyObject* callable, Args positional, const Keywords& keywords) {
    std::array<PyObject*, maxArguments + 1> stack{};
    PyObject** arguments = stack.data() + 1;
    std::copy(positional.begin(), positional.end(), arguments);
    std::copy(keywords.values.begin(), keywords.values.end(), arguments + positional.size());
    PyObject* names = keywords.names == nullptr ? nullptr : keywords.names->get();
    return check(compat::vectorcall(callable, arguments,
                                    positional.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, names));
}

Ref callMethod(PyObject* object, PyObject* name, Args positional, const Keywords& keywords) {
    Ref method = check(PyObject_GetAttr(object, name));
    return call(method.get(), positional, keywords);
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
