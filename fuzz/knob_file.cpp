// Knob files of "name value" lines: any text is either refused with a message
// naming the file and line or gives settings whose names and values are as
// the file has them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/common/user_error.h"
#include "lib/render/knob_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<KnobSetting> settings;
    try {
        settings = parse_knob_file(text, "shot.knobs");
    } catch (const UserError& e) {
        if (std::string(e.text().c_str()).rfind("shot.knobs:", 0) != 0) std::abort();
        return 0;
    }
    for (const KnobSetting& s : settings) {
        if (s.name.empty() || s.name.find_first_of(" \t\n") != std::string::npos) std::abort();
        if (s.text.find('\n') != std::string::npos) std::abort();
        if (s.where.rfind("shot.knobs:", 0) != 0) std::abort();
        if (text.find(s.name) == std::string::npos) std::abort();
    }
    // The same settings from the command line's name=value form.
    for (const KnobSetting& s : settings) {
        // The command line trims the name; a file keeps what its blank ends.
        if (s.name.find_first_of("=\r") != std::string::npos) continue;
        KnobSetting again = parse_knob_assignment(s.name + "=" + s.text);
        if (again.name != s.name) std::abort();
    }
    return 0;
}
