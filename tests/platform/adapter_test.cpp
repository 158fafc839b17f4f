// The emulated SVGA adapter at register level: the VBE records byte for byte, the status
// convention, the profiles, the windows over display memory, the DAC and the retrace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/adapter.h"

namespace {

using platform::Adapter;
using platform::Registers;

// Drives an emulated video adapter through its int 10h entry point and checks what it leaves in
// registers, real-mode memory, display memory and the DAC. Each test builds its own Adapter
// objects by profile name, makes calls through one small helper, and reads blocks back at the
// segment:offset it passed in. Order matters in most sequences: a new adapter is in text mode 3,
// so a graphics mode must be set before a window can be moved or A000h written, and the pointer to
// a window is fetched after the move.
Registers call(Adapter& a, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
               uint16_t es = 0, uint16_t di = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = es;
    r.di = di;
    // int10 works on r in place, so the set returned carries the status in AX and also result
    // registers such as BX and DX.
    a.int10(r);
    return r;
}

// Copies the bytes instead of handing out the pointer, so a result can still be compared after
// later calls have written to the same memory. The n bytes are read straight on from one pointer
// and must lie in one contiguous block.
std::vector<uint8_t> bytes_at(Adapter& a, uint16_t segment, uint16_t offset, size_t n) {
    const uint8_t* p = a.real_memory(segment, offset);
    return std::vector<uint8_t>(p, p + n);
}

// Reads the far pointer in bytes 14 to 17 of an info block, offset first, low byte first, and
// collects 16-bit mode numbers until the FFFFh end mark. The bytes 00 01 00 C0 give C000:0100. The
// block must hold at least 18 bytes.
std::vector<uint16_t> mode_list(Adapter& a, const std::vector<uint8_t>& info) {
    const uint16_t off = static_cast<uint16_t>(info[14] | (info[15] << 8));
    const uint16_t seg = static_cast<uint16_t>(info[16] | (info[17] << 8));
    std::vector<uint16_t> out;
    // 0000:0000 counts as no list at all. Following it would read the bottom of real-mode memory
    // as mode numbers.
    if (off == 0 && seg == 0) return out;
    // The bound stops a list without an end mark from running on through memory. The test is then
    // marked as failed, but the 64 entries read so far are still returned.
    for (uint16_t i = 0; i < 64; ++i) {
        const uint8_t* p = a.real_memory(seg, static_cast<uint16_t>(off + 2 * i));
        const uint16_t mode = static_cast<uint16_t>(p[0] | (p[1] << 8));
        if (mode == 0xFFFF) return out;
        out.push_back(mode);
    }
    ADD_FAILURE() << "mode list without its FFFFh end";
    return out;
}

TEST(Adapter, InfoBlockByteForByte) {
    Adapter a("classic");
    // A nonzero DI shows that the block is written at ES:DI and not at the start of the segment.
    const Registers r = call(a, 0x4F00, 0, 0, 0, 0x2000, 0x0010);
    EXPECT_EQ(r.ax, 0x004F);
    // Starting from 256 zeros and laying the 20 known bytes over them means the rest of the block
    // is compared as zero too.
    std::vector<uint8_t> want(256, 0);
    const uint8_t head[20] = {'V', 'E', 'S', 'A', 0x02, 0x01,  // version 1.2
                              0x40, 0x00, 0x00, 0xC0,          // OEM string C000:0040
                              0, 0, 0, 0,                      // capabilities
                              0x00, 0x01, 0x00, 0xC0,          // mode list C000:0100
                              0x40, 0x00};                     // 64 x 64 KiB
    std::memcpy(want.data(), head, sizeof head);
    const std::vector<uint8_t> have = bytes_at(a, 0x2000, 0x0010, 256);
    EXPECT_EQ(have, want);
    // The pointer in the header is worth nothing unless a zero-terminated string stands where it
    // points.
    EXPECT_STREQ(reinterpret_cast<const char*>(a.real_memory(0xC000, 0x0040)),
                 "Palimar emulated SVGA");
    EXPECT_EQ(mode_list(a, have),
              (std::vector<uint16_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107,
                                     0x108}));
}

