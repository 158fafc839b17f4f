// The mode menu's default entry and the number rule of its answer.
#include <gtest/gtest.h>

#include "view/view.h"

namespace {

using Catalogue = std::array<video::ModeEntry, 10>;

const Catalogue kClassic = {{{0x13, 320, 200}, {0x101, 640, 480}, {0x103, 800, 600}}};
const Catalogue kWith100 = {{{0x13, 320, 200}, {0x100, 640, 400}, {0x101, 640, 480}}};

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
        const int have = view::default_choice(*c.catalogue, 2, image_right + 1, image_bottom + 1);
        EXPECT_EQ(have, c.want) << c.name << ": have " << have << ", want " << c.want;
    }
}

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

}  // namespace
