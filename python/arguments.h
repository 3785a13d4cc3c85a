#pragma once
// Python arguments into typed values, with TypeError and ValueError that name
// the argument, as every function of the module takes them.
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/user_error.h"
#include "lib/sky/atmosphere.h"
#include "lib/sky/utc_instant.h"

namespace py = pybind11;

// Python and NumPy numbers alike; a bool or a text is no number here.
bool is_number(const py::handle& h);
// A sequence of `min` to `max` numbers.
std::vector<double> numbers(const py::object& value, const std::string& name, size_t min,
                            size_t max);
// None, or three numbers.
std::optional<std::array<double, 3>> triple(const py::object& value, const char* name);
// None, or a number.
std::optional<double> number(const py::object& value, const char* name);
std::string text_of(const py::object& value, const char* name);
// A path: str, bytes or os.PathLike, as the file system's bytes (os.fsencode
// of os.fspath). TypeError naming the argument for anything else, ValueError
// for a path holding a null byte.
std::string path_text(const py::object& value, const char* name);
// A sequence of such paths (a single path is not taken for one).
std::vector<std::string> path_texts(const py::object& value, const char* name);
// An instant: ISO 8601 text ending in Z or an offset, or an aware datetime.
UtcInstant instant(const py::object& value, const char* name);

// atmosphere=: None or False for airless, True for the defaults, or a dict of
// the settings by the command's flags' names.
AtmosphereSettings atmosphere_settings(const py::object& value);

// A parser of the command's flags, its UserError raised as ValueError.
template <typename Parse>
auto checked(Parse parse, const std::string& text, const char* name) {
    try {
        return parse(text, name);
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
}
