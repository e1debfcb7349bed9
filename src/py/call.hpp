// Calls into Python with positional arguments and, where given, keywords in a
// fixed order. Every argument is borrowed; every result is a new reference.
//
// A call site lists its arguments in braces. How many there are is known when
// the module is compiled: a list longer than a call can carry, or keyword
// values that do not match their names one for one, does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "py/constant.hpp"
#include "py/ref.hpp"

namespace py {

// The most positional and keyword arguments of any call the module makes:
// the six of drawSigil, the five keywords of a sigil's stroke.
constexpr size_t maxPositional = 6;
constexpr size_t maxKeywords = 5;

// Whether every type passes as a borrowed object (PyObject* or a Constant).
template <typename... T>
constexpr bool allObjects = (std::is_convertible_v<const T&, PyObject*> && ...);

// Positional arguments, in order.
class Args {
public:
    Args() noexcept = default;
    template <typename... T, typename = std::enable_if_t<allObjects<T...>>>
    Args(const T&... items) noexcept  // NOLINT: implicit, for braced lists
        : items_{static_cast<PyObject*>(items)...}, size_(sizeof...(T)) {
        static_assert(sizeof...(T) <= maxPositional, "more positional arguments than a call carries");
    }

    PyObject* const* begin() const noexcept { return items_.data(); }
    PyObject* const* end() const noexcept { return items_.data() + size_; }
    size_t size() const noexcept { return size_; }

private:
    std::array<PyObject*, maxPositional> items_{};
    size_t size_ = 0;
};

// Keyword arguments: a tuple of names (a py::Names) and one value per name.
class Keywords {
public:
    Keywords() noexcept = default;
    template <size_t K, typename... V, typename = std::enable_if_t<allObjects<V...>>>
    Keywords(const Names<K>& names, const V&... values) noexcept  // NOLINT: implicit
        : names_(&names), values_{static_cast<PyObject*>(values)...}, size_(K) {
        static_assert(sizeof...(V) == K, "one value for each keyword name");
        static_assert(K <= maxKeywords, "more keywords than a call carries");
    }

    // The tuple of names, or NULL for a call without keywords.
    PyObject* names() const noexcept { return names_ == nullptr ? nullptr : names_->get(); }
    PyObject* const* begin() const noexcept { return values_.data(); }
    PyObject* const* end() const noexcept { return values_.data() + size_; }

private:
    const Constant* names_ = nullptr;
    std::array<PyObject*, maxKeywords> values_{};
    size_t size_ = 0;
};

Ref call(PyObject* callable, const Args& positional = {}, const Keywords& keywords = {});

// Looks the attribute up on the object, then calls it.
Ref callMethod(PyObject* object, PyObject* name, const Args& positional = {},
               const Keywords& keywords = {});

// The host's print, looked up at the moment of use, given one object.
void print(PyObject* object);

// A new tuple of the given objects.
Ref tuple(const Args& items);

}  // namespace py
