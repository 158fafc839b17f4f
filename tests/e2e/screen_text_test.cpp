// Outside text on the screen of the real binary: file and folder names outside ASCII reach
// the typed line's echo, "GIF file name:", the consent question and the log-file message
// whole, while controls, C1 code points and bytes that are no UTF-8 show there as "?"; the
// log keeps the name's own bytes.
#include <gtest/gtest.h>

#include <string>

#include "e2e/console_text.h"
#include "support/run_palimar.h"

namespace {

using namespace e2e;
using support::PalimarRun;
using support::run_palimar;

// The log's folder (TEMP's last part) and the file viewed, as their bytes and as the screen
// shows them. The file is typed at the prompt, or given on the command line.
struct Names {
    const char* what;
    std::string folder, folder_shown;
    std::string file, file_shown;
    bool on_command_line = false;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One file viewed with the log in `names.folder`; with `refused` the log there is a
// symbolic link, which the program will not open.
support::PalimarResult view(const Names& names, bool refused) {
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    if (names.on_command_line) run.args.push_back(names.file);
    run.temp = "{dir}/" + names.folder;
    run.dirs = {names.folder};
    run.log_name = names.folder + "/$gifinfo.log";
    run.files = {{names.file, "NOTGIF"}, {"elsewhere", ""}};
    if (refused) run.symlinks = {{names.folder + "/$gifinfo.log", "{dir}/elsewhere"}};
    run.input = names.on_command_line ? "y  \n" : "y  " + names.file + "\n\n";
    return run_palimar(run);
}

void expect_shown(const Names& names) {
    // The record of the same file under a plain name: the log differs from it only there.
    const Names plain{"plain", "logs", "logs", "plain.gif", "plain.gif", names.on_command_line};
    const support::PalimarResult reference = view(plain, false);
    ASSERT_TRUE(reference.log_exists) << reference.out;

    for (const bool refused : {false, true}) {
        const support::PalimarResult r = view(names, refused);
        const std::string folder = r.dir + "/" + names.folder_shown;
        const std::string message =
            refused ? "Cannot open the log file '" + folder + "/$gifinfo.log': it is a symbolic link\n" : "";
        const std::string want = kBanner + consent_question(folder) + consent_answer("y", true) + kProbeAndHelp +
                                 prompt(names.file_shown) + message + bad_signature_report(names.file_shown) +
                                 prompt("") + kEndOfProgram;
        const std::string how = std::string(names.what) + (refused ? ", the log refused" : ", the log written");
        EXPECT_EQ(r.out, want) << how;
        EXPECT_EQ(r.status, 0) << how << "; stderr: " << r.err;
        if (refused) continue;
        EXPECT_EQ(r.log, replaced(reference.log, "GIF file name: plain.gif", "GIF file name: " + names.file))
            << how << ": the log keeps the name's bytes";
    }
}

TEST(ScreenText, NamesOutsideAsciiAreShownWhole) {
    const Names cases[] = {
        {"Latin-1 letters", "Übersicht", "Übersicht", "Übersicht.gif", "Übersicht.gif"},
        {"a letter of two bytes with 0x9F in it", "straße", "straße", "straße.gif", "straße.gif"},
        {"Cyrillic", "фото", "фото", "фото.gif", "фото.gif"},
        {"CJK, three bytes each", "日本", "日本", "日本.gif", "日本.gif"},
        {"on the command line", "фото", "фото", "日本.gif", "日本.gif", true},
    };
    for (const Names& c : cases) ASSERT_NO_FATAL_FAILURE(expect_shown(c)) << c.what;
}

TEST(ScreenText, ControlsC1AndBytesThatAreNoUtf8AreShownAsQuestionMarks) {
    // ESC ] ... BEL and C1 OSC or CSI, in UTF-8 and as single bytes, would retitle or
    // recolour the terminal; stray, overlong and cut-short bytes are no characters.
    const std::string folder = "t\x1b]0;x\x07\xc2\x9b\x9d\xff";
    const std::string folder_shown = "t?]0;x????";
    const Names cases[] = {
        {"typed", folder, folder_shown, "n\xc2\x9d" "0;y\xc2\x9c\x9d" "2;z\x9c\xfe\xc0\xaf\xe6\x97" "ü.gif",
         "n?0;y??2;z??????ü.gif"},
        {"on the command line", folder, folder_shown, "e\x1b]0;x\x07\xc2\x9b" "31m\x9b.gif", "e?]0;x??31m?.gif",
         true},
    };
    for (const Names& c : cases) ASSERT_NO_FATAL_FAILURE(expect_shown(c)) << c.what;
}

}  // namespace
