// The Slurm array script's arithmetic, with a stand-in program that prints the
// command each task would run: frame chunks, task numbers and threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "osapi/osapi-testing.h"

namespace {

struct Task {
    const char* first;
    const char* last;
    const char* chunk;
    const char* task;
    const char* cpus;  // null: unset
    int status;
    std::string command;  // what the stand-in printed, "" for none
};

std::string read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(SlurmScript, ChunksTasksAndThreads) {
    const osapi_testing::TempDir tmp;
    const std::string stand_in = tmp.dir + "/nocteva";
    std::ofstream(stand_in) << "#!/bin/sh\necho \"$@\"\n";
    ::chmod(stand_in.c_str(), 0755);
    const std::string cores = std::to_string(::sysconf(_SC_NPROCESSORS_ONLN));

    const Task tasks[] = {
        {"1", "240", "10", "0", "2", 0, "-j 2 --frames 1-10"},
        {"1", "240", "10", "23", "2", 0, "-j 2 --frames 231-240"},
        {"1", "7", "3", "2", nullptr, 0, "-j 0 --frames 7-7"},
        {"1", "6", "2", "3", "1", 0, ""},  // beyond the range: nothing to do
        // Zero-padded numbers are decimal, not octal.
        {"0101", "0110", "5", "0", "1", 0, "-j 1 --frames 101-105"},
        {"0101", "0110", "05", "01", "01", 0, "-j 1 --frames 106-110"},
        {"0008", "0009", "1", "1", "1", 0, "-j 1 --frames 9-9"},
        {"-0009", "0009", "0009", "1", "1", 0, "-j 1 --frames 0-8"},
        // Task numbers are whole numbers from 0.
        {"1", "10", "5", "-1", "1", 2, ""},
        {"1", "10", "5", "x", "1", 2, ""},
        {"1", "10", "5", "", "1", 1, ""},  // not run as an array task
        // No more threads than the machine has.
        {"1", "10", "5", "0", "500", 0, "-j " + cores + " --frames 1-5"},
        {"1", "10", "5", "0", "two", 2, ""},
        {"1", "10", "0", "0", "1", 2, ""},
        {"1", "0x10", "5", "0", "1", 2, ""},
    };
    for (const Task& t : tasks) {
        // A task without SLURM_CPUS_PER_TASK runs without it, whatever the test's own is.
        std::string cmd = "cd '" + tmp.dir + "' && env " +
                          (t.cpus ? std::string("SLURM_CPUS_PER_TASK='") + t.cpus + "'"
                                  : std::string("-u SLURM_CPUS_PER_TASK")) +
                          " NOCTEVA='" + stand_in + "' NOCTEVA_FIRST='" + t.first +
                          "' NOCTEVA_LAST='" + t.last + "' NOCTEVA_CHUNK='" + t.chunk +
                          "' SLURM_ARRAY_TASK_ID='" + t.task +
                          "' bash '" NOCTEVA_SLURM_SCRIPT "' -o 'f.####.exr' >out.txt 2>err.txt";
        const int rc = std::system(cmd.c_str());
        const std::string what = std::string(t.first) + " " + t.last + " " + t.chunk + " task " +
                                 t.task + " cpus " + (t.cpus ? t.cpus : "unset");
        ASSERT_TRUE(WIFEXITED(rc)) << what;
        EXPECT_EQ(WEXITSTATUS(rc), t.status) << what << ": " << read(tmp.dir + "/err.txt");
        const std::string expected =
            t.command.empty() ? "" : "render --quiet " + t.command + " -o f.####.exr\n";
        EXPECT_EQ(read(tmp.dir + "/out.txt"), expected) << what;
    }
}
