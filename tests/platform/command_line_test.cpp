// The command line of the machine: options, --help and --version as Linux users expect
// them, a clear message and status 2 for anything else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/adapter.h"
#include "support/temp_dir.h"

namespace {

// Runs the built binary as a child process through the shell and checks what it prints and how it
// exits. Each test hands `run` a string of shell words, gets back an Outcome with both output
// streams merged, and compares its status and text, often row by row from a table. Input comes
// from /dev/null, so no run waits for keys. Tests that need failing paths build them in a
// temporary directory of their own, and the manual page is read as a plain file and compared with
// the version or with the output of --help.
struct Outcome {
    std::string out;  // standard output and error together
    int status = -1;
};

// Runs the binary with `args` (shell words) and empty input.
Outcome run(const std::string& args) {
    // If popen fails, status stays -1, so a caller that expects 0 or 2 fails instead of passing on
    // an empty result.
    Outcome r;
    // The shell parses `args` as it stands, so callers may use quotes and $(...). The single
    // quotes keep a binary path with blanks in one piece, but the path itself must hold no single
    // quote.
    const std::string command = std::string("'") + PALIMAR_BINARY + "' " + args + " </dev/null 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    // Reading until fread gives 0 drains the pipe before pclose waits, so a child with much output
    // cannot block on a full pipe. Appending by count keeps NUL bytes.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = pclose(p);
    // pclose gives a wait status, not the exit code, so it has to be decoded. A crash never looks
    // like 0 or 2: it arrives as a signal, giving -1, or as the shell's 128 plus the signal
    // number, for example 139 for signal 11.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(CommandLine, HelpAndVersion) {
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    // The comparison is of the whole output, so even a stray warning on standard error fails it.
    EXPECT_EQ(version.out, "palimar " PALIMAR_VERSION "\n");

    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* part : {"Usage: palimar [OPTION]...", "--headless", "--adapter NAME",
                             "--snapshots DIR", "--trace FILE", "--clock SECONDS",
                             "--display KIND", "F11 or Alt+Enter", "-h, --help"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << "--help lacks \"" << part << "\"";
    }
    // Every adapter profile on a line of its own, with what it emulates.
    for (const auto& [name, description] : platform::Adapter::profiles()) {
        // The line break and two blanks tie the name to the start of a line, and the blank after
        // it keeps a short name from matching the beginning of a longer one.
        EXPECT_NE(help.out.find("\n  " + name + " "), std::string::npos) << "--help lacks the profile " << name;
        EXPECT_NE(help.out.find(" " + description + "\n"), std::string::npos) << "--help lacks " << description;
    }
    // Named outright, so this check does not depend on what profiles() returns.
    EXPECT_NE(help.out.find("\n  bigwin "), std::string::npos);

    const Outcome short_help = run("-h");
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out, help.out);
}

// The manual page's title line names the same version as --version: the project's.
TEST(CommandLine, ManualPageNamesTheVersion) {
    std::ifstream page(PALIMAR_MANUAL_PAGE);
    // ASSERT rather than EXPECT: without the page the title would be empty and the checks below
    // would only report confusing follow-up failures.
    ASSERT_TRUE(page) << "no manual page at " PALIMAR_MANUAL_PAGE;
    std::string title;
    std::getline(page, title);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(title.rfind(".TH PALIMAR 1 ", 0), 0u) << title;
    // The quotes and blanks are part of the search. With version 1.2, a title that says "palimar
    // 1.2.1" does not match.
    EXPECT_NE(title.find(" \"palimar " PALIMAR_VERSION "\" "), std::string::npos)
        << "have \"" << title << "\", want the version " PALIMAR_VERSION;
}

