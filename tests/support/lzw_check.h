// The decoder's code loop against the reference decoder: the differential the tests and the
// fuzz target run on every file.
#pragma once

#include <string>

namespace support {

// Walks the GIF file at `path` on the report road. Each image is decoded twice from where
// the image descriptor left it, each decoder with its own code table carried from image to
// image: by the program's decoder into a raster of the image's width (at least 1) with a
// row for every pixel its codes give (stream order: no interlace, nothing clipped), and by
// the reference decoder from the file's bytes. They must give the same pixels, codes read,
// pixel count, outcome and file position. With `figures`, the program gathers the code
// loop's figures as it decodes (as the report, the stats and the check do, through the loop
// made for them), and its longest string, the codes it read with the table full and the
// first pixels of its codes' strings must be the reference's too. With `into_nothing` each
// image is decoded where it is (interlaced or not) into no raster, every row off the screen,
// as the check decodes, and all but the pixels is compared. Returns the first difference, or "".
std::string reference_differences(const std::string& path, bool figures = false, bool into_nothing = false);

}  // namespace support
