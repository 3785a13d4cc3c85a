#pragma once
// The program's messages on standard error, prefixed with its name.
#include <string>

void report_error(const std::string& text);
void report_warning(const std::string& text);
