// Vowels are dropped, the nine consonants the alphabet lacks become 2 to 9
// and J, and every other character passes through unchanged.
#include "names/name_to_plus_code.hpp"

#include <array>
#include <vector>

#include "py/call.hpp"
#include "py/compat.hpp"
#include "py/constant.hpp"

namespace names {

namespace {

using py::Ref;

const py::Text upperName{"upper"};
const py::Text replaceName{"replace"};
const py::Text keysName{"keys"};
const py::Text blank{" "};
const py::Text empty{""};

constexpr std::array<char, 5> vowels{'A', 'E', 'I', 'O', 'U'};

struct Replacement {
    char letter;
    char value;
};
// Keys are capitals only, which is why upper() must run first. No value may be a vowel or another
// key: if B became D, the text "BD" would give "D3" character by character but "33" through
// successive replace calls.
constexpr std::array<Replacement, 9> translate{{{'B', '2'},
                                                {'D', '3'},
                                                {'K', '4'},
                                                {'L', '5'},
                                                {'N', '6'},
                                                {'S', '7'},
                                                {'T', '8'},
                                                {'Z', '9'},
                                                {'Y', 'J'}}};

bool isVowel(Py_UCS4 code) {
    for (char vowel : vowels) {
        if (code == static_cast<Py_UCS4>(vowel)) {
            return true;
        }
    }
    return false;
}

Py_UCS4 translated(Py_UCS4 code) {
    for (const Replacement& replacement : translate) {
        if (code == static_cast<Py_UCS4>(replacement.letter)) {
            return static_cast<Py_UCS4>(replacement.value);
        }
    }
    return code;
}

// For a plain text: since no replacement value is a vowel or a key, replacing
// character by character gives what the replace calls give.
Ref transliteratePlain(PyObject* text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    // Py_UCS4 holds any code point, and the result is never longer than the input, so the reserved
    // space suffices.
    std::vector<Py_UCS4> result;
    result.reserve(static_cast<size_t>(length));
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 code = PyUnicode_READ_CHAR(text, i);
        if (!isVowel(code)) {
            result.push_back(translated(code));
        }
    }
    // The call copies the buffer into a new str, stored as narrowly as its characters allow. A
    // text of vowels alone gives the empty str.
    return py::check(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, result.data(),
                                               static_cast<Py_ssize_t>(result.size())));
}

Ref vowelList() {
    Ref list = py::check(PyList_New(vowels.size()));
    for (size_t i = 0; i < vowels.size(); ++i) {
        // PyList_SET_ITEM takes over the reference, hence release().
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                        py::check(PyUnicode_FromStringAndSize(&vowels[i], 1)).release());
    }
    return list;
}

Ref translateDict() {
    Ref dict = py::check(PyDict_New());
    for (const Replacement& replacement : translate) {
        Ref key = py::check(PyUnicode_FromStringAndSize(&replacement.letter, 1));
        Ref value = py::check(PyUnicode_FromStringAndSize(&replacement.value, 1));
        // Unlike the list macro, PyDict_SetItem takes its own references, so both Refs still
        // release theirs.
        py::checkStatus(PyDict_SetItem(dict.get(), key.get(), value.get()));
    }
    return dict;
}

// For any other object that upper() and replace() gave: the loop of replace
// calls itself, over the text as it stood when the loop began.
Ref transliterateGeneric(Ref newName) {
    Ref vowelsList = vowelList();
    Ref translateTable = translateDict();
    Ref keys = py::callMethod(translateTable.get(), keysName);
    // The iterator is made once, so reassigning newName below does not change which characters are
    // visited.
    Ref characters = py::check(PyObject_GetIter(newName.get()));
    while (Ref x = Ref::steal(PyIter_Next(characters.get()))) {
        if (py::checkStatus(PySequence_Contains(vowelsList.get(), x.get()))) {
            // For a str, replace removes every occurrence at once, so meeting the same vowel again
            // changes nothing.
            newName = py::callMethod(newName.get(), replaceName, {x.get(), empty});
        }
        if (py::checkStatus(PySequence_Contains(keys.get(), x.get()))) {
            Ref value = py::check(PyObject_GetItem(translateTable.get(), x.get()));
            newName = py::callMethod(newName.get(), replaceName, {x.get(), value.get()});
        }
    }
    // PyIter_Next returns null both at the end and on failure; only a pending exception tells the
    // two apart.
    if (PyErr_Occurred()) {
        throw py::Error{};
    }
    return newName;
}

}  // namespace

// Both calls go through Python, so an object without these methods fails with its own exception.
// "Bob Stone" becomes "BOB STONE", then "BOBSTONE", and finally "22786" once the vowels are
// dropped and B, S, T and N are replaced.
Ref nameToPlusCode(PyObject* name) {
    Ref upper = py::callMethod(name, upperName);
    Ref newName = py::callMethod(upper.get(), replaceName, {blank, empty});
    // A str subclass may override replace or iteration, so only the exact type takes the direct
    // path.
    if (PyUnicode_CheckExact(newName.get()) && py::compat::isCanonicalText(newName.get())) {
        return transliteratePlain(newName.get());
    }
    return transliterateGeneric(std::move(newName));
}

}  // namespace names
