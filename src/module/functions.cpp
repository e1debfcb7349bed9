/*
 * Builds the table of built-in functions and publishes them in the module's namespace. Each row
 * pairs a Python name with an entry template instantiated for one body; keyword entries also carry
 * a signature, which binds the arguments before the body runs. The names matter beyond the
 * interface, because drawSigil and the command line find their helpers through the namespace under
 * these same strings.
 */
#include "module/functions.hpp"

#include <array>

#include "chart/astro_chart.hpp"
#include "compose/draw_sigil.hpp"
#include "module/command_line.hpp"
#include "module/entry.hpp"
#include "names/name_to_plus_code.hpp"
#include "py/namespace.hpp"
#include "sigils/sigils.hpp"

namespace module {

namespace {

// The names must stand in the order of the body's C++ parameters, since applyBound passes slots by
// position. The default is a function called at bind time, so the list need not exist yet when
// this constant is formed.
constexpr Signature astroChartSignature = signatureOf<4>(
    "astroChart", chart::defaultColors, "lat", "lon", "epoch", "canvas", "colors");
constexpr Signature magicSquareSigilSignature = signatureOf<2>(
    "magicSquareSigil", sigils::magicSquareDefaultColor, "plusCode", "canvas", "color");
constexpr Signature radialSigilSignature =
    signatureOf<2>("radialSigil", sigils::radialDefaultColor, "plusCode", "canvas", "color");
constexpr Signature drawSigilSignature =
    signatureOf<6>("drawSigil", nullptr, "lat", "lon", "epoch", "squareGlyphize",
                   "radialGlyphize", "fileName");

// Named variables because the entry templates take a reference to a pointer, and a string literal
// cannot be a template argument.
constexpr const char* astroChartTrace = "glyphize.astroChart";
constexpr const char* magicSquareSigilTrace = "glyphize.magicSquareSigil";
constexpr const char* radialSigilTrace = "glyphize.radialSigil";
constexpr const char* nameToPlusCodeTrace = "glyphize.nameToPlusCode";
constexpr const char* drawSigilTrace = "glyphize.drawSigil";
constexpr const char* mainTrace = "glyphize.main";

// The cast hides the entry's type from the compiler, so the flags in the same row must match its
// real parameters.
template <typename Entry>
PyCFunction asMethod(Entry entry) {
    // The interpreter calls through the flags' own signature.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

constexpr int keywordFlags = METH_FASTCALL | METH_KEYWORDS;

// In registration order; no documentation strings.
std::array<PyMethodDef, 6> definitions{{
    {"astroChart",
     asMethod(keywordEntry<astroChartSignature, astroChartTrace, chart::astroChart>),
     keywordFlags, nullptr},
    {"magicSquareSigil",
     asMethod(keywordEntry<magicSquareSigilSignature, magicSquareSigilTrace,
                           sigils::magicSquareSigil>),
     keywordFlags, nullptr},
    {"radialSigil",
     asMethod(keywordEntry<radialSigilSignature, radialSigilTrace, sigils::radialSigil>),
     keywordFlags, nullptr},
    {"nameToPlusCode", asMethod(singleEntry<nameToPlusCodeTrace, names::nameToPlusCode>), METH_O,
     nullptr},
    {"drawSigil", asMethod(keywordEntry<drawSigilSignature, drawSigilTrace, compose::drawSigil>),
     keywordFlags, nullptr},
    {"main", asMethod(noArgumentEntry<mainTrace, commandLine>), METH_NOARGS, nullptr},
}};

}  // namespace

py::Ref registerFunctions(PyObject* moduleName) {
    py::Ref main;
    for (PyMethodDef& definition : definitions) {
        // The function object keeps the pointer to its definition rather than a copy, so the table
        // must outlive it.
        py::Ref function = py::check(PyCFunction_NewEx(&definition, nullptr, moduleName));
        py::Ref name = py::check(PyUnicode_InternFromString(definition.ml_name));
        py::bind(name.get(), function.get());
        // Overwritten on each pass, so `main` has to remain the final row.
        main = function;  // the last one
    }
    return main;
}

}  // namespace module
