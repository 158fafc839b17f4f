// The report walk with each image's decode left to the caller.
#include "support/image_walk.h"

#include <cstdio>
#include <memory>

#include "driver/driver.h"
#include "driver/steps.h"
#include "platform/headless/headless.h"

namespace support {

std::string walk_images(const std::string& path, const std::function<void(Program&)>& prepare,
                        const ImageDecode& decode) {
    // One key, due long after any walk: the input never ends, so the machine never winds down.
    static char script[] = "\x01" "at +1000000\nx";
    std::FILE* in = fmemopen(script, sizeof script - 1, "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    platform::MachineOptions options;
    auto machine = platform::make_scripted_machine(options, in, out);
    auto program = std::make_unique<Program>(*machine);
    Program& p = *program;
    driver::fill_tables(p);
    std::string result;
    if (!driver::open_for_report(p, path, out)) result = "cannot open " + path;
    if (result.empty()) prepare(p);
    gif::open_report(p.log, "\n", nullptr);
    p.log.logging_on = false;
    int image = -1;
    for (Step s = result.empty() ? Step::ReadHeader : Step::Done; s != Step::Done && result.empty();) {
        const Step now = driver::report_step(s);
        if (now == Step::ModeMenu) {
            s = Step::DecodeImage;
        } else if (now == Step::DecodeImage) {
            s = decode(p, ++image, result);
        } else {
            s = driver::run_report_step(p, s);
        }
    }
    if (p.file.open) gif::close_image_file(p.file);
    program.reset();
    machine.reset();
    std::fclose(in);
    std::fclose(out);
    return result;
}

}  // namespace support
