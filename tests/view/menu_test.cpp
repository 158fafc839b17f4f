// The mode menu's default entry and the number rule of its answer.
#include <gtest/gtest.h>

#include "support/scripted.h"
#include "view/view.h"

namespace {

using Catalogue = std::array<video::ModeEntry, 10>;

// Entry 0 is mode 13h, as in the catalogue the probe fills. Entries past the last one listed keep
// their defaults, so the tests must pass the index or count of the last real entry themselves.
const Catalogue kClassic = {{{0x13, 320, 200}, {0x101, 640, 480}, {0x103, 800, 600}}};
// Adds 100h ahead of 101h, to show that a mode below 101h is passed over unless it fits exactly.
const Catalogue kWith100 = {{{0x13, 320, 200}, {0x100, 640, 400}, {0x101, 640, 480}}};

// The first entry that qualifies wins. An exact fit qualifies in any mode, but being merely large
// enough counts only from 101h on. So 600 x 400 skips 100h (640 x 400) and takes 101h at index 2,
// while 640 x 400 takes 100h at index 1. When nothing qualifies, the last entry is the answer,
// even though the image is larger than it.
TEST(DefaultChoice, ExactFitOrLargeEnoughFrom101hElseLast) {
    struct Case {
        const char* name;
        const Catalogue* catalogue;
        int32_t left, top, width, height;
        int want;
    } cases[] = {
        {"320x200 at (0,0): exact fit of 13h", &kClassic, 0, 0, 320, 200, 0},
        {"320x200 at (10,0): 101h large enough", &kClassic, 10, 0, 320, 200, 1},
        {"640x480: exact fit of 101h", &kClassic, 0, 0, 640, 480, 1},
        {"700x500: only 103h is large enough", &kClassic, 0, 0, 700, 500, 2},
        {"1024x768: nothing fits, the last entry", &kClassic, 0, 0, 1024, 768, 2},
        {"600x400: 100h qualifies only by an exact fit", &kWith100, 0, 0, 600, 400, 2},
        {"640x400: 100h fits exactly", &kWith100, 0, 0, 640, 400, 1},
        {"200x100: 13h is not taken as merely large enough", &kClassic, 0, 0, 200, 100, 1},
    };
    for (const Case& c : cases) {
        // R and B as the menu forms them from the image descriptor's far corner.
        const int32_t image_right = c.left + c.width - 1, image_bottom = c.top + c.height - 1;
        // The 2 is the index of the last filled entry, not the number of entries. The other
        // arguments are one past the far corner, so an image's offset counts: 320 x 200 at left 10
        // asks for 330 columns, which no longer fits 13h.
        const int have = view::default_choice(*c.catalogue, 2, image_right + 1, image_bottom + 1);
        EXPECT_EQ(have, c.want) << c.name << ": have " << have << ", want " << c.want;
    }
}

// Reading stops at the first character that cannot continue a plain decimal, so "3abc" gives 3 and
// "7e2" gives 7, with no exponent. A field without digits gives 0. Halves move away from zero on
// both sides: 2.5 becomes 3 and -2.5 becomes -3. Numbers too large for an int are held at plus or
// minus 1000000000 and so keep their sign.
TEST(MenuAnswerNumber, LongestLeadingDecimalRoundedHalvesAwayFromZero) {
    struct Case {
        const char* field;
        int want;
    } cases[] = {
        {"2", 2},        {"1.6", 2},      {"1.4", 1},       {"-1", -1},     {"4", 4},
        {"x", 0},        {"2.5", 3},      {"-2.5", -3},     {"-0.4", 0},    {"-0.5", -1},
        {".6", 1},       {"+3", 3},       {"3abc", 3},      {"1.", 1},      {"-", 0},
        {".", 0},        {"1.49999", 1},  {"7e2", 7},       {"0", 0},       {"007", 7},
        {"99999999999999999999", 1000000000}, {"-99999999999999999999", -1000000000},
    };
    for (const Case& c : cases) {
        const int have = view::menu_answer_number(c.field);
        EXPECT_EQ(have, c.want) << "field \"" << c.field << "\": have " << have << ", want "
                                << c.want;
    }
}

// The menu on the console, with three VBE modes and a first image of 700 x 500 at (0, 0)
// (default 2), for typed answers.
const Catalogue kThree = {{{0x13, 320, 200}, {0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768}}};

// The prompt has no newline, so the echo of the typed answer follows on the same line. Mode
// numbers are hexadecimal without a prefix, and each entry line ends in a blank before its
// newline.
const std::string kMenu =
    "\nSelect from the following video modes:\n"
    " 0: 13 - 320 x 200 \n"
    " 1: 101 - 640 x 480 \n"
    " 2: 103 - 800 x 600 \n"
    " 3: 105 - 1024 x 768 \n"
    "Enter your choice (0-3) [default = 2]: ";

// The console must show the answer exactly as typed, quotes and blanks included, whatever number
// is read from it. Choices run from 0 to 3, so -1 and 4 bring "Invalid choice" and the whole menu
// again, whereas "x" reads as 0 and is a valid choice of 13h. When the input has run out, the
// default is taken and a newline still ends the line.
TEST(ModeMenu, TypedAnswers) {
    struct Case {
        const char* name;
        std::string input;
        std::string want_console;
        uint16_t want_mode;
    } cases[] = {
        {"Return alone takes the default", "\n", kMenu + "\n", 0x103},
        {"blanks only take the default", "   \n", kMenu + "   \n", 0x103},
        {"2,1: the text after the comma is dropped", "2,1\n", kMenu + "2,1\n", 0x103},
        {"1.6 rounds to 2", "1.6\n", kMenu + "1.6\n", 0x103},
        {"a quoted answer", "\"1\"\n", kMenu + "\"1\"\n", 0x101},
        {"x counts as 0", "x\n", kMenu + "x\n", 0x13},
        {"-1 is invalid, then 3", "-1\n3\n",
         kMenu + "-1\nInvalid choice\n" + kMenu + "3\n", 0x105},
        {"4 is invalid, then Return", "4\n\n", kMenu + "4\nInvalid choice\n" + kMenu + "\n", 0x103},
        {"no input left takes the default", "", kMenu + "\n", 0x103},
    };
    for (const Case& c : cases) {
        support::Scripted s(c.input);
        video::VideoState v;
        v.mode_catalogue = kThree;
        // Counts the VBE modes without entry 0, which makes it the highest valid choice as well.
        v.vesa_mode_count = 3;
        // The first image's far corner is (699, 499).
        const uint16_t mode = view::mode_menu(s.machine(), v, 700, 500);
        const std::string have = s.console();
        EXPECT_EQ(have, c.want_console) << c.name << ": console differs";
        EXPECT_EQ(mode, c.want_mode) << c.name << ": have mode " << std::hex << mode << ", want " << c.want_mode;
    }
}

// Ties the default in the prompt to the mode that Return selects, for the same kinds of image as
// the DefaultChoice test above.
TEST(ModeMenu, DefaultShownForEachCataloguePair) {
    struct Case {
        const Catalogue* catalogue;
        int32_t left, width, height;
        const char* want_prompt;
    } cases[] = {
        {&kClassic, 0, 320, 200, "Enter your choice (0-2) [default = 0]: "},
        {&kClassic, 10, 320, 200, "Enter your choice (0-2) [default = 1]: "},
        {&kClassic, 0, 640, 480, "Enter your choice (0-2) [default = 1]: "},
        {&kClassic, 0, 700, 500, "Enter your choice (0-2) [default = 2]: "},
        {&kClassic, 0, 1024, 768, "Enter your choice (0-2) [default = 2]: "},
        {&kWith100, 0, 600, 400, "Enter your choice (0-2) [default = 2]: "},
    };
    for (const Case& c : cases) {
        support::Scripted s("\n");
        video::VideoState v;
        v.mode_catalogue = *c.catalogue;
        v.vesa_mode_count = 2;
        // The far corner is (left + width - 1, height - 1).
        const uint16_t mode = view::mode_menu(s.machine(), v, c.left + c.width, c.height);
        const std::string console = s.console();
        // The last line: the prompt and the echoed Return.
        const size_t end = console.size() - 1;
        // Cuts out the text between the last two newlines. With the earlier newline at 100 and the
        // echoed Return at end = 140, it takes 39 characters from 101, which is the length of the
        // prompt.
        const std::string have = console.substr(console.rfind('\n', end - 1) + 1, end - console.rfind('\n', end - 1) - 1);
        EXPECT_EQ(have, c.want_prompt) << c.width << "x" << c.height << " at " << c.left;
        // Character 35 of the prompt is the default's digit, so the expected mode follows from the
        // expected text. This depends on the wording and on one-digit numbers in the prompt.
        const uint16_t want_mode = (*c.catalogue)[static_cast<size_t>(c.want_prompt[35] - '0')].mode;
        EXPECT_EQ(mode, want_mode) << c.width << "x" << c.height << " at " << c.left;
    }
}

// With no VBE modes there is no menu and no choice, just a notice and a wait for a key.
TEST(ModeMenu, NoticeWithoutVbeModes) {
    // The mode is 13h; the key after the notice is taken, the one after it stays.
    support::Scripted s("ab");
    video::VideoState v;
    v.mode_catalogue = kClassic;
    // The count alone must decide: the catalogue still lists 101h and 103h, and the notice has to
    // appear all the same.
    v.vesa_mode_count = 0;
    // Set to something other than 13h, so that returning the mode already stored here would fail
    // the test.
    v.display_mode = 0x101;
    const uint16_t mode = view::mode_menu(s.machine(), v, 320, 200);
    EXPECT_EQ(s.console(), "\nImage will be displayed in video mode 13h\n\nPress any key to continue\n");
    EXPECT_EQ(mode, 0x13);
    platform::Key k;
    while (!s.machine().poll_key(k)) s.machine().idle(platform::WaitFor::Key);
    EXPECT_EQ(k.ch, 'b') << "the notice must wait for exactly one key";
}

}  // namespace
