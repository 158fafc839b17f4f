// Which shared libraries each road of the real binary loads (the dynamic loader's own
// account, LD_DEBUG=files): the roads that show nothing load none of the interactive
// machine's (its module, SDL2, libchafa, libedit), which a session on the terminal loads
// from the module next to the binary or in the installed folder; a binary without its
// module says so and still reports.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;

// The libraries of the interactive machine, as parts of a loaded file's name.
const char* const kInteractiveLibraries[] = {"palimar-interactive", "libSDL2", "libchafa", "libedit"};

struct Loaded {
    int status = -1;
    std::string output;               // what the terminal showed
    std::set<std::string> libraries;  // every object the loader mapped, as it named them
};

// A fresh folder for one test.
std::string scratch(const std::string& name) {
    const fs::path dir = fs::path(testing::TempDir()) / ("back_end_libraries_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Runs `argv` on a terminal in `dir` with the loader's account of its files in dir/ld.*;
// `until` seen on the terminal (when not empty), the program is ended with SIGTERM.
Loaded run(const std::vector<std::string>& argv, const std::string& dir, const std::string& until = "") {
    Loaded r;
    support::Pty t;
    if (!t.open(24, 80)) return r;
    if (!t.spawn(argv, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + dir + "/ld", "TERM=xterm"}, dir)) return r;
    if (!until.empty()) {
        if (t.wait_for(until, 20)) kill(t.child, SIGTERM);
    }
    r.status = t.wait_exit(20);
    r.output = t.output;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("file=");
            if (at == std::string::npos) continue;
            const size_t end = line.find(" [", at);
            r.libraries.insert(line.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
        }
        fs::remove(entry.path());
    }
    return r;
}

std::vector<std::string> interactive_ones(const std::set<std::string>& libraries) {
    std::vector<std::string> found;
    for (const std::string& l : libraries)
        for (const char* part : kInteractiveLibraries)
            if (l.find(part) != std::string::npos) found.push_back(l);
    return found;
}

std::string listed(const std::set<std::string>& libraries) {
    std::ostringstream s;
    for (const std::string& l : libraries) s << " " << l;
    return s.str();
}

void write_gif(const std::string& path) {
    support::GifBuilder b;
    b.header()
        .screen({.width = 4, .height = 2, .global_table = true, .bits_per_pixel = 1})
        .color_table(support::gray_table(1))
        .image({.width = 4, .height = 2}, {0, 1, 0, 1, 1, 0, 1, 0})
        .trailer();
    b.save(path);
}

// The roads that show nothing, with their exit status.
struct Road {
    std::vector<std::string> args;
    int status;
};

TEST(BackEndLibraries, RoadsThatShowNothingLoadNoneOfTheInteractiveMachine) {
    const std::string dir = scratch("roads");
    write_gif(dir + "/t.gif");
    const Road roads[] = {
        {{"--report", "t.gif"}, 0},
        {{"--report=json", "t.gif"}, 0},
        {{"--report=html", "t.gif"}, 0},
        {{"--report=html", "-o", ".", "t.gif"}, 0},
        {{"--stats", "t.gif"}, 0},
        {{"--stats=json", "t.gif"}, 0},
        {{"--check", "t.gif"}, 0},
        {{"--check=json", "t.gif"}, 0},
        {{"--rules"}, 0},
        {{"--timeline", "t.gif"}, 0},
        {{"--timeline=json", "t.gif"}, 0},
        {{"--frames", "frames", "t.gif"}, 0},
        {{"--version"}, 0},
        {{"--help"}, 0},
    };
    for (const Road& road : roads) {
        std::vector<std::string> argv = {PALIMAR_BINARY};
        argv.insert(argv.end(), road.args.begin(), road.args.end());
        const Loaded r = run(argv, dir);
        EXPECT_EQ(r.status, road.status) << road.args[0] << ": " << r.output;
        // The loader's account is there: the binary's C++ library at least.
        EXPECT_NE(listed(r.libraries).find("libstdc++"), std::string::npos) << road.args[0] << ":" << listed(r.libraries);
        EXPECT_EQ(interactive_ones(r.libraries), std::vector<std::string>{}) << road.args[0];
    }
}

// A session on the terminal loads the module and the terminal's graphics library with it.
TEST(BackEndLibraries, ATerminalSessionLoadsTheModuleNextToTheBinary) {
    const std::string dir = scratch("session");
    const Loaded r = run({PALIMAR_BINARY, "--display", "terminal"}, dir, "Press any key to continue");
    EXPECT_NE(r.output.find("Press any key to continue"), std::string::npos) << r.output;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.output;
    const std::string beside = (fs::path(PALIMAR_BINARY).parent_path() / "palimar-interactive.so").string();
    EXPECT_EQ(r.libraries.count(beside), 1u) << listed(r.libraries);
    EXPECT_NE(listed(r.libraries).find("libchafa"), std::string::npos) << listed(r.libraries);
}

// The installed layout: the binary in bin/, the module in the library folder beside it.
TEST(BackEndLibraries, AnInstalledBinaryFindsItsModule) {
    const std::string dir = scratch("installed");
    fs::create_directories(dir + "/usr/bin");
    fs::copy_file(PALIMAR_BINARY, dir + "/usr/bin/palimar");
    const fs::path folder = (fs::path(dir + "/usr/bin") / PALIMAR_MODULE_FOLDER).lexically_normal();
    fs::create_directories(folder);
    fs::copy_file(PALIMAR_MODULE, folder / "palimar-interactive.so");
    const Loaded r = run({dir + "/usr/bin/palimar", "--display", "terminal"}, dir, "Press any key to continue");
    EXPECT_NE(r.output.find("Press any key to continue"), std::string::npos) << r.output;
    EXPECT_EQ(r.libraries.count((folder / "palimar-interactive.so").string()), 1u) << listed(r.libraries);
}

// Without its module the binary says where it looked and ends with status 1; its report
// still works.
TEST(BackEndLibraries, ABinaryWithoutItsModuleSaysSoAndStillReports) {
    const std::string dir = scratch("alone");
    fs::create_directories(dir + "/bin");
    fs::copy_file(PALIMAR_BINARY, dir + "/bin/palimar");
    const Loaded session = run({dir + "/bin/palimar"}, dir);
    const std::string folder = (fs::path(dir + "/bin") / PALIMAR_MODULE_FOLDER).lexically_normal().string();
    EXPECT_EQ(session.output, "palimar: the interactive machine (palimar-interactive.so) is not installed next "
                              "to the program or in " + folder + "; --headless and --report work without it\r\n");
    EXPECT_EQ(session.status, 1);

    write_gif(dir + "/t.gif");
    const Loaded report = run({dir + "/bin/palimar", "--report", "t.gif"}, dir);
    EXPECT_EQ(report.status, 0) << report.output;
    EXPECT_NE(report.output.find("GIF file name: t.gif"), std::string::npos) << report.output;
}

}  // namespace
