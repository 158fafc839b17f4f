// The plain count of the colour indices a raster's given pixels take: the reference of
// the stats' fast path (inspect::indices_used), for the tests and the fuzz target.
#pragma once

#include <bitset>

#include "decode/decode.h"

namespace support {

inline std::bitset<256> colours_used(const decode::Raster& raster) {
    std::bitset<256> used;
    for (size_t i = 0; i < raster.indices.size(); ++i) {
        if (raster.given[i] == decode::kGiven) used[raster.indices[i]] = true;
    }
    return used;
}

}  // namespace support
