#pragma once
// The frames to render, from the command line: "7", "1-100", "1-100x5" (every
// fifth frame), or a comma-separated list of those ("1,5,10-20").
#include <string>
#include <vector>

// The frames in the order given; throws UserError naming the bad part.
std::vector<int> parse_frame_range(const std::string& text);
