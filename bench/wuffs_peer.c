// wuffs's GIF decoder for the benchmark: its single-file C release compiled with only the
// base and GIF modules, decoding to 8-bit colour indices.
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#include "wuffs-v0.4.c"

#include "wuffs_peer.h"

// Decodes the frames of an in-memory GIF into a canvas of colour indices and adds up their
// rectangles. The peer owns the decoder and two buffers that only grow, and each decode uses them
// anew, so one peer serves one decode at a time. An optional callback sees the canvas after each
// frame and must copy what it wants to keep, as the next frame draws into the same bytes. A failed
// decode leaves its message on the peer until the next decode starts.
struct WuffsPeer {
    wuffs_gif__decoder* decoder;
    size_t decoder_size;
    // The palette's 1024 bytes, then the canvas.
    uint8_t* pixels;
    size_t pixels_size;
    uint8_t* workbuf;
    size_t workbuf_size;
    const char* error;
};

WuffsPeer* wuffs_peer_new(void) {
    // Zeroed memory gives null buffers of size 0, the state reserve() grows from and
    // wuffs_peer_free() can release before any decode.
    WuffsPeer* peer = (WuffsPeer*)calloc(1, sizeof(WuffsPeer));
    if (!peer) return NULL;
    peer->decoder_size = sizeof__wuffs_gif__decoder();
    // malloc leaves this memory unset; wuffs_peer_decode() initializes it at the start of each
    // call.
    peer->decoder = (wuffs_gif__decoder*)malloc(peer->decoder_size);
    if (!peer->decoder) {
        free(peer);
        return NULL;
    }
    return peer;
}

void wuffs_peer_free(WuffsPeer* peer) {
    if (!peer) return;
    free(peer->decoder);
    free(peer->pixels);
    free(peer->workbuf);
    free(peer);
}

const char* wuffs_peer_error(const WuffsPeer* peer) { return peer->error ? peer->error : ""; }

// Grows *buffer to at least `size` bytes (never shrinks it, so that repetitions reuse it).
static int reserve(uint8_t** buffer, size_t* have, size_t size) {
    if (*have >= size) return 1;
    uint8_t* grown = (uint8_t*)realloc(*buffer, size);
    // On failure the old block stays valid and *buffer still points to it, so the peer can free it
    // later.
    if (!grown) return 0;
    *buffer = grown;
    *have = size;
    return 1;
}

static int64_t failed(WuffsPeer* peer, wuffs_base__status status) {
    // A null repr means success to wuffs, so a failed allocation is passed in as one and gets its
    // text here.
    peer->error = status.repr ? status.repr : "out of memory";
    return -1;
}

int64_t wuffs_peer_decode(WuffsPeer* peer, const uint8_t* data, size_t size, WuffsFrameSeen seen,
                          void* context) {
    peer->error = NULL;
    // As wuffs's own benchmarks do: the internal buffers need no zeroing.
    wuffs_base__status status =
        wuffs_gif__decoder__initialize(peer->decoder, peer->decoder_size, WUFFS_VERSION,
                                       WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
    if (!wuffs_base__status__is_ok(&status)) return failed(peer, status);

    // The last argument marks the input as closed: no bytes will follow these.
    wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
    wuffs_base__image_config config = wuffs_base__null_image_config();
    status = wuffs_gif__decoder__decode_image_config(peer->decoder, &config, &src);
    if (!wuffs_base__status__is_ok(&status)) return failed(peer, status);
    const uint32_t width = wuffs_base__pixel_config__width(&config.pixcfg);
    const uint32_t height = wuffs_base__pixel_config__height(&config.pixcfg);
    wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, width, height);

    const size_t canvas = (size_t)width * height;
    const size_t palette = WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH;
    const uint64_t workbuf = wuffs_gif__decoder__workbuf_len(peer->decoder).max_incl;
    // A 640x480 screen needs 1024 + 307200 = 308224 bytes. The work buffer asks for at least 1
    // byte, as reserve() with 0 would return at once and could leave the pointer null.
    if (!reserve(&peer->pixels, &peer->pixels_size, palette + canvas) ||
        !reserve(&peer->workbuf, &peer->workbuf_size, workbuf ? (size_t)workbuf : 1)) {
        return failed(peer, wuffs_base__make_status(NULL));
    }
    wuffs_base__pixel_buffer buffer;
    status = wuffs_base__pixel_buffer__set_from_slice(
        &buffer, &config.pixcfg, wuffs_base__make_slice_u8(peer->pixels, palette + canvas));
    if (!wuffs_base__status__is_ok(&status)) return failed(peer, status);
    // Plane 0 starts behind the palette; it is taken after reserve(), which may have moved the
    // block.
    const wuffs_base__table_u8 plane = wuffs_base__pixel_buffer__plane(&buffer, 0);

    int64_t pixels = 0;
    for (int frame = 0;; ++frame) {
        wuffs_base__frame_config frame_config = wuffs_base__null_frame_config();
        status = wuffs_gif__decoder__decode_frame_config(peer->decoder, &frame_config, &src);
        // The end of the data is a note, not an ok status, so it must be tested before the check
        // below, which would report it as a failure.
        if (status.repr == wuffs_base__note__end_of_data) break;
        if (!wuffs_base__status__is_ok(&status)) return failed(peer, status);
        status = wuffs_gif__decoder__decode_frame(
            peer->decoder, &buffer, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
            wuffs_base__make_slice_u8(peer->workbuf, peer->workbuf_size), NULL);
        if (!wuffs_base__status__is_ok(&status)) return failed(peer, status);
        const wuffs_base__rect_ie_u32 r = wuffs_base__frame_config__bounds(&frame_config);
        // A frame over x 2..8 and y 1..5 (ends exclusive) adds 6 * 4 = 24; the cast makes the
        // product 64-bit.
        pixels += (int64_t)(r.max_excl_x - r.min_incl_x) * (r.max_excl_y - r.min_incl_y);
        if (seen) {
            seen(context, frame, r.min_incl_x, r.min_incl_y, r.max_excl_x, r.max_excl_y, plane.ptr,
                 plane.stride);
        }
    }
    return pixels;
}
