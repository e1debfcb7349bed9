/*
 * Builds the Python objects behind the declared constants. Each constructor only links its object
 * into a list, since namespace-scope constructors run before the module executes; createAll later
 * walks that list and calls each make(). forgetAll empties the same entries but keeps the links,
 * so the next runtime can fill them again.
 */
#include "py/constant.hpp"

#include "py/ref.hpp"

namespace py {

namespace {
// Constant-initialised, so it is valid before any constant registers itself.
Constant* registered = nullptr;
}  // namespace

Constant::Constant() noexcept : next_(registered) { registered = this; }

void Constant::createAll() {
    for (Constant* constant = registered; constant != nullptr; constant = constant->next_) {
        // Keeps what an earlier, interrupted pass created, so a repeated import resumes without
        // leaking.
        if (constant->object_ == nullptr) {
            constant->object_ = check(constant->make()).release();
        }
    }
}

void Constant::forgetAll() noexcept {
    for (Constant* constant = registered; constant != nullptr; constant = constant->next_) {
        constant->object_ = nullptr;
    }
}

PyObject* Text::make() const { return PyUnicode_InternFromString(text_); }

PyObject* Bytes::make() const { return PyBytes_FromString(bytes_); }

PyObject* Int::make() const { return PyLong_FromLong(value_); }

PyObject* Float::make() const { return PyFloat_FromDouble(value_); }

PyObject* Slice::make() const {
    const auto end = [](long value) {
        // Slice(4, open) thus becomes slice(4, None), while 0 stays a real bound.
        return value == open ? Ref::borrow(Py_None) : check(PyLong_FromLong(value));
    };
    Ref start = end(start_);
    Ref stop = end(stop_);
    return PySlice_New(start.get(), stop.get(), nullptr);
}

PyObject* namesTuple(const char* const* names, size_t count) {
    Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(count)));
    for (size_t i = 0; i < count; ++i) {
        PyObject* name = PyUnicode_InternFromString(names[i]);
        if (name == nullptr) {
            return nullptr;
        }
        // The tuple takes over the new reference.
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), name);
    }
    return tuple.release();
}

}  // namespace py
