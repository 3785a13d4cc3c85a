/*
 * Turns Python objects into C++ values and raises TypeError or ValueError messages that begin with
 * the argument's name. number, triple and atmosphere_settings build on is_number and numbers;
 * path_texts runs each item through path_text; instant goes through text_of and checked, which
 * turns the parser's UserError into ValueError.
 */
#include "python/arguments.h"

// bool is a subclass of int and has __float__, so it is excluded by name; anything else with
// __float__ counts, which covers int, float and NumPy scalars.
bool is_number(const py::handle& h) {
    return !py::isinstance<py::bool_>(h) && !py::isinstance<py::str>(h) &&
           py::hasattr(h, "__float__");
}

std::vector<double> numbers(const py::object& value, const std::string& name, size_t min,
                            size_t max) {
    // For name "pos" with min 2 and max 3 this gives "pos: expected 2 or 3 numbers"; with min ==
    // max == 3 it gives "pos: expected 3 numbers".
    std::string expect =
        name + ": expected " +
        (min == max ? std::to_string(min) : std::to_string(min) + " or " + std::to_string(max)) +
        " numbers";
    // A str is a Python sequence, so it is refused explicitly; the message then ends with the
    // type's name.
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value))
        throw py::type_error(expect + ", got " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    py::sequence seq = value;
    // The length is checked before any item, so a sequence that is too long fails with its size
    // even if its items are not numbers.
    if (seq.size() < min || seq.size() > max)
        throw py::value_error(expect + ", got " + std::to_string(seq.size()));
    std::vector<double> out;
    for (size_t i = 0; i < seq.size(); ++i) {
        // The index of the first item that is not a number is named; later items are not looked
        // at.
        if (!is_number(seq[i]))
            throw py::type_error(expect + ": item " + std::to_string(i) + " is not a number");
        out.push_back(seq[i].cast<double>());
    }
    return out;
}

std::optional<std::array<double, 3>> triple(const py::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    const std::vector<double> v = numbers(value, name, 3, 3);
    return std::array<double, 3>{v[0], v[1], v[2]};
}

std::optional<double> number(const py::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    if (!is_number(value)) throw py::type_error(std::string(name) + ": expected a number");
    return value.cast<double>();
}

std::string text_of(const py::object& value, const char* name) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string(name) + ": expected a text");
    return value.cast<std::string>();
}

std::string path_text(const py::object& value, const char* name) {
    const py::module_ os = py::module_::import("os");
    // What os.fspath takes and nothing else: a None, a number or a list is no
    // path, and must not become a file named after its text.
    const bool path_like = py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
                           py::hasattr(value, "__fspath__");
    if (!path_like)
        throw py::type_error(std::string(name) + ": expected str, bytes or os.PathLike, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    py::object fs;
    try {
        // The bytes the file system is given: bytes as they are, texts in the
        // file system's encoding (undecodable bytes kept through surrogates).
        fs = os.attr("fsencode")(os.attr("fspath")(value));
    } catch (py::error_already_set& e) {
        // Only a TypeError from os.fspath or os.fsencode is renamed with the argument's name; any
        // other Python error propagates as it is.
        if (!e.matches(PyExc_TypeError)) throw;
        throw py::type_error(std::string(name) + ": " + std::string(py::str(e.value())));
    }
    // fsencode always returns bytes, and the cast copies them whole, so an embedded null byte
    // survives and can be caught below.
    std::string path = fs.cast<std::string>();
    if (path.find('\0') != std::string::npos)
        throw py::value_error(std::string(name) + ": embedded null byte");
    return path;
}

std::vector<std::string> path_texts(const py::object& value, const char* name) {
    // str, bytes and PathLike objects are refused first, because str and bytes are sequences and
    // would otherwise be split into characters or bytes.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
        py::hasattr(value, "__fspath__") || !py::isinstance<py::sequence>(value))
        throw py::type_error(std::string(name) + ": expected a sequence of paths, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    std::vector<std::string> out;
    for (const py::handle item : py::reinterpret_borrow<py::sequence>(value))
        out.push_back(path_text(py::reinterpret_borrow<py::object>(item), name));
    return out;
}

UtcInstant instant(const py::object& value, const char* name) {
    py::object text = value;
    // A datetime-like object is first turned into its ISO text; text_of then requires str, so an
    // isoformat result of any other type raises TypeError.
    if (py::hasattr(value, "isoformat") && !py::isinstance<py::str>(value))
        text = value.attr("isoformat")();
    return checked(parse_utc, text_of(text, name), name);
}

AtmosphereSettings atmosphere_settings(const py::object& value) {
    AtmosphereSettings s;
    if (value.is_none()) return s;
    // A bool alone turns the atmosphere on or off and leaves every setting at its default.
    if (py::isinstance<py::bool_>(value)) {
        s.on = value.cast<bool>();
        return s;
    }
    if (!py::isinstance<py::dict>(value))
        throw py::type_error(
            "atmosphere: expected True, False, None or a dict of pressure, temperature, "
            "humidity, extinction and horizon");
    s.on = true;
    // A key that is not a str becomes "" and so ends up as an unknown setting.
    for (auto kv : py::reinterpret_borrow<py::dict>(value)) {
        const std::string key =
            py::isinstance<py::str>(kv.first) ? kv.first.cast<std::string>() : std::string();
        const std::string name = "atmosphere['" + key + "']";
        // The value is checked before the key is matched, so a bad value under an unknown key
        // reports the value. A None value stores an empty optional for that setting.
        const std::optional<double> v =
            number(py::reinterpret_borrow<py::object>(kv.second), name.c_str());
        if (key == "pressure")
            s.pressure = v;
        else if (key == "temperature")
            s.temperature = v;
        else if (key == "humidity")
            s.humidity = v;
        else if (key == "extinction")
            s.extinction = v;
        else if (key == "horizon")
            s.horizon = v;
        else if (key == "twinkle")
            s.twinkle = v;
        else if (key == "fstop")
            s.fstop = v;
        else
            throw py::type_error("atmosphere: unknown setting '" + key +
                                 "'; expected pressure, temperature, humidity, extinction, "
                                 "horizon, twinkle or fstop");
    }
    return s;
}
