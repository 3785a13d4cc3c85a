#pragma once
// Registers the "render" subcommand on the program's command line. When the
// subcommand is chosen, `action` is set to the render, to run once the whole
// command line has been parsed; it returns the exit status.
#include <functional>

namespace CLI {
class App;
}

void add_render_command(CLI::App& app, std::function<int()>& action);
