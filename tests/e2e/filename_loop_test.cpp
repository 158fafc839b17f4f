// The filename prompt of the real binary: help, the default extension, names found without
// regard to case, names that are not there, quoted names, and a log that cannot be made.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/console_text.h"
#include "support/run_palimar.h"

namespace {

using namespace e2e;
using support::PalimarRun;
using support::run_palimar;

// Neither TEMP nor TMP: no consent question, two keys for the two "Press any key".
const std::string kStart = kBanner + kNoLogDirectory + kProbeAndHelp;

TEST(FilenameLoop, AnswersAndWhatFollowsThem) {
    struct Case {
        const char* what;
        std::string lines;  // typed after start-up, the empty answer not included
        std::string want;   // console text after start-up, up to the last prompt
    };
    const Case cases[] = {
        {"help through \" ? \"", " ? \n", prompt(" ? ") + kHelp},
        {"a name without extension, found whatever its case", "  cat  \n",
         prompt("  cat  ") + bad_signature_report("cat.gif")},
        {"a name with an extension, opened as typed", "CAT.gif\n", prompt("CAT.gif") + bad_signature_report("cat.gif")},
        {"both separators and any case in a path", "Pics\\deep/DOG\n",
         prompt("Pics\\deep/DOG") + bad_signature_report("pics/Deep/dog.Gif")},
        {"a name that is not there", "nothere\n", prompt("nothere") + "File not found!\n"},
        {"a \".\" in the path: no extension", "..\\cat\n", prompt("..\\cat") + "File not found!\n"},
        {"a directory is no file", "pics\n", prompt("pics") + "Not a regular file: 'pics.GIF' is a directory\n"},
        {"a FIFO is no file", "PIPE.gif\n", prompt("PIPE.gif") + "Not a regular file: 'pipe.gif' is a FIFO\n"},
        {"a device is no file (a \".\": no extension)", "\\dev\\.\\null\n",
         prompt("\\dev\\.\\null") + "Not a regular file: '/dev/./null' is a device\n"},
        {"an empty file, found whatever its case", "Empty\n", prompt("Empty") + "'empty.gif' is empty (0 bytes)\n"},
        // No "pics/Deep.GIF", no "/dev/null.GIF": the name as typed is said for what it is; a
        // regular file is looked for with its extension only.
        {"a directory typed without extension", "PICS\\deep\n",
         prompt("PICS\\deep") + "Not a regular file: 'pics/Deep' is a directory\n"},
        {"a device typed without extension", "/dev/null\n", prompt("/dev/null") + "Not a regular file: '/dev/null' is a device\n"},
        {"a file typed without its extension", "notes\n", prompt("notes") + "File not found!\n"},
        {"only the first field counts", "cat,dog\n", prompt("cat,dog") + bad_signature_report("cat.gif")},
        {"a quoted name keeps its comma", "\"a,b\", x\n", prompt("\"a,b\", x") + bad_signature_report("a,b.GIF")},
        {"the prompt again after a miss", "nothere\ncat\n",
         prompt("nothere") + "File not found!\n" + prompt("cat") + bad_signature_report("cat.gif")},
    };
    for (const Case& c : cases) {
        PalimarRun run;
        run.args = {"--adapter", "vga"};
        run.temp.reset();
        run.files = {{"cat.gif", "NOTGIF"}, {"a,b.GIF", "NOTGIF"}, {"pics/Deep/dog.Gif", "NOTGIF"},
                     {"pics.GIF/x", ""}, {"empty.gif", ""}, {"notes", "NOTGIF"}};
        run.fifos = {"pipe.gif"};
        run.input = "  " + c.lines + "\n";
        const auto r = run_palimar(run);
        EXPECT_EQ(r.out, kStart + c.want + prompt("") + kEndOfProgram) << c.what;
        EXPECT_EQ(r.status, 0) << c.what << "; stderr: " << r.err;
    }
}

TEST(FilenameLoop, LogThatCannotBeOpenedLeavesTheFileViewedWithoutIt) {
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    run.temp = "{dir}/missing";
    run.files = {{"cat.gif", "NOTGIF"}};
    run.input = "y  cat\n\n";
    const auto r = run_palimar(run);
    const std::string want_start = kBanner + consent_question(r.dir + "/missing") + consent_answer("y", true) +
                                   kProbeAndHelp + prompt("cat");
    ASSERT_TRUE(r.out.starts_with(want_start)) << r.out;
    const std::string rest = r.out.substr(want_start.size());
    const std::string message = "Cannot open the log file '" + r.dir + "/missing/$gifinfo.log': ";
    ASSERT_TRUE(rest.starts_with(message)) << rest;
    const size_t line_end = rest.find('\n');
    EXPECT_GT(line_end, message.size()) << "the reason follows";
    EXPECT_EQ(rest.substr(line_end + 1), bad_signature_report("cat.gif") + prompt("") + kEndOfProgram);
    EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

TEST(FilenameLoop, LogBehindASymbolicLinkIsRefused) {
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    run.files = {{"cat.gif", "NOTGIF"}, {"elsewhere", "keep\n"}};
    run.symlinks = {{"$gifinfo.log", "{dir}/elsewhere"}};
    run.input = "y  cat\n\n";
    const auto r = run_palimar(run);
    const std::string message = "Cannot open the log file '" + r.dir + "/$gifinfo.log': it is a symbolic link\n";
    EXPECT_EQ(r.out, kBanner + consent_question(r.dir) + consent_answer("y", true) + kProbeAndHelp + prompt("cat") +
                         message + bad_signature_report("cat.gif") + prompt("") + kEndOfProgram);
    EXPECT_EQ(r.log, "keep\n") << "the target of the link is untouched";
}

// A log in a shared folder that someone else could read or make grow is not appended to:
// it is said once, both names stay as they were, and the file is viewed without a log.
void expect_log_refused(PalimarRun run, const std::string& reason) {
    run.args = {"--adapter", "vga"};
    run.files.push_back({"cat.gif", "NOTGIF"});
    run.input = "y  cat\n\n";
    const auto r = run_palimar(run);
    const std::string message = "Cannot open the log file '" + r.dir + "/$gifinfo.log': " + reason + "\n";
    EXPECT_EQ(r.out, kBanner + consent_question(r.dir) + consent_answer("y", true) + kProbeAndHelp + prompt("cat") +
                         message + bad_signature_report("cat.gif") + prompt("") + kEndOfProgram);
    EXPECT_EQ(r.log, "keep\r\n") << "the log was written";
    EXPECT_EQ(r.status, 0);
}

TEST(FilenameLoop, LogOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user here";
    PalimarRun run;
    run.files = {{"$gifinfo.log", "keep\r\n"}};
    run.planted = {"$gifinfo.log"};  // mode 0666, owned by another user
    expect_log_refused(run, "it belongs to another user");
}

TEST(FilenameLoop, LogWithOtherNamesIsRefused) {
    PalimarRun run;
    run.files = {{"elsewhere", "keep\r\n"}};
    // One file under two names: the log's bytes are the other name's too.
    run.hard_links = {{"$gifinfo.log", "elsewhere"}};
    expect_log_refused(run, "it has other names (hard links)");
}

TEST(FilenameLoop, FileThatCannotBeOpenedGivesTheReason) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens a file whatever its mode";
    PalimarRun run;
    run.args = {"--adapter", "vga"};
    run.temp.reset();
    run.files = {{"cat.gif", "NOTGIF"}};
    run.unreadable = {"cat.gif"};
    run.input = "  cat\n\n";
    const auto r = run_palimar(run);
    EXPECT_EQ(r.out, kStart + prompt("cat") + "Cannot open file: Permission denied\n" + prompt("") + kEndOfProgram);
}

}  // namespace
