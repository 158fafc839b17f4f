// Opening and closing one file's resources: the GIF file, the log record, and the per-file
// state that starts afresh with each file.
#include "driver/driver.h"

namespace driver {

namespace {

// Opens the log for the file being started. A log that cannot be opened is said in one
// line and the file is viewed without it.
void open_file_log(Program& p) {
    if (!p.run.log_consent) return;
    const std::string dos_name = p.run.log_directory + "\\$gifinfo.log";
    std::string error;
    if (!gif::open_log(p.log, platform::host_path(dos_name), error))
        text::print_line(p.machine, "Cannot open the log file '" + text::screen_safe(dos_name) + "': " + error);
}

}  // namespace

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
