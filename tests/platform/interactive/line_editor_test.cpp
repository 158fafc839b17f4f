// Typed lines on the interactive machine (libedit) on a pseudo-terminal: the editing keys,
// recalling earlier lines, Tab completion of file names without regard to case, "~/".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "display/vt_screen.h"
#include "platform/interactive/interactive.h"
#include "platform/interactive/line_editor.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace {

// Files for the completion: names of several cases, a directory, the home directory.
struct Tree {
    // Must come before the constructor body runs, since every path below is built from temp.path.
    support::TempDir temp{"palimar-line"};
    std::string work, home;

    Tree() {
        work = temp.path + "/work";
        home = temp.path + "/home";
        // mkdir makes one level at a time, so the order of this list matters: work before
        // work/Pics, and that before work/Pics/Deep.
        for (const std::string& d : {work, home, work + "/Pics", work + "/Pics/Deep"}) mkdir(d.c_str(), 0700);
        // The names are picked for how they clash: dog1 and dog2 share "dog", while a.gif and
        // A2.gif share a first letter only when case is ignored.
        for (const std::string& f : {work + "/Cat.gif", work + "/dog1.gif", work + "/dog2.gif",
                                     work + "/Pics/inner.gif", work + "/.hidden.gif", home + "/Home.gif",
                                     work + "/Pics/Deep/a.gif", work + "/Pics/Deep/A2.gif"})
            std::ofstream(f) << "GIF";
    }
};

// In the child: the interactive machine reading lines at "Filename: " and printing each
// in brackets, until "end".
int line_program(const Tree& tree) {
    // Relative names typed at the prompt are looked up from here. Each failure has its own exit
    // status (3, 4 or 5), so a failed run can be told from the 0 that "end" gives.
    if (chdir(tree.work.c_str()) != 0) return 3;
    setenv("HOME", tree.home.c_str(), 1);
    setenv("TERM", "xterm", 1);
    platform::MachineOptions options;
    options.display = "terminal";
    std::string error;
    std::unique_ptr<platform::Machine> m = platform::make_interactive_machine(options, error);
    if (!m) return 4;
    for (;;) {
        m->print("Filename: ");
        std::string line;
        if (!m->read_line(line)) return 5;
        // The brackets set the line as the program received it apart from the editor's echo of the
        // keys; Session::line_for searches for them.
        m->print("[" + line + "]");
        m->end_line();
        if (line == "end") return 0;
    }
}

// One run of line_program on its own terminal and files. The tree is declared first, so it is
// built before the terminal and destroyed after it.
struct Session {
    Tree tree;
    support::Pty t;

    bool start() {
        // Waiting for the first prompt keeps a test from typing before the child has got that far.
        return t.open(24, 80) && t.start([this] { return line_program(tree); }) &&
               t.wait_for("Filename: ", 10);
    }
    // Types `keys` and Return; the line the program read.
    std::string line_for(const std::string& keys) {
        // The search starts at the end of the present output, otherwise the "]\r\n" of an earlier
        // answer would match at once.
        const size_t from = t.output.size();
        t.type(keys + "\r");
        // The text returned on a timeout equals no wanted line, so the caller's comparison fails
        // and shows the raw output.
        if (!t.wait_for("]\r\n", 10, from)) return "<no line: " + t.output.substr(from) + ">";
        // The last pair of brackets is the answer: "[abc]" gives "abc". A line that itself holds
        // brackets would be cut short, so keep them out of the cases.
        const size_t open = t.output.rfind('[');
        const size_t close = t.output.rfind(']');
        return open < close ? t.output.substr(open + 1, close - open - 1) : "<?>";
    }
    // Needs an empty line at the prompt: with text left on it the program would read something
    // other than "end" and go on looping.
    int end() {
        t.type("end\r");
        return t.wait_exit(10);
    }
};

// Keys typed at the prompt and the line the program should read from them.
struct Case {
    const char* what;
    std::string keys;
    std::string want;
};

// The sequences a terminal sends for the arrow keys. They are plain pointers, so a chain of them
// has to begin with a std::string.
const char* const kLeft = "\x1b[D";
const char* const kRight = "\x1b[C";
const char* const kUp = "\x1b[A";
const char* const kDown = "\x1b[B";

