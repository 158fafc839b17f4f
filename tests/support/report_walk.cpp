// The in-process report walk used by the stream reader's tests.
#include "support/report_walk.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "driver/driver.h"
#include "gif/gif.h"

namespace support {

// A console that records what is printed; no keys, no time, no adapter behind it.
struct ReportWalk::Console final : platform::Machine {
    std::string text;
    int column = 1;
    uint8_t memory[65536] = {};

    // The form feed stands for the clear in the recorded text, so what was printed before it stays
    // readable.
    void clear_screen() override { text += "\f"; column = 1; }
    void print(std::string_view t) override { text += t; column += static_cast<int>(t.size()); }
    void end_line() override { text += "\n"; column = 1; }
    void show_cursor(bool) override {}
    int cursor_column() override { return column; }
    void set_cursor_column(int c) override { column = c; }
    bool read_line(std::string&) override { return false; }
    bool poll_key(platform::Key&) override { return false; }
    void drop_typed_keys() override {}
    double time_of_day() override { return 0; }
    void wait_seconds(double) override {}
    void beep() override {}
    void idle(platform::WaitFor) override {}
    bool stopping() override { return true; }
    void int10(platform::Registers&) override {}
    uint8_t port_in(uint16_t) override { return 0; }
    // The first argument is ignored: memory holds 65536 bytes, so every 16-bit offset lands inside
    // it, and equal offsets give the same byte whatever comes with them.
    uint8_t* real_memory(uint16_t, uint16_t offset) override { return memory + offset; }
};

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

// 39 pairs of a space and a dash make 78 characters; with the empty line before and two CR LF ends
// the closing is 82 bytes.
std::string record_closing() {
    std::string separator;
    for (int i = 0; i < 39; ++i) separator += " -";
    return log_text({"", separator});
}

// program_ is built on *console_, so console_ has to stay declared before it in the class: members
// are made in that order and destroyed in reverse.
ReportWalk::ReportWalk(const Bytes& gif, const WalkOptions& options)
    : console_(std::make_unique<Console>()),
      program_(std::make_unique<Program>(*console_)),
      options_(options) {
    Program& p = *program_;
    driver::fill_tables(p);
    p.run.file_name = "TEST.GIF";
    const std::string gif_path = dir_.path + "/TEST.GIF";
    save_file(gif_path, gif);
    std::string error;
    driver::open_file(p, gif_path, error);
    log_path_ = dir_.path + "/$gifinfo.log";
    if (options.logging) gif::open_log(p.log, log_path_, error);
}

ReportWalk::~ReportWalk() {
    end();
}

const std::string& ReportWalk::screen() const { return console_->text; }

std::string ReportWalk::log() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    // The lines of the record not yet appended count too.
    const platform::LogFile& log = program_->log.log_file;
    if (log.fd >= 0 && log.gathered) bytes.append(log.gathered.get(), log.gathered_size);
    return bytes;
}

// Runs one step and returns the one to run next. The step is noted before it runs, so steps()
// includes the one a walk stopped in.
Step ReportWalk::advance(Step s) {
    Program& p = *program_;
    steps_.push_back(s);
    switch (s) {
    case Step::ReadHeader: {
        const Step next = driver::run_step(p, s);
        // The viewer's toggle as the options give it, once the walk has started.
        p.view.use_transparency = options_.use_transparency != 0;
        return next;
    }
    case Step::LoopRestart: {
        const Step next = driver::run_step(p, s);
        // A restart counts only when the step leads back to the block loop, not when it leads
        // anywhere else.
        if (next == Step::BlockLoop) ++restarts_;
        return next;
    }
    case Step::BlockLoop:
    case Step::ImageDescriptor: return driver::run_step(p, s);
    case Step::ModeMenu:
    case Step::DecodeImage: {
        // What a completed decode leaves behind: the image counted, its data read up to the
        // terminator; then, as after the image, its graphic control is used up.
        gif::count_image(p.log);
        gif::image_decoded(p.walk);
        ++images_;
        // With block_length 0 the first sub-block was itself the terminator, and reading on would
        // eat the bytes of the next block.
        if (p.block.block_length != 0) {
            uint8_t n = 0, skip[255];
            // Each round takes a length byte and that many data bytes, at most 255, which is what
            // skip holds. The bytes 03 a b c 02 d e 00 give n = 3, 2, 0 and leave the file just
            // after the 00.
            for (;;) {
                gif::read_record(p.file, &n, 1);
                if (n == 0) break;
                gif::read_bytes(p.file, skip, n);
            }
        }
        gif::clear_graphic_control(p.gce);
        return Step::BlockLoop;
    }
    default: return Step::Done;  // the command wait or the close: the walk is over
    }
}

// The test for `stop` comes before the step runs, so next_ is left waiting. A second call with the
// same step returns true at once and moves nothing; to go on, ask for another step or call
// finish().
bool ReportWalk::run_until(Step stop) {
    started_ = true;
    while (!ended_) {
        if (next_ == stop) return true;
        if (next_ != Step::ReadHeader && next_ != Step::BlockLoop && next_ != Step::LoopRestart &&
            next_ != Step::ImageDescriptor && next_ != Step::ModeMenu && next_ != Step::DecodeImage) {
            end();
            return false;
        }
        // Checked before each step, so at most max_steps steps run. With max_restarts 0 the first
        // restart taken stops the walk, before the step after it.
        if (static_cast<int>(steps_.size()) >= options_.max_steps ||
            (options_.max_restarts >= 0 && restarts_ > options_.max_restarts)) {
            ran_away_ = true;
            end();
            return false;
        }
        next_ = advance(next_);
    }
    // A walk that had already ended comes straight here, even when next_ equals `stop`.
    return false;
}

Step ReportWalk::finish() {
    run_until(Step::Done);
    return next_;
}

Step ReportWalk::run() { return finish(); }

void ReportWalk::end() {
    if (ended_) return;
    // Set before the close, so that the destructor after a finished walk does not close the file a
    // second time.
    ended_ = true;
    driver::close_file(*program_);
}

}  // namespace support
