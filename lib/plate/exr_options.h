#pragma once
// What an EXR file holds and how it is stored: the choices of the render
// command's output flags and of the Python module's arguments, with the
// defaults a compositor expects of a star plate (half float RGBA, ZIP, linear
// Rec. 709, an alpha of coverage for merging over a plate).
#include <string>

enum class ExrCompression { NONE, RLE, ZIPS, ZIP, PIZ, PXR24, B44, DWAA, DWAB };
enum class ExrPixelType { HALF, FLOAT };
enum class ExrChannels { RGB, RGBA };
// Alpha written with the colour: the star light's coverage, min(1, max(R, G, B)),
// so that a merge "over" lets the plate through where there are no stars; or
// zero everywhere, the node's own alpha, for merging by addition.
enum class AlphaMode { COVERAGE, ZERO };

struct ExrOptions {
    ExrCompression compression = ExrCompression::ZIP;
    ExrPixelType pixel_type = ExrPixelType::HALF;
    ExrChannels channels = ExrChannels::RGBA;
    AlphaMode alpha = AlphaMode::COVERAGE;
    // A colour space of `ocio_config` (see color_space.h); the node renders
    // linear Rec. 709 (sRGB primaries, D65).
    std::string colorspace = "lin_rec709";
    std::string ocio_config;  // empty: the program's own config
    // The space of a studio config that holds the node's linear Rec. 709, for
    // a config without an aces_interchange role; empty: its scene_linear role.
    std::string ocio_linear;
};

// Each parser takes the text as given and `where`, the flag or argument it came
// from, which a bad value's UserError names with the accepted values.
ExrCompression parse_compression(const std::string& text, const std::string& where);
ExrPixelType parse_pixel_type(const std::string& text, const std::string& where);
ExrChannels parse_channels(const std::string& text, const std::string& where);
AlphaMode parse_alpha_mode(const std::string& text, const std::string& where);

// The names the parsers accept, in the order of the enumerations.
const char* compression_name(ExrCompression c);
