/*
 * Builds a KnobSetting of one kind through three constructors, leaving the other kinds' fields at
 * their defaults, and quotes its value back for messages.
 */
#include "lib/render/knob_setting.h"

#include "lib/common/number_text.h"

KnobSetting KnobSetting::of_text(const std::string& name, const std::string& text,
                                 const std::string& where) {
    KnobSetting s;
    s.name = name;
    s.text = text;
    s.where = where;
    return s;
}

KnobSetting KnobSetting::of_numbers(const std::string& name, const std::vector<double>& numbers,
                                    const std::string& where) {
    KnobSetting s;
    s.name = name;
    s.kind = NUMBERS;
    s.numbers = numbers;
    s.where = where;
    return s;
}

KnobSetting KnobSetting::of_bool(const std::string& name, bool on, const std::string& where) {
    KnobSetting s;
    s.name = name;
    s.kind = BOOLEAN;
    s.on = on;
    s.where = where;
    return s;
}

std::string KnobSetting::value_text() const {
    switch (kind) {
        case NUMBERS: {
            std::string out;
            // Numbers are joined by single spaces in their stored order; an empty list gives empty
            // text.
            for (double v : numbers) out += (out.empty() ? "" : " ") + readable_number_text(v);
            return out;
        }
        case BOOLEAN:
            return on ? "true" : "false";
        // TEXT falls here and gives the text as typed.
        default:
            return text;
    }
}
