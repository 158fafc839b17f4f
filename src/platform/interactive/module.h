// The interactive machine as a module loaded at run time (palimar-interactive.so): the
// program binary needs none of SDL2, libchafa and libedit, so that the roads that show
// nothing start without them. The module's own platform/ calls are answered by the binary,
// which exports its platform/ symbols for it.
#pragma once

#include <string>

#include "platform/machine.h"

extern "C" {

// The version of the program the module was built with; the binary takes only its own.
const char* palimar_interactive_version();

// make_interactive_machine (interactive.h): null with the reason in `error`.
platform::Machine* palimar_interactive_machine(const platform::MachineOptions& options,
                                               std::string& error);

}  // extern "C"

namespace platform {

// The module's file name, and the entry points' names for dlsym.
inline constexpr char kInteractiveModule[] = "palimar-interactive.so";
inline constexpr char kInteractiveVersionSymbol[] = "palimar_interactive_version";
inline constexpr char kInteractiveMachineSymbol[] = "palimar_interactive_machine";

}  // namespace platform
