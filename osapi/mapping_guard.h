#pragma once
// Read-only file mappings that survive their file shrinking under them.
//
// Touching a page of a shared file mapping that lies wholly past the file's
// current end raises SIGBUS, which would end the whole process (inside a
// compositor: the artist's session). A guarded mapping is listed in a
// process-wide table; a SIGBUS handler that finds the faulting address in a
// listed mapping maps anonymous zero pages over the rest of it, so the read
// goes on and sees zeros, and marks the mapping as changed for its owner to
// report. Faults anywhere else go to the handler that was there before.
#include "base/types.h"

namespace OSAPI {

// Lists a mapping [addr, addr + len) and installs the handler once per
// process. Returns the mapping's slot, or -1 when the table is full (the
// mapping is then left unguarded).
int guard_mapping(void* addr, uword len);
// Takes a mapping off the list; call it before unmapping. -1 does nothing.
void unguard_mapping(int slot);
// Whether the handler has replaced part of the mapping by zero pages.
bool guarded_mapping_changed(int slot);

}  // namespace OSAPI
