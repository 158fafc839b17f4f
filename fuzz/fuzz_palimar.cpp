// Feeds one input, as the GIF file "f.gif", through the whole program on the scripted
// machine: start-up with logging on, the file, the mode menu, the display, an interrupt
// scheduled during drawing, scrolling keys, T and t, Return and the end of the program.
#include <fcntl.h>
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
const char kScript[] =
    "y"     // consent
    " "     // Press any key (after the consent)
    " "     // Press any key (after the probe)
    "f.gif\n"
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

std::string work_directory;

void enter_work_directory() {
    if (!work_directory.empty()) return;
    char pattern[] = "/tmp/palimar-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) abort();
    work_directory = dir;
    if (chdir(dir) != 0) abort();
    setenv("TEMP", dir, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enter_work_directory();
    unlink("$gifinfo.log");
    std::FILE* gif = std::fopen("f.gif", "wb");
    if (!gif) abort();
    if (size > 0 && std::fwrite(data, 1, size, gif) != size) abort();
    std::fclose(gif);

    std::FILE* in = fmemopen(const_cast<char*>(kScript), sizeof kScript - 1, "r");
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
