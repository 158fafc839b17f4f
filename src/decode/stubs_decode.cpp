// Temporary stand-ins until the decoder lands.
#include "driver/program.h"

namespace decode {
Step decode_image_step(Program&) { return Step::AwaitCommand; }
void put_pixel(Program&, int) {}
void fill_background(Program&) {}
}  // namespace decode
