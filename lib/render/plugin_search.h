#pragma once
// Where the render command finds the ZozovodAV plug-in: each folder of the
// --plugin-path list, then of the NOCTEVA_PLUGIN_PATH environment variable
// (both colon-separated; an entry may also name the library itself), then the
// install location beside the program (<bin>/../lib/nocteva/plugins, and
// <bin>/plugins for a build tree). The current directory is never searched
// unless one of the lists names it.
#include <string>
#include <vector>

extern const char* const PLUGIN_FILE;  // "ZozovodAV.so"

// The plug-in file to load; throws UserError listing every place searched.
std::string find_plugin(const std::string& flag_path, const char* env_path,
                        const std::string& program_dir);

// The folder holding the running program ("" when it cannot be found).
std::string program_dir();
