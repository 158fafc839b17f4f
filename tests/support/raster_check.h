// The inspection walk's rasters against the viewer's own placement: the differential the
// tests and the fuzz target run on every file.
#pragma once

#include <string>
#include <vector>

#include "decode/decode.h"

namespace support {

// Walks the GIF file at `path` on the report road; each image is decoded twice from the
// same decoder state and file position: into its raster, as the inspection walk decodes
// it, and at the top left of mode 107h (1280 x 1024), as the viewer places pixels on the
// screen. The two must give the same outcome, codes, pixels and file position, and every
// pixel on the screen the raster's index where the raster says it was given, else the
// background the screen was filled with. Returns the first difference, or "". Each image's
// raster and figures go to `seen` when given.
struct SeenImage {
    decode::Raster raster;
    decode::LzwFigures figures;
};
std::string raster_differences(const std::string& path, std::vector<SeenImage>* seen = nullptr);

}  // namespace support
