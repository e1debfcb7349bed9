// The module's six functions as built-in function objects.
#pragma once

#include "py/ref.hpp"

namespace module {

// Creates the functions in their registration order and binds each in the
// module's namespace; returns `main`, the last of them.
py::Ref registerFunctions(PyObject* moduleName);

}  // namespace module
