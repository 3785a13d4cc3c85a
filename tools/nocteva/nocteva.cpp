#include <csignal>
#include <cstdio>

#include "base/xception.h"
#include "tools/catalog/catalog_error.h"
#include "tools/catalog/database_files.h"
#include "tools/nocteva/command.h"
#include "tools/render/render_command.h"

void report_error(const std::string& text) {
    std::fprintf(stderr, "nocteva: error: %s\n", text.c_str());
}
void report_warning(const std::string& text) {
    std::fprintf(stderr, "nocteva: warning: %s\n", text.c_str());
}

namespace {
// The first interrupt asks the running command to stop cleanly (no partial
// output is left); a second one ends the program at once.
void on_interrupt(int sig) {
    if (catalog_interrupted) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    catalog_interrupted = 1;
}
}  // namespace

int nocteva_main(int argc, char** argv) {
    CLI::App app{
        "Nocteva: star databases for the ZozovodAV star-field node, and renders through it.",
        "nocteva"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print help for every command and exit");
    CommandAction action;
    add_db_command(app, action);
    add_render_command(app, action);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (!action) return 0;

    catalog_interrupted = 0;
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    try {
        return action();
    } catch (const CatalogError& e) {
        report_error(e.text().c_str());
        return e.what == "interrupted" ? 130 : 1;
    } catch (const Xception& e) {
        report_error(e.text().c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        report_error("out of memory");
        return 1;
    }
}
