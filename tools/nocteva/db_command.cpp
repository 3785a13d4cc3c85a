/*
 * Registers `db`, which must be followed by exactly one of its five subcommands, each adding its
 * own flags.
 */
#include <CLI/CLI.hpp>
#include "tools/nocteva/command.h"

void add_db_command(CLI::App& app, CommandAction& action) {
    CLI::App* db = app.add_subcommand("db", "Make and inspect star databases");
    db->require_subcommand(1);
    add_db_import(*db, action);
    add_db_index(*db, action);
    add_db_info(*db, action);
    add_db_merge(*db, action);
    add_db_synth(*db, action);
}
