// Eight concentric arcs, from radius 180 out to 250: the first house cusp,
// then the Sun, Moon, Mercury, Venus, Mars, Jupiter and Saturn. Each arc
// starts 90 degrees after its point's ecliptic longitude and ends 20 degrees
// before it; the angles are passed on unreduced.
#include "chart/astro_chart.hpp"

#include <array>

#include "drawing/drawing.hpp"
#include "py/call.hpp"
#include "py/constant.hpp"
#include "py/namespace.hpp"

namespace chart {

namespace {

using py::Ref;

constexpr std::array<const char*, 8> defaultColorNames{
    "violet", "yellow", "white", "orange", "green", "red", "royalblue", "indigo"};
py::Kept defaultColorList;

const py::Text label{"drawing astro chart for"};
const py::Text timeName{"time"};
const py::Text gmtimeName{"gmtime"};
const py::Text tmYear{"tm_year"};
const py::Text tmMon{"tm_mon"};
const py::Text tmMday{"tm_mday"};
const py::Text tmHour{"tm_hour"};
const py::Text tmMin{"tm_min"};
const py::Text tmSec{"tm_sec"};
const py::Int minutesPerHour{60};
const py::Int secondsPerHour{3600};

const py::Text sweName{"swe"};
const py::Text juldayName{"julday"};
const py::Text deltatName{"deltat"};
const py::Text calcName{"calc"};
const py::Text housesExName{"houses_ex"};
const py::Int gregorian{1};
const py::Bytes placidus{"P"};
const py::Int zero{0};

const py::Int quarterTurn{90};
const py::Int arcSpan{110};
const py::Names arcStyle{"stroke", "stroke_width", "fill"};
const py::Int arcWidth{7};
const py::Text none{"none"};

constexpr long bodies = 7;  // swisseph's bodies 0 (Sun) to 6 (Saturn)
constexpr long innerRadius = 180;
constexpr long radiusStep = 10;

Ref attribute(PyObject* object, PyObject* name) {
    return py::check(PyObject_GetAttr(object, name));
}

Ref item(PyObject* container, PyObject* key) {
    return py::check(PyObject_GetItem(container, key));
}

Ref integer(long value) { return py::check(PyLong_FromLong(value)); }

// swe.<function>(...), with `swe` looked up at this use.
Ref ephemeris(PyObject* function, const py::Args& arguments) {
    Ref package = py::global(sweName);
    return py::callMethod(package.get(), function, arguments);
}

// The longitude in a result of swe.calc or swe.houses_ex: result[0][0].
Ref longitudeOf(PyObject* result) { return item(item(result, zero).get(), zero); }

// The time of day in decimal hours: tm_hour + tm_min / 60 + tm_sec / 3600.
Ref decimalHours(PyObject* moment) {
    Ref hour = attribute(moment, tmHour);
    Ref minutes = py::check(PyNumber_TrueDivide(attribute(moment, tmMin).get(), minutesPerHour));
    Ref sum = py::check(PyNumber_Add(hour.get(), minutes.get()));
    Ref seconds = py::check(PyNumber_TrueDivide(attribute(moment, tmSec).get(), secondsPerHour));
    return py::check(PyNumber_Add(sum.get(), seconds.get()));
}

void drawArc(PyObject* canvas, PyObject* colors, long i, PyObject* degree) {
    Ref circleColor = item(colors, integer(i).get());
    Ref startArc = py::check(PyNumber_Add(degree, quarterTurn));
    Ref beforeTurn = py::check(PyNumber_Subtract(degree, arcSpan));
    Ref endArc = py::check(PyNumber_Add(beforeTurn.get(), quarterTurn));
    Ref radius = integer(innerRadius + radiusStep * i);
    // As in `canvas.append(svg.ArcLine(...))` in astroChart of
    // tests/support/plain_glyphize.py: append is found before the arc is made.
    drawing::BoundMethod addArc = drawing::appendTo(canvas);
    addArc({drawing::arcLine({zero, zero, radius.get(), startArc.get(), endArc.get()},
                             {arcStyle, circleColor.get(), arcWidth, none})
                .get()});
}

}  // namespace

void buildDefaultColors() {
    Ref list = py::check(PyList_New(defaultColorNames.size()));
    for (size_t i = 0; i < defaultColorNames.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                        py::check(PyUnicode_FromString(defaultColorNames[i])).release());
    }
    defaultColorList.reset(std::move(list));
}

PyObject* defaultColors() noexcept { return defaultColorList.get(); }

Ref astroChart(PyObject* lat, PyObject* lon, PyObject* epoch, PyObject* canvas,
               PyObject* colors) {
    py::print(py::tuple({label, epoch}).get());

    Ref timeModule = py::global(timeName);
    Ref moment = py::callMethod(timeModule.get(), gmtimeName, {epoch});
    Ref hours = decimalHours(moment.get());
    // As in `swe.julday(tmp.tm_year, ...)`: the function is found before the
    // date is read.
    Ref toJulianDay = attribute(py::global(sweName).get(), juldayName);
    Ref year = attribute(moment.get(), tmYear);
    Ref month = attribute(moment.get(), tmMon);
    Ref day = attribute(moment.get(), tmMday);
    // Bodies in ephemeris time, houses in universal time.
    Ref jd = py::call(toJulianDay.get(),
                      {year.get(), month.get(), day.get(), hours.get(), gregorian});
    Ref te = py::check(PyNumber_Add(jd.get(), ephemeris(deltatName, {jd.get()}).get()));

    std::array<Ref, bodies> positions;
    for (long body = 0; body < bodies; ++body) {
        positions[static_cast<size_t>(body)] = ephemeris(calcName, {te.get(), integer(body).get()});
    }
    // The house cusp goes in front of the seven bodies.
    std::array<Ref, bodies + 1> longitudes;
    for (long body = 0; body < bodies; ++body) {
        longitudes[static_cast<size_t>(body + 1)] =
            longitudeOf(positions[static_cast<size_t>(body)].get());
    }
    Ref cusps = ephemeris(housesExName, {jd.get(), lat, lon, placidus, zero});
    longitudes[0] = longitudeOf(cusps.get());

    for (size_t i = 0; i < longitudes.size(); ++i) {
        drawArc(canvas, colors, static_cast<long>(i), longitudes[i].get());
    }
    return Ref::borrow(Py_None);
}

}  // namespace chart
