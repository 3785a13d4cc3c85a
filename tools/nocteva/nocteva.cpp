// The nocteva program: parses the command line, runs the chosen command and is
// the one place where failures become messages and exit codes.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <new>

#include "base/xception.h"
#include "lib/common/user_error.h"
#include "osapi/interruption.h"
#include "tools/nocteva/command.h"
#include "tools/nocteva/messages.h"

namespace {

// Exit codes: 0 success, 1 failure, 128 + the signal's number when a signal
// stopped the command (as a shell shows a process that the signal ended: 130
// for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
const int kFailed = 1;

int interrupted_status() {
    report_error("interrupted");
    const int sig = OSAPI::stop_signal();
    return 128 + (sig ? sig : SIGINT);
}

int run_reporting_failures(const CommandAction& action) {
    try {
        action();
        return 0;
    } catch (const OSAPI::Interrupted&) {
        return interrupted_status();
    } catch (const Xception& e) {
        // A failure caused by the stop (a read cut short) is the stop.
        if (OSAPI::interrupted()) return interrupted_status();
        report_error(e.text().c_str());
    } catch (const std::bad_alloc&) {
        report_error("out of memory");
    } catch (const std::exception& e) {
        report_error(std::string("internal error: ") + e.what());
    } catch (...) {
        report_error("internal error: an unknown exception");
    }
    return kFailed;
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
    add_sky_command(app, action);
    add_envmap_command(app, action);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (!action) return 0;

    OSAPI::clear_interruption();
    OSAPI::stop_on_signals();
    return run_reporting_failures(action);
}