// Every option --help lists has an entry of its own in the manual page's OPTIONS (a tag
// line after .TP), and the page lists no option that --help does not.
TEST(CommandLine, ManualPageHasAnEntryForEachOptionOfTheHelp) {
    // Reads a name from `at` as far as dashes and lower-case letters go, so "--adapter NAME" gives
    // "--adapter" and "--report=html" gives "--report". An option with a digit or capital in its
    // name would be cut short here.
    auto option_at = [](const std::string& line, size_t at) {
        size_t end = at;
        while (end < line.size() && (line[end] == '-' || (line[end] >= 'a' && line[end] <= 'z'))) ++end;
        return line.substr(at, end - at);
    };
    std::set<std::string> help_options;
    const Outcome help = run("--help");
    ASSERT_EQ(help.status, 0);
    std::istringstream help_lines(help.out);
    for (std::string line; std::getline(help_lines, line);) {
        if (!line.starts_with("  -")) continue;  // an option's first line: "  --name ..." or "  -h, --help"
        // Collects the names at the head of the line. In "  -h, --help" the first is read at 2,
        // `at` then stands on the comma at 4, and skipping commas and blanks leads to "--help" at
        // 6.
        for (size_t at = 2; at < line.size() && line[at] == '-'; at = line.find_first_not_of(", ", at)) {
            const std::string name = option_at(line, at);
            help_options.insert(name);
            at += name.size();
            // Only a comma announces another name for the same option. After a blank come its
            // value or its description, where a dash starts nothing that belongs in the set.
            if (at >= line.size() || line[at] != ',') break;
        }
    }
    // Guards the parser itself: if it found no options in either text, two empty sets would
    // compare equal at the end and the test would pass.
    ASSERT_TRUE(help_options.contains("--rules") && help_options.contains("-o")) << help.out;

    std::ifstream page(PALIMAR_MANUAL_PAGE);
    ASSERT_TRUE(page) << "no manual page at " PALIMAR_MANUAL_PAGE;
    std::set<std::string> page_options;
    bool in_options = false, tag_next = false;
    for (std::string line; std::getline(page, line);) {
        // Each .SH line switches the section on or off, and the heading must read exactly ".SH
        // OPTIONS". A subsection started with .SS leaves the state alone.
        if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
        if (!in_options) continue;
        if (tag_next) {
            std::string plain;  // the tag line with roff's "\-" as "-"
            // Drops a backslash only when a dash follows, so "\-\-trace" becomes "--trace" while
            // other escapes stay whole.
            for (size_t i = 0; i < line.size(); ++i)
                if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-')) plain += line[i];
            for (size_t at = plain.find('-'); at != std::string::npos; at = plain.find('-', at)) {
                // A name starts at the beginning of the line or after a blank or comma; dashes
                // inside other words are stepped over. A name written directly after a font
                // escape, as in "\fB\-\-trace", is therefore not seen, because the character
                // before it is "B".
                if (at > 0 && plain[at - 1] != ' ' && plain[at - 1] != ',') { ++at; continue; }
                const std::string name = option_at(plain, at);
                page_options.insert(name);
                at += name.size();
            }
        }
        // Set last, so that the flag holds for the line after .TP and not for .TP itself.
        tag_next = line.starts_with(".TP");
    }
    // Equality checks both directions at once: an option missing from the page and one the help
    // does not know both fail.
    EXPECT_EQ(page_options, help_options);
}

TEST(CommandLine, BadOptionsGiveAMessageAndStatus2) {
    struct Case {
        const char* args;
        const char* message;
    };
    // Messages are fragments, so the text around them may change freely. The quotes in ' 5' are
    // for the shell and bring the blank to the program, and "--clock=" passes an empty value.
    // 86400 is the first whole second out of range; 86399.999 is accepted in
    // ClockTakesPlainDecimalSeconds.
    const Case cases[] = {
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"-x", "unknown option '-x'"},
        {"--headless --adapter nosuch", "unknown adapter 'nosuch'"},
        {"--headless --adapter", "option '--adapter' needs a value"},
        {"--headless --clock 86400", "--clock wants seconds"},
        {"--headless --clock abc", "--clock wants seconds"},
        // Seconds are digits with at most one decimal point, nothing else.
        {"--headless --clock 0x10", "--clock wants seconds"},
        {"--headless --clock ' 5'", "--clock wants seconds"},
        {"--headless --clock '5 '", "--clock wants seconds"},
        {"--headless --clock +5", "--clock wants seconds"},
        {"--headless --clock 1e3", "--clock wants seconds"},
        {"--headless --clock 1.2.3", "--clock wants seconds"},
        {"--headless --clock .", "--clock wants seconds"},
        {"--headless --clock=", "--clock wants seconds"},
        {"--headless --clock nan", "--clock wants seconds"},
        {"--display sideways", "--display is auto, window or terminal"},
        {"--trace t.txt", "need --headless"},
        {"--headless --display window", "no effect with --headless"},
        {"--version=2", "takes no value"},
        {"--report=html a.gif b.gif", "give -o DIR for more than one FILE"},
        {"--report -o pages a.gif", "-o DIR goes with --report=html"},
        {"-o pages", "-o DIR goes with --report=html"},
        {"--report=html -o", "option '-o' needs a value"},
        {"--report=html --crlf a.gif", "--crlf is for the text report"},
        {"--stats", "--stats needs at least one FILE"},
        {"--stats=xml a.gif", "--stats is --stats, --stats=text or --stats=json, not 'xml'"},
        {"--stats --report a.gif", "--stats and --report do not go together"},
        {"--stats --headless a.gif", "--stats runs no session"},
        {"--stats --crlf a.gif", "--crlf goes with --report"},
        {"--stats -o pages a.gif", "-o DIR goes with --report=html"},
        {"--timeline", "--timeline needs a FILE"},
        {"--timeline=csv a.gif", "--timeline is --timeline, --timeline=text or --timeline=json, not 'csv'"},
        {"--timeline --frames out a.gif", "--report, --stats, --timeline and --frames go one at a time"},
        {"--frames out a.gif b.gif", "--frames takes one FILE"},
        {"--frames", "option '--frames' needs a value"},
        {"--policy palimar --timeline a.gif", "--policy goes with --frames"},
        {"--frames out --policy firefox a.gif", "--policy is browser or palimar, not 'firefox'"},
        {"--frames out --max-pixels 0 a.gif", "--max-pixels wants a number of pixels from 1 to 1073741824, not '0'"},
        {"--max-pixels 100 a.gif", "--max-pixels goes with --frames, --timeline or --stats"},
        {"--timeline --headless a.gif", "--timeline runs no session"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos)
            << c.args << ": have \"" << r.out << "\", want \"" << c.message << "\"";
        EXPECT_NE(r.out.find("Try 'palimar --help'"), std::string::npos) << c.args;
    }
}

