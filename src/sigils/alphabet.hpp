// The 20 characters of the plus-code alphabet, in order.
#pragma once

#include <Python.h>

namespace sigils {

constexpr char alphabet[] = "23456789CFGHJMPQRVWX";
constexpr int alphabetSize = sizeof(alphabet) - 1;

enum : int { notInAlphabet = -1, notPlainCharacter = -2 };

// The alphabet index of a one-character text of the exact str type;
// notInAlphabet for any other such text; notPlainCharacter for every other
// object, which only the host's own lookup can judge.
int plainIndex(PyObject* character) noexcept;

// A new Python list of the alphabet's characters.
PyObject* alphabetList();

}  // namespace sigils
