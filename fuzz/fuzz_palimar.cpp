// Feeds one input, as the GIF file "f.gif", through the whole program on the scripted
// machine: start-up with logging on, the file, the mode menu, the display, an interrupt
// scheduled during drawing, scrolling keys, T and t, Return and the end of the program.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "platform/backends.h"

namespace {

// Every key after the menu answer is scheduled, so that even an endless animation is
// interrupted: the first one after the three-second settle, the others soon after.
const char kBeforeName[] =
    "y"     // consent
    " "     // Press any key (after the consent)
    " ";    // Press any key (after the probe)
const char kAfterName[] =
    "\n"
    "\n"    // the mode menu's default
    "\x01" "at +3.002\nx"
    "\x01" "at +0.01\n\x1b[C"
    "\x01" "at +0.01\n\x1b[B"
    "\x01" "at +0.01\n\x1b[F"
    "\x01" "at +0.01\nt"
    "\x01" "at +0.01\nT"
    "\x01" "at +0.01\n\x1b[H"
    "\x01" "at +0.01\n\x1b[D"
    "\x01" "at +0.01\n\r"
    "\n";

// The directory of the GIF file and the log, made once. The fuzzer's own paths are
// relative, so the process stays in its working directory.
const std::string& work_directory() {
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/palimar-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        dir = pattern;
        setenv("TEMP", dir.c_str(), 1);
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = work_directory();
    const std::string gif_path = dir + "/f.gif";
    unlink((dir + "/$gifinfo.log").c_str());
    std::FILE* gif = std::fopen(gif_path.c_str(), "wb");
    if (!gif) abort();
    if (size > 0 && std::fwrite(data, 1, size, gif) != size) abort();
    std::fclose(gif);

    std::string script = std::string(kBeforeName) + gif_path + kAfterName;
    std::FILE* in = fmemopen(script.data(), script.size(), "r");
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!in || !out) abort();
    {
        platform::MachineOptions options;
        auto machine = platform::make_scripted_machine(options, in, out);
        driver::run_program(*machine);
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}
