/*
 * Registers db info. Its stored action reads a database's statistics through read_database_stats
 * with the given zero point, then prints them as JSON or as text under the file name.
 */
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>
#include "lib/catalog/database_files.h"
#include "tools/nocteva/command.h"
#include "tools/nocteva/messages.h"

namespace {
struct InfoArgs {
    std::string file;
    bool json = false;
    bool quiet = false;  // the checks and the exit status only
    double zero_point = 0;
};
}  // namespace

void add_db_info(CLI::App& db, CommandAction& action) {
    auto a = std::make_shared<InfoArgs>();
    CLI::App* cmd =
        db.add_subcommand("info",
                          "Describe a star database: version, record and star counts, luminance "
                          "and magnitude ranges with a "
                          "histogram, the share of coloured stars and the distance range.");
    cmd->add_option("file", a->file, "Star database")->required();
    cmd->add_flag("--json", a->json, "Print the description as JSON, for scripts");
    cmd->add_flag("-q,--quiet", a->quiet,
                  "Print nothing on success: the exit status says whether the database can be "
                  "read");
    cmd->add_option("--zero-point", a->zero_point,
                    "Zero point used to turn luminances back into magnitudes (default 0)");
    cmd->callback([a, &action]() {
        action = [a] {
            DatabaseStats s = read_database_stats(a->file, a->zero_point);
            // The statistics are read before the quiet check, so even with --quiet the file is
            // still read and the exit status can tell whether that succeeded.
            if (a->quiet) return;
            // The text form is preceded by the file name on its own line, while the JSON form is
            // printed as read_database_stats builds it.
            std::string out = a->json ? s.json() : a->file + "\n" + s.text();
            std::fputs(out.c_str(), stdout);
        };
    });
}
