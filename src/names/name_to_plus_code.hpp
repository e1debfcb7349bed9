// A person's name as a text over the plus-code alphabet.
#pragma once

#include "py/ref.hpp"

namespace names {

py::Ref nameToPlusCode(PyObject* name);

}  // namespace names
