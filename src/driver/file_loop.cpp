// The filename loop: the prompt, the name's first field and default extension, the
// existence test, opening the GIF file and the log, and the return to the prompt.
#include <deque>
#include <memory>
#include <utility>

#include "driver/driver.h"

namespace driver {

namespace {

enum class Answer { Exit, Help, Retry, Opened };

// The next name from the command line as a user would type it, echoed as a typed line
// is; false when none is left. A name that the first-field rule would cut (a comma,
// blanks around it) is typed between double quotes. Once the machine is stopping, the
// names not yet typed are dropped.
bool take_command_line_name(Program& p, std::string& line) {
    std::deque<std::string>& names = p.run.command_line_names;
    if (p.machine.stopping()) names.clear();
    if (names.empty()) return false;
    line = std::move(names.front());
    names.pop_front();
    if (text::first_field(line) != line && line.find('"') == std::string::npos) line = '"' + line + '"';
    text::print_line(p.machine, text::screen_safe(line));
    return true;
}

// One turn of the prompt: reads a name and, when it names a normal file, opens it.
Answer prompt_for_file(Program& p) {
    platform::Machine& m = p.machine;
    text::print_line(m, "");
    m.print("Filename: ");
    std::string line;
    const std::string answer = take_command_line_name(p, line) ? text::first_field(line) : text::read_answer(m);
    p.run.file_name = complete_name(answer);
    const std::string& name = p.run.file_name;
    if (name.empty()) return Answer::Exit;
    if (name == "?") return Answer::Help;

    const std::string path = platform::host_path(name);
    const std::string unviewable = unviewable_reason(path, answer);
    if (!unviewable.empty()) {
        text::print_line(m, unviewable);
        return Answer::Retry;
    }
    // From here on the file is named as it was opened: the report, the log, the messages.
    p.run.file_name = path;
    std::string error;
    if (!open_file(p, path, error)) {
        text::print_line(m, "Cannot open file: " + error);
        return Answer::Retry;
    }
    return Answer::Opened;
}

// Prints what the file left for the text screen. True when the program ends here.
bool return_to_prompt(Program& p) {
    const std::string failure = gif::take_log_failure(p.log);
    if (!failure.empty()) text::print_line(p.machine, failure);
    text::print_line(p.machine, gif::take_deferred_message(p.log));
    if (p.run.file_name.empty()) {
        text::print_line(p.machine, "EOJ");
        return true;
    }
    return false;
}

}  // namespace

std::string complete_name(std::string name) {
    if (!name.empty() && name != "?" && name.find('.') == std::string::npos) name += ".GIF";
    return name;
}

void filename_loop(Program& p) {
    for (;;) {
        switch (prompt_for_file(p)) {
        case Answer::Exit:
            return_to_prompt(p);
            return;
        case Answer::Help:
            show_help(p);
            break;
        case Answer::Retry:
            break;
        case Answer::Opened:
            run_file(p);
            if (return_to_prompt(p)) return;
            break;
        }
    }
}

int run_program(platform::Machine& m, const std::vector<std::string>& names) {
    // The program's state is large (code tables, palettes): it lives on the heap.
    auto p = std::make_unique<Program>(m);
    p->run.command_line_names.assign(names.begin(), names.end());
    startup(*p);
    if (p->run.ending) {
        p->run.file_name.clear();
        return_to_prompt(*p);
        return 0;
    }
    filename_loop(*p);
    return 0;
}

}  // namespace driver
