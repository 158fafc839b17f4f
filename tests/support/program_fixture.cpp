// The in-process Program on the scripted machine, with its files in a fresh directory.
#include "support/program_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/headless/headless.h"

namespace support {

// fmemopen reads input_ in place, so the string must stay unchanged while in_ is open. The streams
// come first, then the machine built on them, then the program that uses the machine.
ProgramFixture::ProgramFixture(const std::string& input, const std::string& adapter) : input_(input) {
    // fmemopen refuses an empty buffer: an empty script is one that ends at once.
    in_ = input_.empty() ? std::fopen("/dev/null", "rb") : fmemopen(input_.data(), input_.size(), "rb");
    out_ = open_memstream(&out_buffer_, &out_size_);
    platform::MachineOptions options;
    options.adapter = adapter;
    machine_ = platform::make_scripted_machine(options, in_, out_);
    program_ = std::make_unique<Program>(*machine_);
}

// Teardown runs backwards: files held inside the program, the program, its machine, then the
// streams. The buffer is freed last because fclose on out_ may still write to it or move it.
ProgramFixture::~ProgramFixture() {
    if (program_->file.open) platform::close_input(program_->file.image_file);
    platform::close_log(program_->log.log_file);
    program_.reset();
    machine_.reset();
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    std::free(out_buffer_);
}

bool ProgramFixture::open_gif(const std::string& bytes, const std::string& name) {
    const std::string path = dir_.path + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before open_input reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    std::string error;
    if (!platform::open_input(program_->file.image_file, path, error)) return false;
    program_->file.open = true;
    program_->run.file_name = name;
    return true;
}

bool ProgramFixture::open_log() {
    std::string error;
    if (!platform::open_log(program_->log.log_file, dir_.path + "/$gifinfo.log", error)) return false;
    program_->log.logging_on = 1;
    return true;
}

std::string ProgramFixture::console() {
    // open_memstream brings out_buffer_ and out_size_ up to date on a flush or close.
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
}

std::string ProgramFixture::log_bytes() {
    std::ifstream in(dir_.path + "/$gifinfo.log", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    const platform::LogFile& log = program_->log.log_file;
    // Lines still in memory follow those on disk, and are copied without flushing, so the log's
    // state stays as it was.
    if (log.fd >= 0 && log.gathered) bytes.append(log.gathered.get(), log.gathered_size);
    return bytes;
}

}  // namespace support
