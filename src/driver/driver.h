// The program's main line: start-up, the filename loop and the step loop of one file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/program.h"
#include "driver/step.h"

namespace driver {

void startup(Program& p);        // tables, banner, log directory and consent, probe, help
// Entry 0 of the mode catalogue and the power-of-two tables of the LZW decoder.
void fill_tables(Program& p);
void filename_loop(Program& p);  // prompts until an empty name, then "EOJ"
void show_help(Program& p);

// ".GIF" appended to a name with no "." anywhere (not to an empty name or "?").
std::string complete_name(std::string name);
// What the consent question shows for a key that is no answer: the character, or "?" for
// a key without a printable one.
std::string consent_echo(platform::Key key);

Step run_step(Program& p, Step s);  // runs one step, returns the next one
void run_file(Program& p);          // the step loop of one opened file

// Runs the whole program on a machine: startup, then the filename loop. Each of `names`
// (the command line's) is typed at a "Filename: " prompt in turn, before anything the
// machine's keyboard gives there. Returns the exit status.
int run_program(platform::Machine& m, const std::vector<std::string>& names = {});

}  // namespace driver
