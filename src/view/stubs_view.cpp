// Temporary stand-ins until the viewer lands.
#include "driver/program.h"

namespace view {
Step mode_menu(Program&) { return Step::DecodeImage; }
Step after_image(Program&) { return Step::BlockLoop; }
Step await_command(Program&) { return Step::EndFile; }
Step redisplay(Program&) { return Step::BlockLoop; }
Step end_file(Program&) { return Step::CloseFile; }
Step close_file(Program&) { return Step::Done; }
}  // namespace view
