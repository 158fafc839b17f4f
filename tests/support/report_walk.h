// Walks a GIF file in-process with the program's own header reader, block loop and image
// descriptor, on a console that only records text, with the log in a temporary directory.
// Image data is skipped the way a completed decode leaves it (the decoder is not used), so
// the report of a file can be checked on its own.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.h"
#include "driver/step.h"
#include "support/gif_builder.h"
#include "support/temp_dir.h"

namespace support {

struct WalkOptions {
    bool logging = true;        // a log is open for the file (consent given)
    int use_transparency = 1;   // the viewer's T / t toggle
    int max_steps = 100000;     // a walk that takes more has run away
    int max_restarts = -1;      // >= 0: the walk is stopped at the trailer after that many
                                // animation loop restarts (for endless loops)
};

// Lines as the log holds them (each ended by CR LF) and as the console shows them ("\n").
std::string log_text(std::initializer_list<std::string_view> lines);
std::string screen_text(std::initializer_list<std::string_view> lines);
// The two closing lines of a log record: an empty line and " -" 39 times.
std::string record_closing();

class ReportWalk {
public:
    explicit ReportWalk(const Bytes& gif, const WalkOptions& options = {});
    ~ReportWalk();
    ReportWalk(const ReportWalk&) = delete;
    ReportWalk& operator=(const ReportWalk&) = delete;

    // Runs the file from its header until the walk ends (command wait or close); the log
    // record is then finished as the end of a file does. Returns the step it ended with.
    Step run();
    // Runs until the step `stop` is about to run (true), or the walk ended first (false).
    bool run_until(Step stop);
    // The rest of the walk after run_until, ending like run().
    Step finish();

    Program& program() { return *program_; }
    const std::string& screen() const;     // console text, "\n" per line end
    std::string log() const;               // the log file's bytes and the lines gathered for it
    const std::vector<Step>& steps() const { return steps_; }  // every step run, in order
    int images_skipped() const { return images_; }
    int restarts() const { return restarts_; }  // animation loop restarts taken
    bool ran_away() const { return ran_away_; }  // stopped by max_steps or max_restarts

private:
    Step advance(Step s);  // runs one step
    void end();

    struct Console;
    TempDir dir_{"palimar-walk"};
    std::unique_ptr<Console> console_;
    std::unique_ptr<Program> program_;
    WalkOptions options_;
    std::string log_path_;
    std::vector<Step> steps_;
    Step next_ = Step::ReadHeader;
    bool started_ = false, ended_ = false;
    int images_ = 0;
    int restarts_ = 0;
    bool ran_away_ = false;
};

}  // namespace support
