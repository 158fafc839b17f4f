// The in-process report walk used by the stream reader's tests.
#include "support/report_walk.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "gif/gif.h"

namespace support {

// A console that records what is printed; no keys, no time, no adapter behind it.
struct ReportWalk::Console final : platform::Machine {
    std::string text;
    int column = 1;
    uint8_t memory[65536] = {};

    void clear_screen() override { text += "\f"; column = 1; }
    void print(std::string_view t) override { text += t; column += static_cast<int>(t.size()); }
    void end_line() override { text += "\n"; column = 1; }
    void show_cursor(bool) override {}
    int cursor_column() override { return column; }
    void set_cursor_column(int c) override { column = c; }
    bool read_line(std::string&) override { return false; }
    bool poll_key(platform::Key&) override { return false; }
    double time_of_day() override { return 0; }
    void wait_seconds(double) override {}
    void beep() override {}
    void idle(platform::WaitFor) override {}
    bool stopping() override { return true; }
    void int10(platform::Registers&) override {}
    uint8_t port_in(uint16_t) override { return 0; }
    uint8_t* real_memory(uint16_t, uint16_t offset) override { return memory + offset; }
};

namespace {

void fill_tables(RunState& r) {
    for (int i = 0; i <= 14; ++i) r.power_table[static_cast<size_t>(i)] = 1 << i;
    for (int i = 2; i <= 13; ++i) r.code_limit_table[static_cast<size_t>(i)] = 1 << i;
    for (int i = 1; i <= 8; ++i) r.bit_mask_table[static_cast<size_t>(i)] = (1 << i) - 1;
}

}  // namespace

std::string log_text(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view l : lines) out.append(l).append("\r\n");
    return out;
}

std::string screen_text(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view l : lines) out.append(l).append("\n");
    return out;
}

std::string record_closing() {
    std::string separator;
    for (int i = 0; i < 39; ++i) separator += " -";
    return log_text({"", separator});
}

ReportWalk::ReportWalk(const Bytes& gif, const WalkOptions& options)
    : console_(std::make_unique<Console>()),
      program_(std::make_unique<Program>(*console_)),
      options_(options) {
    Program& p = *program_;
    fill_tables(p.run);
    p.run.file_name = "TEST.GIF";
    const std::string gif_path = dir_.path + "/TEST.GIF";
    save_file(gif_path, gif);
    std::string error;
    p.file.open = platform::open_input(p.file.image_file, gif_path, error);
    log_path_ = dir_.path + "/$gifinfo.log";
    p.log.logging_on = 0;
    if (options.logging && platform::open_log(p.log.log_file, log_path_, error)) p.log.logging_on = 1;
    p.view.use_transparency = options.use_transparency;
    p.log.images_shown = 0;
    p.gce.gce_pending = 0;
}

ReportWalk::~ReportWalk() {
    end();
}

const std::string& ReportWalk::screen() const { return console_->text; }

std::string ReportWalk::log() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Step ReportWalk::advance(Step s) {
    Program& p = *program_;
    steps_.push_back(s);
    switch (s) {
    case Step::BlockLoop: {
        const Step next = gif::block_loop(p);
        if (next == Step::BlockLoop) ++restarts_;  // only the trailer's loop restart
        return next;
    }
    case Step::ImageDescriptor: return gif::read_image_descriptor(p);
    case Step::ModeMenu:
    case Step::DecodeImage: {
        // What a completed decode leaves behind: the image counted, its data read up to the
        // terminator; then, as after the image, its graphic control is used up.
        p.log.images_shown += 1;
        p.walk.image_since_restart = true;
        ++images_;
        if (p.image.block_length != 0) {
            uint8_t n = 0, skip[255];
            for (;;) {
                gif::read_record(p, &n, 1);
                if (n == 0) break;
                gif::read_bytes(p, skip, n);
            }
        }
        p.gce.gce_pending = 0;
        return Step::BlockLoop;
    }
    default: return Step::Done;  // the command wait or the close: the walk is over
    }
}

bool ReportWalk::run_until(Step stop) {
    if (!started_) {
        started_ = true;
        next_ = gif::read_gif_header(*program_);
        if (next_ == Step::BlockLoop) gif::start_walk(*program_);
    }
    while (!ended_) {
        if (next_ == stop) return true;
        if (next_ != Step::BlockLoop && next_ != Step::ImageDescriptor && next_ != Step::ModeMenu &&
            next_ != Step::DecodeImage) {
            end();
            return false;
        }
        if (static_cast<int>(steps_.size()) >= options_.max_steps ||
            (options_.max_restarts >= 0 && restarts_ > options_.max_restarts)) {
            ran_away_ = true;
            end();
            return false;
        }
        next_ = advance(next_);
    }
    return false;
}

Step ReportWalk::finish() {
    run_until(Step::Done);
    return next_;
}

Step ReportWalk::run() { return finish(); }

void ReportWalk::end() {
    if (ended_) return;
    ended_ = true;
    Program& p = *program_;
    if (p.file.open) platform::close_input(p.file.image_file);
    p.file.open = false;
    gif::finish_log(p);
}

}  // namespace support