TEST(Adapter, ModeInfoBlocksByteForByte) {
    struct Case {
        const char* profile;
        uint16_t mode;
        std::vector<uint8_t> want_head;  // bytes 0..30; the rest of the 256 are zero
    };
    // Words are low byte first. In the 101h row 0x80 0x02 is 0280h, so 640 bytes a line and 640
    // pixels across, and 0xE0 0x01 is 01E0h, so 480 lines. The planar 102h row has 100 bytes a
    // line for 800 pixels, since each byte holds 8 pixels of one plane. The gran4k row has a
    // granularity of 4 KiB under a 64 KiB window, and splitwin describes a second window at A000h.
    const Case cases[] = {
        {"classic", 0x101,
         {0x1B, 0x00, 0x07, 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0xA0, 0x00, 0x00, 0, 0, 0, 0,
          0x80, 0x02, 0x80, 0x02, 0xE0, 0x01, 8, 16, 1, 8, 1, 4, 0, 12, 1}},
        // 16 colours: four planes of 4 bits, planar memory model.
        {"classic", 0x102,
         {0x1B, 0x00, 0x07, 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0xA0, 0x00, 0x00, 0, 0, 0, 0,
          100, 0x00, 0x20, 0x03, 0x58, 0x02, 8, 16, 4, 4, 1, 3, 0, 68, 1}},
        // A text mode: attribute bit 4 clear.
        {"classic", 0x108,
         {0x0F, 0x00, 0x07, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0xB8, 0x00, 0x00, 0, 0, 0, 0,
          160, 0x00, 80, 0x00, 60, 0x00, 8, 8, 4, 4, 1, 0, 0, 255, 1}},
        {"gran4k", 0x105,
         {0x1B, 0x00, 0x07, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0xA0, 0x00, 0x00, 0, 0, 0, 0,
          0x00, 0x04, 0x00, 0x04, 0x00, 0x03, 8, 16, 1, 8, 1, 4, 0, 4, 1}},
        {"splitwin", 0x101,
         {0x1B, 0x00, 0x03, 0x05, 0x40, 0x00, 0x40, 0x00, 0x00, 0xA0, 0x00, 0xA0, 0, 0, 0, 0,
          0x80, 0x02, 0x80, 0x02, 0xE0, 0x01, 8, 16, 1, 8, 1, 4, 0, 12, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " mode " + std::to_string(c.mode));
        Adapter a(c.profile);
        std::memset(a.real_memory(0x3000, 0), 0xEE, 256);  // every byte must be written
        // Function 01h takes the mode in CX, unlike the mode set, which takes it in BX.
        const Registers r = call(a, 0x4F01, 0, c.mode, 0, 0x3000, 0);
        EXPECT_EQ(r.ax, 0x004F);
        std::vector<uint8_t> want = c.want_head;
        want.resize(256, 0);
        EXPECT_EQ(bytes_at(a, 0x3000, 0, 256), want);
    }
}

TEST(Adapter, StatusConvention) {
    struct Case {
        const char* profile;
        uint16_t ax, bx, cx, dx;
        uint16_t want_ax;
    };
    // AL = 4Fh says that a VBE BIOS answered, and AH is 00h for success or 01h for failure, which
    // gives 004Fh and 014Fh. Without a VBE BIOS nothing touches AX, so the caller sees its own
    // function number again.
    const Case cases[] = {
        {"vga", 0x4F00, 0, 0, 0, 0x4F00},        // no VBE BIOS: AX as it was
        {"vga", 0x4F02, 0x101, 0, 0, 0x4F02},
        {"classic", 0x4F00, 0, 0, 0, 0x004F},
        {"classic", 0x4F01, 0, 0x101, 0, 0x004F},
        {"classic", 0x4F01, 0, 0x150, 0, 0x014F},  // unknown mode
        {"classic", 0x4F02, 0x199, 0, 0, 0x014F},
        {"classic", 0x4F02, 0x013, 0, 0, 0x004F},  // standard modes through VBE too
        {"classic", 0x4F03, 0, 0, 0, 0x004F},
        {"nomode03", 0x4F03, 0, 0, 0, 0x014F},
        {"classic", 0x4F05, 0, 0, 0, 0x014F},      // no window in text mode
        {"classic", 0x4F09, 0, 0, 0, 0x014F},      // a function this BIOS lacks
        {"rejects", 0x4F02, 0x107, 0, 0, 0x014F},  // not supported in hardware
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " AX=" + std::to_string(c.ax));
        // The rows need a fresh adapter in mode 3. The 4F05h row fails because text mode has no
        // window, and a graphics mode left by an earlier row would change that result.
        Adapter a(c.profile);
        // Functions 00h and 01h write a 256-byte block at ES:DI, so ES names free memory instead
        // of the helper's default of 0, where the interrupt vectors lie.
        EXPECT_EQ(call(a, c.ax, c.bx, c.cx, c.dx, 0x3000, 0).ax, c.want_ax);
    }
}

