// Messages and exit codes of every command through the real program: 0 for
// success, 1 for a failure, CLI11's codes for a malformed command line, and
// 128 + the signal's number for a stop, which leaves no file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "osapi/osapi-testing.h"

using osapi_testing::TempDir;

namespace {

struct Outcome {
    int status;  // the exit status, or -1 when a signal ended the program
    std::string err;
    std::string out;
};

class Program {
  public:
    // Starts `nocteva ARGS` in `dir`, its standard input a pipe this object
    // holds open and its standard output and error files.
    Program(const std::string& dir, const std::vector<std::string>& args,
            rlim_t file_size_limit = RLIM_INFINITY)
        : dir_(dir) {
        int in[2];
        if (pipe(in) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            rlimit limit{file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            std::vector<char*> argv{const_cast<char*>(NOCTEVA_PROGRAM)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(NOCTEVA_PROGRAM, argv.data());
            _exit(127);
        }
        close(in[0]);
        stdin_ = in[1];
    }
    ~Program() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) wait();
    }

    void feed(const std::string& text) {
        if (write(stdin_, text.data(), text.size()) != ssize_t(text.size())) std::abort();
    }
    void signal(int sig) { kill(pid_, sig); }
    Outcome wait() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                osapi_testing::get_file(dir_ + "/err.txt"),
                osapi_testing::get_file(dir_ + "/out.txt")};
    }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// Waits until a file whose name holds `part` appears in the folder; false
