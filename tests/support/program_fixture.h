// A whole Program in the test process on the scripted machine: keystrokes from a string,
// console text read back, a GIF file and the log in a fresh directory.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "driver/program.h"
#include "support/temp_dir.h"

namespace support {

class ProgramFixture {
public:
    explicit ProgramFixture(const std::string& input = "", const std::string& adapter = "classic");
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    Program& program() { return *program_; }
    const std::string& dir() const { return dir_.path; }

    // Writes `bytes` as <dir>/<name>, opens it as image_file and sets file_name to `name`.
    bool open_gif(const std::string& bytes, const std::string& name = "t.gif");
    // Opens <dir>/$gifinfo.log as log_file with logging_on 1.
    bool open_log();
    std::string console();    // everything printed so far
    std::string log_bytes();  // the log file's bytes and the lines gathered for it so far

private:
    TempDir dir_;
    std::string input_;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    char* out_buffer_ = nullptr;
    size_t out_size_ = 0;
    std::unique_ptr<platform::Machine> machine_;
    std::unique_ptr<Program> program_;
};

}  // namespace support
