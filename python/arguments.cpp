#include "python/arguments.h"

bool is_number(const py::handle& h) {
    return !py::isinstance<py::bool_>(h) && !py::isinstance<py::str>(h) &&
           py::hasattr(h, "__float__");
}

std::vector<double> numbers(const py::object& value, const std::string& name, size_t min,
                            size_t max) {
    std::string expect =
        name + ": expected " +
        (min == max ? std::to_string(min) : std::to_string(min) + " or " + std::to_string(max)) +
        " numbers";
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value))
        throw py::type_error(expect + ", got " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    py::sequence seq = value;
    if (seq.size() < min || seq.size() > max)
        throw py::value_error(expect + ", got " + std::to_string(seq.size()));
    std::vector<double> out;
    for (size_t i = 0; i < seq.size(); ++i) {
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

std::string path_text(const py::object& value) {
    return py::isinstance<py::str>(value) ? value.cast<std::string>() : std::string(py::str(value));
}

UtcInstant instant(const py::object& value, const char* name) {
    py::object text = value;
    if (py::hasattr(value, "isoformat") && !py::isinstance<py::str>(value))
        text = value.attr("isoformat")();
    return checked(parse_utc, text_of(text, name), name);
}