TEST(LineEditor, EditingKeysChangeTheTypedLine) {
    Session s;
    ASSERT_TRUE(s.start()) << s.t.output;
    // All cases share one session, each starting on the empty line that the Return before it
    // leaves. For Ctrl-U, two Lefts in "abc def" put the cursor before "ef", and "abc d" goes.
    // Literals such as "\x01" "a" are split because the hex escape would otherwise take in the
    // "a".
    const Case cases[] = {
        {"Left, Left, a character", std::string("abc") + kLeft + kLeft + "X", "aXbc"},
        {"Left then Right", std::string("abc") + kLeft + kLeft + kRight + "X", "abXc"},
        {"Home and End (CSI)", "abc\x1b[H>\x1b[F<", ">abc<"},
        {"Home and End (SS3)", "abc\x1bOH>\x1bOF<", ">abc<"},
        {"Home and End (VT)", "abc\x1b[1~>\x1b[4~<", ">abc<"},
        {"Ctrl-A and Ctrl-E", "bc\x01" "a\x05" "d", "abcd"},
        {"Ctrl-K kills to the end", std::string("abc def") + kLeft + kLeft + kLeft + "\x0b", "abc "},
        {"Ctrl-U kills to the start", std::string("abc def") + kLeft + kLeft + "\x15", "ef"},
        {"Ctrl-W kills the word before", "abc def\x17", "abc "},
        {"Delete takes the character under the cursor", "abc\x01\x1b[3~", "bc"},
        {"Backspace takes the one before", "cat.giff\x7f, 3", "cat.gif, 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(s.line_for(c.keys), c.want) << c.what;
    EXPECT_EQ(s.end(), 0);
}

TEST(LineEditor, TheScreenShowsThePromptOnceAndTheEditedLine) {
    Session s;
    ASSERT_TRUE(s.start()) << s.t.output;
    // No Return here: the line has to be looked at while it is still being edited.
    s.t.type(std::string("cat") + kLeft + kLeft + "X");
    ASSERT_TRUE(s.t.wait_for("X", 10, s.t.output.rfind("Filename: ")));
    // The X can arrive ahead of the rest of the redraw, the "at" after it and the cursor's move
    // back, so read on before judging the screen.
    s.t.read_some(200);
    // The same size as the terminal opened in start(), so that replaying the whole output puts
    // text and cursor where they really stand.
    vt::Screen screen(24, 80);
    screen.feed(s.t.output);
    EXPECT_EQ(screen.line(screen.row), "Filename: cXat");
    // Counted from 0: ten columns of "Filename: ", then "c" and "X".
    EXPECT_EQ(screen.col, 12) << "the cursor stands after the X";
    // Enters "cXat", so that "end" is typed on a line of its own.
    s.t.type("\r");
    EXPECT_EQ(s.end(), 0);
}

TEST(LineEditor, UpAndDownRecallTheLinesTypedEarlier) {
    Session s;
    ASSERT_TRUE(s.start()) << s.t.output;
    EXPECT_EQ(s.line_for("first.gif"), "first.gif");
    EXPECT_EQ(s.line_for("second.gif"), "second.gif");
    // The order of these steps matters, as a recalled line that is entered becomes the newest one
    // itself.
    EXPECT_EQ(s.line_for(kUp), "second.gif");
    EXPECT_EQ(s.line_for(std::string(kUp) + kUp + kUp), "first.gif");
    // The step before entered "first.gif" again, so the first Up shows that, the second
    // "second.gif", and Down returns to "first.gif".
    EXPECT_EQ(s.line_for(std::string(kUp) + kUp + kDown), "first.gif") << "Down goes forward again";
    EXPECT_EQ(s.line_for(std::string(kUp) + "x"), "first.gifx") << "a recalled line is edited";
    EXPECT_EQ(s.end(), 0);
}

TEST(LineEditor, TabCompletesAUniqueNameAndListsSeveral) {
    Session s;
    ASSERT_TRUE(s.start()) << s.t.output;
    // In "pi\tin\t" the first Tab has to add the slash as well, giving "Pics/", or "in" would not
    // be looked up inside the directory. The directory part stays as typed, while the name takes
    // its spelling on disk: "PICS/IN" becomes "PICS/inner.gif".
    const Case cases[] = {
        {"a unique name, found without regard to case", "ca\t", "Cat.gif"},
        {"a directory, then a name in it", "pi\tin\t", "Pics/inner.gif"},
        {"a directory typed in another case, as the file rules find it", "PICS/IN\t", "PICS/inner.gif"},
        {"a backslash separates directories", "pics\\deep\\a2\t", "pics\\deep\\A2.gif"},
        {"after blanks and in a quoted name", "  \"ca\t", "  \"Cat.gif"},
        {"several: as far as they agree", "DO\t", "dog"},
        {"hidden names only when asked for", ".h\t", ".hidden.gif"},
        {"no match: the line stays", "zz\t", "zz"},
    };
    for (const Case& c : cases) EXPECT_EQ(s.line_for(c.keys), c.want) << c.what;

    // A second Tab lists the candidates below the line and draws the line again.
    const size_t from = s.t.output.size();
    // The first Tab extends "do" to "dog"; the second has nothing to add and brings the list.
    // Without a Return the line stays open for the steps below.
    s.t.type("do\t\t");
    ASSERT_TRUE(s.t.wait_for("dog2.gif", 10, from)) << s.t.output.substr(from);
    const std::string listed = s.t.output.substr(from);
    EXPECT_NE(listed.find("dog1.gif  dog2.gif"), std::string::npos) << listed;
    // Searching from the listed name onward skips the prompt and "dog" drawn before the list. The
    // find is relative to `from`, hence the sum.
    ASSERT_TRUE(s.t.wait_for("Filename: dog", 10, from + listed.find("dog2.gif"))) << "the line is drawn again";
    // Only the rest of the name is typed, which shows that "dog" is still in the editor and not
    // merely on the screen.
    EXPECT_EQ(s.line_for("2.gif"), "dog2.gif");
    EXPECT_EQ(s.end(), 0);
}

// The list of candidates is outside text: controls in a name show as "?" there, names in
// UTF-8 whole.
TEST(LineEditor, ListedNamesGoThroughTheScreenFilter) {
    Session s;
    const std::string odd = s.tree.work + "/odd";
    // Made before start(), so the directory and its files are there when the child begins.
    mkdir(odd.c_str(), 0700);
    for (const std::string& f : {odd + "/n\x1b]0;x\x07" "1.gif", odd + "/n\x1b]0;x\x07" "2.gif", odd + "/фото.gif"})
        std::ofstream(f) << "GIF";
    ASSERT_TRUE(s.start()) << s.t.output;
    const size_t from = s.t.output.size();
    // The three names have no common beginning, so the first Tab leaves "odd/" as it is and the
    // second lists them.
    s.t.type("odd/\t\t");
    ASSERT_TRUE(s.t.wait_for("фото.gif", 10, from)) << s.t.output.substr(from);
    // ESC and BEL each become one "?", while the printable "]0;x" between them stays.
    const size_t list = s.t.output.find("n?]0;x?1.gif", from);
    ASSERT_NE(list, std::string::npos) << s.t.output.substr(from);
    const std::string listed = s.t.output.substr(list, s.t.output.find("\r", list) - list);
    EXPECT_EQ(listed, "n?]0;x?1.gif  n?]0;x?2.gif  фото.gif") << "the names in columns";
    // Searched without the leading ESC, so a BEL let through is found even if the ESC was
    // replaced.
    EXPECT_EQ(s.t.output.find("]0;x\x07", from), std::string::npos) << "a control reached the terminal";
    // Ctrl-U removes the "odd/" still on the line, which would otherwise stand in front of "end".
    EXPECT_EQ(s.line_for("\x15"), "");
    EXPECT_EQ(s.end(), 0);
}

TEST(LineEditor, TildeSlashIsTheHomeDirectory) {
    Session s;
    ASSERT_TRUE(s.start()) << s.t.output;
    const std::string home = s.tree.home;
    EXPECT_EQ(s.line_for("~/Home.gif"), home + "/Home.gif");
    EXPECT_EQ(s.line_for("~/ho\t"), home + "/Home.gif") << "completed in the home directory";
    // Only the name inside the quotes changes; the blank before it and the ", 3" after it stay.
    EXPECT_EQ(s.line_for(" \"~/Home.gif\", 3"), " \"" + home + "/Home.gif\", 3");
    EXPECT_EQ(s.line_for("a~/b"), "a~/b") << "only at the start of the name";
    EXPECT_EQ(s.end(), 0);
}

TEST(LineEditor, CompletionAndHomeRules) {
    Tree tree;
    // Both strings are relative to the tree's work directory, which the loop puts in front of
    // them.
    struct Rule {
        std::string word;
        std::string replacement;
        size_t candidates;
    };
    const Rule cases[] = {
        {"", "", 4},  // Cat.gif, dog1.gif, dog2.gif, Pics/
        {"c", "Cat.gif", 1},
        {"Pics/Deep/", "Pics/Deep/A", 2},  // A2.gif and a.gif agree on their first letter without case
        {"Pics/Deep/a", "Pics/Deep/a", 2},  // a.gif and A2.gif agree on "a" only without case
        {"nothere/x", "nothere/x", 0},
    };
    for (const Rule& c : cases) {
        // Called directly with a full path, so this test needs neither a terminal nor a change of
        // directory.
        const platform::Completion got = platform::complete_file_name(tree.work + "/" + c.word, tree.home);
        EXPECT_EQ(got.replacement, tree.work + "/" + c.replacement) << "\"" << c.word << "\"";
        EXPECT_EQ(got.candidates.size(), c.candidates) << "\"" << c.word << "\"";
    }
    EXPECT_EQ(platform::expand_home("~/x.gif", "/h"), "/h/x.gif");
    // Only the "~" is replaced; the separator typed after it is kept, here a backslash.
    EXPECT_EQ(platform::expand_home("~\\x.gif", "/h"), "/h\\x.gif");
    EXPECT_EQ(platform::expand_home("~x.gif", "/h"), "~x.gif");
    EXPECT_EQ(platform::expand_home("~/x.gif", ""), "~/x.gif");
}

}  // namespace
