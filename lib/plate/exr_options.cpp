/*
 * Turns the text of a flag or argument into an option enumerator by its position in a name table,
 * and turns a compression back into its name. Each table lists its names in the order of its
 * enumeration's members, so a name's index is the enumerator's value. Reordering a table or an
 * enumeration breaks both directions.
 */
#include "lib/plate/exr_options.h"

#include <iterator>

#include "lib/common/user_error.h"

namespace {

const char* const COMPRESSIONS[] = {"none",  "rle", "zips", "zip", "piz",
                                    "pxr24", "b44", "dwaa", "dwab"};
const char* const PIXEL_TYPES[] = {"half", "float"};
const char* const CHANNELS[] = {"rgb", "rgba"};
const char* const ALPHA_MODES[] = {"coverage", "zero"};

template <size_t N>
int pick(const char* const (&names)[N], const std::string& text, const std::string& where) {
    // The match is exact and case-sensitive. For example, "RGB" matches no name of CHANNELS and
    // throws "bad --channels 'RGB': expected one of rgb, rgba".
    for (size_t i = 0; i < N; ++i)
        if (text == names[i]) return int(i);
    std::string list;
    for (size_t i = 0; i < N; ++i) list += std::string(i ? ", " : "") + names[i];
    throw UserError("bad " + where + " '" + text + "': expected one of " + list);
}

}  // namespace

ExrCompression parse_compression(const std::string& text, const std::string& where) {
    return ExrCompression(pick(COMPRESSIONS, text, where));
}
ExrPixelType parse_pixel_type(const std::string& text, const std::string& where) {
    return ExrPixelType(pick(PIXEL_TYPES, text, where));
}
ExrChannels parse_channels(const std::string& text, const std::string& where) {
    return ExrChannels(pick(CHANNELS, text, where));
}
AlphaMode parse_alpha_mode(const std::string& text, const std::string& where) {
    return AlphaMode(pick(ALPHA_MODES, text, where));
}

const char* compression_name(ExrCompression c) {
    // The enumerator's value indexes the table directly, with no range check, so only values of
    // the enumeration are valid here.
    return COMPRESSIONS[int(c)];
}
