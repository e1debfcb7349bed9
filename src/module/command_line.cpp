// The mode follows from the number of entries of sys.argv:
//   6: latitude, longitude, timestamp, first name, last name (name mode)
//   4: latitude, longitude, timestamp (coordinate mode)
//   3: latitude, longitude, drawn at the current time
// anything else prints the help block, which also follows the first two modes.
#include "module/command_line.hpp"

#include <array>
#include <cmath>

#include "py/call.hpp"
#include "py/constant.hpp"
#include "py/namespace.hpp"

namespace module {

namespace {

using py::Ref;

const py::Text sysName{"sys"};
const py::Text argvName{"argv"};
const py::Text timeName{"time"};  // the module, and its function
const py::Text olcName{"olc"};
const py::Text encodeName{"encode"};
const py::Int codeLength{10};
const py::Text nameToPlusCodeName{"nameToPlusCode"};
const py::Text drawSigilName{"drawSigil"};
const py::Slice afterFourth{4, py::Slice::open};  // plusCode[4:]
const py::Slice firstFour{0, 4};                   // plusCode[0:4]
const py::Text nameFileFormat{"%s_%s.svg"};
const py::Text codeFileFormat{"%s-%s.svg"};

// The help block, made once with the other constants.
const py::Text rule{"--------------------------------------------"};
const py::Text askForArguments{
    "Please provide arguments: <decimal latitude> <decimal longitude> (<epoch timestamp> "
    "<first name> <last name>)"};
const py::Text aboutCurrentTime{
    "If you only provide latitude and longitude, the timestamp is calculated automatically for "
    "this moment."};
const py::Text aboutNames{
    "If you provice first- and last name of a person, please provide their birth-location "
    "coordinates and birth-time as geospatial arguments"};
const std::array<const py::Text*, 6> helpBlock{&rule,   &askForArguments, &rule,
                                               &aboutCurrentTime, &aboutNames, &rule};

// The plus-code package brings a longitude into range 360 degrees at a time:
// its time grows with the longitude (a third of a millisecond at this limit,
// a third of a second at 1e9) and an infinite one never returns.
constexpr double longitudeLimit = 1e6;
const py::Float longitudeLimitValue{longitudeLimit};

// sys.argv[index], with sys.argv read afresh.
Ref entry(Py_ssize_t index) {
    Ref sysModule = py::global(sysName);
    Ref argv = py::check(PyObject_GetAttr(sysModule.get(), argvName));
    Ref key = py::check(PyLong_FromSsize_t(index));
    return py::check(PyObject_GetItem(argv.get(), key.get()));
}

Ref floatEntry(Py_ssize_t index) { return py::check(PyNumber_Float(entry(index).get())); }

Ref callGlobal(PyObject* name, const py::Args& arguments) {
    Ref function = py::global(name);
    return py::call(function.get(), arguments);
}

Ref formatted(PyObject* format, const py::Args& values) {
    return py::check(PyUnicode_Format(format, py::tuple(values).get()));
}

void checkFinite(PyObject* value, const char* name) {
    if (!std::isfinite(PyFloat_AS_DOUBLE(value))) {
        PyErr_Format(PyExc_ValueError, "%s must be a finite number of degrees, not %R", name,
                     value);
        throw py::Error{};
    }
}

// Refuses what the plus-code package cannot encode: a NaN latitude it would
// take for the South Pole, an infinite or huge longitude it would not finish.
// A latitude beyond the poles is clipped there and a longitude within the
// limit is wrapped, so both go on unchanged.
void checkPlace(PyObject* lat, PyObject* lon) {
    checkFinite(lat, "latitude");
    checkFinite(lon, "longitude");
    if (std::fabs(PyFloat_AS_DOUBLE(lon)) > longitudeLimit) {
        PyErr_Format(PyExc_ValueError, "longitude must lie between -%R and %R degrees, not %R",
                     longitudeLimitValue.get(), longitudeLimitValue.get(), lon);
        throw py::Error{};
    }
}

// nameToPlusCode(sys.argv[index]): the function is looked up first.
Ref nameToPlusCodeOf(Py_ssize_t index) {
    Ref function = py::global(nameToPlusCodeName);
    Ref name = entry(index);
    return py::call(function.get(), {name.get()});
}

void drawFromNames() {
    Ref lat = floatEntry(1);
    Ref lon = floatEntry(2);
    Ref epoch = floatEntry(3);
    Ref squareGlyphize = nameToPlusCodeOf(4);
    Ref radialGlyphize = nameToPlusCodeOf(5);
    Ref fileName = formatted(nameFileFormat, {entry(5).get(), entry(4).get()});
    callGlobal(drawSigilName, {lat.get(), lon.get(), epoch.get(), squareGlyphize.get(),
                           radialGlyphize.get(), fileName.get()});
}

// Draws the plus code of the place: its first four characters as the radial
// sigil, the rest (with its "+") as the magic square.
void drawFromPlace(PyObject* lat, PyObject* lon, PyObject* epoch) {
    checkPlace(lat, lon);
    Ref olcModule = py::global(olcName);
    Ref plusCode = py::callMethod(olcModule.get(), encodeName, {lat, lon, codeLength});
    Ref squareGlyphize = py::check(PyObject_GetItem(plusCode.get(), afterFourth));
    Ref radialGlyphize = py::check(PyObject_GetItem(plusCode.get(), firstFour));
    Ref fileName = formatted(codeFileFormat, {plusCode.get(), epoch});
    callGlobal(drawSigilName, {lat, lon, epoch, squareGlyphize.get(), radialGlyphize.get(),
                           fileName.get()});
}

void drawFromCoordinates() {
    Ref lat = floatEntry(1);
    Ref lon = floatEntry(2);
    Ref epoch = floatEntry(3);
    drawFromPlace(lat.get(), lon.get(), epoch.get());
}

void drawNow() {
    Ref lat = floatEntry(1);
    Ref lon = floatEntry(2);
    Ref timeModule = py::global(timeName);
    Ref epoch = py::callMethod(timeModule.get(), timeName);
    drawFromPlace(lat.get(), lon.get(), epoch.get());
}

void printHelp() {
    for (const py::Text* line : helpBlock) {
        py::print(*line);
    }
}

}  // namespace

Ref commandLine() {
    Ref sysModule = py::global(sysName);
    Ref argv = py::check(PyObject_GetAttr(sysModule.get(), argvName));
    const Py_ssize_t argNo = PyObject_Size(argv.get());
    if (argNo == -1) {
        throw py::Error{};
    }
    if (argNo == 6) {
        drawFromNames();
    }
    if (argNo == 4) {
        drawFromCoordinates();
    }
    if (argNo == 3) {
        drawNow();
        return Ref::borrow(Py_None);
    }
    printHelp();
    return Ref::borrow(Py_None);
}

}  // namespace module