// The mode is one state shared by the VBE and the standard functions: a mode set through AH = 00h
// shows up in BX of 4F03h, and also in AL of AH = 0Fh.
TEST(Adapter, FunctionZeroThreeReportsTheModeInForce) {
    Adapter a("classic");
    EXPECT_EQ(call(a, 0x4F03).bx, 3);
    call(a, 0x4F02, 0x105);
    EXPECT_EQ(call(a, 0x4F03).bx, 0x105);
    call(a, 0x0013);
    EXPECT_EQ(call(a, 0x4F03).bx, 0x13);
    EXPECT_EQ(call(a, 0x0F00).al(), 0x13);
}

TEST(Adapter, ProfilesDifferWhereTheyShould) {
    struct Case {
        const char* name;
        bool vbe;
        const char* signature;
        uint16_t version;
        size_t list_length;
        bool mode03_works;
    };
    // The rows stand in the same order as Adapter::profiles(), because the loop pairs them by
    // index. A new profile needs its row at the same position.
    const Case cases[] = {
        {"classic", true, "VESA", 0x0102, 9, true},  {"vga", false, "", 0, 0, false},
        {"vbe11", true, "VESA", 0x0101, 9, true},    {"badsig", true, "SVGA", 0x0102, 9, true},
        {"nomode03", true, "VESA", 0x0102, 9, false}, {"emptylist", true, "VESA", 0x0102, 0, true},
        {"nulllist", true, "VESA", 0x0102, 0, true},  {"gran4k", true, "VESA", 0x0102, 5, true},
        {"splitwin", true, "VESA", 0x0102, 5, true},  {"bigwin", true, "VESA", 0x0102, 5, true},
        {"many", true, "VESA", 0x0102, 11, true},     {"rejects", true, "VESA", 0x0102, 11, true},
        {"bench", true, "VESA", 0x0102, 8, true},
    };
    const auto profiles = Adapter::profiles();
    // This has to be fatal: the loop runs over the profiles and would read past the end of cases
    // if there were more profiles than rows.
    ASSERT_EQ(profiles.size(), std::size(cases));
    for (size_t i = 0; i < profiles.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profiles[i].first, c.name);
        EXPECT_FALSE(profiles[i].second.empty());
        EXPECT_TRUE(Adapter::profile_known(c.name));
        Adapter a(c.name);
        EXPECT_EQ(a.profile_name(), c.name);
        EXPECT_EQ(a.mode(), 3);
        EXPECT_FALSE(a.graphics());
        const Registers r = call(a, 0x4F00, 0, 0, 0, 0x3000, 0);
        EXPECT_EQ(r.ax == 0x004F, c.vbe);
        // For the vga profile this is false because AX comes back as 4F03h, for nomode03 because
        // it comes back as 014Fh.
        EXPECT_EQ(call(a, 0x4F03).ax == 0x004F, c.mode03_works);
        // Without VBE no info block was written, so there is nothing at 3000:0000 to decode.
        if (!c.vbe) continue;
        const std::vector<uint8_t> info = bytes_at(a, 0x3000, 0, 256);
        EXPECT_EQ(std::string(info.begin(), info.begin() + 4), c.signature);
        // The low byte comes first, so 02 01 reads as 0102h, version 1.2.
        EXPECT_EQ(info[4] | (info[5] << 8), c.version);
        EXPECT_EQ(mode_list(a, info).size(), c.list_length);
    }
    EXPECT_FALSE(Adapter::profile_known("nosuch"));
    // An unknown name falls back to classic without an error, so a caller that wants to refuse it
    // has to ask profile_known first.
    EXPECT_EQ(Adapter("nosuch").profile_name(), "classic");
    // 4 MiB is the 64 blocks of 64 KiB that the classic info block reports. The bench minimum of
    // 8192 x 8192 bytes is 64 MiB, or 1,024 such blocks, which makes 1023 the last window position
    // there.
    EXPECT_GE(Adapter("classic").display_memory_size(), 4u << 20);
    EXPECT_GE(Adapter("bench").display_memory_size(), 8192u * 8192u);
}