// after ten seconds.
bool appears(const TempDir& t, const std::string& part) {
    for (int i = 0; i < 1000; ++i) {
        for (const std::string& name : t.entries())
            if (name.find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(ExitStatus, EveryCommandReportsTheSameWay) {
    TempDir t;
    osapi_testing::put_file(t.path("stars.csv"), "ra,dec,mag\n1,2,3\n");
    osapi_testing::put_file(t.path("junk.nsd"), std::string(64, 'x'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // the start of standard error
    } cases[] = {
        {{"db", "synth", "--stars", "10", "ok.nsd"}, 0, ""},
        {{"db", "import", "--ra", "ra", "--dec", "dec", "--mag", "mag", "stars.csv", "s.nsd"},
         0,
         ""},
        {{"db", "info", "junk.nsd"}, 1, "nocteva: error: "},
        {{"db", "import", "missing.csv", "m.nsd"}, 1, "nocteva: error: "},
        {{"render", "--db", "ok.nsd", "--format", "8x8", "-o", "a.exr", "--preview", "a.exr"},
         1,
         "nocteva: error: --preview 'a.exr' and -o 'a.exr' name the same file"},
        {{"render", "--db", "ok.nsd", "--format", "8x8", "-o", "."},
         1,
         "nocteva: error: '.' is not a regular file"},
        {{"db", "index", "junk.nsd"},
         1,
         "nocteva: error: junk.nsd: not a star database: its header is neither"},
        {{"db", "index", "--level", "11", "ok.nsd"}, 105, "--level: Value 11 not in range 0 to 10"},
        {{"db", "bogus"}, 106, ""},
        {{"render", "--bogus"}, 106, ""},
    };
    for (const Case& c : cases) {
        Outcome r = Program(t.dir, c.args).wait();
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << line << "\n" << r.err;
    }
    EXPECT_EQ(t.entries(), (std::vector<std::string>{"err.txt", "junk.nsd", "ok.nsd", "out.txt",
                                                     "s.nsd", "stars.csv"}));
}

// -q on every command: nothing on standard output or error when all goes well,
// where the same command without it says what it did.
TEST(ExitStatus, QuietCommandsPrintNothingOnSuccess) {
    TempDir t;
    osapi_testing::put_file(t.path("stars.csv"), "ra,dec,mag\n1,2,3\n5,6,4\n");
    const std::vector<std::string> site = {"--site", "51.5,0", "--time", "2026-12-13T02:30:00Z"};
    const std::vector<std::vector<std::string>> commands = {
        {"db", "synth", "--stars", "10", "a.nsd"},
        {"db", "import", "--ra", "ra", "--dec", "dec", "--mag", "mag", "stars.csv", "b.nsd"},
        {"db", "index", "a.nsd"},
        {"db", "merge", "a.nsd", "b.nsd", "c.nsd"},
        {"db", "info", "c.nsd"},
        {"render", "--db", "c.nsd", "--format", "8x8", "-o", "f.exr"},
        {"envmap", "--db", "c.nsd", "--size", "16", "-o", "map.exr"},
        {"sky", site[0], site[1], site[2], site[3]},
    };
    for (std::vector<std::string> args : commands) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        args.insert(args.begin() + (args[0] == "db" ? 2 : 1), "-q");
        const Outcome quiet = Program(t.dir, args).wait();
        EXPECT_EQ(quiet.status, 0) << line << quiet.err;
        EXPECT_EQ(quiet.out + quiet.err, "") << line;
    }
    for (const std::vector<std::string>& args :
         {commands[4], commands[6], commands[7], commands[0]}) {
        const Outcome loud = Program(t.dir, args).wait();
        EXPECT_EQ(loud.status, 0) << args[0] << loud.err;
        EXPECT_NE(loud.out, "") << args[0] << " " << args[1];
    }
}

// The first Ctrl-C (or SIGTERM, SIGHUP) stops a command promptly and cleanly:
// an import waiting on a pipe, a synthesis writing, a render between frames,
// a map between bands.
// Exit status 128 + the signal's number (130 for SIGINT, 143 for SIGTERM, 129
// for SIGHUP), as a shell shows a process the signal ended; no partial file.
TEST(ExitStatus, FirstInterruptStopsEveryCommandWithoutLeavingFiles) {
    TempDir t;
    {
        Program synth(t.dir, {"db", "synth", "--stars", "1000", "sky.nsd"});
        ASSERT_EQ(synth.wait().status, 0);
    }
    struct Case {
        std::vector<std::string> args;
        std::string started;  // a file whose appearance shows the command is under way
        int signal;
    } cases[] = {
        {{"db", "import", "--ra", "ra", "--dec", "dec", "--mag", "mag", "-", "new.nsd"},
         "new.nsd.",
         SIGINT},
        {{"db", "synth", "--stars", "200000000", "new.nsd"}, "new.nsd.", SIGHUP},
        {{"render", "--db", "sky.nsd", "--format", "320x200", "--frames", "1-100000", "-o",
          "f.#####.exr"},
         "f.",
         SIGTERM},
        {{"envmap", "--db", "sky.nsd", "--size", "65536", "-o", "map.exr"}, "map.exr.", SIGINT},
    };
    for (const Case& c : cases) {
        Program p(t.dir, c.args);
        p.feed("ra,dec,mag\n1,2,3\n");  // the import then waits for more
        ASSERT_TRUE(appears(t, c.started)) << c.args[0];
        p.signal(c.signal);
        Outcome r = p.wait();
        EXPECT_EQ(r.status, 128 + c.signal) << r.err;
        EXPECT_EQ(r.err.rfind("nocteva: error: interrupted", 0), 0u) << r.err;
        for (const std::string& name : t.entries())
            EXPECT_EQ(name.find(".inprogress"), std::string::npos) << name;
        for (const std::string& name : t.entries())
            EXPECT_NE(name, "new.nsd") << "an interrupted import left its database";
    }
}

// A stop in the middle of a long frame ends it within moments, not when the
// frame is done (this one takes well over a minute on two cores): no file,
// status 130. The engine looks at the stop between its tasks and between
// spots, so the bound holds for every frame, large spots and long streaks
// included.
TEST(ExitStatus, AnInterruptStopsALongFrame) {
    TempDir t;
    ASSERT_EQ(Program(t.dir, {"db", "synth", "--stars", "200000", "--seed", "3", "sky.nsd"})
                  .wait()
                  .status,
              0);
    Program p(t.dir, {"render", "--db", "sky.nsd", "--format", "640x360", "--set", "projection=2",
                      "--set", "lum_threshold=0", "--set", "blur_segs=1000", "--set",
                      "star_size=100", "-o", "f.exr", "--preview", "f.png"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto signalled = std::chrono::steady_clock::now();
    p.signal(SIGINT);
    Outcome r = p.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err.rfind("nocteva: error: interrupted", 0), 0u) << r.err;
    EXPECT_EQ(t.entries(), (std::vector<std::string>{"err.txt", "out.txt", "sky.nsd"}));
}

// A stop while a map gathers the stars of a large database (every star lit,
// each given its observed place; seconds of work on two cores) ends it within
// moments, before anything is written.
TEST(ExitStatus, AnInterruptStopsAMapWhileItGathersItsStars) {
    TempDir t;
    ASSERT_EQ(Program(t.dir, {"db", "synth", "--stars", "5000000", "sky.nsd"}).wait().status, 0);
    Program p(t.dir, {"envmap", "--db", "sky.nsd", "--size", "1024", "--lum-threshold", "0",
                      "--site", "51,0", "--time", "2026-12-13T02:30:00Z", "-o", "map.exr"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto signalled = std::chrono::steady_clock::now();
    p.signal(SIGINT);
    Outcome r = p.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(1500));
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err.rfind("nocteva: error: interrupted", 0), 0u) << r.err;
    EXPECT_EQ(t.entries(), (std::vector<std::string>{"err.txt", "out.txt", "sky.nsd"}));
}

// Ordering a database stops the same way: the database and its old index as
// they were, and no new index.
TEST(ExitStatus, AStoppedDbIndexLeavesTheOldDatabaseAndIndex) {
    TempDir t;
    ASSERT_EQ(Program(t.dir, {"db", "synth", "--stars", "2000000", "sky.nsd"}).wait().status, 0);
    const std::string before = osapi_testing::get_file(t.path("sky.nsd"));
    osapi_testing::put_file(t.path("sky.nsd.zones"), "an index of an older sky");
    Program p(t.dir, {"db", "index", "sky.nsd"});
    ASSERT_TRUE(appears(t, ".inprogress"));  // the database being written in zone order
    p.signal(SIGINT);
    Outcome r = p.wait();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err.rfind("nocteva: error: interrupted", 0), 0u) << r.err;
    EXPECT_TRUE(osapi_testing::get_file(t.path("sky.nsd")) == before);
    EXPECT_EQ(osapi_testing::get_file(t.path("sky.nsd.zones")), "an index of an older sky");
    EXPECT_EQ(t.entries(),
              (std::vector<std::string>{"err.txt", "out.txt", "sky.nsd", "sky.nsd.zones"}));
}

// Output that cannot be written whole is an error, never a partial file: a
// file-size limit, a device node given as the output.
TEST(ExitStatus, WriteLimitsAndSpecialFilesAreHandled) {
    TempDir t;
    Outcome r = Program(t.dir, {"db", "synth", "--stars", "100000", "big.nsd"}, 4096).wait();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(
        r.err.rfind("nocteva: error: big.nsd: cannot write the database: write: File too large", 0),
        0u)
        << r.err;
    EXPECT_EQ(t.entries(), (std::vector<std::string>{"err.txt", "out.txt"}));

    ASSERT_EQ(Program(t.dir, {"db", "synth", "--stars", "10", "sky.nsd"}).wait().status, 0);
    r = Program(t.dir, {"render", "--db", "sky.nsd", "--format", "16x16", "-o", "/dev/null"})
            .wait();
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Two jobs writing one database: each writes a file of its own, the last
// complete rename wins, and the result is one whole database.
TEST(ExitStatus, ConcurrentWritersLeaveOneWholeFile) {
    TempDir t;
    for (const char* seed : {"1", "2"})
        ASSERT_EQ(Program(t.dir, {"db", "synth", "--stars", "200000", "--seed", seed,
                                  std::string("seed") + seed + ".nsd"})
                      .wait()
                      .status,
                  0);
    {
        Program a(t.dir, {"db", "synth", "--stars", "200000", "--seed", "1", "db.nsd"});
        Program b(t.dir, {"db", "synth", "--stars", "200000", "--seed", "2", "db.nsd"});
        EXPECT_EQ(a.wait().status, 0);
        EXPECT_EQ(b.wait().status, 0);
    }
    const std::string result = osapi_testing::get_file(t.path("db.nsd"));
    EXPECT_TRUE(result == osapi_testing::get_file(t.path("seed1.nsd")) ||
                result == osapi_testing::get_file(t.path("seed2.nsd")));
    for (const std::string& name : t.entries())
        EXPECT_EQ(name.find(".inprogress"), std::string::npos) << name;
}
