#pragma once
// Path texts: pure string work on "/"-separated names, no system calls.
#include "base/string.h"

namespace OSAPI {

// The text after the last "/": the whole path when it has none, empty when the
// path ends in "/".
String basename(const char* path);
// The text before the last "/", "/" for a name directly under the root, "." for a
// bare name, and empty for an empty path.
String dirname(const char* path);
// The text after the last "." of the whole path, empty when it has none. A name
// being written under its temporary ".inprogress" name has the extension of the
// name it will get.
String extension(const char* path);

}  // namespace OSAPI