// The null list profile has no pointer at all; the empty one points at FFFFh.
TEST(Adapter, EmptyAndNullModeLists) {
    Adapter empty("emptylist");
    call(empty, 0x4F00, 0, 0, 0, 0x3000, 0);
    const std::vector<uint8_t> info = bytes_at(empty, 0x3000, 0, 18);
    // mode_list returns an empty vector for both profiles, so only the pointer bytes themselves
    // can tell them apart.
    EXPECT_NE(info[14] | info[15] | info[16] | info[17], 0);
    const uint8_t* list = empty.real_memory(static_cast<uint16_t>(info[16] | (info[17] << 8)),
                                            static_cast<uint16_t>(info[14] | (info[15] << 8)));
    EXPECT_EQ(list[0] | (list[1] << 8), 0xFFFF);
    Adapter null("nulllist");
    call(null, 0x4F00, 0, 0, 0, 0x3000, 0);
    const std::vector<uint8_t> null_info = bytes_at(null, 0x3000, 0, 18);
    EXPECT_EQ(null_info[14] | null_info[15] | null_info[16] | null_info[17], 0);
}

TEST(Adapter, WindowsMapDisplayMemory) {
    struct Case {
        const char* profile;
        uint16_t mode;
        uint8_t window;     // the window that is moved
        uint16_t position;
        size_t want_start;  // where A000:0000 then points in display memory
    };
    // The start is the position times the granularity, not times the window size. With 4 KiB
    // granularity position 16 gives 16 x 4096 = 65536, where classic needs only position 1. In the
    // bench row the window's last byte is 1023 x 65536 + 65535 = 67,108,863, the last one of 64
    // MiB.
    const Case cases[] = {
        {"classic", 0x101, 0, 3, 3 * 65536},
        {"gran4k", 0x101, 0, 16, 65536},
        {"gran4k", 0x101, 0, 5, 5 * 4096},
        {"splitwin", 0x101, 1, 2, 2 * 65536},  // A000h writes go through window B
        {"bench", 0x124, 0, 1023, 1023u * 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " pos " + std::to_string(c.position));
        Adapter a(c.profile);
        // The mode set has to come first, since function 05h fails in text mode, and the checks
        // below mean nothing if either call failed.
        ASSERT_EQ(call(a, 0x4F02, c.mode).ax, 0x004F);
        // BL picks the window and BH = 00h asks for a move. DX holds the position in granularity
        // units.
        ASSERT_EQ(call(a, 0x4F05, c.window, 0, c.position).ax, 0x004F);
        EXPECT_EQ(call(a, 0x4F05, static_cast<uint16_t>(0x0100 | c.window)).dx, c.position)
            << "BH = 01h reads the position back";
        // Fetched after the move, as a pointer taken earlier need not follow the window to its new
        // place.
        uint8_t* window = a.real_memory(0xA000, 0);
        window[0] = 0x11;
        window[0xFFFF] = 0x22;  // the window pointer is good for the whole segment
        EXPECT_EQ(a.real_memory(0xA000, 0x1234), window + 0x1234);
        EXPECT_EQ(a.display_memory()[c.want_start], 0x11);
        EXPECT_EQ(a.display_memory()[c.want_start + 0xFFFF], 0x22);
    }
}

