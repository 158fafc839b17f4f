// The command line of the machine: options only, --help and --version as Linux users
// expect them, a clear message and status 2 for anything else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string out;  // standard output and error together
    int status = -1;
};

// Runs the binary with `args` (shell words) and empty input.
Outcome run(const std::string& args) {
    Outcome r;
    const std::string command = std::string("'") + PALIMAR_BINARY + "' " + args + " </dev/null 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(CommandLine, HelpAndVersion) {
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "palimar " PALIMAR_VERSION "\n");

    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"Usage: palimar [OPTION]...", "--headless", "--adapter NAME",
                             "--snapshots DIR", "--trace FILE", "--clock SECONDS",
                             "--display KIND", "F11 or Alt+Enter", "  classic ", "  vga ",
                             "  bench ", "-h, --help"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << "--help lacks \"" << part << "\"";
    }

    const Outcome short_help = run("-h");
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out, help.out);
}

// The manual page's title line names the same version as --version: the project's.
TEST(CommandLine, ManualPageNamesTheVersion) {
    std::ifstream page(PALIMAR_MANUAL_PAGE);
    ASSERT_TRUE(page) << "no manual page at " PALIMAR_MANUAL_PAGE;
    std::string title;
    std::getline(page, title);
    EXPECT_EQ(title.rfind(".TH PALIMAR 1 ", 0), 0u) << title;
    EXPECT_NE(title.find(" \"palimar " PALIMAR_VERSION "\" "), std::string::npos)
        << "have \"" << title << "\", want the version " PALIMAR_VERSION;
}

TEST(CommandLine, BadOptionsGiveAMessageAndStatus2) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"-x", "unknown option '-x'"},
        {"--headless --adapter nosuch", "unknown adapter 'nosuch'"},
        {"--headless --adapter", "option '--adapter' needs a value"},
        {"--headless --clock 86400", "--clock wants seconds"},
        {"--headless --clock abc", "--clock wants seconds"},
        {"--display sideways", "--display is auto, window or terminal"},
        {"--trace t.txt", "need --headless"},
        {"--headless --display window", "no effect with --headless"},
        {"--version=2", "takes no value"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos)
            << c.args << ": have \"" << r.out << "\", want \"" << c.message << "\"";
        EXPECT_NE(r.out.find("Try 'palimar --help'"), std::string::npos) << c.args;
    }
}

TEST(CommandLine, OptionValuesInBothForms) {
    // With empty input the program shows its start-up and ends as after an empty name.
    for (const char* args : {"--headless --adapter vga --clock 3600", "--headless --adapter=vga --clock=3600"}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.out;
        EXPECT_NE(r.out.find("EOJ"), std::string::npos) << args << ": " << r.out;
    }
}

}  // namespace
