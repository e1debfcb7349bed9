// Texts, numbers and keyword-name tuples that the functions pass to Python.
// Each is declared where it is used, as a namespace-scope object; all of them
// are created together, once per runtime, while the module executes, and
// shared by every call after that.
//
// Naming: a constant that holds a Python name (of an attribute or a
// module-level name) is called after that name with "Name" appended, as
// `appendName` for "append" and `mName` for "M"; other texts are named for
// what they say.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>

namespace py {

class Constant {
public:
    Constant(const Constant&) = delete;
    Constant& operator=(const Constant&) = delete;

    PyObject* get() const noexcept { return object_; }
    operator PyObject*() const noexcept { return object_; }

    // Creates every declared constant not created yet; throws py::Error.
    static void createAll();
    // Drops every constant without releasing it, once the runtime that made
    // them has finalised; the next runtime creates them afresh.
    static void forgetAll() noexcept;

protected:
    Constant() noexcept;
    virtual ~Constant() = default;

private:
    virtual PyObject* make() const = 0;

    PyObject* object_ = nullptr;
    Constant* next_;
};

// An interned text.
class Text final : public Constant {
public:
    explicit Text(const char* text) noexcept : text_(text) {}

private:
    PyObject* make() const override;
    const char* text_;
};

// A bytes object.
class Bytes final : public Constant {
public:
    explicit Bytes(const char* bytes) noexcept : bytes_(bytes) {}

private:
    PyObject* make() const override;
    const char* bytes_;
};

// A Python integer.
class Int final : public Constant {
public:
    explicit Int(long value) noexcept : value_(value) {}

private:
    PyObject* make() const override;
    long value_;
};

// A Python float.
class Float final : public Constant {
public:
    explicit Float(double value) noexcept : value_(value) {}

private:
    PyObject* make() const override;
    double value_;
};

// A slice of two ends, either of which may be missing (None), as `x[4:]`
// and `x[0:4]` make.
class Slice final : public Constant {
public:
    static constexpr long open = -1;  // a missing end; no slice here uses -1
    Slice(long start, long stop) noexcept : start_(start), stop_(stop) {}

private:
    PyObject* make() const override;
    long start_;
    long stop_;
};

// A tuple of interned texts: the keyword names of a call, in call order.
// Their number is part of the type, so that each call's values can be
// matched against it when the module is compiled.
PyObject* namesTuple(const char* const* names, size_t count);

template <size_t K>
class Names final : public Constant {
public:
    template <typename... T>
    explicit Names(T... names) noexcept : names_{names...} {}

private:
    PyObject* make() const override { return namesTuple(names_.data(), K); }
    std::array<const char*, K> names_;
};

template <typename... T>
Names(T...) -> Names<sizeof...(T)>;

}  // namespace py
