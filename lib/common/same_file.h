#pragma once
// Whether two paths name one file, so that a command can refuse an output that
// would replace one of its inputs.
#include <string>

// The same device and inode when both exist (through symbolic or hard links,
// or another spelling of a folder), or, for a file not yet written, the same
// path once its folder is resolved.
bool same_file(const std::string& a, const std::string& b);
