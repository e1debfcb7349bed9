// Loading: the module definition, its create and execute steps, and the
// entry the host calls. One module object serves each runtime of the
// process; a host that finalises Python and starts it again gets a new one.
#include <Python.h>

#include <array>
#include <cstdint>

#include "chart/astro_chart.hpp"
#include "module/functions.hpp"
#include "module/licence.hpp"
#include "py/boundary.hpp"
#include "py/call.hpp"
#include "py/compat.hpp"
#include "py/constant.hpp"
#include "py/namespace.hpp"
#include "py/traceback.hpp"

namespace module {

namespace {

using py::Ref;

constexpr int builtForMajor = PY_MAJOR_VERSION;
constexpr int builtForMinor = PY_MINOR_VERSION;

const py::Text glyphizeText{"glyphize"};
const py::Text mainText{"__main__"};
const py::Text dunderNameName{"__name__"};
const py::Text openlocationcodeName{"openlocationcode"};

struct Import {
    const char* module;
    const char* boundAs;
};
// In load order; the plus-code module comes last, as a member of its package.
constexpr std::array<Import, 5> imports{{{"sys", "sys"},
                                         {"time", "time"},
                                         {"math", "math"},
                                         {"swisseph", "swe"},
                                         {"drawSvg", "svg"}}};
constexpr Import olcImport{"openlocationcode", "olc"};

// The identity of the interpreter that first created the module, for the
// life of one runtime.
int64_t recordedInterpreter = -1;

// Runs once the runtime has finalised: its objects are gone, so the module
// object, the namespace, the constants and the default colour list are
// dropped without being released, and the next runtime in this process
// loads a fresh module.
void forgetRuntime() {
    recordedInterpreter = -1;
    py::Kept::forgetAll();
    py::Constant::forgetAll();
}

// Records the interpreter on the first creation in a runtime, and refuses
// any other interpreter after that.
void guardInterpreter() {
    const int64_t interpreter = py::compat::currentInterpreterId();
    if (interpreter == -1) {
        throw py::Error{};
    }
    if (recordedInterpreter == -1) {
        if (Py_AtExit(forgetRuntime) == -1) {
            py::raise(PyExc_ImportError,
                      "glyphize cannot register its clean-up for the end of the runtime");
        }
        recordedInterpreter = interpreter;
    } else if (recordedInterpreter != interpreter) {
        py::raise(PyExc_ImportError,
                  "Interpreter change detected - this module can only be loaded into one "
                  "interpreter per process.");
    }
}

// Copies an attribute of the ModuleSpec into the module's namespace; a
// missing one is skipped.
void copySpecAttribute(PyObject* spec, PyObject* dict, const char* from, const char* to,
                       bool skipNone) {
    Ref value = Ref::steal(PyObject_GetAttrString(spec, from));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            throw py::Error{};
        }
        PyErr_Clear();
        return;
    }
    if (skipNone && value.get() == Py_None) {
        return;
    }
    py::checkStatus(PyDict_SetItemString(dict, to, value.get()));
}

Ref createModule(PyObject* spec) {
    guardInterpreter();
    if (PyObject* existing = py::moduleObject()) {
        return Ref::borrow(existing);
    }
    Ref name = py::check(PyObject_GetAttrString(spec, "name"));
    Ref module = py::check(PyModule_NewObject(name.get()));
    PyObject* dict = PyModule_GetDict(module.get());
    copySpecAttribute(spec, dict, "loader", "__loader__", false);
    copySpecAttribute(spec, dict, "origin", "__file__", false);
    copySpecAttribute(spec, dict, "parent", "__package__", false);
    copySpecAttribute(spec, dict, "submodule_search_locations", "__path__", true);
    return module;
}

PyObject* create(PyObject* spec, PyModuleDef*) {
    Ref module;
    const bool created = py::shielded(PyExc_ImportError, "init glyphize",
                                      [&] { module = createModule(spec); });
    return created ? module.release() : nullptr;
}

// Warns when the host's version differs from the one the module was built
// for, comparing the first and third characters of "major.minor".
int checkVersion() {
    char builtFor[16];
    PyOS_snprintf(builtFor, sizeof builtFor, "%d.%d", builtForMajor, builtForMinor);
    char running[4] = {};
    PyOS_snprintf(running, sizeof running, "%s", Py_GetVersion());
    if (builtFor[0] == running[0] && builtFor[2] == running[2]) {
        return 0;
    }
    char message[200];
    PyOS_snprintf(message, sizeof message,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  builtFor, "glyphize", running);
    return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
}

Ref importModule(const char* name, PyObject* fromList) {
    Ref nameText = py::check(PyUnicode_FromString(name));
    return py::check(
        PyImport_ImportModuleLevelObject(nameText.get(), py::moduleDict(), nullptr, fromList, 0));
}

void bindName(const char* name, PyObject* value) {
    Ref key = py::check(PyUnicode_InternFromString(name));
    py::bind(key.get(), value);
}

// The module-level statements, in order.
void runModuleStatements() {
    for (const Import& import : imports) {
        bindName(import.boundAs, importModule(import.module, nullptr).get());
    }
    Ref fromList = py::tuple({openlocationcodeName});
    Ref package = importModule(olcImport.module, fromList.get());
    Ref member = Ref::steal(PyObject_GetAttr(package.get(), openlocationcodeName));
    if (!member) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Format(PyExc_ImportError, "cannot import name %S", openlocationcodeName.get());
        }
        throw py::Error{};
    }
    bindName(olcImport.boundAs, member.get());

    chart::buildDefaultColors();
    Ref main = registerFunctions(glyphizeText);

    PyObject* name = PyDict_GetItemWithError(py::moduleDict(), dunderNameName);
    if (name == nullptr && PyErr_Occurred()) {
        throw py::Error{};
    }
    if (name != nullptr && py::checkStatus(PyObject_RichCompareBool(name, mainText, Py_EQ))) {
        py::call(main.get());
    }
}

// The builtins as the host finds them for code running now (those of the
// importing frame, else the interpreter's), not through sys.modules, which
// the user may have changed.
PyObject* hostBuiltins() {
    PyObject* builtins = PyEval_GetBuiltins();
    if (builtins == nullptr || !PyDict_Check(builtins)) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "glyphize: the builtins are not a dictionary");
        }
        throw py::Error{};
    }
    return builtins;
}

int exec(PyObject* module) {
    bool attached = false;
    const bool executed = py::shielded(PyExc_ImportError, "init glyphize", [&] {
        if (PyObject* existing = py::moduleObject()) {
            if (existing == module) {
                return;
            }
            py::raise(PyExc_RuntimeError,
                      "Module 'glyphize' has already been imported. Re-initialisation is not "
                      "supported.");
        }
        py::checkStatus(checkVersion());
        py::attachNamespace(module, hostBuiltins());
        attached = true;
        py::Constant::createAll();
        runModuleStatements();
    });
    if (executed) {
        return 0;
    }
    if (attached) {
        py::addTraceback("init glyphize");
        py::detachNamespace();
    }
    return -1;
}

std::array<PyModuleDef_Slot, 3> slots{{
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
}};

PyModuleDef definition{
    PyModuleDef_HEAD_INIT,
    "glyphize",
    licence,
    0,        // no per-module state
    nullptr,  // the functions enter the namespace during execution
    slots.data(),
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace module

// Exported whatever the host's headers add to PyMODINIT_FUNC: the module is
// built with hidden visibility.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_glyphize() {
    return PyModuleDef_Init(&module::definition);
}
