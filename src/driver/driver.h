// The program's main line: start-up, the filename loop and the step loop of one file.
#pragma once

#include "driver/program.h"
#include "driver/step.h"

namespace driver {

void startup(Program& p);        // tables, banner, log directory and consent, probe, help
void filename_loop(Program& p);  // prompts until an empty name, then "EOJ"
void wait_for_key(Program& p);   // "Press any key to continue"
void show_help(Program& p);

Step run_step(Program& p, Step s);  // runs one step, returns the next one
void run_file(Program& p);          // the step loop of one opened file

// Runs the whole program on a machine: startup, then the filename loop. Returns the exit status.
int run_program(platform::Machine& m);

}  // namespace driver
