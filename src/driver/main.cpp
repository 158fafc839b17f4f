// palimar: the command line of the machine (options, and file names typed at the
// program's "Filename: " prompts), then the program on the scripted or the interactive machine.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "generated/version.h"
#include "platform/adapter.h"
#include "platform/headless/headless.h"
#include "platform/interactive/interactive.h"
#include "platform/signals.h"
#include "text/text.h"
#include "write/findings.h"

namespace {

// What parse() gathers from argv in one pass, check_together() then tests as a whole, and main()
// reads to choose a road. The mode flags may all be set at once here; it is check_together() that
// turns down the pairs that clash. The "given" flags stand beside the values because a value equal
// to its default does not show whether the user typed it.
struct CommandLine {
    platform::MachineOptions options;
    std::vector<std::string> names;  // typed at the "Filename: " prompts in turn
    bool headless = false;
    bool help = false;
    bool version = false;
    // --report[=json] FILE...: the report walk of each file, no session.
    bool report = false;
    driver::ReportOptions report_options;
    // Set together with report_options.crlf, and read only by check_together(), which turns the
    // option down on every road but the text report.
    bool crlf_given = false;
    bool page_dir_given = false;  // -o DIR
    // --stats[=json] FILE...: where each file's bytes go, from the inspection walk.
    bool stats = false;
    bool stats_json = false;
    // --timeline[=json] FILE... and --frames DIR FILE: the inspection walk's timeline.
    bool timeline = false;
    bool frames = false;
    // Its max_pixels holds the --max-pixels value for --stats too: main() copies it into the
    // inspection, so the stats road depends on this field although it runs no timeline.
    driver::TimelineOptions timeline_options;
    // The policy field holds a value whether or not --policy was typed, so the rule that it goes
    // with --frames needs this flag.
    bool policy_given = false;
    bool max_pixels_given = false;
    // --check[=json] FILE...: the findings of each file, no session; --rules: the rules.
    bool check = false;
    inspect::CheckOptions check_options;
    bool fail_on_given = false;
    bool rules = false;
    // Which options were given, for the check that they fit the machine.
    bool scripted_only = false;
    // Set by --display alone, as scripted_only is by --snapshots, --trace and --clock. --adapter
    // sets neither, since every machine made in main() takes an adapter.
    bool interactive_only = false;
};

// The text is one printf format whose two arguments fill the %llu and the %s in the order they
// appear, so text moved across them must keep that order, and a literal percent sign must be
// doubled. The adapters are listed from the profiles themselves, between the two halves of the
// text.
void print_help() {
    std::printf(
        "Usage: palimar [OPTION]... [FILE]...\n"
        "View and inspect GIF images on an emulated VGA/VESA PC. Palimar asks for file\n"
        "names at its \"Filename: \" prompt (an empty answer ends it, \"?\" shows its\n"
        "help). Each FILE is typed at that prompt in turn, as if you had typed it; after\n"
        "the last one the prompt waits as usual. \"--\" ends the options.\n"
        "\n"
        "       palimar --report[=json] [--crlf] [--adapter NAME] FILE...\n"
        "       palimar --report=html [-o DIR] [--adapter NAME] FILE...\n"
        "       palimar --stats[=json] [--max-pixels N] [--adapter NAME] FILE...\n"
        "Prints the report or the stats of each FILE and exits: no prompt, no log file,\n"
        "no display.\n"
        "       palimar --timeline[=json] [--max-pixels N] FILE...\n"
        "       palimar --frames DIR [--policy POLICY] [--max-pixels N] FILE\n"
        "How each FILE plays here and in a browser, and every frame as a picture.\n"
        "       palimar --check[=json] [--fail-on=SEVERITY] FILE...\n"
        "       palimar --rules\n"
        "Prints what each FILE gets wrong, one line per finding, or the rules it knows.\n"
        "\n"
        "Options:\n"
        "  --display KIND     where graphics are shown: auto (a window when one can be\n"
        "                     opened, else the terminal), window, or terminal\n"
        "  --adapter NAME     the emulated display adapter (see below; default classic)\n"
        "  --headless         the scripted machine: keystrokes from standard input as a\n"
        "                     terminal sends them, console text to standard output, a\n"
        "                     virtual clock; a line \"\\x01at +N\" in the input makes the\n"
        "                     next keystroke arrive N virtual seconds after the one before;\n"
        "                     a keystroke left waiting comes at the key polls once 30\n"
        "                     virtual seconds passed without a wait for one\n"
        "  --snapshots DIR    (--headless) write the screen as DIR/001.png, 002.png, ...\n"
        "                     each time a picture waits for a command key\n"
        "  --trace FILE       (--headless) write one line per machine event to FILE\n"
        "  --clock SECONDS    (--headless) virtual time of day at start (default 0)\n"
        "  --report[=FORMAT]  the report of each FILE from one walk in which every image\n"
        "                     is decoded: FORMAT text (the default) is the record the\n"
        "                     log receives for the file, with LF line ends; json is one\n"
        "                     JSON object per file and line, with the byte offset and\n"
        "                     length of every block; html is one page per file to\n"
        "                     open in a browser (blocks, bytes, fields)\n"
        "  -o DIR             (--report=html) write the page of each FILE as\n"
        "                     DIR/NAME.html; without it the one FILE's page goes to\n"
        "                     standard output\n"
        "  --crlf             (--report text) end the lines in CR LF, as the log does\n"
        "  --stats[=FORMAT]   where the bytes of each FILE go: a byte budget that adds\n"
        "                     up to the file's length, each frame's data and LZW\n"
        "                     figures and the colours it uses, and what could be saved\n"
        "                     (with the gifsicle or ImageMagick option); FORMAT text\n"
        "                     (the default) or json, one JSON object per file and line\n"
        "  --timeline[=json]  per frame of each FILE its offset, delay, disposal and\n"
        "                     transparency and when it plays here and in a browser, one\n"
        "                     play's length and the number of plays, then where the two\n"
        "                     differ; json is one JSON object per file and line\n"
        "  --frames DIR       every frame of one play of FILE composited on the logical\n"
        "                     screen as DIR/000.png, 001.png, ... (RGBA), and\n"
        "                     DIR/timeline.json\n"
        "  --policy POLICY    (--frames) browser (the default: as the major browsers show\n"
        "                     the file) or palimar (as this program shows it)\n"
        "  --max-pixels N     (--frames, --timeline, --stats) the largest screen or image\n"
        "                     drawn, in pixels (default %llu)\n"
        "  --check[=FORMAT]   the findings of each FILE from one walk: FORMAT text (the\n"
        "                     default) is one line per finding, FILE:OFFSET: SEVERITY:\n"
        "                     RULE: message, as compilers write them; json is one JSON\n"
        "                     object per file and line\n"
        "  --fail-on=SEVERITY (--check) exit 1 when a file has a finding of SEVERITY\n"
        "                     (error, warning or note) or worse; default warning\n"
        "  --rules            list every rule of --check with its severity and meaning\n"
        "  -h, --help         show this help and exit\n"
        "  --version          show the version and exit\n"
        "\n"
        "In the window, %s switches between windowed and fullscreen.\n"
        "\n"
        "Adapters:\n",
        static_cast<unsigned long long>(inspect::kDefaultMaxPixels), platform::kFullscreenKeys);
    // Names are padded to 18 columns so that the descriptions line up; a longer name is printed
    // whole and pushes its description to the right.
    for (const auto& [name, description] : platform::Adapter::profiles())
        std::printf("  %-18s %s\n", name.c_str(), description.c_str());
    // This half takes no arguments but is still a format string. The statuses it promises are made
    // in main() and in the driver's run functions, so a change to either has to be made in both.
    std::printf(
        "\n"
        "Exit status: 0 after the program ends; 2 for a bad option, a snapshot folder or a\n"
        "trace file that cannot be created, or standard input that is not a terminal\n"
        "(without --headless); 1 when the machine cannot start; 128 + the signal number\n"
        "after SIGINT (130), SIGTERM or SIGHUP; 2 also when a snapshot or the trace\n"
        "cannot be written. With --report or --stats: 0 when every file was walked to\n"
        "its trailer, 1 when a file was rejected or gave a message, 2 when a file cannot\n"
        "be opened or for a bad option; killed by SIGPIPE (141) when its output pipe\n"
        "closes. With --timeline: 0 when the two policies agree on every FILE, 1 when\n"
        "they differ or a screen is too large to composite, 2 as for --report. With\n"
        "--frames: 0 when every frame was written, 1 when the file was rejected part way\n"
        "or gave no pictures, 2 when it cannot be opened or DIR cannot be written.\n"
        "With --check: 1 when a file has a finding at the --fail-on severity or worse,\n"
        "else 0; 2 when a file cannot be opened or for a bad option.\n");
}

// `message` quotes what was typed on the command line only through text::screen_safe.
int usage_error(const std::string& message) {
    // The message goes in as an argument and not as the format, so a percent sign in a quoted
    // option is printed as it is.
    std::fprintf(stderr, "palimar: %s\nTry 'palimar --help' for more information.\n",
                 message.c_str());
    // Always 2, so that a caller can report and leave in one statement: the value passes through
    // check_together() and parse() to become the exit status.
    return 2;
}

// Seconds as digits with at most one decimal point: no sign, blank, exponent or hex.
bool parse_clock(const std::string& text, double& seconds) {
    // Three tests before any conversion: no character but digits and points, at least one digit,
    // at most one point. "12.5" passes; "." and the empty text have no digit; in "1.2.3" the first
    // point is at 1 and the last at 3, so they differ. Without a point both searches give npos and
    // agree.
    if (text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find_first_of("0123456789") == std::string::npos ||
        text.find('.') != text.rfind('.'))
        return false;
    char* end = nullptr;
    // strtod sets errno when the number is out of range but does not clear it on success, so a
    // value left by an earlier call would make a good number look bad.
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    // The end test turns down text that was converted only in part. The day is half open: 86399.5
    // is accepted and 86400 is not. `seconds` has been written by now even when the result is
    // false, so a caller must go by the result.
    return errno == 0 && *end == '\0' && std::isfinite(seconds) && seconds >= 0 &&
           seconds < 86400;
}

// A number of pixels: digits only, 1 to inspect::kLargestMaxPixels.
bool parse_max_pixels(const std::string& text, uint64_t& pixels) {
    // The limit of 12 digits comes before the conversion because stoull throws on overflow: the
    // largest text let through, 999999999999, fits easily in 64 bits. Leading zeros count towards
    // the 12.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // Stored before the range test, so "0" leaves 0 in the caller's field along with a false
    // result; parse() then stops with a usage error and the field is not used.
    pixels = std::stoull(text);
    return pixels >= 1 && pixels <= inspect::kLargestMaxPixels;
}

// The options given together: 0 when they go together, else the usage error's status.
int check_together(const CommandLine& line) {
    // Help and version win over any clash between options, so "--help --check --report" still
    // prints the help. A misspelt option has already been turned down in parse() by then.
    if (line.help || line.version) return 0;
    // The roads are tested in turn and each block returns, so the code below a block can take that
    // road as not chosen. A new road needs its own block, and a place in the exclusion tests of
    // the blocks above it.
    if (line.rules) {
        if (line.report || line.check || line.stats || line.timeline || line.frames || !line.names.empty())
            return usage_error("--rules lists the rules: it takes no FILE and no other road");
        return 0;
    }
    if (line.check) {
        if (line.report || line.stats || line.timeline || line.frames)
            return usage_error("--check, --report, --stats, --timeline and --frames go one at a time");
        if (line.headless || line.scripted_only || line.interactive_only)
            return usage_error("--check runs no session: --headless, --snapshots, --trace, "
                               "--clock and --display do not go with it");
        if (line.crlf_given) return usage_error("--crlf is for the text report");
        if (line.names.empty()) return usage_error("--check needs at least one FILE");
        return 0;
    }
    // Reached only without --check, whose block has returned, so the flag alone is enough to tell
    // that --fail-on is out of place.
    if (line.fail_on_given) return usage_error("--fail-on goes with --check");
    if (line.timeline || line.frames) {
        // The name for the messages below. With both options given it would say --timeline, but
        // the next test returns before the name is used.
        const char* option = line.timeline ? "--timeline" : "--frames";
        if (line.report || line.stats || (line.timeline && line.frames))
            return usage_error("--report, --stats, --timeline and --frames go one at a time");
        if (line.headless || line.scripted_only || line.interactive_only)
            return usage_error(std::string(option) + " runs no session: --headless, --snapshots, --trace, "
                                                     "--clock and --display do not go with it");
        if (line.crlf_given || line.page_dir_given) return usage_error("--crlf and -o DIR go with --report");
        if (line.policy_given && !line.frames) return usage_error("--policy goes with --frames");
        if (line.names.empty()) return usage_error(std::string(option) + " needs a FILE");
        if (line.frames && line.names.size() > 1) return usage_error("--frames takes one FILE");
        // An empty folder name gets this far because "--frames=" counts as having a value, and
        // take_value() does not look at what the value is.
        if (line.frames && line.timeline_options.frames_dir.empty()) return usage_error("--frames needs a folder name");
        return 0;
    }
    // Neither --timeline nor --frames was given if control gets here, so any --policy is
    // misplaced; --policy with --timeline alone was caught in the block above.
    if (line.policy_given) return usage_error("--policy goes with --frames");
    if (line.max_pixels_given && !line.stats)
        return usage_error("--max-pixels goes with --frames, --timeline or --stats");
    if (line.stats) {
        if (line.report) return usage_error("--stats and --report do not go together");
        if (line.headless || line.scripted_only || line.interactive_only)
            return usage_error("--stats runs no session: --headless, --snapshots, --trace, "
                               "--clock and --display do not go with it");
        if (line.crlf_given) return usage_error("--crlf goes with --report");
        if (line.page_dir_given) return usage_error("-o DIR goes with --report=html");
        if (line.names.empty()) return usage_error("--stats needs at least one FILE");
        return 0;
    }
    if (line.report) {
        if (line.headless || line.scripted_only || line.interactive_only)
            return usage_error("--report runs no session: --headless, --snapshots, --trace, "
                               "--clock and --display do not go with it");
        if ((line.report_options.json || line.report_options.html) && line.crlf_given)
            return usage_error("--crlf is for the text report");
        if (line.names.empty()) return usage_error("--report needs at least one FILE");
        if (line.page_dir_given && !line.report_options.html) return usage_error("-o DIR goes with --report=html");
        if (line.page_dir_given && line.report_options.page_dir.empty()) return usage_error("-o needs a folder name");
        // Without -o the page goes to standard output, which is given one page only; several files
        // therefore need a folder.
        if (line.report_options.html && !line.page_dir_given && line.names.size() > 1)
            return usage_error("--report=html writes one page per FILE: give -o DIR for more than one FILE");
        return 0;
    }
    // What is left from here on is a session. It may have no FILE at all, since the prompt then
    // waits for the user's own answers.
    if (line.crlf_given) return usage_error("--crlf goes with --report");
    if (line.page_dir_given) return usage_error("-o DIR goes with --report=html");
    if (line.scripted_only && !line.headless)
        return usage_error("--snapshots, --trace and --clock need --headless");
    if (line.interactive_only && line.headless)
        return usage_error("--display has no effect with --headless");
    return 0;
}

// Parses the options into `line`; a non-zero result is the exit status of a bad option.
int parse(int argc, char** argv, CommandLine& line) {
    platform::MachineOptions& o = line.options;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A name is anything after "--", a lone "-", or an argument that does not begin with a
        // dash, the empty argument included. Names and options may be mixed: "a.gif --headless
        // b.gif" gives two names and one option.
        if (options_ended || arg == "-" || arg.rfind("-", 0) != 0) {
            line.names.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        // Only long options are split, at the first equals sign, so "--frames=a=b" has the value
        // "a=b". The name is cut back to the part before the sign so that the comparisons below
        // match both ways of writing it.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                has_value = true;
            }
        }
        // Takes the value after the equals sign, or else the next argument, moving the loop's
        // index past it so that it is not read again as a name or an option. The next argument is
        // taken whatever it looks like, even with a leading dash. False means that the command
        // line ended first.
        auto take_value = [&]() {
            if (has_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        // For options without a value: "--help=x" gives false and leaves the flag as it was, and
        // the caller words the error.
        auto flag = [&](bool& b) {
            if (has_value) return false;
            b = true;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            if (!flag(line.help)) return usage_error("option '--help' takes no value");
        } else if (arg == "--version") {
            if (!flag(line.version)) return usage_error("option '--version' takes no value");
        } else if (arg == "--report") {
            // The format is taken only after an equals sign: in "--report json" the second word is
            // a FILE. The plain option and "=text" leave both format flags alone, while
            // "--report=" has an empty value, which is none of the known formats and is an error.
            // --stats, --timeline and --check follow the same pattern.
            line.report = true;
            if (has_value && value == "json") {
                line.report_options.json = true;
            } else if (has_value && value == "html") {
                line.report_options.html = true;
            } else if (has_value && value != "text") {
                return usage_error("--report is --report, --report=text, --report=json or --report=html, not '" +
                                   text::screen_safe(value) + "'");
            }
        } else if (arg == "--stats") {
            line.stats = true;
            if (has_value && value == "json") {
                line.stats_json = true;
            } else if (has_value && value != "text") {
                return usage_error("--stats is --stats, --stats=text or --stats=json, not '" +
                                   text::screen_safe(value) + "'");
            }
        } else if (arg == "-o") {
            if (i + 1 >= argc) return usage_error("option '-o' needs a value");
            // This short option has its value only as the next argument. "-oDIR" and "-o=DIR" do
            // not match the comparison above and end as unknown options.
            line.report_options.page_dir = argv[++i];
            line.page_dir_given = true;
        } else if (arg == "--timeline") {
            line.timeline = true;
            if (has_value && value == "json") {
                line.timeline_options.json = true;
            } else if (has_value && value != "text") {
                return usage_error("--timeline is --timeline, --timeline=text or --timeline=json, not '" +
                                   text::screen_safe(value) + "'");
            }
        } else if (arg == "--frames" || arg == "--policy" || arg == "--max-pixels") {
            if (!take_value()) return usage_error("option '" + arg + "' needs a value");
            if (arg == "--frames") {
                line.frames = true;
                line.timeline_options.frames_dir = value;
            } else if (arg == "--policy") {
                if (value != "browser" && value != "palimar")
                    return usage_error("--policy is browser or palimar, not '" + text::screen_safe(value) + "'");
                // The test above let only two words through, so whatever is not "palimar" here is
                // "browser".
                line.timeline_options.policy = value == "palimar" ? inspect::Policy::Palimar : inspect::Policy::Browser;
                line.policy_given = true;
            } else if (!parse_max_pixels(value, line.timeline_options.max_pixels)) {
                return usage_error("--max-pixels wants a number of pixels from 1 to " +
                                   std::to_string(inspect::kLargestMaxPixels) + ", not '" +
                                   text::screen_safe(value) + "'");
            } else {
                // The number is already stored: parse_max_pixels() wrote it into timeline_options
                // while the condition above was evaluated.
                line.max_pixels_given = true;
            }
        } else if (arg == "--check") {
            line.check = true;
            if (has_value && value == "json") {
                line.check_options.json = true;
            } else if (has_value && value != "text") {
                return usage_error("--check is --check, --check=text or --check=json, not '" +
                                   text::screen_safe(value) + "'");
            }
        } else if (arg == "--fail-on") {
            if (!take_value()) return usage_error("option '--fail-on' needs a value");
            // The result is empty for a word that names no severity, so it must be tested before
            // it is dereferenced below.
            const auto severity = inspect::severity_named(value);
            if (!severity)
                return usage_error("--fail-on is error, warning or note, not '" + text::screen_safe(value) + "'");
            line.check_options.fail_on = *severity;
            line.fail_on_given = true;
        } else if (arg == "--rules") {
            if (!flag(line.rules)) return usage_error("option '--rules' takes no value");
        } else if (arg == "--crlf") {
            if (!flag(line.report_options.crlf)) return usage_error("option '--crlf' takes no value");
            line.crlf_given = true;
        } else if (arg == "--headless") {
            if (!flag(line.headless)) return usage_error("option '--headless' takes no value");
        } else if (arg == "--adapter" || arg == "--snapshots" || arg == "--trace" ||
                   arg == "--clock" || arg == "--display") {
            if (!take_value()) return usage_error("option '" + arg + "' needs a value");
            if (arg == "--adapter") {
                // Tested while parsing, so that a wrong name is a usage error with status 2 before
                // any machine is made. Given twice, the later adapter replaces the earlier.
                if (!platform::Adapter::profile_known(value))
                    return usage_error("unknown adapter '" + text::screen_safe(value) +
                                       "' (palimar --help lists them)");
                o.adapter = value;
            } else if (arg == "--snapshots") {
                o.snapshots_dir = value;
                line.scripted_only = true;
            } else if (arg == "--trace") {
                o.trace_file = value;
                line.scripted_only = true;
            } else if (arg == "--clock") {
                if (!parse_clock(value, o.start_time))
                    return usage_error("--clock wants seconds since midnight (0 to 86399), not '" +
                                       text::screen_safe(value) + "'");
                line.scripted_only = true;
            } else {
                if (value != "auto" && value != "window" && value != "terminal")
                    return usage_error("--display is auto, window or terminal, not '" +
                                       text::screen_safe(value) + "'");
                o.display = value;
                line.interactive_only = true;
            }
        } else {
            return usage_error("unknown option '" + text::screen_safe(arg) + "'");
        }
    }
    // The combinations are tested once the whole line is read, so the order of options does not
    // matter: "--crlf --report" is as good as "--report --crlf".
    return check_together(line);
}

}  // namespace

