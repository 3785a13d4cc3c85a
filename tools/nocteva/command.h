#pragma once
// How the nocteva program's commands plug into it: each command registers its
// subcommand and flags on the application and, when chosen, leaves the work to
// do in `action`, which main runs after the whole command line has been parsed.
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

using CommandAction = std::function<int()>;

// The program's entry point, separate from main() so that tests can call it.
int nocteva_main(int argc, char** argv);

// `nocteva db import|info|synth`.
void add_db_command(CLI::App& app, CommandAction& action);
void add_db_import(CLI::App& db, CommandAction& action);
void add_db_info(CLI::App& db, CommandAction& action);
void add_db_synth(CLI::App& db, CommandAction& action);

// Messages to standard error, prefixed with the program name.
void report_error(const std::string& text);
void report_warning(const std::string& text);
