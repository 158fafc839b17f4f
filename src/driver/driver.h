// The program's main line, the top floor: start-up, the filename loop, opening and closing
// a file, and the road of one file. The driver alone holds the one Program value (every
// module's groups and the machine) and hands each step the groups it reads or writes; the
// modules below return what they found, and driver/steps.h decides what comes next.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/program.h"
#include "driver/step.h"
#include "inspect/inspect.h"
#include "inspect/check.h"

namespace driver {

void startup(Program& p);        // tables, banner, log directory and consent, probe, help
// The power-of-two tables of the LZW decoder.
void fill_tables(Program& p);
void filename_loop(Program& p);  // prompts until an empty name, then "EOJ"
void show_help(Program& p);

// ".GIF" appended to a name with no "." anywhere (not to an empty name or "?").
std::string complete_name(std::string name);
// What the consent question shows for a key that is no answer: the character, or "?" for
// a key without a printable one.
std::string consent_echo(platform::Key key);

// Why the file at `path` (a host path) cannot be viewed, for the screen: "File not found!",
// "Not a regular file: 'x' is a directory" (a device, a FIFO, a socket), "'x' is empty (0
// bytes)"; empty when it is a regular file with bytes in it. When no file is at `path`,
// `typed` (the name before ".GIF" was added) is said for what it is if it names a directory,
// a device, a FIFO or a socket.
std::string unviewable_reason(const std::string& path, const std::string& typed);
// The log's host path in `log_directory`, as it is opened: the directory, one separator,
// "$gifinfo.log", each "\\" a "/".
std::string log_path(const std::string& log_directory);

// Opens the GIF file at `path` (a host path) for a new file: the per-file state starts
// afresh and, with consent, the log is opened (a log that cannot be is said in one line).
// False with the reason in `error` when the GIF file cannot be opened.
bool open_file(Program& p, const std::string& path, std::string& error);
// Closes the GIF file and the file's log record; every file leaves through here.
void close_file(Program& p);

// Applies the fatal-format-error rule to `fault`: the message at once (screen and log) or
// deferred; returns the step that follows.
Step fatal_format_error(Program& p, const text::FormatFault& fault);
// The same for a fault met just after the step kept a block: while the block waits to be
// taken (one at a time), the rule is applied in a step of its own (Step::FormatFault), so
// that what the fault writes comes after the road took the block.
Step fault_after_keep(Program& p, const text::FormatFault& fault);
// The decoder on the image the descriptor read. Besides what decode::decode_image writes
// (the machine, the mode's window, the cursor, the code table and history, the file's
// position), it writes the log (the image counted once it is begun, in images_shown; a
// missing zero byte's message under the fatal-format-error rule, after the image's record
// is taken when it waits to be), the walk (an image drawn
// since the loop last started over), the viewer's interrupt key and the image's record.
// Returns how the decode ended and the step that follows (the rule's, for a missing zero
// byte).
struct DecodeEnd {
    decode::DecodeOutcome outcome;
    Step next;
};
DecodeEnd run_decode(Program& p);
// The same with the image's pixels going where `video` and `cursor` say, the image and its
// transparency as `place` says (first_image: the mode is set first).
DecodeEnd run_decode(Program& p, video::VideoState& video, decode::Cursor& cursor, const decode::Placement& place,
                     bool first_image);
Step run_step(Program& p, Step s);  // runs one step, returns the next one
void run_file(Program& p);          // the road of one opened file, from its header to Done

// Runs the whole program on a machine: startup, then the filename loop. Each of `names`
// (the command line's) is typed at a "Filename: " prompt in turn, before anything the
// machine's keyboard gives there. Returns the exit status.
int run_program(platform::Machine& m, const std::vector<std::string>& names = {});

// ---- the interactive machine, from its module ------------------------------------

// Where the interactive machine's module is looked for, in turn: next to the running
// binary (the build tree), then in the installed folder beside it (../lib/.../palimar).
std::vector<std::string> interactive_module_paths();
// make_interactive_machine from the module, loaded now; null with a one-line reason in
// `error` when the module is missing, does not load, or is another version's, or when the
// machine cannot start.
std::unique_ptr<platform::Machine> open_interactive_machine(const platform::MachineOptions& options,
                                                            std::string& error);

// ---- the report walk (--report) ----------------------------------------------------

struct ReportOptions {
    bool json = false;  // one JSON object per file, else the log's record of each file
    bool crlf = false;  // the record's lines end in CR LF as in the log, else LF
    // The record's lines through the screen-safe filter, for a terminal: a comment's
    // escape sequences never reach it. Else (a pipe, a file) the log record's exact bytes.
    bool screen_safe = false;
    bool html = false;  // one HTML page per file
    std::string page_dir;  // the pages go to page_dir/NAME.html; empty: the one page to `out`
};

// One full first walk of each named file (names as typed at the "Filename: " prompt) on
// the report road: every image decoded on `m`, nothing displayed, no waits, no loop
// repeats. The report goes to `out`; a file that cannot be opened, and a message found
// while images are drawn, to `err`. Returns 0 when every file was walked to its trailer,
// 1 when a file was rejected or gave a message, 2 when a file could not be opened or
// `out` could not be written.
int run_report(platform::Machine& m, const std::vector<std::string>& names,
               const ReportOptions& options, std::FILE* out, std::FILE* err);
// One step of the report road: the step that follows.
Step run_report_step(Program& p, Step s);
// Opens the named file (as typed at the "Filename: " prompt) for a walk on the report
// road; false with a line on `err` when it cannot be opened.
bool open_for_report(Program& p, const std::string& name, std::FILE* err);

// ---- the inspection walk (--frames, --timeline and the other analyses) ---------------

// One first walk of each named file on the report road, as run_report makes it, handing
// the records and each image's raster and figures to the analyses of `ins` that are on
// (inspect/inspect.h); each writes its output to `out` when its file ends. Returns 2 when
// a file could not be opened or `out` could not be written, else the highest status the
// files gave (0 or 1).
int run_inspection(platform::Machine& m, const std::vector<std::string>& names, inspect::Inspection& ins,
                   std::FILE* out, std::FILE* err);

// --timeline and --frames.
struct TimelineOptions {
    bool json = false;        // --timeline=json: one JSON object per file, else the table
    std::string frames_dir;   // --frames DIR: the pictures and DIR/timeline.json, not the table
    inspect::Policy policy = inspect::Policy::Browser;  // the pictures' policy
    uint64_t max_pixels = inspect::kDefaultMaxPixels;
};
// The timeline of each named file to `out`, or (frames_dir given) the frames of the one
// file in frames_dir with its timeline.json. Returns run_inspection's status; 2 also when
// the folder or timeline.json cannot be made.
int run_timeline(platform::Machine& m, const std::vector<std::string>& names, const TimelineOptions& options,
                 std::FILE* out, std::FILE* err);

// ---- the check (--check) -----------------------------------------------------------

// Turns the check on among the inspection walk's analyses (no rasters: its rules read the
// code loop's figures).
void turn_check_on(inspect::Inspection& ins, const inspect::CheckOptions& options);
// The findings of the named file from the inspection walk, as values: false when it cannot
// be opened (said on `err`).
bool check_findings(platform::Machine& m, const std::string& name, std::vector<inspect::Finding>& findings,
                    std::FILE* err);
// The inspection walk of each named file with the check on: its findings to `out` as lines
// or JSON Lines; a file that cannot be opened is said on `err` and the others are still
// checked. Returns 2 when a file could not be opened or `out` could not be written, else 1
// when a file has a finding at options.fail_on or worse, else 0.
int run_check(platform::Machine& m, const std::vector<std::string>& names, const inspect::CheckOptions& options,
              std::FILE* out, std::FILE* err);

}  // namespace driver
