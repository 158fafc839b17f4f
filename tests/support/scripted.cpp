// The in-process scripted machine over memory streams.
#include "support/scripted.h"

#include <cstdlib>

#include "driver/driver.h"

namespace support {

Scripted::Scripted(const std::string& input, platform::MachineOptions options) : input_(input) {
    // fmemopen refuses an empty buffer: an empty script is one that ends at once.
    in_ = input_.empty() ? std::fopen("/dev/null", "rb")
                         : fmemopen(input_.data(), input_.size(), "rb");
    out_ = open_memstream(&out_buffer_, &out_size_);
    trace_ = open_memstream(&trace_buffer_, &trace_size_);
    options.trace_file.clear();
    machine_ = platform::make_scripted_machine(options, in_, out_, trace_);
}

Scripted::~Scripted() {
    machine_.reset();
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    if (trace_ != nullptr) std::fclose(trace_);
    std::free(out_buffer_);
    std::free(trace_buffer_);
}

std::string Scripted::console() {
    std::fflush(out_);
    return std::string(out_buffer_, out_size_);
}

std::string Scripted::trace() {
    std::fflush(trace_);
    return std::string(trace_buffer_, trace_size_);
}

int Scripted::run_program() { return driver::run_program(*machine_); }

}  // namespace support
