#pragma once
// Registers the "render" subcommand on the program's command line.
#include "tools/render/render_options.h"

namespace CLI {
class App;
}

// The subcommand fills `options`; after parsing, run run_render(options) when
// the returned subcommand was given.
CLI::App* add_render_command(CLI::App& app, RenderOptions& options);
