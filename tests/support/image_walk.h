// A GIF file walked in the test process on the report road, each image's decode left to the
// caller: the decoder's differentials (the tests' and the fuzz target's) are written on it.
#pragma once

#include <functional>
#include <string>

#include "driver/program.h"
#include "driver/step.h"

namespace support {

// Decodes one image (the image descriptor has read its first sub-block) and returns the step
// that follows it; sets `difference` to what it found wrong, if anything, which ends the walk.
using ImageDecode = std::function<Step(Program& p, int image, std::string& difference)>;

// Walks the file at `path` from its header on the report road, without the mode menu, on a
// scripted machine that never winds down, `prepare` run on the program once the file is
// open. Returns the first difference, or "".
std::string walk_images(const std::string& path, const std::function<void(Program&)>& prepare,
                        const ImageDecode& decode);

}  // namespace support
