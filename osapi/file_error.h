#pragma once
// A failure to create, write or replace a file, told the way its user needs
// it: which file and what went wrong, with the system's reason. No source
// location is appended: the place that matters is the user's file.
#include "base/string.h"
#include "base/xception.h"

namespace OSAPI {

class FileError : public Xception {
  public:
    String message;
    // "<what> '<path>': <strerror(err)>", or without the reason when err is 0.
    FileError(const char* what, const char* path, int err);
    explicit FileError(const String& message) : message(message) {}
    void print() const override;
    String text() const override { return message; }
};

}  // namespace OSAPI