TEST(Adapter, SplitWindowsEachKeepTheirPosition) {
    Adapter a("splitwin");
    call(a, 0x4F02, 0x101);
    call(a, 0x4F05, 0, 0, 4);  // window A, read-only, moves but is not where A000h writes go
    call(a, 0x4F05, 1, 0, 1);
    // Window B stands at position 1, so the byte goes to 65536 + 7 = 65,543. The byte that window
    // A covers at the same offset, 4 x 65536 + 7 = 262,151, has to stay zero.
    a.real_memory(0xA000, 0)[7] = 0x99;
    EXPECT_EQ(a.display_memory()[65536 + 7], 0x99);
    EXPECT_EQ(a.display_memory()[4 * 65536 + 7], 0);
}

TEST(Adapter, Mode13hMapsA000Linearly) {
    Adapter a("vga");
    call(a, 0x0013);
    EXPECT_TRUE(a.graphics());
    EXPECT_EQ(a.width(), 320);
    EXPECT_EQ(a.height(), 200);
    EXPECT_EQ(a.bytes_per_line(), 320u);
    // 63999 is 320 x 200 - 1, the last pixel of the screen. It is reached without any window call,
    // which this profile does not answer.
    a.real_memory(0xA000, 63999)[0] = 5;
    EXPECT_EQ(a.display_memory()[63999], 5);
    // Conventional memory elsewhere, and not display memory.
    a.real_memory(0x9000, 0)[0] = 6;
    EXPECT_EQ(a.display_memory()[0], 0);
    EXPECT_EQ(a.real_memory(0x9000, 0)[0], 6);
}

