/*
 * Builds a file error's message from the operation, the path and the system's error text, and
 * prints it as an error.
 */
#include "osapi/file_error.h"

#include <cstring>

namespace OSAPI {

FileError::FileError(const char* what, const char* path, int err)
    : message(err ? String::fmt("%s '%s': %s", what, path, std::strerror(err))
                  : String::fmt("%s '%s'", what, path)) {}

void FileError::print() const {
    display_error("error", message.c_str());
}

}  // namespace OSAPI
