#pragma once
// How the nocteva program's commands plug into it: each command registers its
// subcommand and flags on the application and, when chosen, leaves the work to
// do in `action`, which the program runs after the whole command line has been
// parsed. Actions report failures by throwing (lib/common/user_error.h,
// OSAPI::Interrupted); the program alone turns them into messages and exit
// codes (tools/nocteva/nocteva.cpp).
#include <functional>
#include <string>

namespace CLI {
class App;
}

using CommandAction = std::function<void()>;

// The program's entry point, separate from main() so that tests can call it.
int nocteva_main(int argc, char** argv);

// `nocteva db import|index|info|merge|synth`.
void add_db_command(CLI::App& app, CommandAction& action);
void add_db_import(CLI::App& db, CommandAction& action);
void add_db_index(CLI::App& db, CommandAction& action);
void add_db_info(CLI::App& db, CommandAction& action);
void add_db_merge(CLI::App& db, CommandAction& action);
void add_db_synth(CLI::App& db, CommandAction& action);
// `nocteva render`.
void add_render_command(CLI::App& app, CommandAction& action);
// `nocteva envmap`.
void add_envmap_command(CLI::App& app, CommandAction& action);
// `nocteva sky`.
void add_sky_command(CLI::App& app, CommandAction& action);
