/*
 * Maps characters to alphabet indices through a table built at compile time, and builds the same
 * alphabet as a Python list for lookups the table cannot settle.
 */
#include "sigils/alphabet.hpp"

#include "py/compat.hpp"
#include "py/ref.hpp"

namespace sigils {

namespace {

// The alphabet index of every ASCII code, notInAlphabet where there is none.
struct AsciiIndex {
    constexpr AsciiIndex() : index{} {
        for (int& i : index) {
            i = notInAlphabet;
        }
        for (int i = 0; i < alphabetSize; ++i) {
            // For example, 'C' is the ninth character, so index[67] becomes 8.
            index[static_cast<unsigned char>(alphabet[i])] = i;
        }
    }
    int index[128];
};
constexpr AsciiIndex asciiIndex;

}  // namespace

int plainIndex(PyObject* character) noexcept {
    // The type test comes first because the length macro is valid only on a str.
    if (!PyUnicode_CheckExact(character) || !py::compat::isCanonicalText(character) ||
        PyUnicode_GET_LENGTH(character) != 1) {
        return notPlainCharacter;
    }
    const Py_UCS4 code = PyUnicode_READ_CHAR(character, 0);
    return code < 128 ? asciiIndex.index[code] : notInAlphabet;
}

PyObject* alphabetList() {
    py::Ref list = py::check(PyList_New(alphabetSize));
    for (int i = 0; i < alphabetSize; ++i) {
        PyObject* item = PyUnicode_FromStringAndSize(&alphabet[i], 1);
        if (item == nullptr) {
            return nullptr;
        }
        // The list takes over the item's reference, so it is not released here.
        PyList_SET_ITEM(list.get(), i, item);
    }
    return list.release();
}

}  // namespace sigils
