// The emulated SVGA adapter: int 10h (standard video BIOS and VBE 1.2), display memory
// behind the windows at A000h, the DAC and the input status register at port 3DAh.
#include "platform/adapter.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/adapter_profiles.h"

namespace platform {

namespace {

constexpr uint32_t kConventionalSize = 0x110000;  // 1 MiB plus the wrap of FFFF:FFFF
constexpr uint32_t kSlack = 0x10000;              // a window pointer stays valid for 64 KiB
constexpr uint16_t kRomSegment = 0xC000;          // the video BIOS ROM
constexpr uint16_t kOemStringOffset = 0x0040;
constexpr uint16_t kModeListOffset = 0x0100;
constexpr uint16_t kDisplaySegment = 0xA000;
constexpr uint16_t kVbeOk = 0x004F;
constexpr uint16_t kVbeFailed = 0x014F;
constexpr double kRetraceShare = 0.06;  // the vertical retrace is the last 6% of a frame

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The VGA BIOS's default DAC table: 16 EGA colours, 16 greys, then for three intensities
// and three saturations a ring of 24 hues, then 8 black registers.
std::array<uint8_t, 768> make_default_palette() {
    std::array<uint8_t, 768> p{};
    static constexpr uint8_t ega[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
        {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
        {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
        {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
    static constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                          0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    // Five levels from the lowest to the highest component of each intensity/saturation.
    static constexpr uint8_t levels[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
        {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
        {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
        {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    // The hue ring as level indices: blue, magenta, red, yellow, green, cyan, back to blue.
    static constexpr uint8_t ring[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    size_t i = 0;
    for (const auto& c : ega)
        for (uint8_t v : c) p[i++] = v;
    for (uint8_t g : greys)
        for (int k = 0; k < 3; ++k) p[i++] = g;
    for (const auto& set : levels)
        for (const auto& hue : ring)
            for (uint8_t l : hue) p[i++] = set[l];
    return p;  // registers 248..255 stay black
}

// The 256-byte record of function 01h for one mode.
void fill_mode_info(const AdapterMode& md, uint32_t memory_bytes, uint8_t* b) {
    std::memset(b, 0, 256);
    put16(b + 0, md.ModeAttributes);
    b[2] = md.WinAAttributes;
    b[3] = md.WinBAttributes;
    put16(b + 4, md.WinGranularity);
    put16(b + 6, md.WinSize);
    put16(b + 8, md.WinASegment);
    put16(b + 10, md.WinBSegment);
    put16(b + 16, md.BytesPerScanLine);
    put16(b + 18, md.XResolution);
    put16(b + 20, md.YResolution);
    b[22] = md.XCharSize;
    b[23] = md.YCharSize;
    b[24] = md.NumberOfPlanes;
    b[25] = md.BitsPerPixel;
    b[26] = 1;  // NumberOfBanks
    b[27] = md.MemoryModel;
    b[28] = 0;  // BankSize
    const uint64_t page = uint64_t{md.BytesPerScanLine} * md.YResolution;
    const uint64_t pages = page ? memory_bytes / page : 1;
    b[29] = static_cast<uint8_t>(std::min<uint64_t>(pages ? pages - 1 : 0, 255));
    b[30] = 1;  // reserved, 1 in VBE 1.2
}

// Memory that starts as zeros without being written: anonymous pages, which the system
// gives (as zeros) only when they are first touched, so an adapter costs little to make
// (the tests and the fuzzer make thousands) and a process that ends with its adapter
// clears nothing: the report of a small file touches a few pages of display memory.
class ZeroedBytes {
public:
    explicit ZeroedBytes(size_t size) : size_(size) {
        void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            // As a failed operator new: the program's handler ends it with its message.
            if (const std::new_handler handler = std::get_new_handler()) handler();
            throw std::bad_alloc();
        }
        bytes_ = static_cast<uint8_t*>(pages);
    }
    ~ZeroedBytes() { munmap(bytes_, size_); }
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;
    uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    // Bytes from..to may be written from now on.
    void may_write(size_t from, size_t to) const {
        if (to <= from) return;
        if (written_end_ <= written_begin_) {
            written_begin_ = from;
            written_end_ = to;
        } else {
            written_begin_ = std::min(written_begin_, from);
            written_end_ = std::max(written_end_, to);
        }
    }
    // Clears what was written.
    void clear() {
        if (written_end_ > written_begin_) std::memset(bytes_ + written_begin_, 0, written_end_ - written_begin_);
        written_begin_ = written_end_ = 0;
    }

private:
    mutable size_t written_begin_ = 0, written_end_ = 0;  // the bytes that may have been written
    uint8_t* bytes_ = nullptr;
    size_t size_;
};

}  // namespace

const std::array<uint8_t, 768>& default_dac() {
    static const std::array<uint8_t, 768> palette = make_default_palette();
    return palette;
}

struct AdapterImpl {
    const AdapterProfile* profile = nullptr;
    ZeroedBytes conventional{kConventionalSize};
    // Display memory plus the slack. Where no pointer into it has been handed out since the
    // last mode set cleared it, it holds zeros: a mode set clears only the rest.
    ZeroedBytes display;
    uint32_t display_bytes = 0;  // display memory proper

    explicit AdapterImpl(const AdapterProfile& p)
        : profile(&p), display(size_t{p.memory_bytes} + kSlack), display_bytes(p.memory_bytes) {}
    std::array<uint8_t, 768> dac{};
    std::array<uint8_t, 768> default_palette{};

    uint16_t mode = 3;                     // the mode in force, without the flag bits
    const AdapterMode* vbe_mode = nullptr; // its record when it is a VBE mode
    std::array<uint32_t, 2> window_position{};  // windows A and B, in granularity units
    uint64_t generation = 0;
    bool text_screen_cleared = false;      // a mode set cleared the text screen
};

namespace {

bool standard_mode(uint16_t mode) { return mode == 0x03 || mode == 0x13; }

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

}  // namespace

Adapter::Adapter(std::string_view profile)
    : impl_(std::make_unique<AdapterImpl>(find_adapter_profile(profile))) {
    AdapterImpl& s = *impl_;
    s.default_palette = default_dac();
    s.dac = s.default_palette;

    // The ROM: the OEM string and the mode list that function 00h points to.
    uint8_t* rom = s.conventional.data() + uint32_t{kRomSegment} * 16;
    s.conventional.may_write(uint32_t{kRomSegment} * 16, uint32_t{kRomSegment} * 16 + 0x10000);
    const char oem[] = "Palimar emulated SVGA";
    std::memcpy(rom + kOemStringOffset, oem, sizeof oem);
    uint8_t* list = rom + kModeListOffset;
    for (uint16_t number : s.profile->mode_list) {
        put16(list, number);
        list += 2;
    }
    put16(list, 0xFFFF);
}

Adapter::~Adapter() = default;

bool Adapter::profile_known(std::string_view name) { return adapter_profile_known(name); }

std::vector<std::pair<std::string, std::string>> Adapter::profiles() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const AdapterProfile& p : adapter_profiles()) out.emplace_back(p.name, p.description);
    return out;
}

// Enter a mode: the standard modes 3 and 13h, or a VBE mode of the profile's table.
static void enter_mode(AdapterImpl& s, uint16_t mode, const AdapterMode* vbe, bool keep_memory) {
    s.mode = mode;
    s.vbe_mode = vbe;
    s.window_position = {0, 0};
    if (!keep_memory) {
        s.display.clear();
    }
    s.dac = s.default_palette;
    ++s.generation;
    // Like display memory, the text screen starts empty in the new mode.
    const bool text = vbe ? (vbe->ModeAttributes & 0x10) == 0 : mode != 0x13;
    if (text && !keep_memory) s.text_screen_cleared = true;
}

static void vbe_call(Adapter& a, AdapterImpl& s, Registers& r);

void Adapter::int10(Registers& r) {
    AdapterImpl& s = *impl_;
    switch (r.ah()) {
    case 0x00: {  // set video mode (AL bit 7: keep display memory)
        const uint16_t mode = r.al() & 0x7F;
        if (!standard_mode(mode)) return;
        enter_mode(s, mode, nullptr, (r.al() & 0x80) != 0);
        if (record_events) events.push_back("mode " + hex(mode));
        return;
    }
    case 0x0F: {  // get current video mode: AL mode, AH columns, BH page
        const uint8_t columns = s.mode == 0x13 ? 40 : 80;
        r.ax = static_cast<uint16_t>((columns << 8) | (s.mode & 0xFF));
        r.bx = static_cast<uint16_t>(r.bx & 0x00FF);
        return;
    }
    case 0x10:  // palette functions
        if (r.al() == 0x12) {  // set a block of DAC registers from ES:DX
            const uint32_t first = r.bx;
            if (first >= 256) return;
            const uint32_t count = std::min<uint32_t>(r.cx, 256 - first);
            const uint8_t* src = real_memory(r.es, r.dx);
            // Each component's low six bits, eight at a time.
            uint8_t* to = &s.dac[first * 3];
            const uint32_t bytes = count * 3;
            uint32_t i = 0;
            for (; i + 8 <= bytes; i += 8) {
                uint64_t word;
                std::memcpy(&word, src + i, 8);
                word &= 0x3F3F3F3F3F3F3F3Full;
                std::memcpy(to + i, &word, 8);
            }
            for (; i < bytes; ++i) to[i] = static_cast<uint8_t>(src[i] & 0x3F);
            ++s.generation;
            if (record_events)
                events.push_back("palette first=" + std::to_string(first) +
                                 " count=" + std::to_string(count));
        }
        return;
    case 0x4F:
        if (!s.profile->vbe) return;  // no VBE BIOS: AX stays as it was
        vbe_call(*this, s, r);
        return;
    default:
        return;
    }
}

// The VBE functions, AH = 4Fh, switched on AL.
static void vbe_call(Adapter& a, AdapterImpl& s, Registers& r) {
    const AdapterProfile& p = *s.profile;
    const bool record_events = a.record_events;
    std::vector<std::string>& events = a.events;
    switch (r.al()) {
    case 0x00: {  // return VBE controller information
        uint8_t* b = a.real_memory(r.es, r.di);
        std::memset(b, 0, 256);
        std::memcpy(b, p.signature, 4);
        put16(b + 4, p.version);
        put16(b + 6, kOemStringOffset);
        put16(b + 8, kRomSegment);
        if (!p.null_list) {
            put16(b + 14, kModeListOffset);
            put16(b + 16, kRomSegment);
        }
        put16(b + 18, static_cast<uint16_t>(std::min<uint32_t>(s.display_bytes >> 16, 0xFFFF)));
        r.ax = kVbeOk;
        return;
    }
    case 0x01: {  // return VBE mode information
        const AdapterMode* md = find_adapter_mode(p, r.cx);
        if (!md) {
            r.ax = kVbeFailed;
            return;
        }
        fill_mode_info(*md, s.display_bytes, a.real_memory(r.es, r.di));
        r.ax = kVbeOk;
        return;
    }
    case 0x02: {  // set VBE mode (BX bit 15: keep display memory)
        const uint16_t mode = r.bx & 0x7FFF;
        const bool keep = (r.bx & 0x8000) != 0;
        if (standard_mode(mode)) {
            enter_mode(s, mode, nullptr, keep);
        } else {
            const AdapterMode* md = find_adapter_mode(p, mode);
            if (!md || !(md->ModeAttributes & 1) ||
                uint64_t{md->BytesPerScanLine} * md->YResolution > s.display_bytes) {
                r.ax = kVbeFailed;
                return;
            }
            enter_mode(s, mode, md, keep);
        }
        if (record_events) events.push_back("mode " + hex(mode));
        r.ax = kVbeOk;
        return;
    }
    case 0x03:  // return current VBE mode
        if (p.mode03_fails) {
            r.ax = kVbeFailed;
            return;
        }
        r.bx = s.mode;
        r.ax = kVbeOk;
        return;
    case 0x05: {  // display window control: BH 0 set, 1 get the position of window BL
        const AdapterMode* md = s.vbe_mode;
        const uint8_t w = r.bl();
        const uint8_t attributes = md ? (w == 0 ? md->WinAAttributes : md->WinBAttributes) : 0;
        if (!md || w > 1 || !(attributes & 1) || r.bh() > 1) {
            r.ax = kVbeFailed;
            return;
        }
        if (r.bh() == 1) {
            r.dx = static_cast<uint16_t>(s.window_position[w]);
            r.ax = kVbeOk;
            return;
        }
        const uint64_t start = uint64_t{r.dx} * md->WinGranularity * 1024;
        if (start >= s.display_bytes) {
            r.ax = kVbeFailed;
            return;
        }
        s.window_position[w] = r.dx;
        ++s.generation;
        if (record_events)
            events.push_back("window " + std::to_string(w) + " pos=" + std::to_string(r.dx));
        r.ax = kVbeOk;
        return;
    }
    default:
        r.ax = kVbeFailed;  // a VBE function this BIOS does not offer
        return;
    }
}

// Where `now` falls in its frame, from 0 (the frame begins) to 1.
static double frame_phase(double now, double hz) {
    const double period = 1.0 / hz;
    return std::fmod(std::max(now, 0.0), period) / period;
}

uint8_t Adapter::port_in(uint16_t port, double now) {
    if (port != 0x3DA) return 0xFF;
    // Bit 3 vertical retrace; bit 0 (display disabled) is set with it.
    return frame_phase(now, refresh_hz()) >= 1.0 - kRetraceShare ? 0x09 : 0x00;
}

double Adapter::until_retrace_edge(double now) const {
    const double phase = frame_phase(now, refresh_hz());
    const double edge = phase < 1.0 - kRetraceShare ? 1.0 - kRetraceShare : 1.0;
    return (edge - phase) / refresh_hz();
}

uint8_t* Adapter::real_memory(uint16_t segment, uint16_t offset) {
    AdapterImpl& s = *impl_;
    if (const AdapterMode* md = s.vbe_mode) {
        // The window that shows this segment; the writable one when both do.
        int window = -1;
        for (int w = 1; w >= 0; --w) {
            const uint8_t attributes = w == 0 ? md->WinAAttributes : md->WinBAttributes;
            const uint16_t seg = w == 0 ? md->WinASegment : md->WinBSegment;
            if (!(attributes & 1) || seg != segment) continue;
            const uint8_t chosen =
                window == 0 ? md->WinAAttributes : window == 1 ? md->WinBAttributes : 0;
            if (window < 0 || ((attributes & 4) && !(chosen & 4))) window = w;
        }
        if (window >= 0) {
            const uint64_t start =
                uint64_t{s.window_position[static_cast<size_t>(window)]} * md->WinGranularity * 1024;
            // The pointer reaches the end of its segment.
            s.display.may_write(start + offset, std::min<size_t>(start + 0x10000, s.display.size()));
            return s.display.data() + start + offset;
        }
    } else if (segment == kDisplaySegment && s.mode == 0x13) {
        s.display.may_write(offset, 0x10000);
        return s.display.data() + offset;
    }
    const uint32_t base = uint32_t{segment} * 16;
    s.conventional.may_write(base + offset, base + 0x10000);  // the pointer reaches the segment's end
    return s.conventional.data() + base + offset;
}

bool Adapter::graphics() const {
    if (impl_->vbe_mode) return (impl_->vbe_mode->ModeAttributes & 0x10) != 0;
    return impl_->mode == 0x13;
}

uint16_t Adapter::mode() const { return impl_->mode; }

int Adapter::width() const {
    if (const AdapterMode* md = impl_->vbe_mode)
        return md->ModeAttributes & 0x10 ? md->XResolution : md->XResolution * md->XCharSize;
    return impl_->mode == 0x13 ? 320 : 720;
}

int Adapter::height() const {
    if (const AdapterMode* md = impl_->vbe_mode)
        return md->ModeAttributes & 0x10 ? md->YResolution : md->YResolution * md->YCharSize;
    return impl_->mode == 0x13 ? 200 : 400;
}

uint32_t Adapter::bytes_per_line() const {
    if (const AdapterMode* md = impl_->vbe_mode) return md->BytesPerScanLine;
    return impl_->mode == 0x13 ? 320 : 160;
}

const uint8_t* Adapter::display_memory() const {
    // Counted as written: a holder of the pointer might write through it.
    impl_->display.may_write(0, impl_->display_bytes);
    return impl_->display.data();
}

size_t Adapter::display_memory_size() const { return impl_->display_bytes; }

const uint8_t* Adapter::dac() const { return impl_->dac.data(); }

uint32_t Adapter::colour(uint8_t index) const {
    const uint8_t* c = impl_->dac.data() + 3 * index;
    auto expand = [](uint8_t v) { return uint32_t{dac_level(v)}; };
    return expand(c[0]) << 16 | expand(c[1]) << 8 | expand(c[2]);
}

double Adapter::refresh_hz() const { return impl_->vbe_mode ? 60.0 : 70.0; }

uint64_t Adapter::generation() const { return impl_->generation; }

bool Adapter::take_text_screen_cleared() {
    const bool cleared = impl_->text_screen_cleared;
    impl_->text_screen_cleared = false;
    return cleared;
}

const std::string& Adapter::profile_name() const { return impl_->profile->name; }

}  // namespace platform
