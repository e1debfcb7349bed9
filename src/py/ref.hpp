// Ownership rules for every object the module handles:
//  - a function that returns a new reference returns a Ref, which releases it;
//  - a borrowed pointer stays a plain PyObject* and is never released;
//  - a Python exception that is set travels as py::Error up to the function
//    boundary, where it becomes the NULL the interpreter expects.
#pragma once

#include <Python.h>

#include <utility>

#include "py/compat.hpp"

namespace py {

// Thrown when a Python exception is set; caught only at the entry points.
struct Error {};

class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    // A thread that the host ends during its shutdown unwinds through here
    // without the GIL: its references are left as they are.
    ~Ref() {
        if (object_ != nullptr && compat::holdsGil()) {
            Py_DECREF(object_);
        }
    }

    // Adopts a new reference.
    static Ref steal(PyObject* object) noexcept {
        Ref ref;
        ref.object_ = object;
        return ref;
    }
    // Takes a reference of its own to a borrowed pointer.
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return steal(object);
    }

    PyObject* get() const noexcept { return object_; }
    // Hands ownership to the caller (an API that steals, or the interpreter).
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

// Adopts the result of an API call that returns a new reference or NULL.
inline Ref check(PyObject* result) {
    if (result == nullptr) {
        throw Error{};
    }
    return Ref::steal(result);
}

// For API calls that report failure with -1.
inline int checkStatus(int status) {
    if (status == -1) {
        throw Error{};
    }
    return status;
}

// Raises the given exception type with a fixed text.
[[noreturn]] inline void raise(PyObject* type, const char* text) {
    PyErr_SetString(type, text);
    throw Error{};
}

// Process-wide storage for a reference that lives as long as one runtime:
// no destructor, so nothing is released after the interpreter has gone.
// Every Kept registers itself, so that all of them can be forgotten together
// once the runtime that owned their objects has finalised.
class Kept {
public:
    Kept() noexcept;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    PyObject* get() const noexcept { return object_; }
    void reset(Ref value) noexcept {
        PyObject* old = object_;
        object_ = value.release();
        Py_XDECREF(old);
    }
    // Drops every kept reference without releasing it: for after the
    // runtime has finalised, when the objects are gone.
    static void forgetAll() noexcept;

private:
    PyObject* object_ = nullptr;
    Kept* next_;
};

}  // namespace py
