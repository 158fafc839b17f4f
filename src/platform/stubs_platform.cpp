// Temporary stand-ins until the back ends land.
#include "platform/backends.h"
#include "platform/files.h"

namespace platform {
std::unique_ptr<Machine> make_interactive_machine(const MachineOptions&, std::string& error) { error = "not built yet"; return nullptr; }
}  // namespace platform
