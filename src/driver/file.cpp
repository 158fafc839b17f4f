// Opening and closing one file's resources: the GIF file, the log record, and the per-file
// state that starts afresh with each file.
#include "driver/driver.h"

namespace driver {

namespace {

// Opens the log for the file being started. A log that cannot be opened is said in one
// line and the file is viewed without it.
void open_file_log(Program& p) {
    if (!p.run.log_consent) return;
    const std::string path = log_path(p.run.log_directory);
    std::string error;
    if (!gif::open_log(p.log, path, error))
        text::print_line(p.machine, "Cannot open the log file '" + text::screen_safe(path) + "': " + error);
}

std::string kind_reason(const std::string& path, platform::FileKind kind) {
    const std::string quoted = "'" + text::screen_safe(path) + "'";
    switch (kind) {
    case platform::FileKind::Regular: return "";
    case platform::FileKind::Missing: return "File not found!";
    case platform::FileKind::Empty: return quoted + " is empty (0 bytes)";
    case platform::FileKind::Directory: return "Not a regular file: " + quoted + " is a directory";
    case platform::FileKind::Device: return "Not a regular file: " + quoted + " is a device";
    case platform::FileKind::Fifo: return "Not a regular file: " + quoted + " is a FIFO";
    case platform::FileKind::Socket: return "Not a regular file: " + quoted + " is a socket";
    }
    return "File not found!";
}

}  // namespace

std::string unviewable_reason(const std::string& path, const std::string& typed) {
    const platform::FileKind kind = platform::file_kind(path);
    if (kind == platform::FileKind::Missing && !typed.empty()) {
        // "/dev/null" or "samples" looked for as "/dev/null.GIF", "samples.GIF": the name as
        // typed is said for what it is when it is no file at all.
        const std::string as_typed = platform::host_path(typed);
        const platform::FileKind typed_kind = platform::file_kind(as_typed);
        if (typed_kind != platform::FileKind::Regular && typed_kind != platform::FileKind::Empty)
            return kind_reason(as_typed, typed_kind);
    }
    return kind_reason(path, kind);
}

std::string log_path(const std::string& log_directory) {
    std::string dos_name = log_directory;
    if (dos_name.empty() || (dos_name.back() != '\\' && dos_name.back() != '/')) dos_name += '/';
    return platform::host_path(dos_name + "$gifinfo.log");
}

bool open_file(Program& p, const std::string& path, std::string& error) {
    if (!gif::open_image_file(p.file, path, error)) return false;
    gif::reset_log(p.log);
    gif::clear_graphic_control(p.gce);
    gif::reset_palette(p.palette);
    gif::start_records(p.records, p.run.file_name, gif::file_length(p.file));
    open_file_log(p);
    const std::string& name = p.run.file_name;
    p.machine.viewing(text::screen_safe(name.substr(name.find_last_of("\\/:") + 1)));
    return true;
}

void close_file(Program& p) {
    gif::close_image_file(p.file);
    gif::finish_log(p.log, p.machine);
    p.machine.viewing("");
}

}  // namespace driver
