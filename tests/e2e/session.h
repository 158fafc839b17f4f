// One file viewed by the real binary on the scripted machine, read back as its console text,
// its event trace and its snapshots; the keys and small pictures the display tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/png_read.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace e2e {

using support::Bytes;

// Keys as a terminal sends them.
inline const std::string kRight = "\x1b[C", kLeft = "\x1b[D", kUp = "\x1b[A", kDown = "\x1b[B",
                         kHome = "\x1b[H", kEnd = "\x1b[F", kPgUp = "\x1b[5~", kPgDn = "\x1b[6~",
                         kF1 = "\x1bOP", kReturn = "\r";
// Escape: ESC followed by a byte that starts no sequence; that byte is the next key.
inline std::string escape_then(const std::string& next) { return "\x1b" + next; }
// The next keystroke arrives `seconds` after the previous one was taken.
inline std::string at(double seconds) {
    std::ostringstream s;
    s << "\x01" << "at +" << seconds << "\n";
    return s.str();
}

using Snapshot = support::IndexedPng;

struct Event {
    double time = 0;
    std::string what;
};

struct Outcome {
    support::PalimarResult run;
    std::vector<Event> trace;
    std::vector<Snapshot> shots;

    std::vector<double> times_of(const std::string& what) const {
        std::vector<double> t;
        for (const Event& e : trace)
            if (e.what == what) t.push_back(e.time);
        return t;
    }
    // The events after the last snapshot: the end of the display.
    std::vector<std::string> after_last_snapshot() const {
        size_t i = trace.size();
        while (i > 0 && trace[i - 1].what.rfind("snapshot", 0) != 0) --i;
        std::vector<std::string> out;
        for (; i < trace.size(); ++i) out.push_back(trace[i].what);
        return out;
    }
    std::vector<Event> palette_loads_after_last_snapshot() const {
        size_t i = trace.size();
        while (i > 0 && trace[i - 1].what.rfind("snapshot", 0) != 0) --i;
        std::vector<Event> out;
        for (; i < trace.size(); ++i)
            if (trace[i].what.rfind("palette", 0) == 0) out.push_back(trace[i]);
        return out;
    }
    // The events that start with `prefix`, in order.
    std::vector<std::string> events_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const Event& e : trace)
            if (e.what.rfind(prefix, 0) == 0) out.push_back(e.what);
        return out;
    }
};

// One file viewed from start-up (no log), the menu answered, then the command keys.
struct Session {
    Bytes gif;
    std::string menu = "0";  // mode 13h; empty: no menu line (a file without images)
    std::string keys;
    std::vector<std::string> args;
    int timeout_seconds = 60;
};

// The trace file's lines as events.
inline std::vector<Event> read_trace(const std::string& path) {
    std::vector<Event> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Event e;
        const size_t blank = line.find(' ');
        e.time = std::atof(line.substr(0, blank).c_str());
        e.what = blank == std::string::npos ? "" : line.substr(blank + 1);
        out.push_back(e);
    }
    return out;
}

// The snapshots 001.png, 002.png, ... of `dir`, up to the first missing one.
inline std::vector<Snapshot> read_snapshots(const std::string& dir) {
    std::vector<Snapshot> out;
    for (int i = 1;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.png", i);
        Snapshot shot;
        if (!support::read_png(dir + name, shot)) break;
        out.push_back(shot);
    }
    return out;
}

// Runs `s` with its snapshots and trace under `dir`, named after `run_number`.
inline Outcome run_session(const Session& s, const std::string& dir, int run_number) {
    const std::string shots = dir + "/shots" + std::to_string(run_number);
    const std::string trace = dir + "/trace" + std::to_string(run_number);
    std::filesystem::create_directories(shots);
    support::PalimarRun r;
    r.temp.reset();
    r.args = {"--snapshots", shots, "--trace", trace};
    r.args.insert(r.args.end(), s.args.begin(), s.args.end());
    r.files = {{"t.gif", std::string(s.gif.begin(), s.gif.end())}};
    r.timeout_seconds = s.timeout_seconds;
    r.input = "  t.gif\n" + (s.menu.empty() ? "" : s.menu + "\n") + s.keys;
    Outcome o;
    o.run = support::run_palimar(r);
    EXPECT_EQ(o.run.status, 0) << o.run.err;
    EXPECT_FALSE(o.run.timed_out);
    o.trace = read_trace(trace);
    o.shots = read_snapshots(shots);
    return o;
}

// A test that views files: each run's snapshots and trace in a directory of its own.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp_.path.empty()); }

    Outcome run(const Session& s) { return run_session(s, dir_, ++runs_); }

    support::TempDir temp_{"palimar-session"};
    const std::string dir_ = temp_.path;
    int runs_ = 0;
};

// Compares a snapshot with the colour index `want` gives for each screen position.
inline void expect_screen(const Snapshot& shot, int width, int height,
                          const std::function<int(int, int)>& want, const std::string& name) {
    ASSERT_EQ(shot.width, width) << name;
    ASSERT_EQ(shot.height, height) << name;
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (shot.at(x, y) != want(x, y) && wrong++ < 3)
                ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") have "
                              << int(shot.at(x, y)) << ", want " << want(x, y);
    EXPECT_EQ(wrong, 0) << name << ": pixels differing";
}

inline Bytes filled(int width, int height, uint8_t index) {
    return Bytes(static_cast<size_t>(width) * height, index);
}

// A 256-entry grey table in which entry i is i (so the DAC holds i >> 2).
inline Bytes identity_table() {
    Bytes t;
    for (int i = 0; i < 256; ++i) t.insert(t.end(), 3, static_cast<uint8_t>(i));
    return t;
}

inline support::GifBuilder& start_256(support::GifBuilder& b, uint16_t width, uint16_t height,
                                      uint8_t background = 0) {
    return b.header()
        .screen({.width = width, .height = height, .global_table = true, .bits_per_pixel = 8,
                 .background = background})
        .color_table(identity_table());
}

}  // namespace e2e
