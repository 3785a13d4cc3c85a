#pragma once
// Comma-separated finite numbers, as the sky flags take them ("52.5,-1.9,120").
#include <string>
#include <vector>

// False when the text is not a list of one or more finite numbers.
bool parse_number_list(const std::string& text, std::vector<double>& out);