// Parses, then takes the first road that applies. The roads without a session each make a report
// machine, run and return inside their own block; only a session falls through to the code below
// them, where SIGPIPE is ignored instead of set to its default and the machine is closed by hand
// before the exit status is settled.
int main(int argc, char** argv) {
    CommandLine line;
    // A non-zero status means that the error has been printed; zero goes on with a line whose
    // options fit together.
    if (const int status = parse(argc, argv, line)) return status;
    if (line.help) {
        print_help();
        return 0;
    }
    if (line.version) {
        std::printf("palimar %s\n", palimar::kVersion);
        return 0;
    }
    if (line.rules) {
        std::fputs(writer::rules_text(inspect::rules()).c_str(), stdout);
        // The text may still be in the stream's buffer, so the flush is what shows whether it
        // could be written; a full disk gives 2.
        return std::fflush(stdout) == 0 ? 0 : 2;
    }

    if (line.timeline || line.frames) {
        // A timeline into a pipe that closes ends quietly, by SIGPIPE, as a report does.
        std::signal(SIGPIPE, SIG_DFL);
        platform::catch_fatal_signals();
        // Only the adapter is passed on: check_together() has refused the snapshot, trace, clock
        // and display options on this road, so the rest of the machine options have nothing to
        // say.
        std::unique_ptr<platform::Machine> machine = platform::make_report_machine(line.options.adapter);
        return driver::run_timeline(*machine, line.names, line.timeline_options, stdout, stderr);
    }
    if (line.stats) {
        // Stats into a pipe that closes end quietly, by SIGPIPE, as a report does.
        std::signal(SIGPIPE, SIG_DFL);
        platform::catch_fatal_signals();
        std::unique_ptr<platform::Machine> machine = platform::make_report_machine(line.options.adapter);
        inspect::Inspection ins;
        ins.rasters = true;  // the colours each frame uses
        ins.stats_on = true;
        ins.stats.json = line.stats_json;
        ins.stats.out = stdout;
        // Filled by --max-pixels whichever road is taken; without that option it is the timeline
        // options' own initial value.
        ins.max_pixels = line.timeline_options.max_pixels;
        return driver::run_inspection(*machine, line.names, ins, stdout, stderr);
    }
    if (line.check) {
        // Findings into a pipe that closes end quietly, by SIGPIPE, as a report does.
        std::signal(SIGPIPE, SIG_DFL);
        platform::catch_fatal_signals();
        std::unique_ptr<platform::Machine> machine = platform::make_report_machine(line.options.adapter);
        return driver::run_check(*machine, line.names, line.check_options, stdout, stderr);
    }
    if (line.report) {
        // A report into a pipe that closes ends quietly, by SIGPIPE, as other filters do
        // (also when the signal was ignored by whoever started the program).
        std::signal(SIGPIPE, SIG_DFL);
        platform::catch_fatal_signals();
        std::unique_ptr<platform::Machine> machine = platform::make_report_machine(line.options.adapter);
        // Decided here from standard output itself: a terminal turns it on, a pipe or a file
        // leaves it off. isatty gives 0 on an error too, which counts as no terminal.
        line.report_options.screen_safe = isatty(fileno(stdout)) == 1;
        return driver::run_report(*machine, line.names, line.report_options, stdout, stderr);
    }
    // A session's output that has nowhere to go fails its writes instead of killing the
    // program, which then still closes its log record.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<platform::Machine> machine;
    if (line.headless) {
        platform::catch_termination_signals();
        platform::catch_fatal_signals();
        machine = platform::make_scripted_machine(line.options, stdin, stdout);
        if (!machine) return 2;  // the snapshot folder or the trace file: said on stderr
    } else {
        // Keys piped in would be lost on the terminal machine: the scripted one takes them.
        if (isatty(0) != 1) {
            std::fprintf(stderr, "palimar: standard input is not a terminal; use --headless "
                                 "to read keystrokes from a file or a pipe\n");
            return 2;
        }
        std::string error;
        // A null machine comes with its reason in `error`, which is printed below and ends the
        // program with 1, not the 2 of a usage error.
        machine = driver::open_interactive_machine(line.options, error);
        if (!machine) {
            // The reason may quote the environment (DISPLAY) or a library's words.
            std::fprintf(stderr, "palimar: %s\n", text::screen_safe(error).c_str());
            return 1;
        }
    }
    // The names are handed over as typed; the filename loop completes each one when its turn
    // comes. run_program() returns 0 on both its paths, so a non-zero status of a session comes
    // from the lines below.
    int status = driver::run_program(*machine, line.names);
    // The call stands first in the condition so that the outputs are ended whatever the status is.
    // A failure there turns only a 0 into 2 and does not replace another status.
    if (!platform::end_scripted_outputs(*machine) && status == 0) status = 2;
    // Done by hand because the machine would otherwise live until main() returns, after the flush
    // and the signal test below.
    machine.reset();  // the terminal is restored and the window closed here
    std::fflush(stdout);
    // A signal outranks the status so far, a failed trace included: SIGINT is 2 and gives 130,
    // SIGTERM is 15 and gives 143. Zero means that no signal came.
    if (const int sig = platform::termination_signal()) return 128 + sig;
    return status;
}
