// wuffs's GIF decoder for the benchmark (an independent reference, never in the program):
// every frame decoded to 8-bit colour indices into one reused canvas, with one reused
// decoder and work buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct WuffsPeer WuffsPeer;

// Called after each frame: its rectangle (x0, y0 inclusive, x1, y1 exclusive, in the
// logical screen) and the canvas, `stride` bytes a row, the frame's indices in place.
typedef void (*WuffsFrameSeen)(void* context, int frame, uint32_t x0, uint32_t y0, uint32_t x1,
                               uint32_t y1, const uint8_t* canvas, size_t stride);

WuffsPeer* wuffs_peer_new(void);
void wuffs_peer_free(WuffsPeer* peer);

// Decodes every frame of the GIF in `data`; returns the frames' pixels (the sum of their
// rectangles), or -1 when wuffs rejects the file (wuffs_peer_error says why). `seen` may
// be NULL.
int64_t wuffs_peer_decode(WuffsPeer* peer, const uint8_t* data, size_t size, WuffsFrameSeen seen,
                          void* context);
const char* wuffs_peer_error(const WuffsPeer* peer);

#ifdef __cplusplus
}
#endif
