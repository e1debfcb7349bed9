/*
 * Fits a vectorcall's flat argument array into one slot per parameter. Positional arguments are
 * copied first, then each remaining slot takes a matching keyword or the default, and last of all
 * any keyword left unused is rejected. A missing required argument is thus reported ahead of an
 * unexpected keyword. The slots hold borrowed pointers, and those past the signature's count stay
 * null.
 */
#include "module/binder.hpp"

#include "py/ref.hpp"

namespace module {

namespace {

class UsedKeywords {
public:
    // Does no bounds check: bind adds at most one index per parameter, and signatureOf caps the
    // parameters at maxParameters.
    void add(Py_ssize_t keyword) noexcept { indices_[static_cast<size_t>(size_++)] = keyword; }
    bool contains(Py_ssize_t keyword) const noexcept {
        for (Py_ssize_t i = 0; i < size_; ++i) {
            if (indices_[static_cast<size_t>(i)] == keyword) {
                return true;
            }
        }
        return false;
    }
    Py_ssize_t size() const noexcept { return size_; }

private:
    std::array<Py_ssize_t, maxParameters> indices_{};
    Py_ssize_t size_ = 0;
};

// Expects a count that is really out of range. With 2 required of 3, 1 given reads "at least 2"
// and 4 given reads "at most 3"; when all are required it reads "exactly".
[[noreturn]] void countError(const Signature& signature, Py_ssize_t given) {
    const bool tooFew = given < signature.required;
    const char* word = signature.required == signature.count ? "exactly"
                       : tooFew                              ? "at least"
                                                             : "at most";
    const Py_ssize_t expected = tooFew ? signature.required : signature.count;
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 signature.name, word, expected, expected == 1 ? "" : "s", given);
    throw py::Error{};
}

bool isParameter(PyObject* key, const char* parameter) {
    return PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, parameter) == 0;
}

// The parameter a keyword names, or -1.
Py_ssize_t parameterIndex(const Signature& signature, PyObject* key) {
    for (Py_ssize_t i = 0; i < signature.count; ++i) {
        if (isParameter(key, signature.parameters[static_cast<size_t>(i)])) {
            return i;
        }
    }
    return -1;
}

// Called for a keyword that filled no slot. If it still names a parameter, that slot was already
// taken, as when plusCode is passed both by position and by name. The string check comes first
// because %U needs a str object.
[[noreturn]] void leftoverKeywordError(const Signature& signature, PyObject* key) {
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", signature.name);
    } else if (parameterIndex(signature, key) >= 0) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                     signature.name, key);
    } else {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                     signature.name, key);
    }
    throw py::Error{};
}

}  // namespace

BoundArguments bind(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
           PyObject* kwnames) {
    const Py_ssize_t keywordCount = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    // A short call that has keywords is let through, since they may supply the missing parameters.
    if (nargs > signature.count || (keywordCount == 0 && nargs < signature.required)) {
        countError(signature, nargs);
    }
    BoundArguments bound{};
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        bound[static_cast<size_t>(i)] = args[i];
    }
    // At most one keyword per parameter is used, so a short list suffices.
    UsedKeywords used;
    for (Py_ssize_t i = nargs; i < signature.count; ++i) {
        const char* parameter = signature.parameters[static_cast<size_t>(i)];
        PyObject* value = nullptr;
        for (Py_ssize_t k = 0; k < keywordCount; ++k) {
            if (!used.contains(k) && isParameter(PyTuple_GET_ITEM(kwnames, k), parameter)) {
                used.add(k);
                // Keyword values follow the positional ones in kwnames order: with nargs 2, the
                // first keyword's value is args[2].
                value = args[nargs + k];
                break;
            }
        }
        if (value == nullptr) {
            if (i < signature.required) {
                // i counts the slots filled before the gap, by position or by name.
                countError(signature, i);
            }
            value = signature.optionalDefault();
        }
        bound[static_cast<size_t>(i)] = value;
    }
    if (used.size() < keywordCount) {
        for (Py_ssize_t k = 0; k < keywordCount; ++k) {
            if (!used.contains(k)) {
                leftoverKeywordError(signature, PyTuple_GET_ITEM(kwnames, k));
            }
        }
    }
    return bound;
}

}  // namespace module
