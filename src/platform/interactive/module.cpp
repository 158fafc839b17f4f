// The entry points of the interactive module.
#include "platform/interactive/module.h"

#include <memory>

#include "generated/version.h"
#include "platform/interactive/interactive.h"

extern "C" {

// Reports the built-in version and builds the machine, under C linkage so that a lookup by plain
// name finds both functions.
const char* palimar_interactive_version() { return palimar::kVersion; }

platform::Machine* palimar_interactive_machine(const platform::MachineOptions& options,
                                               std::string& error) {
    // release() gives up ownership, so the caller must delete the machine; a null result stays
    // null.
    return platform::make_interactive_machine(options, error).release();
}

}  // extern "C"
