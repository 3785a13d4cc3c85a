#pragma once
// A failure caused by what the user gave the render command (a flag, a file,
// a knob value): the message is meant for the user as it stands, naming the
// thing at fault and where, without any source location.
#include <stdexcept>
#include <string>

class RenderError : public std::runtime_error {
  public:
    explicit RenderError(const std::string& message) : std::runtime_error(message) {}
};
