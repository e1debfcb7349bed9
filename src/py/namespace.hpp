// The module's namespace: where every function finds the module-level names.
#pragma once

#include "py/ref.hpp"

namespace py {

// Binds the namespace to a module and the dictionary of the host's builtins;
// called once the module object of the runtime is known.
void attachNamespace(PyObject* module, PyObject* builtins);
// Forgets the module again after a failed execution (releasing it may run
// Python code, so this is not noexcept).
void detachNamespace();

// The module object and its dictionary (borrowed; NULL before loading).
PyObject* moduleObject() noexcept;
PyObject* moduleDict() noexcept;

// Looks a name up in the module, then among the builtins, at the moment of use.
// Raises NameError "name '<name>' is not defined" when neither has it.
Ref global(PyObject* name);

// Binds a name in the module's namespace.
void bind(PyObject* name, PyObject* value);

}  // namespace py
