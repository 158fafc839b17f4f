// The emulated SVGA adapter shared by both back ends: a VBE 1.2 video BIOS behind int 10h,
// display memory behind the write window at A000h, the 256-register DAC and port 3DAh.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace platform {

struct AdapterImpl;

// The DAC after a mode set: the VGA BIOS's default table, 256 x (r, g, b), each 0..63.
const std::array<uint8_t, 768>& default_dac();
// A DAC value (0..63) as the monitor shows it, 8 bits: (v << 2) | (v >> 4), so that 63 is 255.
inline uint8_t dac_level(uint8_t v) { return static_cast<uint8_t>((v & 63) << 2 | (v & 63) >> 4); }

class Adapter {
public:
    // The named profile ("classic" by default; see profile_names()). An unknown name
    // gives the classic adapter; check profile_known() first.
    explicit Adapter(std::string_view profile = "classic");
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    static bool profile_known(std::string_view name);
    // Each profile's name and a one-line description, for --help and README.
    static std::vector<std::pair<std::string, std::string>> profiles();

    // int 10h: switches on AH, then AL for 4Fh.
    void int10(Registers& regs);
    // Port 3DAh bit 3 follows the vertical retrace at the time `now` (seconds): set in the
    // last 6% of each frame at refresh_hz().
    uint8_t port_in(uint16_t port, double now);
    // Seconds from `now` until port 3DAh's retrace bit next changes.
    double until_retrace_edge(double now) const;
    // Real-mode memory: 1 MiB of conventional memory, with the A000h segment mapped to
    // display memory (linearly in mode 13h, through the write window in VBE modes).
    uint8_t* real_memory(uint16_t segment, uint16_t offset);

    // What the back ends show and snapshot.
    bool graphics() const;            // false in a text mode
    uint16_t mode() const;            // mode number in force (3 at start-up)
    int width() const;                // visible pixels of the mode in force
    int height() const;
    uint32_t bytes_per_line() const;  // stride of display memory
    const uint8_t* display_memory() const;  // linear, offset 0 is the top left pixel
    size_t display_memory_size() const;
    const uint8_t* dac() const;       // 256 x (r, g, b), each 0..63
    // DAC register `index` as the monitor shows it: 0xRRGGBB, each 6-bit value v expanded
    // to 8 bits as (v << 2) | (v >> 4), so that 63 is 255.
    uint32_t colour(uint8_t index) const;
    double refresh_hz() const;        // about 70 in mode 13h and text modes, 60 in VBE modes
    // Bumped by every mode set, DAC load and window move: a cheap "something changed" test.
    uint64_t generation() const;
    // True once after a mode set entered a text mode without keeping display memory: the
    // text screen is then empty, and the machine clears its console to match.
    bool take_text_screen_cleared();
    const std::string& profile_name() const;

    // Events for the scripted machine's trace ("mode 101", "palette first=0 count=16",
    // "window 0 pos=3"), collected while record_events is true; the machine stamps them
    // with its clock and clears the list.
    bool record_events = false;
    std::vector<std::string> events;

private:
    std::unique_ptr<AdapterImpl> impl_;
};

}  // namespace platform
