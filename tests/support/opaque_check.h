// copy_opaque's ways (a word, SSE2, AVX2, AVX-512 at a time, and the one chosen at start-up)
// and the row writer's copy_run against a plain copy that leaves out the transparent colour
// a byte at a time: the differential the tests and the fuzz target run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "decode/copy_opaque.h"

namespace support {

// The plain copy: each of the n bytes of `from` that is not t, over `to`.
void reference_copy_opaque(uint8_t* to, const uint8_t* from, size_t n, uint8_t t);

// One way (none: copy_opaque itself, the way chosen at start-up) against the plain copy, for
// runs of 1..n bytes of `pixels` (up to 300, and the whole of them, however long) over
// window bytes made from them, at a few alignments, with transparent colour t: the same
// bytes of the run, and none written outside it. Returns the first difference, or "".
std::string opaque_differences(std::optional<decode::OpaqueWay> way, const uint8_t* pixels, size_t n, uint8_t t);
// The same for copy_opaque and every way this CPU runs.
std::string opaque_differences(const uint8_t* pixels, size_t n, uint8_t t);
// The same for copy_run, the row writer's copy of a run, with t left out and with every
// byte copied (against a plain copy of every byte).
std::string run_differences(const uint8_t* pixels, size_t n, uint8_t t);

}  // namespace support
