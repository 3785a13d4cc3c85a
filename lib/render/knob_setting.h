#pragma once
// One setting of one of the node's knobs, with the value as the program holds
// it: numbers or a boolean where it holds them, text only for what is text
// (file paths, enumerations by label, and what the user typed: --set
// name=value and knob files), so that no number is written as text for the
// host to read back.
#include <string>
#include <vector>

struct KnobSetting {
    enum Kind { TEXT, NUMBERS, BOOLEAN };

    std::string name;
    Kind kind = TEXT;
    std::string text;  // TEXT: the knob's script text
    // NUMBERS: one for a float or int knob or an enumeration's index, three
    // for a colour, width, height and pixel aspect for a format, 16 row by row
    // for a matrix.
    std::vector<double> numbers;
    bool on = false;    // BOOLEAN
    std::string where;  // "--set name", "file:line", a flag: for messages

    static KnobSetting of_text(const std::string& name, const std::string& text,
                               const std::string& where);
    static KnobSetting of_numbers(const std::string& name, const std::vector<double>& numbers,
                                  const std::string& where);
    static KnobSetting of_bool(const std::string& name, bool on, const std::string& where);

    // The value as a message quotes it: the text, the numbers, true or false.
    std::string value_text() const;
};
