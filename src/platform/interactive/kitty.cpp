// Kitty's image protocol: the sequences, zlib and base64, and the images kept.
#include "platform/interactive/kitty.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// What is kept at most: the terminal's own storage is a few hundred MB (kitty: 320 MB), and
// an animation that loops shows the same few dozen pictures again and again.
constexpr size_t kKeptImages = 64;
constexpr size_t kKeptKeyBytes = size_t{32} << 20;       // the pictures, here
constexpr size_t kKeptTerminalBytes = size_t{96} << 20;  // their pixels, in the terminal
constexpr size_t kChunk = 4096;                          // base64 characters a sequence

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
    return h;
}

void append_base64(std::string& out, const uint8_t* in, size_t n) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        const char q[4] = {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
        out.append(q, 4);
    }
    if (i < n) {
        const uint32_t v = uint32_t{in[i]} << 16 | (i + 1 < n ? uint32_t{in[i + 1]} << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

}  // namespace

void KittyImages::append_take_down(std::string& out) { out += "\x1b_Ga=d,d=a,q=2\x1b\\"; }

void KittyImages::append_place(std::string& out, uint32_t id, int cols, int rows) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "\x1b_Ga=p,i=%u,c=%d,r=%d,C=1,q=2\x1b\\", id, cols, rows);
    out += buf;
}

void KittyImages::append_free(std::string& out, uint32_t id) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\x1b_Ga=d,d=I,i=%u,q=2\x1b\\", id);
    out += buf;
}

void KittyImages::append_send(std::string& out, uint32_t id, const uint8_t* rgb, int w, int h, int cols,
                              int rows) {
    const size_t raw = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    uLongf packed_size = compressBound(static_cast<uLong>(raw));
    std::vector<uint8_t> packed(packed_size);
    // Level 1: most of what the higher levels save on these pictures, at a fraction of the
    // time (a fade compresses five pictures a second).
    if (compress2(packed.data(), &packed_size, rgb, static_cast<uLong>(raw), 1) != Z_OK) return;
    std::string data;
    data.reserve((packed_size + 2) / 3 * 4);
    append_base64(data, packed.data(), packed_size);
    char buf[160];
    for (size_t at = 0; at < data.size() || at == 0; at += kChunk) {
        const bool more = at + kChunk < data.size();
        if (at == 0) {
            std::snprintf(buf, sizeof buf, "\x1b_Ga=T,f=24,o=z,s=%d,v=%d,i=%u,c=%d,r=%d,C=1,q=2,m=%d;", w, h, id,
                          cols, rows, more ? 1 : 0);
        } else {
            std::snprintf(buf, sizeof buf, "\x1b_Gm=%d;", more ? 1 : 0);
        }
        out += buf;
        out.append(data, at, kChunk);
        out += "\x1b\\";
        if (data.empty()) break;
    }
}

uint32_t KittyImages::find(const std::vector<uint8_t>& key, int w, int h) {
    const uint64_t hash = fnv1a(key);
    for (auto it = images_.begin(); it != images_.end(); ++it) {
        if (it->hash != hash || it->w != w || it->h != h || it->key != key) continue;
        std::rotate(it, it + 1, images_.end());
        return images_.back().id;
    }
    return 0;
}

uint32_t KittyImages::remember(const std::vector<uint8_t>& key, int w, int h, std::string& out) {
    if (next_id_ == 0) {
        // Ids of this process's own, away from those of other programs on the terminal.
        next_id_ = 0x50000000u + (static_cast<uint32_t>(getpid()) & 0xFFFFu) * 0x1000u;
    }
    Image image;
    image.id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    image.hash = fnv1a(key);
    image.key = key;
    image.w = w;
    image.h = h;
    images_.push_back(std::move(image));
    auto over = [&] {
        size_t keys = 0, pixels = 0;
        for (const Image& i : images_) keys += i.key.size(), pixels += size_t(i.w) * size_t(i.h) * 3;
        return images_.size() > kKeptImages || keys > kKeptKeyBytes || pixels > kKeptTerminalBytes;
    };
    while (images_.size() > 1 && over()) {
        append_free(out, images_.front().id);
        images_.erase(images_.begin());
    }
    return images_.back().id;
}

void KittyImages::append_free_all(std::string& out) {
    for (const Image& i : images_) append_free(out, i.id);
    images_.clear();
}

}  // namespace platform
