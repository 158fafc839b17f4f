// The interactive machine, from its module: loaded only when a session starts on it, so
// that the roads that show nothing never load SDL2, libchafa or libedit.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "generated/version.h"
#include "platform/interactive/module.h"

namespace driver {

namespace {

// The folder of the running binary ("" when /proc cannot say).
std::string binary_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

std::vector<std::string> interactive_module_paths() {
    const std::string folder = binary_folder();
    if (folder.empty()) return {};
    const std::filesystem::path installed =
        (std::filesystem::path(folder) / PALIMAR_MODULE_FOLDER).lexically_normal();
    return {folder + "/" + platform::kInteractiveModule,
            (installed / platform::kInteractiveModule).string()};
}

std::unique_ptr<platform::Machine> open_interactive_machine(const platform::MachineOptions& options,
                                                            std::string& error) {
    const std::vector<std::string> paths = interactive_module_paths();
    void* module = nullptr;
    std::string path;
    for (const std::string& candidate : paths) {
        if (access(candidate.c_str(), F_OK) != 0) continue;
        path = candidate;
        // Every symbol bound now, so that a module that does not fit says so here.
        module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            error = "cannot load the interactive machine " + candidate + ": " + (why ? why : "?");
            return nullptr;
        }
        break;
    }
    if (!module) {
        error = std::string("the interactive machine (") + platform::kInteractiveModule +
                ") is not installed";
        if (!paths.empty())
            error += " next to the program or in " +
                     std::filesystem::path(paths.back()).parent_path().string();
        error += "; --headless and --report work without it";
        return nullptr;
    }
    using Version = const char* (*)();
    using Make = platform::Machine* (*)(const platform::MachineOptions&, std::string&);
    const auto version = reinterpret_cast<Version>(dlsym(module, platform::kInteractiveVersionSymbol));
    const auto make = reinterpret_cast<Make>(dlsym(module, platform::kInteractiveMachineSymbol));
    if (!version || !make || std::strcmp(version(), palimar::kVersion) != 0) {
        error = path + " is not the interactive machine of palimar " + palimar::kVersion;
        return nullptr;
    }
    // The module stays loaded until the process ends: the machine's code is in it.
    return std::unique_ptr<platform::Machine>(make(options, error));
}

}  // namespace driver