// What was typed on the command line is quoted through the screen-safe filter: ESC, BEL,
// C1 code points and bytes that are no UTF-8 show as "?", so no option can retitle or
// recolour the terminal through its own error message. (The shell's printf makes the bytes.)
TEST(CommandLine, MessagesQuoteTheCommandLineThroughTheFilter) {
    support::TempDir dir("palimar-cmdline");
    ASSERT_FALSE(dir.path.empty());
    // Never created, so creating anything below it fails with "No such file or directory" and the
    // message has to quote the path.
    const std::string missing = dir.path + "/missing";
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--adapter \"$(printf '\\033]0;x\\007')\"", "palimar: unknown adapter '?]0;x?' (palimar --help"},
        {"--display \"$(printf '\\302\\23331m')\"", "window or terminal, not '?31m'\n"},
        {"--headless --clock \"$(printf '5\\235')\"", "(0 to 86399), not '5?'\n"},
        {"\"--report=$(printf '\\033]0;x\\007')\" a.gif", "or --report=html, not '?]0;x?'\n"},
        {"\"$(printf -- '--fro\\033[2Jb\\377')\"", "palimar: unknown option '--fro?[2Jb?'\n"},
        {"--headless --snapshots \"" + missing + "/$(printf 's\\033]0;y\\007')\"",
         "palimar: cannot create the snapshot folder " + missing + "/s?]0;y?: No such file or directory\n"},
        {"--headless --trace \"" + missing + "/$(printf 't\\233\\302\\235')\"",
         "palimar: cannot create the trace file " + missing + "/t??: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos)
            << c.args << ": have \"" << r.out << "\", want \"" << c.message << "\"";
        for (const char ch : r.out) {
            // Where char is signed, byte 0x9B would be -101; as unsigned char it is 155, and both
            // the range test and the reported number come out right.
            const auto b = static_cast<unsigned char>(ch);
            EXPECT_FALSE((b < 0x20 && b != '\n') || b >= 0x80) << c.args << ": byte " << int(b) << " reached the terminal";
        }
    }
}

TEST(CommandLine, ClockTakesPlainDecimalSeconds) {
    // Digits on one side of the point are enough, and the range runs to the end of the day's last
    // second. With empty input each session ends at once with status 0.
    for (const char* args : {"--headless --clock 5", "--headless --clock 5.", "--headless --clock .5",
                             "--headless --clock 86399.999"}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.out;
    }
}

// Snapshots or a trace that cannot be written are said once, before the session starts,
// with status 2 like every other command-line error.
TEST(CommandLine, UncreatableSnapshotFolderOrTraceEndsBeforeTheSession) {
    support::TempDir dir("palimar-cmdline");
    ASSERT_FALSE(dir.path.empty());
    // A regular file where a folder is wanted, which provokes "Not a directory". The stream is a
    // temporary, so the file is closed before any run starts.
    ASSERT_TRUE(std::ofstream(dir.path + "/plain") << "x");
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--snapshots " + dir.path + "/missing/snaps",
         "palimar: cannot create the snapshot folder " + dir.path + "/missing/snaps: No such file or directory\n"},
        {"--snapshots " + dir.path + "/plain",
         "palimar: cannot create the snapshot folder " + dir.path + "/plain: Not a directory\n"},
        {"--trace " + dir.path + "/missing/trace.txt",
         "palimar: cannot create the trace file " + dir.path + "/missing/trace.txt: No such file or directory\n"},
        {"--trace " + dir.path + "/plain/trace.txt",
         "palimar: cannot create the trace file " + dir.path + "/plain/trace.txt: Not a directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = run("--headless " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, c.message) << c.args << ": nothing else, the session never starts";
    }
    // The first and third cases name paths below this folder; the program must not create missing
    // parents on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/missing"));
}

// Keystrokes piped to the terminal machine would be lost: it refuses, naming --headless.
TEST(CommandLine, StandardInputNotATerminalNeedsHeadless) {
    // All three are valid command lines, the first one without options, so the refusal can only
    // come from the input being /dev/null.
    for (const char* args : {"", "--display terminal", "--adapter vga"}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.out;
        EXPECT_EQ(r.out, "palimar: standard input is not a terminal; use --headless to read "
                         "keystrokes from a file or a pipe\n") << args;
    }
}

// A value may be the next word or follow "=", and both spellings must lead to a session that runs.
TEST(CommandLine, OptionValuesInBothForms) {
    // With empty input the program shows its start-up and ends as after an empty name.
    for (const char* args : {"--headless --adapter vga --clock 3600", "--headless --adapter=vga --clock=3600"}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.out;
        EXPECT_NE(r.out.find("EOJ"), std::string::npos) << args << ": " << r.out;
    }
}

}  // namespace
