#pragma once
// The POSIX side of the OS layer: what its implementation files share.
#include <sys/stat.h>

#include "osapi/osapi-common.h"

namespace OSAPI {

// The open(2) flags for an open mode, or -1 for a mode that is refused
// (one with the bit of value 4).
int open_flags(int mode);

// Opens path with ready-made flags (permissions 0664 unless plain read-only) and
// makes the descriptor close-on-exec. When the file cannot be opened, raises
// "opening file \"%s\": %s", or returns -1 when can_fail is true. flags of -1
// stand for a refused mode.
fd_t open_with_flags(const char* path, int flags, bool can_fail);

}  // namespace OSAPI
