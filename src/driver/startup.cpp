// Start-up: the tables, the banner, the log directory and consent, the adapter probe, the
// help screen, and "Press any key to continue".
#include <array>
#include <string_view>

#include "driver/driver.h"

namespace driver {

namespace {

// Runs the program's opening sequence on the text screen and leaves its results in the shared
// Program. startup drives it: the tables are filled first, then the banner is printed and a log
// directory is looked up in the environment. An empty directory turns logging off with a notice;
// otherwise the user is asked for consent, and a missing answer ends the sequence early through
// p.run.ending. After that come the adapter probe, the report of the video mode and the help
// screen, with a key wait on either side of the probe.
constexpr std::array<std::string_view, 23> kHelpLines = {
    "Display .gif files in 256 color modes",
    "",
    "At the 'Filename:' prompt enter:",
    "  a (path and) filename (.GIF extension assumed) to a valid GIF file,",
    "  <?> to repeat this message or",
    "  <return> with no data to exit the program.",
    "",
    "After entering a valid filename, a delay of three seconds will occur to",
    " insure that your display card / monitor has had time to change modes.",
    " After that, pressing any key before you hear a BEEP (indicating that the",
    " image(s) is(are) complete), will interrupt the display and generate an",
    " immediate BEEP.",
    "",
    "The following keys are valid after you hear a BEEP:",
    "  Return:            Exit to the 'Filename:' prompt",
    "  Home:              Display the upper left corner of the image(s)",
    "  PgUp, Up-arrow:    Scroll up 1/2 screen",
    "  PgDn, Down-arrow:  Scroll down 1/2 screen",
    "  Left-arrow:        Scroll left 1/2 screen",
    "  Right-arrow:       Scroll right 1/2 screen",
    "  End:               Display the lower right corner of the image(s)",
    "  T (t):             Redisplay using (ignoring) transparency information",
    "  <any other key>:   if display interrupted, redisplay the image(s)",
};

void print_banner(Program& p) {
    p.machine.clear_screen();
    text::print_line(p.machine, "Palimar version 4b");
    text::print_line(p.machine, "");
    text::print_line(p.machine, "");
}

// TMP is consulted only when TEMP is unset or empty. If both are, log_directory stays empty, which
// is the sign startup uses to skip the consent question.
void settle_log_directory(Program& p) {
    p.run.log_directory = platform::environment("TEMP");
    if (p.run.log_directory.empty()) p.run.log_directory = platform::environment("TMP");
}

void no_log_directory_notice(Program& p) {
    platform::Machine& m = p.machine;
    // The question is never asked on this path, so the refusal has to be recorded here.
    p.run.log_consent = false;
    text::print_line(m, "There is no 'TEMP' or 'TMP' environment variable to specify a directory in");
    text::print_line(m, " which to log information about any GIF files you choose to view.");
    text::print_line(m, "");
    text::print_line(m, "Logging mode has been turned off.");
}

// Loops until Y or N in either case, or until no key can be had. Only a real answer sets
// log_consent; the other way out sets p.run.ending instead, which the caller must test before
// going on.
void consent_dialogue(Program& p) {
    platform::Machine& m = p.machine;
    text::print_line(m, "  -----  WARNING  -----  WARNING  -----  WARNING  -----  WARNING  -----");
    text::print_line(m, "");
    // The directory comes from the environment: the terminal gets no control bytes from it.
    text::print_line(m, "This program will attempt to create/append to the file '" +
                      text::screen_safe(log_path(p.run.log_directory)) + "'");
    text::print_line(m, " to store data about any GIF files you choose to view.");
    text::print_line(m, "");
    text::print_line(m, "THIS FILE WILL CONTINUE TO GROW UNTIL YOU MANUALLY DELETE IT!");
    text::print_line(m, "");
    m.print("Is this OK (Y/N)? ");
    // Taken after the prompt is printed, so that it marks the spot where the answer is echoed.
    const int column = m.cursor_column();
    m.show_cursor(true);
    for (;;) {
        platform::Key key;
        if (!text::next_key(m, key)) {
            // No answer will come: the program ends as after an empty file name.
            m.end_line();
            p.run.ending = true;
            return;
        }
        if (key.ch == 'Y' || key.ch == 'y' || key.ch == 'N' || key.ch == 'n') {
            text::print_line(m, std::string(1, static_cast<char>(key.ch)));
            const bool yes = key.ch == 'Y' || key.ch == 'y';
            p.run.log_consent = yes;
            text::print_line(m, "");
            text::print_line(m, yes ? "Logging mode has been turned on." : "Logging mode has been turned off.");
            return;
        }
        // A wrong key is echoed, beeped at, and the cursor put back, so the next echo overwrites
        // it. With "x" and then "y", the "y" lands on the "x". This works only while the echo is
        // one column wide.
        m.print(consent_echo(key));
        m.beep();
        m.set_cursor_column(column);
    }
}

void report_startup_mode(Program& p) {
    text::print_line(p.machine, "");
    text::print_line(p.machine, "Current video mode is " + text::hex_text(p.video.startup_mode) + "h");
    text::print_line(p.machine, "");
}

}  // namespace

// Entry 0 of the mode catalogue is set by the probe, before anything reads it.
void fill_tables(Program& p) { gif::fill_tables(p.tables); }

std::string consent_echo(platform::Key key) {
    // A key without a printable character (Return, Escape, an arrow) shows as one "?", so
    // the cursor moves back over exactly what was printed.
    if (key.ch == 0) return "?";
    return text::screen_safe(std::string(1, static_cast<char>(key.ch)));
}

// Clears the screen first, so anything the user still has to read needs a key wait before this
// call.
void show_help(Program& p) {
    p.machine.clear_screen();
    // The array's declared size must follow its text: a line removed without lowering the 23 would
    // leave an empty view at the end, printed as an extra blank line.
    for (std::string_view line : kHelpLines) text::print_line(p.machine, line);
}

void startup(Program& p) {
    fill_tables(p);
    print_banner(p);
    settle_log_directory(p);
    if (p.run.log_directory.empty()) {
        no_log_directory_notice(p);
    } else {
        consent_dialogue(p);
        // Without an answer there is nobody to press a key, so the waits, the probe and the help
        // are all skipped.
        if (p.run.ending) return;
    }
    text::print_line(p.machine, "");
    text::wait_for_key(p.machine);
    text::print_line(p.machine, "");
    text::print_line(p.machine, "");
    // Must come before report_startup_mode, which reads the startup mode from the p.video handed
    // over here.
    video::probe_adapter(p.machine, p.video);
    report_startup_mode(p);
    // Holds the mode line on screen until a key is pressed, since show_help wipes it.
    text::wait_for_key(p.machine);
    show_help(p);
}

}  // namespace driver
