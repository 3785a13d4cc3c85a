#pragma once
// The OpenColorIO config the program carries: the colour spaces it writes
// plates in when no studio config is named, and ACES2065-1 for exchanging
// light with a studio's config.

extern const char* const BUILTIN_COLOR_CONFIG;