TEST(Adapter, SettingAModeClearsMemoryUnlessAskedToKeepIt) {
    struct Case {
        const char* name;
        uint16_t ax, bx;
        uint8_t want_byte;
    };
    // The keep flag is added to the mode number: 8000h + 0101h = 8101h in BX for VBE, and 80h +
    // 13h = 93h in AL for the standard function.
    const Case cases[] = {
        {"VBE 02h clears", 0x4F02, 0x0101, 0},
        {"VBE 02h with bit 15 keeps", 0x4F02, 0x8101, 0xAB},
        {"AH = 00h clears", 0x0013, 0, 0},
        {"AH = 00h with AL bit 7 keeps", 0x0093, 0, 0xAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter a("classic");
        call(a, 0x4F02, 0x101);
        // The mode set leaves window A at position 0, so this is display byte 100. The second mode
        // set then decides whether it survives.
        a.real_memory(0xA000, 100)[0] = 0xAB;
        call(a, c.ax, c.bx);
        EXPECT_EQ(a.display_memory()[100], c.want_byte);
    }
}

// Whatever a window reached since the last clearing mode set is zero after the next one,
// wherever the window went after it and however many mode sets that kept memory came
// between.
TEST(Adapter, ClearingModeSetEmptiesAllThatWasWritten) {
    struct Case {
        const char* name;
        std::vector<uint16_t> positions;  // window A in mode 101h, 64 KiB units, written in turn
        std::vector<uint16_t> keeps;      // mode sets (AX 4F02h, BX) that keep memory, after
    };
    const Case cases[] = {
        {"first window", {0}, {}},
        {"last window", {63}, {}},
        {"last window, then the first", {63, 0}, {}},
        {"last window, then 13h kept", {63}, {0x8013}},
        {"a middle window, then 103h and 13h kept", {40, 2}, {0x8103, 0x8013}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter a("classic");
        call(a, 0x4F02, 0x101);
        for (uint16_t position : c.positions) {
            call(a, 0x4F05, 0, 0, position);
            uint8_t* window = a.real_memory(0xA000, 0);
            // Marks nine bytes, 8,191 apart from offset 0 to 65,528, which spreads them over the
            // whole window without filling it.
            for (size_t i = 0; i < 0x10000; i += 0x1FFF) window[i] = 0xAB;
        }
        for (uint16_t bx : c.keeps) call(a, 0x4F02, bx);
        // If a keeping mode set had cleared memory, the zero count below would pass without
        // testing the clearing one. The size_t keeps the product out of int, which a large 16-bit
        // position times 65,536 would overflow.
        EXPECT_EQ(a.display_memory()[size_t{c.positions[0]} * 0x10000], 0xAB) << "kept";
        call(a, 0x4F02, 0x101);
        const uint8_t* memory = a.display_memory();
        size_t nonzero = 0;
        // Counting first and checking once gives a single failure instead of one for each wrong
        // byte among millions.
        for (size_t i = 0; i < a.display_memory_size(); ++i) nonzero += memory[i] != 0;
        EXPECT_EQ(nonzero, 0u);
    }
}

// A new adapter starts with every byte of its memory zero, whatever the adapters before it
// wrote (their memory may be handed on).
TEST(Adapter, NewAdapterStartsZeroed) {
    // In the second round even the first adapter may be given memory that was used before.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            // The inner scope destroys this adapter before b is built, so that its memory is free
            // to be handed on.
            Adapter a("classic");
            call(a, 0x4F02, 0x101);
            call(a, 0x4F05, 0, 0, 63);
            // Position 63 with offset FFFFh is byte 63 x 65536 + 65535 = 4,194,303, the last one
            // of 4 MiB.
            a.real_memory(0xA000, 0)[0xFFFF] = 0xAB;
            a.real_memory(0x9000, 0x10)[0] = 0xCD;
            // This write does not pass through real_memory, so zeroing that relied on the windows
            // handed out there would miss it.
            const_cast<uint8_t*>(a.display_memory())[5] = 0xEF;  // through the reader's pointer
        }
        Adapter b("classic");
        size_t nonzero = 0;
        for (size_t i = 0; i < b.display_memory_size(); ++i) nonzero += b.display_memory()[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        EXPECT_EQ(b.real_memory(0x9000, 0x10)[0], 0);
    }
}

// A mode set that enters a text mode empties the text screen, once, as it empties display
// memory; entering a graphics mode, or keeping memory, leaves the text screen alone.
TEST(Adapter, SettingATextModeClearsTheTextScreen) {
    struct Case {
        const char* name;
        uint16_t ax, bx;
        bool want_cleared;
    };
    const Case cases[] = {
        {"AH = 00h, mode 3", 0x0003, 0, true},
        {"AH = 00h, mode 3 keeping memory", 0x0083, 0, false},
        {"VBE 02h, mode 3", 0x4F02, 0x0003, true},
        {"VBE 02h, text mode 108h", 0x4F02, 0x0108, true},
        {"VBE 02h, mode 3 keeping memory", 0x4F02, 0x8003, false},
        {"AH = 00h, mode 13h", 0x0013, 0, false},
        {"VBE 02h, mode 101h", 0x4F02, 0x0101, false},
        {"VBE 02h, a mode it does not have", 0x4F02, 0x0150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter a("classic");
        EXPECT_FALSE(a.take_text_screen_cleared()) << "at start-up";
        // The adapter is already in mode 3 here, so the mode 3 rows show that setting the mode in
        // force again still counts as a clear. A mode set that fails must not count.
        call(a, c.ax, c.bx);
        // Taking the flag also resets it, so the same question asked again straight after gives
        // false.
        EXPECT_EQ(a.take_text_screen_cleared(), c.want_cleared);
        EXPECT_FALSE(a.take_text_screen_cleared()) << "taken twice";
    }
}

// The VGA's default colour registers, loaded by every mode set.
TEST(Adapter, DefaultPalette) {
    struct Case {
        int reg;
        uint8_t r, g, b;
    };
    // Components run from 0 to 63. After 16 base colours and 16 greys, registers 32 to 247 form
    // three groups of 72 with peaks of 63, 28 and 16, starting at 32, 104 and 176. Each group
    // holds three saturations of 24 hues, so the second saturation of the second group starts at
    // 104 + 24 = 128. The last eight registers are black.
    const Case cases[] = {
        {0, 0, 0, 0},          {1, 0, 0, 42},          {6, 42, 21, 0},   {7, 42, 42, 42},
        {8, 21, 21, 21},       {14, 63, 63, 21},       {15, 63, 63, 63}, {16, 0, 0, 0},
        {17, 5, 5, 5},         {23, 24, 24, 24},       {31, 63, 63, 63}, {32, 0, 0, 63},
        {33, 16, 0, 63},       {36, 63, 0, 63},        {40, 63, 0, 0},   {44, 63, 63, 0},
        {48, 0, 63, 0},        {52, 0, 63, 63},        {55, 0, 16, 63},  {56, 31, 31, 63},
        {57, 39, 31, 63},      {80, 45, 45, 63},       {103, 45, 49, 63}, {104, 0, 0, 28},
        {105, 7, 0, 28},       {128, 14, 14, 28},      {152, 20, 20, 28}, {176, 0, 0, 16},
        {200, 8, 8, 16},       {224, 11, 11, 16},      {247, 11, 12, 16}, {248, 0, 0, 0},
        {255, 0, 0, 0},
    };
    Adapter a("classic");
    const std::vector<uint8_t> zeros(768, 0);
    call(a, 0x4F02, 0x101);
    std::memcpy(a.real_memory(0x3000, 0), zeros.data(), zeros.size());
    // BX is the first register, CX the count and ES:DX the source, so this sets all 256 registers
    // from the 768 zeros.
    call(a, 0x1012, 0, 256, 0, 0x3000);
    // Register 15 is 63, 63, 63 by default, so a zero proves that the palette changed. Without
    // that, the checks after the next mode set could pass on a palette that was never reloaded.
    ASSERT_EQ(a.dac()[15 * 3], 0) << "the DAC load took";
    call(a, 0x4F02, 0x103);
    for (const Case& c : cases) {
        const uint8_t* have = a.dac() + c.reg * 3;
        EXPECT_EQ(have[0], c.r) << "register " << c.reg << " red";
        EXPECT_EQ(have[1], c.g) << "register " << c.reg << " green";
        EXPECT_EQ(have[2], c.b) << "register " << c.reg << " blue";
    }
}

TEST(Adapter, DacBlockIsMaskedAndBounded) {
    Adapter a("classic");
    a.record_events = true;
    uint8_t* src = a.real_memory(0x3000, 0);
    // The two top bits are set in each byte, and a DAC component has only six, so byte i must
    // arrive as plain i. The values stay below 64, so none loses a bit of its own.
    for (int i = 0; i < 30; ++i) src[i] = static_cast<uint8_t>(0xC0 | i);
    const uint8_t last_before = a.dac()[0];
    // Ten registers from 250 would end at 259. Only 250 to 255 exist, so 6 x 3 = 18 bytes are
    // taken.
    call(a, 0x1012, 250, 10, 0, 0x3000);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(a.dac()[250 * 3 + i], i) << "byte " << i;
    EXPECT_EQ(a.dac()[0], last_before) << "no wrap to register 0";
    call(a, 0x1012, 300, 1, 0, 0x3000);  // beyond the DAC: nothing
    // The event gives the count after clipping, 6 and not 10, and the block that starts beyond the
    // DAC leaves no event.
    EXPECT_EQ(a.events, std::vector<std::string>{"palette first=250 count=6"});
}

TEST(Adapter, EventsAndGeneration) {
    Adapter a("classic");
    a.record_events = true;
    uint64_t g = a.generation();
    struct Case {
        uint16_t ax, bx, cx, dx;
        const char* want_event;  // null: none
        bool want_bump;
    };
    // The rows run in order on one adapter: the window rows depend on mode 101h from the first.
    // Mode numbers in events are hexadecimal and lose the keep bit, so 8003h is logged as mode 3,
    // while counts are decimal.
    const Case cases[] = {
        {0x4F02, 0x101, 0, 0, "mode 101", true},
        {0x4F05, 0, 0, 3, "window 0 pos=3", true},
        {0x4F05, 1, 0, 3, nullptr, false},  // no window B: nothing moves
        {0x1012, 0, 16, 0, "palette first=0 count=16", true},
        {0x4F01, 0, 0x101, 0, nullptr, false},
        {0x0013, 0, 0, 0, "mode 13", true},
        {0x4F02, 0x8003, 0, 0, "mode 3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ax);
        a.events.clear();
        // ES points at free memory because the palette row reads its colours from there and the
        // 4F01h row writes its block there.
        call(a, c.ax, c.bx, c.cx, c.dx, 0x3000);
        if (c.want_event)
            EXPECT_EQ(a.events, std::vector<std::string>{c.want_event});
        else
            EXPECT_TRUE(a.events.empty());
        // Only a difference is checked, so a call may raise the generation by more than one. Calls
        // that change nothing must leave it alone.
        EXPECT_EQ(a.generation() != g, c.want_bump);
        g = a.generation();
    }
}

// Bit 3 of port 3DAh: 70 retraces a second in text and 13h, 60 in VBE modes, each about
// 6% of the frame.
TEST(Adapter, RetraceTiming) {
    struct Case {
        const char* name;
        uint16_t ax, bx;
        int want_frames;
    };
    const Case cases[] = {{"text mode 3", 0x0003, 0, 70},
                          {"mode 13h", 0x0013, 0, 70},
                          {"mode 101h", 0x4F02, 0x101, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter a("classic");
        call(a, c.ax, c.bx);
        // Steps of 10 microseconds are fine enough to catch each retrace: 6% of a frame is about
        // 1,000 microseconds at 60 Hz and 857 at 70 Hz, or roughly 100 and 86 samples.
        const double step = 10e-6;
        int starts = 0, on = 0, samples = 0;
        // Taking the state before the loop keeps a retrace already under way at the first sample
        // from being counted as a start.
        bool was = (a.port_in(0x3DA, 1000.0) & 8) != 0;
        // The time is an argument of port_in, so a full second is sampled without waiting for one.
        for (double t = 1000.0; t < 1001.0; t += step, ++samples) {
            const bool now = (a.port_in(0x3DA, t) & 8) != 0;
            starts += now && !was;
            on += now;
            was = now;
        }
        // The second need not begin on a frame boundary, so one start more or less is allowed.
        EXPECT_NEAR(starts, c.want_frames, 1);
        EXPECT_NEAR(static_cast<double>(on) / samples, 0.06, 0.01);
        EXPECT_DOUBLE_EQ(a.refresh_hz(), c.want_frames);
    }
}

}  // namespace
